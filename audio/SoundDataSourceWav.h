#pragma once

#include "audio/SoundDataSourceImp.h"
#include "audio/SoundDataSourceReader.h"

// WAVE files with PCM data of 8 or 16 bits: the source holds the bytes of the "data" chunk.
class CSoundDataSourceImpWav final : public CSoundDataSourceImp
{
public:
    CSoundDataSourceImpWav();

    // Walks the chunks after "RIFF"/"WAVE" until two "fmt " or "data" chunks are handled; other chunks are
    // skipped. Every chunk size is checked against the bytes left before anything is allocated. Refused: no
    // "RIFF"/"WAVE", a cut header or chunk, a "fmt " under 16 bytes or not PCM, bit depths other than 8 and
    // 16, more than 2 channels, two "fmt " and no "data", and the extensible header (format tag 0xFFFE) even
    // over PCM; the refusal names the depth or the channel count where those are what cannot play. The PCM
    // length is cut to whole blocks.
    std::unique_ptr<CMemoryStream> Open(CMemoryStream* iInput) override;
    CSoundDataSourceReader* CreateReader(CSoundDataSource* iSource) override;
};

class CSoundDataSourceReaderWav final : public CSoundDataSourceReader
{
public:
    explicit CSoundDataSourceReaderWav(CSoundDataSource* iSource) : CSoundDataSourceReader(iSource) {}
    ~CSoundDataSourceReaderWav() override { Detach(); }

protected:
    bool SeekTo(uint32_t iTarget) override;
    uint32_t ReadData(void* oBuffer, uint32_t iCount) override;
};

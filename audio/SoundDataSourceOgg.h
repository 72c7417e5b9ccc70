#pragma once

#include "audio/SoundDataSourceImp.h"
#include "audio/SoundDataSourceReader.h"

#include <memory>

// Ogg Vorbis files: the source holds the compressed file; each reader decodes it with its own decoder, so
// long music costs its file size, not its PCM size. PCM comes out as 16-bit signed little-endian.
class CSoundDataSourceImpOgg final : public CSoundDataSourceImp
{
public:
    CSoundDataSourceImpOgg();

    // Opens a decoder over iInput to read the format and the length (known without decoding), then copies
    // the file. Refused: data the decoder refuses, chained links that differ in channels or rate, more than
    // 2 channels, a PCM length beyond 4 GiB.
    std::unique_ptr<CMemoryStream> Open(CMemoryStream* iInput) override;
    CSoundDataSourceReader* CreateReader(CSoundDataSource* iSource) override;
};

class CSoundDataSourceReaderOgg final : public CSoundDataSourceReader
{
public:
    // Opens its decoder over the source's ReadAt; a reader whose decoder did not open reads nothing and
    // fails seeks.
    explicit CSoundDataSourceReaderOgg(CSoundDataSource* iSource);
    ~CSoundDataSourceReaderOgg() override;

    bool IsDecoderOpen() const { return mDecoderOpen; }

protected:
    bool SeekTo(uint32_t iTarget) override;
    uint32_t ReadData(void* oBuffer, uint32_t iCount) override;
    void Close() override { CloseDecoder(); }

private:
    struct TDecoder; // the vorbisfile state

    void OpenDecoder();
    void CloseDecoder();
    static size_t OggReaderRead(void* oBuffer, size_t iSize, size_t iCount, void* iReader);
    static int OggReaderSeek(void* iReader, int64_t iOffset, int iOrigin);
    static long OggReaderTell(void* iReader);

    std::unique_ptr<TDecoder> mDecoder;
    int32_t mBlockAlign = 0;
    uint32_t mCompressedPosition = 0;
    uint32_t mCompressedSize = 0;
    bool mDecoderOpen = false;
};

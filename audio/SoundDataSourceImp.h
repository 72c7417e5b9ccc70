#pragma once

#include <cstdint>
#include <memory>
#include <string>

class CMemoryStream;
class CSoundDataSource;
class CSoundDataSourceReader;

// A format's part of a sound data source: reads a whole file, keeps what its readers need and publishes
// the PCM format. Used under the source's lock.
class CSoundDataSourceImp
{
public:
    explicit CSoundDataSourceImp(int32_t iKind) : mKind(iKind) {}
    virtual ~CSoundDataSourceImp() = default;
    CSoundDataSourceImp(const CSoundDataSourceImp&) = delete;
    CSoundDataSourceImp& operator=(const CSoundDataSourceImp&) = delete;

    virtual void Reset() { ClearFormat(); }
    // Reads the file in iInput (not kept) and returns the stream the source holds from now on: the PCM of
    // a WAVE file, a copy of an Ogg Vorbis file. Null when the file is refused (GetRefusal says why).
    virtual std::unique_ptr<CMemoryStream> Open(CMemoryStream* iInput) = 0;
    // A new reader of the matching kind over iSource, owned by the caller.
    virtual CSoundDataSourceReader* CreateReader(CSoundDataSource* iSource) = 0;
    // PCM length, channels, bits and rate := 0; the kind stays.
    virtual void ClearFormat();

    int32_t GetKind() const { return mKind; }
    uint32_t GetPcmLength() const { return mPcmLength; }
    int32_t GetChannels() const { return mChannels; }
    int32_t GetBitsPerSample() const { return mBitsPerSample; }
    int32_t GetSampleRate() const { return mSampleRate; }
    // Why the last Open refused the file; empty after a success.
    const char* GetRefusal() const { return mRefusal.c_str(); }

protected:
    // Clears the format, notes iReason and returns null: the end of a refused Open.
    std::unique_ptr<CMemoryStream> Refuse(const std::string& iReason);
    // "<n> channels; only 1 or 2 are playable".
    static std::string DescribeChannelCount(int32_t iChannels);

    int32_t mKind;
    uint32_t mPcmLength = 0;
    int32_t mChannels = 0;
    int32_t mBitsPerSample = 0;
    int32_t mSampleRate = 0;
    std::string mRefusal;
};

// MP3: recognised by its "ID3" tag, never opened, so MP3 data never becomes valid.
class CSoundDataSourceImpMp3 final : public CSoundDataSourceImp
{
public:
    CSoundDataSourceImpMp3();

    // Always null.
    std::unique_ptr<CMemoryStream> Open(CMemoryStream* iInput) override;
    CSoundDataSourceReader* CreateReader(CSoundDataSource* iSource) override;
};

// The implementation of a probed format (ESoundFormat); null for SoundFormatNone or an unknown kind.
std::unique_ptr<CSoundDataSourceImp> CreateSoundDataSourceImp(int32_t iKind);

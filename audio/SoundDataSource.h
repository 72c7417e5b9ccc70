#pragma once

#include "core/CriticalSection.h"

#include <cstdint>
#include <vector>

class CMemoryStream;
class CSoundDataSource;

// Something that reads a source's data (a playing voice): told when the data is replaced or goes away.
class ISoundDataReader
{
public:
    virtual ~ISoundDataReader() = default;

    // The source loaded new data (or failed to, see CSoundDataSource::IsValid).
    virtual void OnSoundDataLoaded(CSoundDataSource* iSource) = 0;
    // The source is being destroyed; the reader must not touch it afterwards.
    virtual void OnSoundDataDestroyed(CSoundDataSource* iSource) = 0;
};

// The container formats a source recognises by the file's first bytes.
enum ESoundFormat : int32_t
{
    SoundFormatNone = 0,
    SoundFormatOgg = 1,  // "OggS"
    SoundFormatWave = 2, // "RIFF"
    SoundFormatMp3 = 3,  // "ID3"
};

// The decoded-sound holder of a sound-data resource. Until the decoders come with the sound subsystem it
// recognises the format by the first bytes and keeps the file's bytes as its data; the PCM format fields stay
// 0. Thread-safe: every operation holds the source's own lock (Load may run on the background loader).
class CSoundDataSource
{
public:
    // Empty and not valid, no readers, all format fields 0.
    CSoundDataSource() = default;
    // Tells every attached reader that the data is being destroyed (outside the lock), then drops the data.
    ~CSoundDataSource();
    CSoundDataSource(const CSoundDataSource&) = delete;
    CSoundDataSource& operator=(const CSoundDataSource&) = delete;

    // Drops what was held, recognises the format by the stream's first bytes ("OggS", "RIFF", "ID3") and
    // keeps a copy of the whole stream; the stream is not kept. Then tells the readers. The valid flag, true
    // for a recognised format.
    bool Load(CMemoryStream* iStream);

    bool IsValid();
    int32_t GetFormat();
    // The bytes held (a copy); empty when not valid.
    std::vector<uint8_t> GetData();
    size_t GetDataSize();
    // PCM layout; 0 until a decoder fills it.
    uint32_t GetPcmLength();
    uint16_t GetChannels();
    uint16_t GetBitsPerSample();
    uint32_t GetSampleRate();
    uint16_t GetBlockAlign();

    // False for null or a reader already attached.
    bool AttachReader(ISoundDataReader* iReader);
    // False when not attached.
    bool DetachReader(ISoundDataReader* iReader);

    // The format named by the first bytes of iData; SoundFormatNone for anything else or short data.
    static int32_t DetectFormat(const uint8_t* iData, size_t iSize);

private:
    void Clear();

    CCriticalSection mLock;
    bool mValid = false;
    int32_t mFormat = SoundFormatNone;
    std::vector<uint8_t> mData;
    uint32_t mPcmLength = 0;
    uint16_t mChannels = 0;
    uint16_t mBitsPerSample = 0;
    uint32_t mSampleRate = 0;
    uint16_t mBlockAlign = 0;
    std::vector<ISoundDataReader*> mReaders;
};

#pragma once

#include "core/CriticalSection.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CMemoryStream;
class CSoundDataSource;
class CSoundDataSourceImp;
class CSoundDataSourceReader;

// Follows a source: told when it was loaded again and when it goes away.
class ISoundDataSourceListener
{
public:
    virtual ~ISoundDataSourceListener() = default;

    // The source was loaded again. Delivered with the source's lock held: take no lock that comes before
    // the source's in the lock order (a voice's, the device's).
    virtual void OnDataLoaded(CSoundDataSource* iSource) = 0;
    // The source is being destroyed; let go of it. Delivered without the source's lock.
    virtual void OnDataDestroyed(CSoundDataSource* iSource) = 0;
};

// The formats recognised by a file's first bytes, numbered as the implementations' kinds.
enum ESoundFormat : int32_t
{
    SoundFormatNone = 0,
    SoundFormatOgg = 1,  // "OggS"
    SoundFormatWave = 2, // "RIFF"
    SoundFormatMp3 = 3,  // "ID3": recognised, never playable
};

// The format of a whole file in a stream: only a stream of more than 3 bytes is probed; "OggS", then
// "RIFF" in the first 4 bytes, then "ID3" in the first 3. SoundFormatNone otherwise.
int32_t ProbeSoundFormat(const CMemoryStream* iStream);

// One sound file in memory, handing out PCM through readers (one per voice, each with its own position and
// decoder). Keeps the PCM of a WAVE file or the whole compressed Ogg Vorbis file. Every operation runs under
// the source's lock, so the background loader may load it while the sound thread reads through its readers.
// Lock order: voice, device, source, reader.
class CSoundDataSource
{
public:
    // Not valid, everything 0.
    CSoundDataSource();
    // Tells the listeners (without the lock), then drops the data. Readers are not deleted: each belongs to
    // the voice that made it.
    ~CSoundDataSource();
    CSoundDataSource(const CSoundDataSource&) = delete;
    CSoundDataSource& operator=(const CSoundDataSource&) = delete;

    // Replaces the content with the file in iStream (read, not kept), then tells the listeners
    // OnDataLoaded. A file that is refused leaves the source cleared. Returns the valid flag.
    bool Load(CMemoryStream* iStream);
    // Valid: data and format are there, PCM length, rate and block align non-zero, at most 2 channels.
    bool IsValid();

    // Copies up to iCount bytes of the held stream from iOffset; cut at its end. Bytes copied; 0 when not
    // valid, past the end or on a failed read.
    uint32_t ReadAt(void* oBuffer, uint32_t iOffset, uint32_t iCount);
    // Seconds of PCM in iBytes; 0 when not valid.
    float BytesToSeconds(uint32_t iBytes);
    // Bytes of PCM in iSeconds, rounded, clamped to 0..PCM length and cut to a whole block; 0 when not
    // valid.
    int32_t SecondsToBytes(float iSeconds);
    // A new reader at position 0 (owned by the caller), already listening; null without data.
    CSoundDataSourceReader* CreateReader();

    // Listeners are kept in order of addition, without duplicates; not owned.
    void AddListener(ISoundDataSourceListener* iListener);
    void RemoveListener(ISoundDataSourceListener* iListener);

    uint32_t GetPcmLength();
    uint32_t GetStreamSize();
    int32_t GetChannels();
    int32_t GetBitsPerSample();
    int32_t GetSampleRate();
    int32_t GetBlockAlign();
    // The implementation's kind (ESoundFormat); SoundFormatNone without one.
    int32_t GetKind();
    // Why the last Load refused its file ("not a known sound format", ...); empty after a success.
    std::string GetRefusal();

private:
    friend class CSoundDataSourceReader; // takes the lock before its own (source, then reader)

    void Clear();
    void NotifyLoaded();
    void NotifyDestroyed();
    bool CheckValid() const;

    CCriticalSection mLock; // first, so that it is destroyed last
    bool mValid = false;
    std::unique_ptr<CMemoryStream> mStream;
    std::unique_ptr<CSoundDataSourceImp> mImp;
    uint32_t mStreamSize = 0;
    uint32_t mPcmLength = 0;
    int32_t mChannels = 0;
    int32_t mBitsPerSample = 0;
    int32_t mSampleRate = 0;
    int32_t mBlockAlign = 0;
    std::vector<ISoundDataSourceListener*> mListeners;
    std::vector<ISoundDataSourceListener*> mSnapshot; // the listeners told of the current load
    std::string mRefusal;
};

#pragma once

#include "audio/SoundDataSource.h"
#include "core/CriticalSection.h"

#include <atomic>
#include <cstdint>

// A cursor over a source's PCM with its own position (and, for Ogg Vorbis, its own decoder), so several
// voices can play one source at once. Listens to its source from construction to destruction; once the
// source is loaded again or destroyed the reader reports a size of 0 and reads nothing more.
class CSoundDataSourceReader : public ISoundDataSourceListener
{
public:
    // Seek origins: from the start, from the position, and backward from the end (size - offset).
    enum ESeekOrigin
    {
        SeekSet = 0,
        SeekCur = 1,
        SeekEnd = 2,
    };

    // Size := the source's PCM length, position 0; adds itself to the source's listeners.
    explicit CSoundDataSourceReader(CSoundDataSource* iSource);
    // Detaches (each derived destructor detaches first, while its decoder still exists).
    ~CSoundDataSourceReader() override;
    CSoundDataSourceReader(const CSoundDataSourceReader&) = delete;
    CSoundDataSourceReader& operator=(const CSoundDataSourceReader&) = delete;

    // Size := 0, position := 0, decoder closed (under the reader's lock).
    void OnDataLoaded(CSoundDataSource* iSource) override;
    // As OnDataLoaded, and the source is forgotten.
    void OnDataDestroyed(CSoundDataSource* iSource) override;

    // Moves the position (clamped to 0..size). False without a source or when the format cannot seek.
    // Holds the source's lock, then the reader's, so a load or a destruction never meets a read halfway.
    bool Seek(int32_t iOffset, int32_t iOrigin);
    // Reads up to iCount bytes of PCM from the position and advances; bytes read, 0 at the end or without a
    // source. Locks as Seek.
    uint32_t Read(void* oBuffer, uint32_t iCount);
    // Seek (SecondsToBytes (seconds), from the start); false without a source.
    bool SeekSeconds(float iSeconds);

    uint32_t GetSize();
    uint32_t GetPosition();
    CSoundDataSource* GetSource() const { return mSource.load(); }

protected:
    // The format's seek and read, called with both locks held and a source present. iTarget is already
    // clamped to 0..size.
    virtual bool SeekTo(uint32_t iTarget) = 0;
    virtual uint32_t ReadData(void* oBuffer, uint32_t iCount) = 0;
    // Releases a decoder; nothing for WAVE and MP3.
    virtual void Close() {}
    // Runs once: leaves the source's listeners, forgets the source, Close.
    void Detach();

    std::atomic<CSoundDataSource*> mSource;
    uint32_t mSize = 0;
    uint32_t mPosition = 0;
    bool mClosed = false;
    CCriticalSection mLock;

private:
    void Forget(bool iForgetSource);
};

// MP3: never seeks, never reads.
class CSoundDataSourceReaderMp3 final : public CSoundDataSourceReader
{
public:
    explicit CSoundDataSourceReaderMp3(CSoundDataSource* iSource) : CSoundDataSourceReader(iSource) {}
    ~CSoundDataSourceReaderMp3() override { Detach(); }

protected:
    bool SeekTo(uint32_t iTarget) override { return false; }
    uint32_t ReadData(void* oBuffer, uint32_t iCount) override { return 0; }
};

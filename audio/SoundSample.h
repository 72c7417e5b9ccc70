#pragma once

#include "audio/SoundDataSource.h"
#include "core/CriticalSection.h"

#include <cstdint>

class CSoundDataSourceReader;

// A voice: one playback channel of the sound device, bound to at most one source, which it reads through
// its own reader. The device makes a fixed set of voices and lends them out through its pool. Play, Stop,
// Seek, SetVolume, SetLoop, Pause and binding run on the main thread, Update on the sound thread; each
// holds the voice's lock (lock order: thread list, voice, device, source, reader).
class CSoundSample : public ISoundDataSourceListener
{
public:
    explicit CSoundSample(int32_t iBufferSize) : mBufferSize(iBufferSize) {}
    // Deletes the reader and leaves the source's listeners.
    ~CSoundSample() override;
    CSoundSample(const CSoundSample&) = delete;
    CSoundSample& operator=(const CSoundSample&) = delete;

    // Nothing: delivered under the source's lock, which comes after the voice's. The old reader then
    // reports itself at its end until the voice is bound again.
    void OnDataLoaded(CSoundDataSource* iSource) override {}
    // Unbinds (SetData (null)) under the voice's lock.
    void OnDataDestroyed(CSoundDataSource* iSource) override;

    // Starts from the reader's position (streamed) or the buffer's start (not streamed), also when
    // already playing.
    virtual void Play() = 0;
    virtual void Stop() = 0;
    // Pauses the output; the playing flag stays.
    virtual void Pause() = 0;
    // Continues a paused voice where it stood, without a stop or a refill; a voice that is not paused is
    // played (Play).
    virtual void Resume() = 0;
    virtual void Rewind() = 0;
    // Moves the reader to iSeconds.
    virtual void Seek(float iSeconds);
    virtual void SetVolume(float iGain) = 0;
    virtual void SetLoop(bool iLoop) = 0;
    // One refill pass of the sound thread. False when the voice should leave the thread's list.
    virtual bool Update() = 0;
    // Whether the output is still playing what the voice gave it (not paused, not stopped, not at its end).
    // A voice let go at the end of its sound's clock plays on until this turns false.
    virtual bool IsSounding() { return false; }

    // Binds iSource (null unbinds) when it differs from the bound one: the old one is let go (after
    // OnDataUnbound), a new reader is made and the voice listens to the new source, then OnDataBound.
    void SetData(CSoundDataSource* iSource);

    bool IsPlaying();
    CSoundDataSource* GetData();
    // Where the reader stands in the PCM; 0 without one.
    uint32_t GetReaderPosition();
    int32_t GetBufferSize() const { return mBufferSize; }
    // The pool's level under which the voice was lent out (main thread only).
    int32_t GetPoolPriority() const { return mPoolPriority; }
    void SetPoolPriority(int32_t iPriority) { mPoolPriority = iPriority; }

protected:
    virtual void OnDataUnbound(CSoundDataSource* iOldSource) {}
    virtual void OnDataBound(CSoundDataSource* iNewSource) {}

    int32_t mBufferSize;
    bool mPlaying = false;
    CSoundDataSource* mDataSource = nullptr;
    CSoundDataSourceReader* mReader = nullptr; // owned
    int32_t mPoolPriority = 0;
    CCriticalSection mLock;
};

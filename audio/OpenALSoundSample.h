#pragma once

#include "audio/SoundSample.h"
#include "platform/audio/OpenAL.h"

#include <memory>

class COpenALBuffersQueue;

// A voice playing through one OpenAL source. A sound whose PCM fits the stream buffer is uploaded whole
// into one buffer; a longer one is streamed through two buffers that the sound thread refills. Every
// operation holds the voice's lock, then the device's, for its whole length; every OpenAL call is checked
// (a panic, and the operation goes on).
class COpenALSoundSample final : public CSoundSample
{
public:
    // Makes the buffers and the source under the device's lock (iDeviceLock, not owned).
    COpenALSoundSample(int32_t iBufferSize, CCriticalSection* iDeviceLock);
    ~COpenALSoundSample() override;

    void Play() override;
    void Stop() override;
    // Pauses the source; the voice counts as paused until Play, Resume or Stop.
    void Pause() override;
    // A paused voice plays on where it stood (no stop, no refill); any other is Play.
    void Resume() override;
    void Rewind() override;
    // Stops a playing voice, moves the reader, and plays again: a streamed voice from the new position, one
    // that is not streamed from its start.
    void Seek(float iSeconds) override;
    void SetVolume(float iGain) override;
    // A streamed voice loops by reading its data again; only a voice that is not streamed loops in OpenAL.
    void SetLoop(bool iLoop) override;
    // Refills a playing streamed voice. When the source ran dry (both buffers played since the last pass)
    // and stopped, it is started again with a console line; a paused voice is left alone. A stream that
    // ran out stops the voice. False when the voice should leave the sound thread's list.
    bool Update() override;
    // Playing and the source not yet through: its state is playing, or a stream still has buffers queued
    // (a source that ran dry between two passes is started again by the next).
    bool IsSounding() override;

    TAlName GetSourceName() const { return mSource; }
    bool IsStreaming();
    int32_t GetFormat();
    int32_t GetFrequency();
    // The queue's state (tests): queued buffers, processed count of the last refill.
    std::vector<TAlName> GetQueuedBuffers();
    int32_t GetLastProcessed();
    TAlName GetBuffer(int iIndex) const;
    // The stream buffer's bytes: the chunk read last.
    std::vector<uint8_t> GetLastChunk();

protected:
    void OnDataUnbound(CSoundDataSource* iOldSource) override;
    void OnDataBound(CSoundDataSource* iNewSource) override;

private:
    friend class COpenALBuffersQueue;

    void PlayLocked();
    void StopLocked();
    void SetStreaming(bool iStreaming);

    CCriticalSection* mDeviceLock;
    TAlName mSource = 0;
    std::unique_ptr<COpenALBuffersQueue> mQueue;
    bool mStreaming = false;
    bool mLoop = false;
    bool mPaused = false; // Pause came after the last Play, Resume or Stop
    int32_t mFormat = 0;
    int32_t mFrequency = 0;
};

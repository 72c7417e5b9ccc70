#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class CSoundSample;
class CSoundSamplePool;
class CSoundThread;
class ISoundSampleHolder;

// The layer between the sound manager and the audio platform: a fixed set of voices, lent out by a pool with
// five priority levels, and the sound thread that refills streamed voices. Two devices: OpenAL, and the
// silent device that keeps the same bookkeeping without sound. Main thread only, but for the sound thread.
class CSoundDevice
{
public:
    // The OpenAL device, else the silent one (with one console line: sound is off); null, after the panic
    // "Cannot init sound device", when neither starts.
    static CSoundDevice* Create(int32_t iVoiceCount, int32_t iBufferSize);

    // Nothing made until Init.
    CSoundDevice(int32_t iVoiceCount, int32_t iBufferSize);
    // Every derived destructor calls ShutdownOnce first.
    virtual ~CSoundDevice();
    CSoundDevice(const CSoundDevice&) = delete;
    CSoundDevice& operator=(const CSoundDevice&) = delete;

    // Makes the voices, the pool (every voice free) and the sound thread. True when there are voices.
    virtual bool Init();
    // Empties the thread's list, then frees every voice and stops those still playing out their ends.
    virtual void StopAll();
    // The listener's gain, 0..1.
    virtual void SetMasterVolume(float iGain) = 0;
    // A new voice; the device's Init makes all of them.
    virtual CSoundSample* CreateSample() = 0;

    // A voice at iPriority (clamped to 0..4), or null when none is free and none at a level from iPriority
    // to 4 can be taken. iHolder (not owned, may be null) is told before its voice is taken for another.
    CSoundSample* Acquire(int32_t iPriority, ISoundSampleHolder* iHolder = nullptr);
    // Stops the voice and gives it back; false when it was not lent out.
    bool Release(CSoundSample* iVoice);
    // Gives the voice back without stopping it, when its sound has ended by the engine's clock: the output
    // runs behind that clock, and plays what the voice holds to its end (a stream stays in the sound
    // thread's list until it has run out). A voice that is not sounding (paused, or through) is stopped.
    // False when it was not lent out.
    bool LetFinish(CSoundSample* iVoice);
    // The voice's Play, then into the sound thread's list.
    void Play(CSoundSample* iVoice);
    // The voice's Resume (a paused voice goes on where it stood), then into the sound thread's list.
    void Resume(CSoundSample* iVoice);
    // The voice's Stop, then out of the sound thread's list.
    void Stop(CSoundSample* iVoice);
    // Shutdown unless done already.
    void ShutdownOnce();

    const std::vector<CSoundSample*>& GetVoices() const { return mVoices; }
    CSoundSamplePool* GetPool() const { return mPool.get(); }
    CSoundThread* GetThread() const { return mThread.get(); }
    int32_t GetBufferSize() const { return mBufferSize; }
    // Whether this is the silent device.
    virtual bool IsSilent() const { return false; }

protected:
    // Stops and joins the sound thread, deletes the pool and the voices.
    virtual void Shutdown();
    // Stops and joins the sound thread (deletes it); the first step of Shutdown, before any device lock.
    void StopThread();

    bool mShutDown = false;
    int32_t mVoiceCount;
    int32_t mBufferSize;
    std::vector<CSoundSample*> mVoices; // owned
    std::unique_ptr<CSoundSamplePool> mPool;
    std::unique_ptr<CSoundThread> mThread;
};

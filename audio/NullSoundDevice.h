#pragma once

#include "audio/SoundDevice.h"
#include "audio/SoundSample.h"

// The silent voice: keeps the playing flag only. Its reader is made and bound like any other's but never
// read.
class CNullSoundSample final : public CSoundSample
{
public:
    explicit CNullSoundSample(int32_t iBufferSize) : CSoundSample(iBufferSize) {}

    void Play() override;
    void Stop() override;
    void Pause() override {}
    // Play: there is nothing to continue.
    void Resume() override { Play(); }
    void Rewind() override {}
    void Seek(float iSeconds) override {}
    void SetVolume(float iGain) override {}
    void SetLoop(bool iLoop) override {}
    // Stops a playing voice and leaves the sound thread's list: a silent voice plays until the next pass.
    bool Update() override;
};

// The silent device, used when OpenAL cannot be opened: the same voices, pool and thread, without sound.
class CNullSoundDevice final : public CSoundDevice
{
public:
    CNullSoundDevice(int32_t iVoiceCount, int32_t iBufferSize) : CSoundDevice(iVoiceCount, iBufferSize) {}
    ~CNullSoundDevice() override;

    void SetMasterVolume(float iGain) override {}
    CSoundSample* CreateSample() override;
    bool IsSilent() const override { return true; }
};

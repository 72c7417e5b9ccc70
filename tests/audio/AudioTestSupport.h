#pragma once

#include "audio/NullSoundDevice.h"
#include "audio/SoundDataSource.h"
#include "audio/SoundSample.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Shared by the sound test programs (one per OpenAL driver setup).

// A source loaded from a whole file; the load's result is in IsValid.
std::unique_ptr<CSoundDataSource> LoadSource(const std::vector<uint8_t>& iFile);

// iCount bytes of 8-bit PCM whose values follow their position (i * 7 mod 251), so a byte names its place.
std::vector<uint8_t> Ramp(size_t iCount);

// Polls iCondition every few milliseconds until it holds or iSeconds passed; whether it held.
bool WaitUntil(const std::function<bool()>& iCondition, double iSeconds = 10.0);

// Everything a block of code printed on stdout.
std::string CaptureStdout(const std::function<void()>& iCode);

// A voice that only counts: Update keeps it in the sound thread's list until told otherwise.
class CCountingSoundSample final : public CSoundSample
{
public:
    CCountingSoundSample() : CSoundSample(1024) {}

    void Play() override { mPlays++; }
    void Stop() override { mStops++; }
    void Pause() override {}
    void Resume() override {}
    void Rewind() override {}
    void SetVolume(float iGain) override {}
    void SetLoop(bool iLoop) override {}
    bool Update() override
    {
        mUpdates++;
        return mKeep;
    }

    std::atomic<int> mPlays{0};
    std::atomic<int> mStops{0};
    std::atomic<int> mUpdates{0};
    std::atomic<bool> mKeep{true};
};

// A device of counting voices, with the real pool and sound thread.
class CCountingSoundDevice final : public CSoundDevice
{
public:
    explicit CCountingSoundDevice(int32_t iVoiceCount) : CSoundDevice(iVoiceCount, 1024) {}
    ~CCountingSoundDevice() override { ShutdownOnce(); }

    void SetMasterVolume(float iGain) override {}
    CSoundSample* CreateSample() override { return new CCountingSoundSample(); }
    CCountingSoundSample* Voice(size_t iIndex) const
    {
        return static_cast<CCountingSoundSample*>(GetVoices()[iIndex]);
    }
};

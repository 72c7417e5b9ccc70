#pragma once

#include "audio/SoundDevice.h"
#include "core/CriticalSection.h"
#include "platform/audio/OpenAL.h"

// The device that plays through OpenAL: one output device and context, its voices, and the device lock
// that every OpenAL voice takes too, so that one thread at a time is inside OpenAL.
class COpenALSoundDevice final : public CSoundDevice
{
public:
    // The device asked for by name first; OpenAL Soft has no such device and opens its default one.
    static constexpr const char* kDeviceName = "Generic Software";

    COpenALSoundDevice(int32_t iVoiceCount, int32_t iBufferSize) : CSoundDevice(iVoiceCount, iBufferSize) {}
    ~COpenALSoundDevice() override;

    // Opens "Generic Software", else the default device, makes a context current (distance plays no part),
    // then the voices, pool and thread. False without a device or a context.
    bool Init() override;
    // The listener's gain.
    void SetMasterVolume(float iGain) override;
    CSoundSample* CreateSample() override;

    CCriticalSection& GetLock() { return mLock; }

protected:
    // Stops and joins the sound thread first, deletes the pool and the voices, then, under the device lock,
    // releases the context and the device.
    void Shutdown() override;

private:
    TAlDevice mDevice = nullptr;
    TAlContext mContext = nullptr;
    CCriticalSection mLock;
};

#include "audio/OpenALSoundDevice.h"

#include "audio/OpenALError.h"
#include "audio/OpenALSoundSample.h"

#include <new>

COpenALSoundDevice::~COpenALSoundDevice()
{
    ShutdownOnce();
}

bool COpenALSoundDevice::Init()
{
    {
        CCriticalSectionLock lock(mLock);
        AlGetError();
        AlcGetError(nullptr);
        mDevice = AlcOpenDevice(kDeviceName);
        if (!mDevice)
            mDevice = AlcOpenDevice(nullptr);
        if (!mDevice)
            return false;
        mContext = AlcCreateContext(mDevice);
        if (!mContext)
            return false;
        AlcMakeContextCurrent(mContext);
        AlDistanceModelNone();
        AL_CHECK();
    }
    // The voices are made under the device lock, one at a time; the sound thread starts after them.
    return CSoundDevice::Init();
}

void COpenALSoundDevice::SetMasterVolume(float iGain)
{
    CCriticalSectionLock lock(mLock);
    AlListenerGain(iGain);
    AL_CHECK();
}

CSoundSample* COpenALSoundDevice::CreateSample()
{
    CCriticalSectionLock lock(mLock);
    return new (std::nothrow) COpenALSoundSample(mBufferSize, &mLock);
}

void COpenALSoundDevice::Shutdown()
{
    // A refill pass holds the thread's list and waits for the device lock: the thread ends first. The voices
    // take their own lock before the device's, so they go before the device lock is taken.
    StopThread();
    CSoundDevice::Shutdown();
    CCriticalSectionLock lock(mLock);
    if (mContext)
    {
        AlcMakeContextCurrent(nullptr);
        AlcDestroyContext(mContext);
        mContext = nullptr;
    }
    if (mDevice)
    {
        AlcCloseDevice(mDevice);
        mDevice = nullptr;
    }
}

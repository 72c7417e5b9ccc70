/*
 * Keeps voices that only switch a playing flag under their lock, so a started voice counts as
 * playing until its next Update clears it.
 */
#include "audio/NullSoundDevice.h"

#include <new>

void CNullSoundSample::Play()
{
    CCriticalSectionLock lock(mLock);
    mPlaying = true;
}

void CNullSoundSample::Stop()
{
    CCriticalSectionLock lock(mLock);
    mPlaying = false;
}

bool CNullSoundSample::Update()
{
    Stop();
    return false;
}

CNullSoundDevice::~CNullSoundDevice()
{
    ShutdownOnce();
}

CSoundSample* CNullSoundDevice::CreateSample()
{
    return new (std::nothrow) CNullSoundSample(mBufferSize);
}

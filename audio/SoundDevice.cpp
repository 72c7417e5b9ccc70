/*
 * Owns the voices, the pool that lends them out and the thread they are handed to while playing,
 * on top of the first backend that Create can start. Play and Resume start a voice and then add it
 * to the thread; Stop halts it and takes it off again. Shutdown goes in the order thread, pool,
 * voices, so that the voices are deleted last.
 */
#include "audio/SoundDevice.h"

#include "audio/NullSoundDevice.h"
#include "audio/OpenALSoundDevice.h"
#include "audio/SoundSample.h"
#include "audio/SoundSamplePool.h"
#include "audio/SoundThread.h"
#include "core/Log.h"
#include "core/Panic.h"

#include <new>

CSoundDevice* CSoundDevice::Create(int32_t iVoiceCount, int32_t iBufferSize)
{
    std::unique_ptr<CSoundDevice> device(new (std::nothrow) COpenALSoundDevice(iVoiceCount, iBufferSize));
    if (device && device->Init())
        return device.release();
    device.reset(new (std::nothrow) CNullSoundDevice(iVoiceCount, iBufferSize));
    if (device && device->Init())
    {
        Log("No sound device could be opened: sound is off");
        return device.release();
    }
    device.reset();
    PANIC("Cannot init sound device");
    return nullptr;
}

CSoundDevice::CSoundDevice(int32_t iVoiceCount, int32_t iBufferSize)
    : mVoiceCount(iVoiceCount), mBufferSize(iBufferSize)
{
}

CSoundDevice::~CSoundDevice()
{
    // The derived destructors have shut down already; this covers a device that never reached them.
    if (!mShutDown)
    {
        mShutDown = true;
        CSoundDevice::Shutdown();
    }
}

bool CSoundDevice::Init()
{
    // A voice that cannot be created is skipped, so the device may run with fewer than asked for:
    // 20 out of 32 still succeeds, none at all fails.
    for (int32_t i = 0; i < mVoiceCount; ++i)
        if (CSoundSample* voice = CreateSample())
            mVoices.push_back(voice);
    mPool.reset(new (std::nothrow) CSoundSamplePool(mVoices));
    mThread.reset(new (std::nothrow) CSoundThread());
    return !mVoices.empty() && mPool && mThread;
}

void CSoundDevice::StopAll()
{
    if (mThread)
        mThread->Clear();
    if (mPool)
        mPool->ReleaseAll();
    for (CSoundSample* voice : mVoices)
        if (voice->IsSounding())
            voice->Stop();
}

CSoundSample* CSoundDevice::Acquire(int32_t iPriority, ISoundSampleHolder* iHolder)
{
    return mPool ? mPool->Acquire(iPriority, iHolder) : nullptr;
}

bool CSoundDevice::Release(CSoundSample* iVoice)
{
    if (!iVoice || !mPool)
        return false;
    // Stopped before it goes back to the pool, so that the next holder does not receive a voice
    // still playing for the last one.
    Stop(iVoice);
    return mPool->Release(iVoice);
}

bool CSoundDevice::LetFinish(CSoundSample* iVoice)
{
    if (!iVoice || !mPool || !mPool->IsBusy(iVoice))
        return false;
    // A voice that is already silent is taken off the thread now; a sounding one stays on it until
    // its end.
    if (!iVoice->IsSounding())
        Stop(iVoice);
    return mPool->LetFinish(iVoice);
}

void CSoundDevice::Play(CSoundSample* iVoice)
{
    if (!iVoice)
        return;
    iVoice->Play();
    if (mThread)
        mThread->Add(iVoice);
}

void CSoundDevice::Resume(CSoundSample* iVoice)
{
    if (!iVoice)
        return;
    iVoice->Resume();
    if (mThread)
        mThread->Add(iVoice);
}

void CSoundDevice::Stop(CSoundSample* iVoice)
{
    if (!iVoice)
        return;
    iVoice->Stop();
    if (mThread)
        mThread->Remove(iVoice);
}

void CSoundDevice::ShutdownOnce()
{
    if (mShutDown)
        return;
    Shutdown();
    mShutDown = true;
}

void CSoundDevice::Shutdown()
{
    StopThread();
    mPool.reset();
    for (CSoundSample* voice : mVoices)
        delete voice;
    // With the list emptied and the pointers reset, a second Shutdown finds nothing left to
    // delete.
    mVoices.clear();
}

void CSoundDevice::StopThread()
{
    mThread.reset();
}

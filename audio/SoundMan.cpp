#include "audio/SoundMan.h"

#include "audio/SoundDevice.h"

namespace
{
// NaN fails both comparisons, so it would pass a plain clamp and reach the voices.
float ClampVolume(float iVolume)
{
    if (!(iVolume > 0.0f))
        return 0.0f;
    return iVolume < 1.0f ? iVolume : 1.0f;
}
} // namespace

CSoundMan::CSoundMan() = default;

CSoundMan::~CSoundMan() = default;

bool CSoundMan::Init()
{
    mDevice.reset(CSoundDevice::Create(kVoiceCount, kBufferSize));
    if (!mDevice)
        return false;
    return CSingleton::Init();
}

void CSoundMan::SetSoundVolume(float iVolume)
{
    mSoundVolume = ClampVolume(iVolume);
    // Re-applying each playing sound's volume times this one to the voices of priority above 0 goes here.
}

void CSoundMan::SetMusicVolume(float iVolume)
{
    mMusicVolume = ClampVolume(iVolume);
    // Re-applying each playing sound's volume times this one to the voices of priority 0 goes here.
}

void SetSoundMan(CSoundMan* iSoundMan)
{
    CSingletonSlot<CSoundMan>::Set(iSoundMan);
    SetSettingsSound(iSoundMan);
}

void CSoundMan::Update()
{
}

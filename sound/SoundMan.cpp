/*
 * Turns requests on sounds into calls on the sounds themselves; their notifications come back to
 * the manager, which works the voices and keeps the playing list, the current slots and the notes
 * of stopped sounds. Deleting or stopping a sound therefore changes these lists during the call,
 * so such walks run over copies or scratch vectors. Once a frame Update runs the scheduled stops,
 * the faders and the clocks, and last deletes the temporary sounds noted as stopped. Volumes are
 * stored here and multiplied into each voice's gain.
 */
#include "sound/SoundMan.h"

#include "audio/SoundDevice.h"
#include "audio/SoundSample.h"
#include "core/ConfigMan.h"
#include "core/Settings.h"
#include "sound/SoundFader.h"
#include "sound/SoundObject.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace
{
// In seconds. A fade-in below this is refused, and a master fade below it drops straight to
// silence.
constexpr float kShortestFade = 0.0001f;
} // namespace

// mRegistry is declared before mScheduler, so it already exists when the scheduler receives it.
CSoundMan::CSoundMan() : mScheduler(*this, mRegistry)
{
    mRegistry.SetListener(this);
}

CSoundMan::~CSoundMan()
{
    // Needs the device and the registry listener still in place: voices are stopped through the
    // first, registered sounds let go of through the second.
    Clear();
    // Sound objects still waiting for their saved IDs must not tell a manager that is gone.
    for (CSound* sound : mWaiting)
        sound->SetListener(nullptr);
    mWaiting.Clear();
    mRegistry.SetListener(nullptr);
    mDevice.reset();
}

bool CSoundMan::Init()
{
    mReady = false;
    mDevice.reset(CSoundDevice::Create(kVoiceCount, kBufferSize));
    if (!mDevice)
        return false;
    const CSettings settings = SConfigMan() ? SConfigMan()->GetSettings() : CSettings();
    // Set only after the device exists, since SetSystemVolume passes the value on to the device at
    // once.
    SetSystemVolume(1.0f);
    SetSoundVolume(settings.GetSoundVolume());
    SetMusicVolume(settings.GetMusicVolume());
    RegisterSoundObjectKind();
    mReady = true;
    return CSingleton::Init();
}

void CSoundMan::InitWithDevice(std::unique_ptr<CSoundDevice> iDevice)
{
    mDevice = std::move(iDevice);
    mReady = mDevice != nullptr;
}

CSound* CSoundMan::CreateSound()
{
    CSound* sound = new CSound();
    mRegistry.Register(sound);
    return sound;
}

bool CSoundMan::Play(CSound* iSound, int32_t iPriority)
{
    if (!IsRegistered(iSound))
        return false;
    iSound->Play(iPriority);
    return true;
}

bool CSoundMan::Stop(CSound* iSound)
{
    if (!IsRegistered(iSound))
        return false;
    iSound->Stop();
    return true;
}

void CSoundMan::PlayWithFadeIn(CSound* iSound, int32_t iPriority, float iFade)
{
    // Written as a negated comparison so that NaN, for which every comparison is false, is refused
    // too.
    if (!IsRegistered(iSound) || !(iFade >= kShortestFade))
        return;
    // Comes before GetVolume below: finishing the old fader can change the volume the new one aims
    // for.
    EndFaders(iSound);
    CSoundFader* fader = new CSoundAscendFader(iSound, iFade, iSound->GetVolume(), iPriority);
    // A std::list iterator stays valid while other faders come and go, so the index can hold it
    // and EndFaders can erase without a search.
    mFaderIndex[iSound] = mFaders.insert(mFaders.end(), fader);
    fader->Start();
}

void CSoundMan::FadeOut(CSound* iSound, float iFade)
{
    if (!iSound)
        return;
    EndFaders(iSound);
    CSoundFader* fader = new CSoundDescendFader(iSound, iFade, iSound->GetVolume());
    mFaderIndex[iSound] = mFaders.insert(mFaders.end(), fader);
    fader->Start();
}

void CSoundMan::EndFaders(CSound* iSound)
{
    auto found = mFaderIndex.find(iSound);
    if (found == mFaderIndex.end())
        return;
    CSoundFader* fader = *found->second;
    mFaders.erase(found->second);
    mFaderIndex.erase(found);
    // Out of the list first: finishing stops a faded-out sound, which must not find its fader again.
    fader->Finish();
    delete fader;
}

void CSoundMan::ScheduleStop(CSound* iSound, float iDelay, float iFade)
{
    if (IsRegistered(iSound))
        mScheduler.Schedule(iSound, iDelay, iFade);
}

void CSoundMan::Unschedule(CSound* iSound)
{
    mScheduler.Remove(iSound);
}

bool CSoundMan::AddTemporarySound(CSound* iSound)
{
    return IsRegistered(iSound) && mTemporary.Add(iSound);
}

bool CSoundMan::AddLoadedSound(CSound* iSound)
{
    return IsRegistered(iSound) && mLoaded.Add(iSound);
}

bool CSoundMan::RemoveTemporarySound(CSound* iSound)
{
    return mTemporary.Remove(iSound);
}

bool CSoundMan::RemoveLoadedSound(CSound* iSound)
{
    return mLoaded.Remove(iSound);
}

void CSoundMan::UnloadAll()
{
    const std::vector<CSound*> sounds = mLoaded.ToVector();
    // Emptied before the deletions, because each destroyed sound is unregistered and Forget would
    // take it out of this list during the walk.
    mLoaded.Clear();
    for (CSound* sound : sounds)
        delete sound;
}

void CSoundMan::StopAll()
{
    // Walks a copy: each Stop leads to OnStop, which removes the sound from mPlaying.
    for (CSound* sound : mPlaying.ToVector())
        sound->Stop();
}

CSound* CSoundMan::GetPlayingSound(int32_t iIndex) const
{
    return iIndex >= 0 && iIndex < kSlotCount ? mSlots[iIndex] : nullptr;
}

void CSoundMan::SetSystemVolume(float iVolume)
{
    mSystemVolume = ClampSoundVolume(iVolume);
    if (mDevice)
        mDevice->SetMasterVolume(mSystemVolume);
}

void CSoundMan::SetSoundVolume(float iVolume)
{
    mSoundVolume = ClampSoundVolume(iVolume);
    ApplyGains(false);
}

void CSoundMan::SetMusicVolume(float iVolume)
{
    mMusicVolume = ClampSoundVolume(iVolume);
    ApplyGains(true);
}

void CSoundMan::ApplyGains(bool iMusic)
{
    for (CSound* sound : mPlaying)
    {
        // Both sides are booleans: with iMusic false, priority 4 gives false == false and is
        // updated, while priority 0 is passed over. A sound playing without a voice has no gain to
        // set.
        if ((sound->GetPriority() == 0) == iMusic && sound->GetVoice())
            sound->GetVoice()->SetVolume(GainOf(sound));
    }
}

float CSoundMan::GainOf(const CSound* iSound) const
{
    // A sound at volume 0.5 and priority 3 with the sound volume at 0.8 gets a gain of 0.4.
    return iSound->GetVolume() * (iSound->GetPriority() == 0 ? mMusicVolume : mSoundVolume);
}

void CSoundMan::Update()
{
    // The order matters: a fade begun by a scheduled stop is stepped in the same frame, and sounds
    // stopped by the first three steps are noted in time for the deletion at the end.
    mScheduler.Update();
    UpdateFaders();
    UpdateSounds();
    DeleteStoppedTemporaries();
}

void CSoundMan::UpdateFaders()
{
    // Finished faders are collected first, since EndFaders erases from the list being walked.
    mFinishedFaders.clear();
    for (CSoundFader* fader : mFaders)
    {
        if (!fader->Update())
            mFinishedFaders.push_back(fader);
    }
    for (CSoundFader* fader : mFinishedFaders)
        EndFaders(fader->GetSound());
}

void CSoundMan::UpdateSounds()
{
    mFinishedSounds.clear();
    for (CSound* sound : mPlaying)
    {
        if (!sound->Update())
            mFinishedSounds.push_back(sound);
    }
    for (CSound* sound : mFinishedSounds)
    {
        // The clock runs ahead of the output: stopping the voice now would cut the sound's last part.
        if (CSoundSample* voice = sound->GetVoice())
        {
            // Detached before Stop, so that OnStop finds no voice to halt and release; LetFinish
            // takes it over instead.
            sound->SetVoice(nullptr);
            mDevice->LetFinish(voice);
        }
        sound->Stop();
    }
}

void CSoundMan::DeleteStoppedTemporaries()
{
    if (mStopped.Empty())
        return;
    // Copied and cleared first, as deleting a sound also removes its note. The scratch vector is
    // free again once UpdateSounds is done.
    mFinishedSounds.assign(mStopped.begin(), mStopped.end());
    mStopped.Clear();
    for (CSound* sound : mFinishedSounds)
    {
        // Leaving the set hands ownership back, so each temporary is deleted once; other stopped
        // sounds merely lose their note.
        if (RemoveTemporarySound(sound))
            delete sound;
    }
}

void CSoundMan::Pause(bool iPause)
{
    if (iPause == mPaused)
        return;
    mPaused = iPause;
    for (CSound* sound : mPlaying)
    {
        CSoundSample* voice = sound->GetVoice();
        if (!voice)
            continue;
        if (iPause)
            voice->Pause();
        else if (mDevice)
            mDevice->Resume(voice);
    }
}

void CSoundMan::SetMasterFadeClock(CounterSource iCounter, int64_t iFrequency,
                                   std::function<void(int)> iSleep)
{
    // Decided before the moves below, which may empty the arguments. Counter and sleep are
    // replaced together or not at all.
    const bool custom = iCounter && iSleep;
    mFadeCounter = custom ? std::move(iCounter) : CounterSource();
    mFadeFrequency = custom ? iFrequency : 0;
    mFadeSleep = custom ? std::move(iSleep) : std::function<void(int)>();
}

void CSoundMan::FadeOutMaster(float iSeconds)
{
    // An infinite length must not reach the loop, whose end time would never come.
    if (!(iSeconds >= kShortestFade) || !std::isfinite(iSeconds))
    {
        SetSystemVolume(0.0f);
        return;
    }
    // A private clock of real time: the frame's clocks stand still while this blocks.
    std::unique_ptr<CTimeMan> clock(mFadeCounter ? new CTimeMan(mFadeCounter, mFadeFrequency)
                                                 : new CTimeMan());
    clock->Update();
    const double end = clock->GetRealTime() + iSeconds;
    for (;;)
    {
        clock->Update();
        const double now = clock->GetRealTime();
        if (end <= now)
            break;
        // The remaining share of the time: 0.25 s into a one-second fade gives 0.75.
        SetSystemVolume(static_cast<float>((end - now) / iSeconds));
        if (mFadeSleep)
            mFadeSleep(50);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The loop leaves before it ever sets 0, so the last step is made here.
    SetSystemVolume(0.0f);
}

void CSoundMan::Clear()
{
    if (mDevice)
        mDevice->StopAll();
    // Every voice is free now: no sound may keep one.
    for (CSound* sound : mPlaying)
        sound->SetVoice(nullptr);
    for (CSoundList* set : {&mTemporary, &mLoaded})
    {
        const std::vector<CSound*> sounds = set->ToVector();
        set->Clear();
        for (CSound* sound : sounds)
            delete sound;
    }
    // Those left are in neither owning set; they are stopped but not deleted.
    for (CSound* sound : mPlaying.ToVector())
        sound->Stop();
    mPlaying.Clear();
    for (CSound*& slot : mSlots)
        slot = nullptr;
    // After the stops above, which note sounds here again through OnStop.
    mStopped.Clear();
    mRegistry.Clear();
    // Clearing the registry has already finished the faders of registered sounds through Forget;
    // the rest are deleted without Finish.
    for (CSoundFader* fader : mFaders)
        delete fader;
    mFaders.clear();
    mFaderIndex.clear();
    mScheduler.Clear();
}

CSound* CSoundMan::FindSound(int32_t iID) const
{
    // Null both for an unknown ID and for an object of another kind.
    return dynamic_cast<CSound*>(mRegistry.Get(iID));
}

CSoundFader* CSoundMan::GetFader(CSound* iSound) const
{
    auto found = mFaderIndex.find(iSound);
    return found == mFaderIndex.end() ? nullptr : *found->second;
}

void SetSoundMan(CSoundMan* iSoundMan)
{
    CSingletonSlot<CSoundMan>::Set(iSoundMan);
    SetSettingsSound(iSoundMan);
}

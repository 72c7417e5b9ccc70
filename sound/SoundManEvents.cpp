// What the sound manager does when its sounds and its registry tell it something: the voice operations.
#include "sound/SoundMan.h"

#include "audio/SoundDevice.h"
#include "audio/SoundSample.h"

void CSoundMan::OnSoundDestroyed(CSound* iSound)
{
    // A registered sound is forgotten through OnUnregistered; a waiting one only leaves its list.
    if (!mRegistry.Unregister(iSound))
        mWaiting.Remove(iSound);
}

void CSoundMan::OnPlay(CSound* iSound, int32_t iPriority)
{
    // A sound already in the list keeps its voice; playing it again must not acquire a second one.
    if (!IsRegistered(iSound) || mPlaying.Contains(iSound))
        return;
    // Without a voice the sound still enters the list and the slot, and its clock runs silently.
    CSoundSample* voice = mDevice ? mDevice->Acquire(iPriority, iSound) : nullptr;
    if (voice)
    {
        iSound->SetVoice(voice);
        // Data, gain, loop and position are all set before the voice starts.
        BindVoice(iSound, voice);
        mDevice->Play(voice);
    }
    mPlaying.Add(iSound);
    SetCurrentSound(iPriority, iSound);
}

void CSoundMan::OnStop(CSound* iSound)
{
    if (!mPlaying.Contains(iSound))
        return;
    if (CSoundSample* voice = iSound->GetVoice())
    {
        // Release comes last: from then on the pool may lend the voice to another sound, so it
        // must be halted, detached and without data by then.
        mDevice->Stop(voice);
        iSound->SetVoice(nullptr);
        voice->SetData(nullptr);
        mDevice->Release(voice);
    }
    mPlaying.Remove(iSound);
    LeaveSlot(iSound);
    // Only noted here. The deletion waits for Update, so a temporary sound is not destroyed inside
    // its own Stop.
    mStopped.Add(iSound);
}

void CSoundMan::OnProgressChanged(CSound* iSound)
{
    if (IsRegistered(iSound) && iSound->GetVoice())
        iSound->GetVoice()->Seek(iSound->GetProgress());
}

void CSoundMan::OnLoopChanged(CSound* iSound)
{
    if (IsRegistered(iSound) && iSound->GetVoice())
        iSound->GetVoice()->SetLoop(iSound->GetLoop());
}

void CSoundMan::OnVolumeChanged(CSound* iSound)
{
    if (IsRegistered(iSound) && iSound->GetVoice())
        iSound->GetVoice()->SetVolume(GainOf(iSound));
}

void CSoundMan::OnDataChanged(CSound* iSound)
{
    if (!IsRegistered(iSound))
        return;
    // For a playing sound this gives the voice back through OnStop; the block below rebinds only a
    // voice the sound still holds.
    iSound->Stop();
    if (CSoundSample* voice = iSound->GetVoice())
    {
        mDevice->Stop(voice);
        voice->SetData(nullptr);
        voice->SetData(iSound->GetSource());
    }
}

void CSoundMan::OnRecordLoading(CSound* iSound)
{
    mRegistry.Unregister(iSound);
    // Set after Unregister, which clears the listener through OnUnregistered. The waiting sound
    // needs it so that its destruction still takes it off mWaiting.
    iSound->SetListener(this);
    mWaiting.Add(iSound);
}

void CSoundMan::BindVoice(CSound* iSound, CSoundSample* iVoice)
{
    const float gain = GainOf(iSound);
    mDevice->Stop(iVoice);
    // The voice may still be bound to this source from an earlier sound; a source loaded again since then
    // is bound anew only after letting go of it.
    iVoice->SetData(nullptr);
    iVoice->SetData(iSound->GetSource());
    iVoice->SetVolume(gain);
    iVoice->SetLoop(iSound->GetLoop());
    // Follows the data, because the position refers to the source just bound. A sound restored
    // from a saved game goes on from its progress this way.
    iVoice->Seek(iSound->GetProgress());
}

void CSoundMan::SetCurrentSound(int32_t iPriority, CSound* iSound)
{
    // A priority outside 0..4, such as 7, plays without becoming current anywhere.
    if (iPriority >= 0 && iPriority < kSlotCount)
        mSlots[iPriority] = iSound;
}

void CSoundMan::LeaveSlot(CSound* iSound)
{
    const int32_t priority = iSound->GetPriority();
    // If A and then B start at priority 4, slot 4 holds B, and stopping A leaves it alone.
    if (priority >= 0 && priority < kSlotCount && mSlots[priority] == iSound)
        mSlots[priority] = nullptr;
}

void CSoundMan::OnRegistered(CRegistry* iRegistry, CRegistryObject* iObject)
{
    if (CSound* sound = dynamic_cast<CSound*>(iObject))
        sound->SetListener(this);
}

void CSoundMan::OnUnregistered(CRegistry* iRegistry, CRegistryObject* iObject)
{
    if (CSound* sound = dynamic_cast<CSound*>(iObject))
    {
        // Cleared before Forget: ending a fade-out there stops the sound, and that must not come
        // back through OnStop and note it again.
        sound->SetListener(nullptr);
        Forget(sound);
    }
}

void CSoundMan::OnEntriesChanged(CRegistry* iRegistry, const TRegistryEntryList& iEntries)
{
    for (const TRegistryEntry& entry : iEntries)
        OnRegistered(iRegistry, entry.mObject);
}

void CSoundMan::OnCleared(CRegistry* iRegistry, const TRegistryEntryList& iEntries)
{
    for (const TRegistryEntry& entry : iEntries)
        OnUnregistered(iRegistry, entry.mObject);
}

// Deletes the fader but never the sound: one taken out of an owning set here is left to whoever
// unregistered or is destroying it.
void CSoundMan::Forget(CSound* iSound)
{
    RemoveFromPlaying(iSound);
    mTemporary.Remove(iSound);
    mLoaded.Remove(iSound);
    mStopped.Remove(iSound);
    EndFaders(iSound);
    Unschedule(iSound);
}

// Unlike OnStop, leaves no note in mStopped, so the sound is not queued for deletion.
void CSoundMan::RemoveFromPlaying(CSound* iSound)
{
    if (!mPlaying.Contains(iSound))
        return;
    LeaveSlot(iSound);
    if (CSoundSample* voice = iSound->GetVoice())
    {
        iSound->SetVoice(nullptr);
        if (mDevice)
            mDevice->Release(voice);
    }
    mPlaying.Remove(iSound);
}

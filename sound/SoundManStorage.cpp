// The sound manager's section of saved games.
#include "sound/SoundMan.h"

#include "core/Stream.h"
#include "sound/SoundFader.h"

#include <memory>
#include <new>

namespace
{
// The fewest bytes a sound record takes: ID, property count, five "modified" bytes, four timing fields.
constexpr uint32_t kSoundRecordBytes = 4 + 4 + 5 + 16;
// A fader entry: type and sound ID, then at least the fader record of a fade-out.
constexpr uint32_t kFaderEntryBytes = 8 + 17;

bool WriteSounds(CStream& iStream, const CSoundList& iSounds)
{
    if (!iStream.WriteValue(static_cast<int32_t>(iSounds.Size())))
        return false;
    for (CSound* sound : iSounds)
    {
        if (!sound->Serialize(iStream))
            return false;
    }
    return true;
}

bool WriteID(CStream& iStream, CSound* iSound)
{
    return iStream.WriteValue(static_cast<int32_t>(iSound->GetRegistryID()));
}

// A count of records of at least iRecordBytes each that the rest of the stream can hold.
bool ReadCount(CStream& iStream, uint32_t iRecordBytes, int32_t& oCount)
{
    return iStream.ReadValue(oCount) && oCount >= 0 &&
           static_cast<uint32_t>(oCount) <= iStream.GetRemaining() / iRecordBytes;
}

// Reads a count and that many sound records into new sounds (unregistered, without listener), appended to
// ioSounds even when the record fails, so that the caller deletes them.
bool ReadSounds(CStream& iStream, std::vector<CSound*>& ioSounds)
{
    int32_t count = 0;
    if (!ReadCount(iStream, kSoundRecordBytes, count))
        return false;
    for (int32_t i = 0; i < count; ++i)
    {
        CSound* sound = new (std::nothrow) CSound();
        if (!sound)
            return false;
        ioSounds.push_back(sound);
        if (!sound->Deserialize(iStream))
            return false;
    }
    return true;
}
} // namespace

bool CSoundMan::Save(CStream& iStream)
{
    if (!WriteSounds(iStream, mLoaded) || !WriteSounds(iStream, mTemporary))
        return false;
    int32_t pending = 0;
    for (CSound* sound : mStopped)
        pending += mTemporary.Contains(sound) ? 1 : 0;
    if (!iStream.WriteValue(pending))
        return false;
    for (CSound* sound : mStopped)
    {
        if (mTemporary.Contains(sound) && !WriteID(iStream, sound))
            return false;
    }
    if (!iStream.WriteValue(static_cast<int32_t>(mPlaying.Size())))
        return false;
    for (CSound* sound : mPlaying)
    {
        if (!WriteID(iStream, sound))
            return false;
    }
    if (!iStream.WriteValue(static_cast<int32_t>(mFaders.size())))
        return false;
    for (CSoundFader* fader : mFaders)
    {
        if (!iStream.WriteValue(fader->GetType()) || !WriteID(iStream, fader->GetSound()) ||
            !fader->Serialize(iStream))
            return false;
    }
    return mScheduler.Serialize(iStream) && iStream.WriteValue(mSystemVolume) &&
           iStream.WriteValue(mSoundVolume) && iStream.WriteValue(mMusicVolume);
}

bool CSoundMan::Load(CStream& iStream)
{
    std::vector<CSound*> loaded;
    std::vector<CSound*> temporary;
    if (!ReadSounds(iStream, loaded) || !ReadSounds(iStream, temporary))
    {
        AbandonLoad(loaded, temporary);
        return false;
    }
    const float systemVolume = mSystemVolume;
    FadeOutMaster(1.0f);
    Clear();
    if (!LoadState(iStream, loaded, temporary))
    {
        AbandonLoad(loaded, temporary);
        SetSystemVolume(systemVolume);
        return false;
    }
    return true;
}

bool CSoundMan::LoadState(CStream& iStream, std::vector<CSound*>& ioLoaded, std::vector<CSound*>& ioTemporary)
{
    if (!RegisterRead(ioLoaded, mLoaded) || !RegisterRead(ioTemporary, mTemporary) || !RegisterWaiting())
        return false;

    int32_t count = 0;
    if (!ReadCount(iStream, 4, count))
        return false;
    for (int32_t i = 0; i < count; ++i)
    {
        int32_t id = -1;
        if (!iStream.ReadValue(id))
            return false;
        CSound* sound = FindSound(id);
        if (sound && mTemporary.Contains(sound))
            mStopped.Add(sound);
    }

    if (!ReadCount(iStream, 4, count))
        return false;
    for (int32_t i = 0; i < count; ++i)
    {
        int32_t id = -1;
        if (!iStream.ReadValue(id))
            return false;
        CSound* sound = FindSound(id);
        // Started on a voice at its progress; its start time and start progress stay as read.
        if (sound && sound->IsPlaying())
            OnPlay(sound, sound->GetPriority());
    }

    float volumes[3] = {};
    if (!LoadFaders(iStream) || !mScheduler.Deserialize(iStream) || !iStream.ReadValue(volumes[0]) ||
        !iStream.ReadValue(volumes[1]) || !iStream.ReadValue(volumes[2]))
        return false;
    SetSystemVolume(volumes[0]);
    SetSoundVolume(volumes[1]);
    SetMusicVolume(volumes[2]);
    return true;
}

bool CSoundMan::RegisterRead(std::vector<CSound*>& ioSounds, CSoundList& oSet)
{
    while (!ioSounds.empty())
    {
        CSound* sound = ioSounds.front();
        if (!mRegistry.RegisterWithID(sound))
            return false;
        // Registered, the sound is the set's: a later failure leaves it there.
        ioSounds.erase(ioSounds.begin());
        oSet.Add(sound);
    }
    return true;
}

bool CSoundMan::RegisterWaiting()
{
    while (!mWaiting.Empty())
    {
        CSound* sound = *mWaiting.begin();
        if (!mRegistry.RegisterWithID(sound))
            return false;
        mWaiting.Remove(sound);
    }
    return true;
}

bool CSoundMan::LoadFaders(CStream& iStream)
{
    int32_t count = 0;
    if (!ReadCount(iStream, kFaderEntryBytes, count))
        return false;
    for (int32_t i = 0; i < count; ++i)
    {
        int32_t type = 0;
        int32_t id = -1;
        if (!iStream.ReadValue(type) || !iStream.ReadValue(id))
            return false;
        CSound* sound = FindSound(id);
        // One fader per sound: a second one for the same sound is damage.
        if (!sound || mFaderIndex.count(sound))
            return false;
        std::unique_ptr<CSoundFader> fader(CreateSoundFader(type, sound));
        if (!fader || !fader->Deserialize(iStream))
            return false;
        mFaderIndex[sound] = mFaders.insert(mFaders.end(), fader.release());
    }
    return true;
}

void CSoundMan::AbandonLoad(std::vector<CSound*>& ioLoaded, std::vector<CSound*>& ioTemporary)
{
    for (std::vector<CSound*>* sounds : {&ioLoaded, &ioTemporary})
    {
        for (CSound* sound : *sounds)
            delete sound;
        sounds->clear();
    }
    // The sound objects read with the game stay playable, under IDs of their own.
    while (!mWaiting.Empty())
    {
        CSound* sound = *mWaiting.begin();
        mWaiting.Remove(sound);
        sound->SetRegistryID(-1);
        mRegistry.Register(sound);
    }
}

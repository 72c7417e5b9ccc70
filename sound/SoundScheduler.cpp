/*
 * Keeps a list of pending sound stops, with a map from each sound to its list position so that one
 * can be found and removed without a search. Scheduling turns a delay into an absolute time on the
 * sound clock, and the update compares that time with the same clock. The list and the map must
 * change together: an entry missing from one side would leave a dangling position or allow a
 * duplicate.
 */
#include "sound/SoundScheduler.h"

#include "core/Registry.h"
#include "core/Stream.h"
#include "sound/Sound.h"
#include "sound/SoundMan.h"

namespace
{
// The bytes of one saved entry: a four-byte ID and two four-byte floats.
constexpr uint32_t kEntryBytes = 12;
constexpr float kShortestFade = 0.0001f;
} // namespace

CSoundScheduler::CSoundScheduler(CSoundMan& iManager, CRegistry& iRegistry)
    : mManager(iManager), mRegistry(iRegistry)
{
}

bool CSoundScheduler::Schedule(CSound* iSound, float iDelay, float iFade)
{
    if (!iSound || mIndex.count(iSound))
        return false;
    // List iterators stay valid while other entries come and go, so the map may hold them.
    mIndex[iSound] = mEntries.insert(mEntries.end(), TEntry{iSound, GetSoundClock() + iDelay, iFade});
    return true;
}

void CSoundScheduler::Remove(CSound* iSound)
{
    auto found = mIndex.find(iSound);
    if (found == mIndex.end())
        return;
    mEntries.erase(found->second);
    mIndex.erase(found);
}

void CSoundScheduler::Clear()
{
    mEntries.clear();
    mIndex.clear();
}

void CSoundScheduler::Update()
{
    const float now = GetSoundClock();
    for (auto entry = mEntries.begin(); entry != mEntries.end();)
    {
        CSound* sound = entry->mSound;
        const bool ended = !sound->IsPlaying() || sound->GetLoop();
        if (!ended && !(entry->mDue <= now))
        {
            ++entry;
            continue;
        }
        // Copied out because the erase below destroys the entry.
        const float fade = entry->mFade;
        mIndex.erase(sound);
        entry = mEntries.erase(entry);
        if (ended)
            continue;
        // The entry is gone before the sound is stopped or faded, so nothing they do can meet it.
        if (fade > kShortestFade)
            mManager.FadeOut(sound, fade);
        else
            mManager.Stop(sound);
    }
}

bool CSoundScheduler::Save(CStream& iStream)
{
    if (!iStream.WriteValue(static_cast<int32_t>(mEntries.size())))
        return false;
    for (const TEntry& entry : mEntries)
    {
        if (!iStream.WriteValue(static_cast<int32_t>(entry.mSound->GetRegistryID())) ||
            !iStream.WriteValue(entry.mDue) || !iStream.WriteValue(entry.mFade))
            return false;
    }
    return true;
}

bool CSoundScheduler::Load(CStream& iStream)
{
    Clear();
    int32_t count = 0;
    // Dividing the remaining bytes avoids an overflowing product: with 30 bytes left, 30 / 12 = 2,
    // so a count of 3 is refused before any entry is read.
    if (!iStream.ReadValue(count) || count < 0 ||
        static_cast<uint32_t>(count) > iStream.GetRemaining() / kEntryBytes)
        return false;
    for (int32_t i = 0; i < count; ++i)
    {
        int32_t id = -1;
        TEntry entry{nullptr, 0.0f, 0.0f};
        if (!iStream.ReadValue(id) || !iStream.ReadValue(entry.mDue) || !iStream.ReadValue(entry.mFade))
            return false;
        entry.mSound = dynamic_cast<CSound*>(mRegistry.Get(id));
        if (!entry.mSound || mIndex.count(entry.mSound))
            return false;
        mIndex[entry.mSound] = mEntries.insert(mEntries.end(), entry);
    }
    return true;
}

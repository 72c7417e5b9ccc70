/*
 * Keeps a voice either in the free set, by its index, or in the busy records: the busy list, its
 * level's list and an index entry holding its place in both. Acquire moves a voice from free to
 * busy and TakeBack undoes that. Release and LetFinish share TakeBack and differ only in whether
 * the voice is then stopped.
 */
#include "audio/SoundSamplePool.h"

#include "audio/SoundSample.h"
#include "core/Log.h"
#include "core/Panic.h"

#include <algorithm>

CSoundSamplePool::CSoundSamplePool(const std::vector<CSoundSample*>& iVoices) : mAll(iVoices)
{
    for (size_t i = 0; i < mAll.size(); ++i)
    {
        mFree.insert(i);
        mNumbers[mAll[i]] = i;
    }
}

CSoundSamplePool::~CSoundSamplePool()
{
    ReleaseAll();
}

CSoundSample* CSoundSamplePool::Acquire(int32_t iPriority, ISoundSampleHolder* iHolder)
{
    const int32_t level = std::max<int32_t>(0, std::min<int32_t>(iPriority, kLevelCount - 1));
    if (mFree.empty())
    {
        // Only the least important busy level from 4 down to the request's own is tried.
        for (int32_t busy = kLevelCount - 1; busy >= level; --busy)
        {
            // With level 4 empty and level 3 busy, a request at 2 takes from level 3; with only
            // levels 0 and 1 busy it ends with null.
            if (mLevels[busy].empty())
                continue;
            Log("--not enough free samples. Interrupting sound with lower priority...");
            // The holder has to be looked up and told before Release, which erases the index entry
            // that names it.
            CSoundSample* oldest = mLevels[busy].front();
            if (ISoundSampleHolder* holder = GetHolder(oldest))
                holder->OnSampleStolen(oldest);
            if (!Release(oldest))
                PANIC("Error freeing sample");
            break;
        }
    }
    if (mFree.empty())
        return nullptr;
    const auto free = PickFree();
    CSoundSample* voice = mAll[*free];
    mFree.erase(free);
    // TakeBack picks the level list by this value, so it must not change while the voice is lent.
    voice->SetPoolPriority(level);
    TBusy entry;
    entry.mLevelPlace = mLevels[level].insert(mLevels[level].end(), voice);
    entry.mPlace = mBusy.insert(mBusy.end(), voice);
    entry.mHolder = iHolder;
    mIndex[voice] = entry;
    return voice;
}

std::set<size_t>::iterator CSoundSamplePool::PickFree()
{
    for (auto free = mFree.begin(); free != mFree.end(); ++free)
        if (!mAll[*free]->IsSounding())
            return free;
    return mFree.begin();
}

bool CSoundSamplePool::TakeBack(CSoundSample* iVoice)
{
    auto found = mIndex.find(iVoice);
    if (found == mIndex.end())
        return false;
    const int32_t level = iVoice->GetPoolPriority();
    mLevels[level].erase(found->second.mLevelPlace);
    mBusy.erase(found->second.mPlace);
    mIndex.erase(found);
    mFree.insert(mNumbers[iVoice]);
    return true;
}

bool CSoundSamplePool::Release(CSoundSample* iVoice)
{
    if (!TakeBack(iVoice))
        return false;
    iVoice->Stop();
    return true;
}

bool CSoundSamplePool::LetFinish(CSoundSample* iVoice)
{
    return TakeBack(iVoice);
}

void CSoundSamplePool::ReleaseAll()
{
    // A copy, because each Release erases from mBusy.
    const std::vector<CSoundSample*> busy(mBusy.begin(), mBusy.end());
    for (CSoundSample* voice : busy)
        if (!Release(voice))
            PANIC("Error freeing sample");
}

ISoundSampleHolder* CSoundSamplePool::GetHolder(CSoundSample* iVoice) const
{
    auto found = mIndex.find(iVoice);
    return found == mIndex.end() ? nullptr : found->second.mHolder;
}

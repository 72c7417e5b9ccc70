/*
 * Runs a loop on its own thread that updates the listed voices, then waits until the period ends
 * or the wake event is set. A pass holds the list's lock to its end, so once Remove returns, the
 * voice is not being updated by a pass. The destructor empties the list, then ends the loop.
 */
#include "audio/SoundThread.h"

#include "audio/SoundSample.h"
#include "core/Log.h"

#include <algorithm>
#include <new>

CSoundThread::CSoundThread()
{
    mList.reserve(32);
    mThread.reset(new (std::nothrow) CThread(&CSoundThread::ThreadProc, this));
}

CSoundThread::~CSoundThread()
{
    Clear();
    // Set before the event; otherwise the thread could wake, still read false and wait another
    // period.
    mStop = true;
    mWake.Set();
    if (mThread)
        mThread->Join();
    mThread.reset();
}

void CSoundThread::Add(CSoundSample* iVoice)
{
    CCriticalSectionLock lock(mLock);
    mList.erase(std::remove(mList.begin(), mList.end(), iVoice), mList.end());
    mList.push_back(iVoice);
}

void CSoundThread::Remove(CSoundSample* iVoice)
{
    CCriticalSectionLock lock(mLock);
    mList.erase(std::remove(mList.begin(), mList.end(), iVoice), mList.end());
}

void CSoundThread::Clear()
{
    CCriticalSectionLock lock(mLock);
    mList.clear();
}

bool CSoundThread::Contains(CSoundSample* iVoice)
{
    CCriticalSectionLock lock(mLock);
    return std::find(mList.begin(), mList.end(), iVoice) != mList.end();
}

size_t CSoundThread::GetCount()
{
    CCriticalSectionLock lock(mLock);
    return mList.size();
}

void CSoundThread::ThreadProc(void* iThread)
{
    static_cast<CSoundThread*>(iThread)->Run();
}

void CSoundThread::Run()
{
    Log("Sound thread started");
    while (!mStop)
    {
        Pass();
        mWake.WaitFor(kPeriod);
    }
    Log("Sound thread stopped");
}

void CSoundThread::Pass()
{
    CCriticalSectionLock lock(mLock);
    for (size_t i = 0; i < mList.size();)
    {
        // Erasing moves the next voice into place i, so i advances only when the voice stays.
        if (mList[i]->Update())
            ++i;
        else
            mList.erase(mList.begin() + static_cast<std::ptrdiff_t>(i));
    }
    ++mPasses;
}

/*
 * Pairs a recursive mutex with a count of open entries, and adds a guard that enters when built
 * and leaves when destroyed.
 */
#include "core/CriticalSection.h"

#include "core/Panic.h"

CCriticalSection::CCriticalSection()
{
    new (mStorage) std::recursive_mutex();
}

CCriticalSection::~CCriticalSection()
{
    if (mLockCount != 0)
    {
        ShowMessage("", "lock count error");
        return;
    }
    Mutex().~recursive_mutex();
}

void CCriticalSection::Enter()
{
    Mutex().lock();
    ++mLockCount;
}

void CCriticalSection::Leave()
{
    // Counted down before unlocking, while this thread still holds the mutex that protects the
    // count.
    --mLockCount;
    Mutex().unlock();
}

CCriticalSectionLock::CCriticalSectionLock(CCriticalSection& iSection) : mSection(&iSection)
{
    mSection->Enter();
}

CCriticalSectionLock::~CCriticalSectionLock()
{
    mSection->Leave();
}

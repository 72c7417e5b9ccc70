#pragma once

#include <cstdint>
#include <mutex>
#include <new>

// A recursive lock that counts its entries not yet left: the thread holding it may enter again.
class CCriticalSection
{
public:
    CCriticalSection();
    // Shows the plain box "lock count error" (empty caption) when entries are left open; the lock is then
    // left undestroyed, since destroying a held lock is undefined.
    ~CCriticalSection();
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;

    // Enters (waiting while another thread holds it), then counts the entry.
    void Enter();
    // Uncounts an entry, then leaves. Only the holder may call it.
    void Leave();

private:
    std::recursive_mutex& Mutex() { return *std::launder(reinterpret_cast<std::recursive_mutex*>(mStorage)); }

    // The mutex lives in place so the destructor can choose not to destroy it.
    alignas(std::recursive_mutex) unsigned char mStorage[sizeof(std::recursive_mutex)];
    int32_t mLockCount = 0; // changed only while held
};

// Holds a critical section for its own lifetime.
class CCriticalSectionLock
{
public:
    explicit CCriticalSectionLock(CCriticalSection& iSection);
    ~CCriticalSectionLock();
    CCriticalSectionLock(const CCriticalSectionLock&) = delete;
    CCriticalSectionLock& operator=(const CCriticalSectionLock&) = delete;

private:
    CCriticalSection* mSection;
};

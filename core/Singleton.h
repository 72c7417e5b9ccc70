#pragma once

#include <atomic>

// Base of the engine services that the singleton holder creates at start-up.
class CSingleton
{
public:
    virtual ~CSingleton() = default;

    // Called once by the holder right after construction. The base marks the service initialised and
    // returns true; a derived Init that returns false stops the start-up.
    virtual bool Init();

    bool IsInitialised() const { return mInitialised; }

protected:
    bool mInitialised = false;
};

// The global pointer behind a service's accessor (STimeMan, ...). Null until the holder, or a test, sets
// it; constructing a service never sets it, so a private instance (a stopwatch) cannot replace the shared
// one. Each service header wraps its slot in two small functions:
//   inline CTimeMan* STimeMan() { return CSingletonSlot<CTimeMan>::Get(); }
//   inline void SetTimeMan(CTimeMan* iTimeMan) { CSingletonSlot<CTimeMan>::Set(iTimeMan); }
template <class T> class CSingletonSlot
{
public:
    // The current instance, or null.
    static T* Get() { return sInstance.load(std::memory_order_acquire); }
    // Installs an instance (not owned); null clears the slot.
    static void Set(T* iInstance) { sInstance.store(iInstance, std::memory_order_release); }

private:
    static inline std::atomic<T*> sInstance{nullptr};
};

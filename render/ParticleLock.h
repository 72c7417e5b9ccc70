#pragma once

#include <cstdint>

// The process-wide particle lock: every call into the particle library holds it, on the main thread and on
// the background loader's worker. It is recursive, so the thread that holds it may enter again. Made during
// static initialisation, destroyed at exit.
void EnterParticleLock();
// Only the holder may leave.
void LeaveParticleLock();
// The entries not yet left (by whichever thread holds the lock); for tests.
int32_t GetParticleLockDepth();

// Holds the particle lock for its own lifetime.
class CParticleLockGuard
{
public:
    CParticleLockGuard() { EnterParticleLock(); }
    ~CParticleLockGuard() { LeaveParticleLock(); }
    CParticleLockGuard(const CParticleLockGuard&) = delete;
    CParticleLockGuard& operator=(const CParticleLockGuard&) = delete;
};

// The locked wrapper of a particle-library function: enters the lock, calls, leaves.
// MagicCall(Magic_GetScale, handle) reads as the library call it wraps.
template <class TResult, class... TParams, class... TArgs>
TResult MagicCall(TResult (*iFunction)(TParams...), TArgs... iArgs)
{
    CParticleLockGuard guard;
    return iFunction(iArgs...);
}

/*
 * Wraps one shared critical section and counts its holds; the counter rises after entering and
 * falls before leaving, so it changes under the lock.
 */
#include "render/ParticleLock.h"

#include "core/CriticalSection.h"

#include <atomic>

namespace
{
CCriticalSection sParticleLock;
std::atomic<int32_t> sDepth{0};
} // namespace

void EnterParticleLock()
{
    sParticleLock.Enter();
    sDepth.fetch_add(1, std::memory_order_relaxed);
}

void LeaveParticleLock()
{
    sDepth.fetch_sub(1, std::memory_order_relaxed);
    sParticleLock.Leave();
}

int32_t GetParticleLockDepth()
{
    return sDepth.load(std::memory_order_relaxed);
}

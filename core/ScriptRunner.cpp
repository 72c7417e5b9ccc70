/*
 * Keeps the hook in one atomic pointer, so a thread that reads a runner also sees what was written
 * before its installation.
 */
#include "core/ScriptRunner.h"

#include <atomic>

namespace
{
std::atomic<ScriptRunner> sRunner{nullptr};
}

void SetScriptRunner(ScriptRunner iRunner)
{
    sRunner.store(iRunner, std::memory_order_release);
}

ScriptRunner GetScriptRunner()
{
    return sRunner.load(std::memory_order_acquire);
}

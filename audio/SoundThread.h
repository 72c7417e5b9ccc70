#pragma once

#include "core/CriticalSection.h"
#include "core/Thread.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

class CSoundSample;

// The sound thread: every 300 ms it calls Update on each voice of its list, under the list's lock for the
// whole pass, and drops the voices whose Update returns false. Add, Remove and Clear wait for a running
// pass to end; the main thread never calls them holding a voice's or the device's lock.
class CSoundThread
{
public:
    static constexpr std::chrono::milliseconds kPeriod{300};

    // An empty list; the thread starts at once.
    CSoundThread();
    // Clear, then stops the thread and joins it (the wait ends at once, not at the next period).
    ~CSoundThread();
    CSoundThread(const CSoundThread&) = delete;
    CSoundThread& operator=(const CSoundThread&) = delete;

    // Moves the voice to the end of the list (no duplicates).
    void Add(CSoundSample* iVoice);
    void Remove(CSoundSample* iVoice);
    void Clear();

    bool Contains(CSoundSample* iVoice);
    size_t GetCount();
    // The number of passes finished so far (tests wait on it).
    uint64_t GetPassCount() const { return mPasses.load(); }

private:
    static void ThreadProc(void* iThread);
    void Run();
    void Pass();

    std::vector<CSoundSample*> mList;
    CCriticalSection mLock;
    std::atomic<bool> mStop{false};
    std::atomic<uint64_t> mPasses{0};
    CEvent mWake{false, true}; // set to end the wait between passes
    std::unique_ptr<CThread> mThread;
};

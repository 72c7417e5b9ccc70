#pragma once

#include <atomic>
#include <thread>
#include <vector>

// Threads that spin on the first processor while it lives: whatever else is pinned there gets a share of it,
// as on a machine with much more work than processors.
class CBusyFirstProcessor
{
public:
    explicit CBusyFirstProcessor(int iThreads);
    ~CBusyFirstProcessor();
    CBusyFirstProcessor(const CBusyFirstProcessor&) = delete;
    CBusyFirstProcessor& operator=(const CBusyFirstProcessor&) = delete;

    // Pins the calling thread to the first processor; false when the system refuses.
    static bool PinToFirstProcessor();

private:
    std::atomic<bool> mStop{false};
    std::vector<std::thread> mThreads;
};

// Pins the calling thread to the first processor while it lives, then lets it run anywhere again.
class CPinnedToFirstProcessor
{
public:
    CPinnedToFirstProcessor();
    ~CPinnedToFirstProcessor();
    CPinnedToFirstProcessor(const CPinnedToFirstProcessor&) = delete;
    CPinnedToFirstProcessor& operator=(const CPinnedToFirstProcessor&) = delete;

    bool IsPinned() const { return mPinned; }

private:
    bool mPinned = false;
    std::vector<unsigned char> mPrevious;
};

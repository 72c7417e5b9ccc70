#pragma once

#include <atomic>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

// What a child does between its fork and its exec, worked out before: there it only makes system calls, on
// memory it shares with the waiting parent, and writes nothing of it but mMoved, mError and mChild.
struct TChildPlan
{
    std::vector<std::string> mArgumentTexts; // its own copies: a child left to end alone may read them
    std::vector<char*> mArguments;           // null-terminated, into mArgumentTexts
    std::vector<std::string> mPaths;         // tried in turn, unless mRunImage
    // A program file of ours the child gets at descriptor mFirstFree: it runs that file itself when mRunImage
    // is set, else it keeps it open for the program of mPaths (a dynamic loader told to run it). -1 for none.
    int mImage = -1;
    bool mRunImage = false;
    std::vector<std::pair<int, int>> mDescriptors; // ours, by the child's number, ascending
    std::vector<int> mMoved;                       // the child's copies of mDescriptors' own
    int mFirstFree = 3;                            // above every number the child's descriptors go to
    int mError = 0;                                // set by the child when it could not run the program
    std::atomic<pid_t> mChild{0};                  // set by the child first, for the watch of its start

    // The whole argument vector; false for none, or one holding NUL (which c_str would silently cut).
    bool SetArguments(const std::vector<std::string>& iArguments);
    // The descriptors of ours the child gets, each at the number given (0, or 3 and up).
    void SetDescriptors(const std::vector<std::pair<int, int>>& iDescriptors);
};

// Forks the plan's child (vfork): the calling thread is held until the child has run its program or given up
// (mError), with every signal blocked. The child's id, or -1 with oError when no process was made. The child
// begins with every signal's default action and none blocked, and only the descriptors of the plan.
pid_t ForkChild(TChildPlan& ioPlan, int& oError);

#pragma once

#include "platform/os/Spawn.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// How a bounded run ended.
enum class EBoundedEnd
{
    NotStarted,
    Exited,        // mCode is its exit status
    Signalled,     // mCode is the signal that ended it
    OverBound,     // it used more processor time than it was given, and was killed
    OutputTooLong, // it wrote more than it was given room for, and was killed
    Stalled,       // it made no progress for longer than it was given while not waiting to run (stopped,
                   // traced or blocked), and was killed
    Refused,       // the caller refused what it wrote (TBoundedRequest::mOnOutput), and it was killed
};

// What a bounded run starts, and its bounds.
struct TBoundedRequest
{
    std::vector<std::string> mArguments;
    ESpawnProgram mProgram = ESpawnProgram::AtPath;
    // What the child reads as its standard input: a descriptor of ours (a CMemoryFile's, which it can map),
    // or, when it is -1, mInput.
    int mInputDescriptor = -1;
    std::string mInput;
    // More descriptors of ours the child gets, each at the number given (4 and up).
    std::vector<std::pair<int, int>> mDescriptors;
    // The processor time it may use in all. When mCpuBound is set, it is asked instead, at the start and
    // after each piece of the answer.
    double mCpuSeconds = 5.0;
    std::function<double()> mCpuBound;
    // The bytes it may write to its descriptor 3 in all.
    size_t mMaxOutput = size_t(1) << 20;
    // Each piece of what it writes to its descriptor 3, as it comes, with the processor time it has used by
    // then; false refuses it (the run ends Refused). Without it, what it writes is kept in
    // TBoundedRun::mOutput.
    std::function<bool(const char* iData, size_t iSize, double iCpuSeconds)> mOnOutput;
    // Seconds of the wall clock it may go without using processor time while it is not waiting to run
    // (stopped, traced or blocked); 0 for no limit. Only time this process is running counts: a machine too
    // busy to run the child, or this process and the child stopped and continued together, end nothing. It
    // holds from the child's start, before it has run its program (TSpawnRequest::mStallSeconds), on.
    double mStallSeconds = 10.0;
};

struct TBoundedRun
{
    EBoundedEnd mEnd = EBoundedEnd::NotStarted;
    int mCode = 0;
    std::string mOutput;      // what it wrote to its descriptor 3, when the request has no mOnOutput
    double mCpuSeconds = 0.0; // the processor time it used, as last seen
    std::string mWhy;         // why it did not start (SpawnProcess's reason)
};

// Runs the program of the request and waits for it however long the machine takes: its time is counted in
// the processor time it uses, which a busy machine, or this process or the child being stopped, does not add
// to; only a child that makes no progress while it could (mStallSeconds) is ended for the clock on the wall.
// Its standard output and error are ours; it starts with every signal's default action, no blocked signal
// and no other descriptor of ours (SpawnProcess). Killed (SIGKILL) once it has used more than its processor
// time, written more than mMaxOutput bytes or stalled; a killed child that does not go at once is left to be
// reaped in the background, so the wait always ends. False, with mEnd NotStarted and mWhy, when it could not
// be started.
bool RunBoundedProcess(const TBoundedRequest& iRequest, TBoundedRun& oRun);
// The program at the path iArguments[0], its input iInput, its answer collected.
bool RunBoundedProcess(const std::vector<std::string>& iArguments, const std::string& iInput,
                       double iCpuSeconds, size_t iMaxOutput, TBoundedRun& oRun);

// In the program a bounded run starts: its whole standard input, mapped read-only when it is a file (as a
// CMemoryFile is), else read into memory; it stays until the process ends. False when it cannot be read.
bool MapBoundedInput(const uint8_t*& oData, size_t& oSize);
// Its answer, on descriptor 3. False when a write fails.
bool WriteBoundedOutput(const void* iData, size_t iSize);

// Ends this process at once when the process that waits for it reads its answer no more (it ended, or closed
// its end of the pipe), whatever this process is doing: a thread of its own waits for that, and ends it with
// status kWaiterGoneStatus. For a program a bounded run starts; false when no thread could be started for it.
constexpr int kWaiterGoneStatus = 4;
bool EndWithWaiter();

// Has the kernel end this process (SIGXCPU, then SIGKILL a second later) once it has used iSeconds of
// processor time in all, and makes it leave no core file: the bound holds while the process that waits for
// it is stopped. Changes this process only; for a program a bounded run starts, which starts none.
void LimitOwnProcessorTime(double iSeconds);

#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// How a bounded run ended.
enum class EBoundedEnd
{
    NotStarted,
    Exited,       // mCode is its exit status
    Signalled,    // mCode is the signal that ended it
    OverBound,    // it used more processor time than it was given, and was killed
    OutputTooLong // it wrote more than it was given room for, and was killed
};

struct TBoundedRun
{
    EBoundedEnd mEnd = EBoundedEnd::NotStarted;
    int mCode = 0;
    std::string mOutput;      // what it wrote to its descriptor 3
    double mCpuSeconds = 0.0; // the processor time it used, as last seen
};

// Runs the program at the path iArguments[0] with iArguments as its whole argument vector and our
// environment, and waits for it however long the machine takes: its time is counted in the processor time it
// uses, which a busy machine, or this process or the child being stopped, does not add to. Its standard
// input reads iInput; what it writes to its descriptor 3 is collected; its standard output and error are
// ours; it starts with every signal's default action, no blocked signal and no other descriptor of ours.
// Killed (SIGKILL) once it has used more than iCpuSeconds of processor time or written more than iMaxOutput
// bytes. False, with mEnd NotStarted, when it could not be started.
bool RunBoundedProcess(const std::vector<std::string>& iArguments, const std::string& iInput,
                       double iCpuSeconds, size_t iMaxOutput, TBoundedRun& oRun);
// The processor time the child may use in all, asked again whenever it has written more: from what it wrote
// so far and the processor time it has used by then.
using BoundedProcessTime = std::function<double(const std::string& iOutput, double iUsed)>;
bool RunBoundedProcess(const std::vector<std::string>& iArguments, const std::string& iInput,
                       const BoundedProcessTime& iCpuSeconds, size_t iMaxOutput, TBoundedRun& oRun);

// In the program a bounded run starts: its whole standard input; its answer, on descriptor 3. False when a
// read or a write fails.
bool ReadBoundedInput(std::string& oInput);
bool WriteBoundedOutput(const void* iData, size_t iSize);

// Has the kernel end this process (SIGXCPU, then SIGKILL a second later) once it has used iSeconds of
// processor time in all, and makes it leave no core file: the bound holds while the process that waits for
// it is stopped. Changes this process only; for a program a bounded run starts, which starts none.
void LimitOwnProcessorTime(double iSeconds);

#include "platform/os/BoundedProcess.h"

#include "platform/os/CrashReport.h"
#include "platform/os/MemoryFile.h"
#include "platform/os/WatchedChild.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace
{
// How often the waiting side looks at the child while it writes nothing.
constexpr int kLookMilliseconds = 10;
// The descriptor the child answers on.
constexpr int kAnswerDescriptor = 3;

// Closes a descriptor once it goes out of scope.
class CDescriptor
{
public:
    explicit CDescriptor(int iDescriptor = -1) : mDescriptor(iDescriptor) {}
    ~CDescriptor() { Close(); }
    CDescriptor(const CDescriptor&) = delete;
    CDescriptor& operator=(const CDescriptor&) = delete;

    int Get() const { return mDescriptor; }
    void Close()
    {
        if (mDescriptor >= 0)
            close(mDescriptor);
        mDescriptor = -1;
    }

private:
    int mDescriptor;
};

// Reads what the answer pipe holds now, handing each piece to iHand until it refuses one; false at the
// pipe's end (or a failed read). oRead: the bytes read.
template <class THand> bool ReadAvailable(int iPipe, const THand& iHand, size_t& oRead)
{
    char buffer[65536];
    oRead = 0;
    for (;;)
    {
        const ssize_t got = read(iPipe, buffer, sizeof(buffer));
        if (got > 0)
        {
            oRead += static_cast<size_t>(got);
            if (!iHand(buffer, static_cast<size_t>(got)))
                return true;
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

// Whether the child has ended (with iWait, once it has); its end in oRun when it has, unless it was killed
// for a bound. A child reaped elsewhere has ended with an exit status of -1.
bool Ended(CWatchedChild& ioChild, bool iWait, TBoundedRun& oRun)
{
    int status = 0;
    if (!ioChild.HasEnded(iWait, status))
        return false;
    if (oRun.mEnd == EBoundedEnd::NotStarted)
    {
        const bool exited = status == -1 || WIFEXITED(status);
        oRun.mEnd = exited ? EBoundedEnd::Exited : EBoundedEnd::Signalled;
        oRun.mCode = status == -1 ? -1 : exited ? WEXITSTATUS(status) : WTERMSIG(status);
    }
    return true;
}

// What a run does with the child's answer: hands it on, or keeps it, up to the request's room.
class CAnswer
{
public:
    CAnswer(const TBoundedRequest& iRequest, TBoundedRun& ioRun) : mRequest(iRequest), mRun(ioRun) {}

    // False once the answer is refused or too long: the child is to be killed for it.
    bool Take(const char* iData, size_t iSize)
    {
        mSize += iSize;
        if (mSize > mRequest.mMaxOutput)
        {
            mTooLong = true;
            return false;
        }
        if (!mRequest.mOnOutput)
        {
            mRun.mOutput.append(iData, iSize);
            return true;
        }
        mRefused = !mRequest.mOnOutput(iData, iSize, mRun.mCpuSeconds);
        return !mRefused;
    }
    bool IsTooLong() const { return mTooLong; }
    bool IsRefused() const { return mRefused; }

private:
    const TBoundedRequest& mRequest;
    TBoundedRun& mRun;
    size_t mSize = 0;
    bool mTooLong = false;
    bool mRefused = false;
};

double CpuBoundOf(const TBoundedRequest& iRequest)
{
    return iRequest.mCpuBound ? iRequest.mCpuBound() : iRequest.mCpuSeconds;
}

// Waits for the started child, reading its answer, until it ends or is killed for a bound.
void Watch(const TBoundedRequest& iRequest, CWatchedChild& ioChild, int iReader, TBoundedRun& oRun)
{
    CAnswer answer(iRequest, oRun);
    const auto take = [&answer](const char* iData, size_t iSize) { return answer.Take(iData, iSize); };
    bool open = true;
    bool wrote = false;
    while (!Ended(ioChild, false, oRun))
    {
        const bool stalled = ioChild.Look(wrote);
        oRun.mCpuSeconds = std::max(oRun.mCpuSeconds, ioChild.GetCpuSeconds());
        EBoundedEnd end = EBoundedEnd::NotStarted;
        if (answer.IsRefused())
            end = EBoundedEnd::Refused;
        else if (answer.IsTooLong())
            end = EBoundedEnd::OutputTooLong;
        else if (oRun.mCpuSeconds > CpuBoundOf(iRequest))
            end = EBoundedEnd::OverBound;
        else if (stalled)
            end = EBoundedEnd::Stalled;
        if (end != EBoundedEnd::NotStarted)
        {
            ioChild.Kill();
            oRun.mEnd = end;
            return;
        }
        size_t read = 0;
        if (open)
        {
            pollfd waiting = {iReader, POLLIN, 0};
            poll(&waiting, 1, kLookMilliseconds);
            open = ReadAvailable(iReader, take, read);
        }
        else
        {
            const timespec pause = {0, kLookMilliseconds * 1000000L};
            nanosleep(&pause, nullptr);
        }
        wrote = read != 0;
    }
    // What it wrote before it ended; a program it left behind may hold the pipe open, and is not waited for.
    size_t read = 0;
    while (open && !answer.IsTooLong() && !answer.IsRefused())
    {
        pollfd waiting = {iReader, POLLIN, 0};
        open = poll(&waiting, 1, 0) > 0 && ReadAvailable(iReader, take, read) && read != 0;
    }
    if (answer.IsRefused())
        oRun.mEnd = EBoundedEnd::Refused;
    else if (answer.IsTooLong())
        oRun.mEnd = EBoundedEnd::OutputTooLong;
}
} // namespace

bool RunBoundedProcess(const TBoundedRequest& iRequest, TBoundedRun& oRun)
{
    oRun = TBoundedRun();
    // The input as a file in memory: the child reads it at its own pace, and nothing here waits for it.
    CMemoryFile ownInput;
    if (iRequest.mInputDescriptor < 0 && !ownInput.Append(iRequest.mInput.data(), iRequest.mInput.size()))
    {
        oRun.mWhy = std::string("no input file can be made (") + std::strerror(errno) + ")";
        return false;
    }
    const int input = iRequest.mInputDescriptor < 0 ? ownInput.GetDescriptor() : iRequest.mInputDescriptor;
    int ends[2];
    if (input < 0 || pipe2(ends, O_CLOEXEC) != 0)
    {
        oRun.mWhy = std::string("no pipe or input file can be made (") + std::strerror(errno) + ")";
        return false;
    }
    CDescriptor reader(ends[0]);
    CDescriptor writer(ends[1]);
    // The child reads from the start, wherever the writes left the file's offset (it shares it).
    if (fcntl(reader.Get(), F_SETFL, O_NONBLOCK) != 0 || lseek(input, 0, SEEK_SET) != 0)
    {
        oRun.mWhy = std::string("its input cannot be given (") + std::strerror(errno) + ")";
        return false;
    }
    TSpawnRequest spawn;
    spawn.mArguments = iRequest.mArguments;
    spawn.mProgram = iRequest.mProgram;
    spawn.mDescriptors = {{input, STDIN_FILENO}, {writer.Get(), kAnswerDescriptor}};
    spawn.mDescriptors.insert(spawn.mDescriptors.end(), iRequest.mDescriptors.begin(),
                              iRequest.mDescriptors.end());
    spawn.mStallSeconds = iRequest.mStallSeconds;
    ESpawnFailure failure = ESpawnFailure::None;
    CWatchedChild child;
    if (!SpawnWatched(spawn, child, oRun.mWhy, &failure))
    {
        if (failure != ESpawnFailure::Stalled)
            return false;
        oRun.mEnd = EBoundedEnd::Stalled; // stopped or blocked before it ran the program, and killed
        return true;
    }
    writer.Close();
    Watch(iRequest, child, reader.Get(), oRun);
    return true;
}

bool RunBoundedProcess(const std::vector<std::string>& iArguments, const std::string& iInput,
                       double iCpuSeconds, size_t iMaxOutput, TBoundedRun& oRun)
{
    TBoundedRequest request;
    request.mArguments = iArguments;
    request.mInput = iInput;
    request.mCpuSeconds = iCpuSeconds;
    request.mMaxOutput = iMaxOutput;
    return RunBoundedProcess(request, oRun);
}

bool MapBoundedInput(const uint8_t*& oData, size_t& oSize)
{
    struct stat status = {};
    if (fstat(STDIN_FILENO, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0)
    {
        void* mapped =
            mmap(nullptr, static_cast<size_t>(status.st_size), PROT_READ, MAP_PRIVATE, STDIN_FILENO, 0);
        if (mapped != MAP_FAILED)
        {
            oData = static_cast<const uint8_t*>(mapped);
            oSize = static_cast<size_t>(status.st_size);
            return true;
        }
    }
    // A pipe, say: read whole, kept to the end of the process.
    static std::string sInput;
    char buffer[65536];
    for (;;)
    {
        const ssize_t got = read(STDIN_FILENO, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            break;
        sInput.append(buffer, static_cast<size_t>(got));
    }
    oData = reinterpret_cast<const uint8_t*>(sInput.data());
    oSize = sInput.size();
    return true;
}

bool WriteBoundedOutput(const void* iData, size_t iSize)
{
    return WriteAll(kAnswerDescriptor, iData, iSize);
}

namespace
{
// Waits on the answer pipe until no one reads it: a pipe's writing end shows an error then, asked for nothing
// else. The end of any other kind of descriptor is not waited for.
void* WaitForWaiterGone(void*)
{
    pollfd answer = {kAnswerDescriptor, 0, 0};
    for (;;)
    {
        const int ready = poll(&answer, 1, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready > 0 && (answer.revents & (POLLERR | POLLHUP)) != 0)
            _exit(kWaiterGoneStatus);
        return nullptr;
    }
}
} // namespace

bool EndWithWaiter()
{
    // A small stack: the thread only waits, and the process may run in a tight address space.
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return false;
    pthread_attr_setstacksize(&attributes, std::max<size_t>(PTHREAD_STACK_MIN, 64 << 10));
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const bool started = pthread_create(&thread, &attributes, &WaitForWaiterGone, nullptr) == 0;
    pthread_attr_destroy(&attributes);
    return started;
}

void LimitOwnProcessorTime(double iSeconds)
{
    const rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    const rlim_t seconds = static_cast<rlim_t>(std::ceil(std::max(iSeconds, 1.0)));
    const rlimit processor = {seconds, seconds + 1};
    setrlimit(RLIMIT_CPU, &processor);
}

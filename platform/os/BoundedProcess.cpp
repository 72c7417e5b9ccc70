#include "platform/os/BoundedProcess.h"

#include "platform/os/CrashReport.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace
{
// How often the waiting side looks at the child's processor time while it writes nothing.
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

// The input as a file in memory: the child reads it at its own pace, and nothing here waits for it.
int MakeInputFile(const std::string& iInput)
{
    const int file = memfd_create("vellomire-input", MFD_CLOEXEC);
    if (file < 0)
        return -1;
    if (!WriteAll(file, iInput.data(), iInput.size()) || lseek(file, 0, SEEK_SET) != 0)
    {
        close(file);
        return -1;
    }
    return file;
}

// The processor time the child has used; -1 when it cannot be read.
double ProcessCpuSeconds(pid_t iChild)
{
    clockid_t clock;
    timespec used{};
    if (clock_getcpuclockid(iChild, &clock) != 0 || clock_gettime(clock, &used) != 0)
        return -1.0;
    return double(used.tv_sec) + double(used.tv_nsec) * 1e-9;
}

// The child starts with no blocked signal and every signal's default action: a program started from a
// process that ignores SIGPIPE, say, would otherwise ignore it too.
bool PrepareAttributes(posix_spawnattr_t& oAttributes)
{
    if (posix_spawnattr_init(&oAttributes) != 0)
        return false;
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal = 1; signal < NSIG; ++signal)
    {
        if (signal != SIGKILL && signal != SIGSTOP)
            sigaddset(&defaults, signal); // the C library's own signals are refused, and stay out
    }
    posix_spawnattr_setsigmask(&oAttributes, &none);
    posix_spawnattr_setsigdefault(&oAttributes, &defaults);
    posix_spawnattr_setflags(&oAttributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    return true;
}

pid_t Spawn(const std::vector<std::string>& iArguments, int iInput, int iAnswer)
{
    std::vector<char*> argv;
    for (const std::string& argument : iArguments)
    {
        if (argument.find('\0') != std::string::npos)
            return -1;
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return -1;
    posix_spawnattr_t attributes;
    if (!PrepareAttributes(attributes))
    {
        posix_spawn_file_actions_destroy(&actions);
        return -1;
    }
    posix_spawn_file_actions_adddup2(&actions, iInput, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, iAnswer, kAnswerDescriptor);
    posix_spawn_file_actions_addclosefrom_np(&actions, kAnswerDescriptor + 1);
    pid_t child = -1;
    const int result = posix_spawn(&child, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return result == 0 ? child : -1;
}

// Reads what the answer pipe holds now; false at its end (or a failed read).
bool ReadAvailable(int iPipe, std::string& ioOutput)
{
    char buffer[65536];
    for (;;)
    {
        const ssize_t got = read(iPipe, buffer, sizeof(buffer));
        if (got > 0)
        {
            ioOutput.append(buffer, static_cast<size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

// Whether the child has ended (with iWait, once it has); its end in oRun when it has. A child reaped
// elsewhere (SIGCHLD ignored) has ended with an exit status of -1.
bool Reaped(pid_t iChild, bool iWait, TBoundedRun& oRun)
{
    int status = 0;
    pid_t done;
    do
        done = waitpid(iChild, &status, iWait ? 0 : WNOHANG);
    while (done < 0 && errno == EINTR);
    if (done == 0 || (done < 0 && errno != ECHILD))
        return false;
    if (oRun.mEnd == EBoundedEnd::NotStarted)
    {
        const bool exited = done < 0 || WIFEXITED(status);
        oRun.mEnd = exited ? EBoundedEnd::Exited : EBoundedEnd::Signalled;
        oRun.mCode = done < 0 ? -1 : exited ? WEXITSTATUS(status) : WTERMSIG(status);
    }
    return true;
}

// Its end is taken as iWhy.
void KillFor(pid_t iChild, EBoundedEnd iWhy, TBoundedRun& oRun)
{
    kill(iChild, SIGKILL);
    oRun.mEnd = iWhy;
    Reaped(iChild, true, oRun);
}
} // namespace

bool RunBoundedProcess(const std::vector<std::string>& iArguments, const std::string& iInput,
                       double iCpuSeconds, size_t iMaxOutput, TBoundedRun& oRun)
{
    return RunBoundedProcess(
        iArguments, iInput, [iCpuSeconds](const std::string&, double) { return iCpuSeconds; }, iMaxOutput,
        oRun);
}

bool RunBoundedProcess(const std::vector<std::string>& iArguments, const std::string& iInput,
                       const BoundedProcessTime& iCpuSeconds, size_t iMaxOutput, TBoundedRun& oRun)
{
    oRun = TBoundedRun();
    if (iArguments.empty())
        return false;
    CDescriptor input(MakeInputFile(iInput));
    int ends[2];
    if (input.Get() < 0 || pipe2(ends, O_CLOEXEC) != 0)
        return false;
    CDescriptor reader(ends[0]);
    // Above the descriptors the child's are moved to, so that moving one does not close another.
    CDescriptor writer(fcntl(ends[1], F_DUPFD_CLOEXEC, kAnswerDescriptor + 1));
    close(ends[1]);
    if (writer.Get() < 0 || fcntl(reader.Get(), F_SETFL, O_NONBLOCK) != 0)
        return false;
    const pid_t child = Spawn(iArguments, input.Get(), writer.Get());
    if (child < 0)
        return false;
    writer.Close();
    input.Close();
    bool open = true;
    double bound = iCpuSeconds(oRun.mOutput, 0.0);
    while (!Reaped(child, false, oRun))
    {
        oRun.mCpuSeconds = std::max(oRun.mCpuSeconds, ProcessCpuSeconds(child));
        if (oRun.mCpuSeconds > bound || oRun.mOutput.size() > iMaxOutput)
        {
            KillFor(child, oRun.mCpuSeconds > bound ? EBoundedEnd::OverBound : EBoundedEnd::OutputTooLong,
                    oRun);
            break;
        }
        if (open)
        {
            pollfd waiting = {reader.Get(), POLLIN, 0};
            poll(&waiting, 1, kLookMilliseconds);
            const size_t had = oRun.mOutput.size();
            open = ReadAvailable(reader.Get(), oRun.mOutput);
            if (oRun.mOutput.size() != had)
                bound = iCpuSeconds(oRun.mOutput, oRun.mCpuSeconds);
        }
        else
        {
            const timespec pause = {0, kLookMilliseconds * 1000000L};
            nanosleep(&pause, nullptr);
        }
    }
    // What it wrote before it ended; a program it left behind may hold the pipe open, and is not waited for.
    while (open && oRun.mOutput.size() <= iMaxOutput)
    {
        pollfd waiting = {reader.Get(), POLLIN, 0};
        open = poll(&waiting, 1, 0) > 0 && ReadAvailable(reader.Get(), oRun.mOutput);
    }
    if (oRun.mOutput.size() > iMaxOutput)
    {
        oRun.mOutput.resize(iMaxOutput);
        if (oRun.mEnd == EBoundedEnd::Exited || oRun.mEnd == EBoundedEnd::Signalled)
            oRun.mEnd = EBoundedEnd::OutputTooLong;
    }
    return true;
}

bool ReadBoundedInput(std::string& oInput)
{
    char buffer[65536];
    for (;;)
    {
        const ssize_t got = read(STDIN_FILENO, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        oInput.append(buffer, static_cast<size_t>(got));
    }
}

bool WriteBoundedOutput(const void* iData, size_t iSize)
{
    return WriteAll(kAnswerDescriptor, iData, iSize);
}

void LimitOwnProcessorTime(double iSeconds)
{
    const rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    const rlim_t seconds = static_cast<rlim_t>(std::ceil(std::max(iSeconds, 1.0)));
    const rlimit processor = {seconds, seconds + 1};
    setrlimit(RLIMIT_CPU, &processor);
}

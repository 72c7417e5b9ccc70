#include "platform/os/Process.h"

#include "platform/os/RunningImage.h"
#include "platform/os/Spawn.h"

#include <cerrno>
#include <csignal>
#include <exception>
#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>

std::string GetExecutablePath()
{
    // The link's length is not known in advance (and need not fit PATH_MAX): grow until it fits.
    for (size_t size = 256; size <= (1u << 20); size *= 2)
    {
        std::string buffer(size, '\0');
        ssize_t length = readlink("/proc/self/exe", &buffer[0], size);
        if (length < 0)
            return std::string();
        if (static_cast<size_t>(length) < size)
        {
            buffer.resize(static_cast<size_t>(length));
            return buffer;
        }
    }
    return std::string();
}

double GetThreadCpuSeconds()
{
    timespec now{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0)
        return 0.0;
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

namespace
{
extern "C" void OnBrokenPipe(int)
{
}

// Opens /dev/null on the standard descriptor when it is closed; the lowest free number is its own, as the
// lower ones are open by then.
void OpenIfClosed(int iDescriptor)
{
    if (fcntl(iDescriptor, F_GETFD) >= 0 || errno != EBADF)
        return;
    int opened = open("/dev/null", O_RDWR);
    if (opened < 0)
        opened = open("/", O_PATH); // holds the number where /dev/null is missing
    if (opened >= 0 && opened != iDescriptor)
    {
        dup2(opened, iDescriptor);
        close(opened);
    }
}

void Reap(pid_t iChild)
{
    while (waitpid(iChild, nullptr, 0) < 0 && errno == EINTR)
    {
    }
}
} // namespace

void PrepareProcess()
{
    for (int descriptor = 0; descriptor <= 2; ++descriptor)
        OpenIfClosed(descriptor);
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(SIGCHLD, &action, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    KeepRunningImage();
}

void CatchBrokenPipes()
{
    // Caught rather than ignored: an ignored signal stays ignored across exec, so every program started
    // through the C library (a script's io.popen and os.execute) would inherit it; a caught one goes back to
    // the default there.
    struct sigaction action;
    sigemptyset(&action.sa_mask);
    action.sa_handler = OnBrokenPipe;
    action.sa_flags = SA_RESTART;
    sigaction(SIGPIPE, &action, nullptr);
}

bool SpawnDetachedProcess(const std::vector<std::string>& iArguments)
{
    TSpawnRequest request;
    request.mArguments = iArguments;
    request.mProgram = ESpawnProgram::OnSearchPath;
    std::string why;
    const pid_t child = SpawnProcess(request, why);
    if (child < 0)
        return false;
    try
    {
        std::thread(Reap, child).detach();
    }
    catch (const std::exception&)
    {
        // No thread to spare: wait here rather than leave a zombie.
        Reap(child);
    }
    return true;
}

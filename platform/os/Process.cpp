#include "platform/os/Process.h"

#include <cerrno>
#include <csignal>
#include <exception>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>

extern char** environ;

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
} // namespace

void IgnoreBrokenPipes()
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

static void Reap(pid_t iChild)
{
    while (waitpid(iChild, nullptr, 0) < 0 && errno == EINTR)
    {
    }
}

bool SpawnDetachedProcess(const std::vector<std::string>& iArguments)
{
    if (iArguments.empty())
        return false;
    std::vector<char*> argv;
    argv.reserve(iArguments.size() + 1);
    for (const std::string& argument : iArguments)
    {
        // c_str would silently cut the argument at the NUL.
        if (argument.find('\0') != std::string::npos)
            return false;
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    // The child starts with no blocked signals and default handling of those the game catches or may have
    // been started ignoring.
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0)
        return false;
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigaddset(&signals, SIGPIPE);
    sigaddset(&signals, SIGCHLD);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t child = -1;
    int result = posix_spawnp(&child, argv[0], nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (result != 0)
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

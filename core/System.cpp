/*
 * Finds the application's folder and hands links to the desktop. The folder override and the
 * replaceable launcher are process-wide, each guarded by its own mutex, and an empty value of
 * either selects the default behaviour. Locks are held just long enough to copy or replace a
 * value.
 */
#include "core/System.h"

#include "core/StringUtils.h"
#include "platform/os/Process.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

namespace
{
// The function-local static is built on first use, so callers running during static initialisation
// find it ready.
std::mutex& LauncherLock()
{
    static std::mutex sLock;
    return sLock;
}

ProcessLauncher& Launcher()
{
    static ProcessLauncher sLauncher;
    return sLauncher;
}

std::mutex& ApplicationFolderLock()
{
    static std::mutex sLock;
    return sLock;
}

// Empty while no folder was set: the executable's folder is then looked up on each call.
std::wstring& ApplicationFolder()
{
    static std::wstring sFolder;
    return sFolder;
}
} // namespace

std::wstring GetExecutableFolder()
{
    std::string path = GetExecutablePath();
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return L"./";
    // Keeps the slash: "/opt/app/game" gives "/opt/app/".
    return Utf8ToWide(path.substr(0, slash + 1));
}

std::wstring GetApplicationFolder()
{
    {
        std::lock_guard<std::mutex> lock(ApplicationFolderLock());
        // The returned copy is made while the lock is held, so a concurrent SetApplicationFolder
        // cannot change the string halfway.
        if (!ApplicationFolder().empty())
            return ApplicationFolder();
    }
    return GetExecutableFolder();
}

void SetApplicationFolder(const std::wstring& iFolder)
{
    std::lock_guard<std::mutex> lock(ApplicationFolderLock());
    ApplicationFolder() = iFolder;
    if (!iFolder.empty() && iFolder.back() != L'/')
        ApplicationFolder() += L'/';
}

bool IsOpenableLinkTarget(const std::wstring& iTarget)
{
    return !iTarget.empty() && iTarget[0] != L'-' && iTarget.find(L'\0') == std::wstring::npos;
}

ProcessLauncher SetLinkLauncher(ProcessLauncher iLauncher)
{
    std::lock_guard<std::mutex> lock(LauncherLock());
    ProcessLauncher previous = std::move(Launcher());
    Launcher() = std::move(iLauncher);
    return previous;
}

void OpenLink(const std::wstring& iTarget)
{
    if (!IsOpenableLinkTarget(iTarget))
        return;
    std::vector<std::string> arguments = {"xdg-open", WideToUtf8(iTarget)};
    ProcessLauncher launcher;
    {
        std::lock_guard<std::mutex> lock(LauncherLock());
        // Works on a copy so the launcher runs without the lock; one that calls SetLinkLauncher
        // itself would otherwise deadlock.
        launcher = Launcher();
    }
    // A failed start is not reported, like a failed open.
    if (launcher)
        launcher(arguments);
    else
        SpawnDetachedProcess(arguments);
    // Gives the opened program time to come up before the engine goes on.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

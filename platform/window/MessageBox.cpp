/*
 * Chooses between a message box and stderr from the environment, and shows boxes through a
 * replaceable function. A box from another thread is copied into a locked queue, which the main
 * thread later empties in order of arrival.
 */
#include "platform/window/MessageBox.h"

#include <SDL.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <strings.h>
#include <thread>
#include <utility>

namespace
{
// Set while the process starts, on the thread that runs main.
const std::thread::id gMainThread = std::this_thread::get_id();

// Null stands for ShowSdlBox. Atomic, so one thread may replace it while another shows a box.
std::atomic<MessageBoxFunction> gBoxFunction{nullptr};

std::mutex gQueueLock;
// Holds copies of the texts, since the caller's strings may be gone when the box is shown. Guarded
// by gQueueLock.
std::deque<std::pair<std::string, std::string>> gQueue;

void ShowSdlBox(const char* iCaption, const char* iText)
{
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, iCaption, iText, nullptr);
}

bool IsSet(const char* iValue)
{
    return iValue && *iValue;
}

// SDL takes the first driver named in a comma-separated list.
bool NamesHeadlessDriver(const char* iDrivers)
{
    if (!IsSet(iDrivers))
        return false;
    // The whole first name must match, in any case: "Dummy,x11" is headless, "x11,dummy" is not.
    const char* end = iDrivers;
    while (*end && *end != ',')
        ++end;
    size_t length = static_cast<size_t>(end - iDrivers);
    const char* const headless[] = {"offscreen", "dummy"};
    for (const char* name : headless)
        if (length == std::char_traits<char>::length(name) && strncasecmp(iDrivers, name, length) == 0)
            return true;
    return false;
}
} // namespace

EMessageSinkKind ChooseMessageSinkKind(const EnvironmentReader& iGetEnv)
{
    const char* panic = iGetEnv("VELLOMIRE_PANIC");
    if (panic && strcasecmp(panic, "stderr") == 0)
        return EMessageSinkKind::Stderr;
    if (NamesHeadlessDriver(iGetEnv("SDL_VIDEODRIVER")))
        return EMessageSinkKind::Stderr;
    // A variable set to an empty string counts as unset.
    if (!IsSet(iGetEnv("DISPLAY")) && !IsSet(iGetEnv("WAYLAND_DISPLAY")))
        return EMessageSinkKind::Stderr;
    return EMessageSinkKind::Box;
}

EMessageSinkKind ChooseMessageSinkKindNow()
{
    return ChooseMessageSinkKind([](const char* iName) { return std::getenv(iName); });
}

void ShowMessageBox(const char* iCaption, const char* iText)
{
    // Read once, so the function tested for null is the one called.
    MessageBoxFunction show = gBoxFunction.load();
    (show ? show : ShowSdlBox)(iCaption, iText);
}

MessageBoxFunction SetMessageBoxFunction(MessageBoxFunction iFunction)
{
    // A null result means SDL's box was in use; passing it back restores that.
    return gBoxFunction.exchange(iFunction);
}

bool IsMainThread()
{
    return std::this_thread::get_id() == gMainThread;
}

void QueueMessageBox(const char* iCaption, const char* iText)
{
    std::lock_guard<std::mutex> lock(gQueueLock);
    gQueue.emplace_back(iCaption ? iCaption : "", iText ? iText : "");
}

size_t ShowQueuedMessageBoxes()
{
    size_t shown = 0;
    for (;;)
    {
        // Declared outside the locked block so the strings outlive the lock. Boxes queued while
        // this one is open are shown in the same call.
        std::pair<std::string, std::string> box;
        {
            std::lock_guard<std::mutex> lock(gQueueLock);
            if (gQueue.empty())
                return shown;
            box = std::move(gQueue.front());
            gQueue.pop_front();
        }
        // Outside the lock: other threads keep queueing while a box is open.
        ShowMessageBox(box.first.c_str(), box.second.c_str());
        ++shown;
    }
}

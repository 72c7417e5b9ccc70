#include "platform/window/VideoSystem.h"

#include <SDL.h>
#include <dlfcn.h>
#include <strings.h>

#include <cstdlib>
#include <cstring>

namespace
{
// The GL vendor libraries SDL loads for OpenGL windows free nothing when unloaded, and SDL unloads them
// with the last OpenGL window. Holding one reference of our own keeps them for the process life, as a
// running game does anyway.
void PinGlLibraries()
{
    static bool sPinned = false;
    if (sPinned)
        return;
    sPinned = true;
    const char* const libraries[] = {"libEGL.so.1", "libGL.so.1"};
    for (const char* library : libraries)
        dlopen(library, RTLD_LAZY | RTLD_LOCAL);
}

bool IsSet(const char* iValue)
{
    return iValue && *iValue;
}

// SDL's drivers without a screen.
bool IsScreenless(const char* iDriver)
{
    const char* const screenless[] = {"offscreen", "dummy", "evdev"};
    for (const char* name : screenless)
        if (IsSet(iDriver) && strcasecmp(iDriver, name) == 0)
            return true;
    return false;
}

// Whether the comma-separated list names the driver.
bool NamesDriver(const char* iList, const char* iDriver)
{
    if (!IsSet(iList) || !IsSet(iDriver))
        return false;
    const size_t length = std::strlen(iDriver);
    for (const char* name = iList; *name;)
    {
        const char* end = std::strchr(name, ',');
        const size_t nameLength = end ? static_cast<size_t>(end - name) : std::strlen(name);
        if (nameLength == length && strncasecmp(name, iDriver, length) == 0)
            return true;
        if (!end)
            break;
        name = end + 1;
    }
    return false;
}

std::string NoDisplayReason()
{
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!IsSet(x11) && !IsSet(wayland))
        return "No display: neither DISPLAY nor WAYLAND_DISPLAY is set";
    std::string reason = "No display: cannot open";
    if (IsSet(x11))
        reason += std::string(" the X display \"") + x11 + "\"";
    if (IsSet(x11) && IsSet(wayland))
        reason += " nor";
    if (IsSet(wayland))
        reason += std::string(" the Wayland display \"") + wayland + "\"";
    return reason;
}
} // namespace

CVideoSystem::CVideoSystem()
{
    // The window procedure turns a close into the application's close request; SDL must not add a quit.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // SIGINT and SIGTERM are the event pump's (CEventPump::InstallQuitSignalHandlers).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Without capture, a drag that leaves the window cannot report positions outside the client area.
    SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "0");
    // A click on an inactive window is delivered, as on Windows.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
    {
        mError = SDL_GetError();
        return;
    }
    // Without a display SDL falls back to a driver that shows nothing: the game would run unseen, for
    // ever. Such a driver serves only when asked for by name.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (IsScreenless(driver) && !NamesDriver(SDL_GetHint(SDL_HINT_VIDEODRIVER), driver))
    {
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        mError = NoDisplayReason();
        return;
    }
    mReady = true;
    PinGlLibraries();
}

CVideoSystem::~CVideoSystem()
{
    if (mReady)
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

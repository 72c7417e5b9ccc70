#include "platform/window/NativeWindow.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <string>

namespace
{
// The X11 side of an SDL window; false when SDL runs another window system.
bool X11Of(void* iSdlWindow, Display*& oDisplay, Window& oWindow)
{
    if (!iSdlWindow)
        return false;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(static_cast<SDL_Window*>(iSdlWindow), &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    oDisplay = info.info.x11.display;
    oWindow = info.info.x11.window;
    return oDisplay != nullptr && oWindow != 0;
}

// The X11 side of an SDL window and its attributes now (a round trip).
bool X11Attributes(void* iSdlWindow, Display*& oDisplay, Window& oWindow, XWindowAttributes& oAttributes)
{
    return X11Of(iSdlWindow, oDisplay, oWindow) && XGetWindowAttributes(oDisplay, oWindow, &oAttributes);
}
} // namespace

bool QueryNativeClientRect(void* iSdlWindow, TScreenRect& oRect)
{
    Display* display = nullptr;
    Window window = 0;
    XWindowAttributes attributes;
    if (!X11Attributes(iSdlWindow, display, window, attributes))
        return false;
    // A window manager's frame is the window's parent: the position on the screen is the root's view of it.
    int x = 0, y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(display, window, attributes.root, 0, 0, &x, &y, &child))
        return false;
    oRect = TScreenRect{x, y, attributes.width, attributes.height};
    return true;
}

bool HasNativeWindowManager(void* iSdlWindow)
{
    Display* display = nullptr;
    Window window = 0;
    XWindowAttributes attributes;
    if (!X11Attributes(iSdlWindow, display, window, attributes))
        return true;
    // The selection WM_S<screen> belongs to the running manager and goes with it.
    const std::string selection = "WM_S" + std::to_string(XScreenNumberOfScreen(attributes.screen));
    const Atom atom = XInternAtom(display, selection.c_str(), False);
    return XGetSelectionOwner(display, atom) != 0;
}

void WatchNativeEvents()
{
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && std::string(driver) == "x11")
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

bool IsNativeResize(const void* iSysWmMessage, void* iSdlWindow)
{
    const SDL_SysWMmsg* message = static_cast<const SDL_SysWMmsg*>(iSysWmMessage);
    if (!message || message->subsystem != SDL_SYSWM_X11 || message->msg.x11.event.type != ConfigureNotify)
        return false;
    Display* display = nullptr;
    Window window = 0;
    return X11Of(iSdlWindow, display, window) && message->msg.x11.event.xconfigure.window == window;
}

bool QueryNativePointer(void* iSdlWindow, bool& oSameScreen, int& oX, int& oY, int& oScreenX, int& oScreenY)
{
    Display* display = nullptr;
    Window window = 0;
    if (!X11Of(iSdlWindow, display, window))
        return false;
    Window root = 0;
    Window child = 0;
    unsigned int buttons = 0;
    oSameScreen =
        XQueryPointer(display, window, &root, &child, &oScreenX, &oScreenY, &oX, &oY, &buttons) == True;
    return true;
}

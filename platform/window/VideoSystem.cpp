#include "platform/window/VideoSystem.h"

#include <SDL.h>
#include <dlfcn.h>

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
    mReady = true;
    PinGlLibraries();
}

CVideoSystem::~CVideoSystem()
{
    if (mReady)
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

#include "platform/window/PlatformWindow.h"

#include "platform/window/NativeWindow.h"

#include <SDL.h>

#include <new>

namespace
{
SDL_Window* AsSdl(void* iWindow)
{
    return static_cast<SDL_Window*>(iWindow);
}

// Icons larger than this are refused; window managers show icons far smaller.
const int kMaxIconSide = 1024;
// How long a window manager may take to carry a full-screen switch out, and how often to look. SDL waits
// 100 ms of its own first; a busy machine's window manager can take far longer.
const Uint32 kSwitchWaitMs = 2000;
const Uint32 kSwitchPollMs = 10;
} // namespace

CPlatformWindow::CPlatformWindow() = default;

CPlatformWindow::~CPlatformWindow()
{
    Destroy();
}

bool CPlatformWindow::Create(const std::string& iTitle, const TScreenRect& iClient, bool iCaptioned)
{
    // A window already made goes, but the video system stays up for the new one.
    if (mWindow)
        SDL_DestroyWindow(AsSdl(mWindow));
    mWindow = nullptr;
    mError.clear();
    if (!mVideo)
    {
        mVideo.reset(new (std::nothrow) CVideoSystem());
        if (!mVideo)
        {
            mError = "Out of memory";
            return false;
        }
    }
    if (!mVideo->IsReady())
    {
        mError = mVideo->GetError();
        mVideo.reset();
        return false;
    }

    // The device layer makes an OpenGL 3.3 core context on this window; the attributes must be set before
    // the window exists. Depth and stencil back the Direct3D-style depth-stencil buffer (D24S8).
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);

    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
    if (!iCaptioned)
        flags |= SDL_WINDOW_BORDERLESS;
    SDL_Window* window =
        SDL_CreateWindow(iTitle.c_str(), iClient.mX, iClient.mY, iClient.mWidth, iClient.mHeight, flags);
    if (!window)
    {
        mError = SDL_GetError();
        mVideo.reset();
        return false;
    }
    mWindow = window;
    mCaptioned = iCaptioned;
    // The pump hears of every size the window system gives the window, from the start.
    WatchNativeEvents();
    return true;
}

void CPlatformWindow::Destroy()
{
    if (mWindow)
        SDL_DestroyWindow(AsSdl(mWindow));
    mWindow = nullptr;
    mVideo.reset();
}

uint32_t CPlatformWindow::GetId() const
{
    return mWindow ? SDL_GetWindowID(AsSdl(mWindow)) : 0;
}

void CPlatformWindow::SetTitle(const std::string& iTitle)
{
    if (mWindow)
        SDL_SetWindowTitle(AsSdl(mWindow), iTitle.c_str());
}

std::string CPlatformWindow::GetTitle() const
{
    return mWindow ? std::string(SDL_GetWindowTitle(AsSdl(mWindow))) : std::string();
}

void CPlatformWindow::SetCaptioned(bool iCaptioned)
{
    mCaptioned = iCaptioned;
    if (mWindow)
        SDL_SetWindowBordered(AsSdl(mWindow), iCaptioned ? SDL_TRUE : SDL_FALSE);
}

void CPlatformWindow::SetClientRect(const TScreenRect& iClient)
{
    if (!mWindow)
        return;
    SDL_SetWindowPosition(AsSdl(mWindow), iClient.mX, iClient.mY);
    SDL_SetWindowSize(AsSdl(mWindow), iClient.mWidth, iClient.mHeight);
}

TScreenRect CPlatformWindow::GetClientRect() const
{
    TScreenRect rect;
    if (!mWindow)
        return rect;
    SDL_GetWindowPosition(AsSdl(mWindow), &rect.mX, &rect.mY);
    SDL_GetWindowSize(AsSdl(mWindow), &rect.mWidth, &rect.mHeight);
    return rect;
}

TScreenRect CPlatformWindow::QueryClientRect() const
{
    TScreenRect rect;
    if (mWindow && QueryNativeClientRect(mWindow, rect))
        return rect;
    // Elsewhere SDL's record is all there is; its drawable size is the one drawn into.
    rect = GetClientRect();
    if (mWindow)
        SDL_GL_GetDrawableSize(AsSdl(mWindow), &rect.mWidth, &rect.mHeight);
    return rect;
}

bool CPlatformWindow::IsResizeNotice(const void* iSysWmMessage) const
{
    return mWindow && IsNativeResize(iSysWmMessage, mWindow);
}

bool CPlatformWindow::GetBorders(int& oTop, int& oLeft, int& oBottom, int& oRight) const
{
    oTop = oLeft = oBottom = oRight = 0;
    if (!mWindow)
        return false;
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(AsSdl(mWindow), &top, &left, &bottom, &right) != 0)
        return false;
    oTop = top;
    oLeft = left;
    oBottom = bottom;
    oRight = right;
    return true;
}

void CPlatformWindow::Show()
{
    if (mWindow)
        SDL_ShowWindow(AsSdl(mWindow));
}

void CPlatformWindow::Hide()
{
    if (mWindow)
        SDL_HideWindow(AsSdl(mWindow));
}

bool CPlatformWindow::IsVisible() const
{
    return mWindow && (SDL_GetWindowFlags(AsSdl(mWindow)) & SDL_WINDOW_SHOWN);
}

void CPlatformWindow::Maximize()
{
    if (mWindow)
        SDL_MaximizeWindow(AsSdl(mWindow));
}

void CPlatformWindow::Minimize()
{
    if (mWindow)
        SDL_MinimizeWindow(AsSdl(mWindow));
}

void CPlatformWindow::Restore()
{
    if (mWindow)
        SDL_RestoreWindow(AsSdl(mWindow));
}

bool CPlatformWindow::IsMaximized() const
{
    return mWindow && (SDL_GetWindowFlags(AsSdl(mWindow)) & SDL_WINDOW_MAXIMIZED);
}

bool CPlatformWindow::SetFullscreenDesktop()
{
    return mWindow && SwitchFullscreen(SDL_WINDOW_FULLSCREEN_DESKTOP, DisplayBounds());
}

bool CPlatformWindow::SetFullscreenMode(int iWidth, int iHeight)
{
    if (!mWindow || iWidth <= 0 || iHeight <= 0)
        return false;
    SDL_DisplayMode mode = {};
    mode.format = 0; // the desktop's format
    mode.w = iWidth;
    mode.h = iHeight;
    mode.refresh_rate = 0;
    if (SDL_SetWindowDisplayMode(AsSdl(mWindow), &mode) != 0)
        return false;
    const TScreenRect display = DisplayBounds();
    return SwitchFullscreen(SDL_WINDOW_FULLSCREEN, TScreenRect{display.mX, display.mY, iWidth, iHeight});
}

bool CPlatformWindow::SwitchFullscreen(uint32_t iFlags, const TScreenRect& iCovered)
{
    // Without a window manager nobody carries the switch out, yet SDL would record it as done and report
    // the display's size as the window's.
    if (!HasNativeWindowManager(mWindow) || SDL_SetWindowFullscreen(AsSdl(mWindow), iFlags) != 0)
        return false;
    // A hidden window is made full screen when it is shown; its size notice comes then.
    if (!IsVisible())
        return true;
    const Uint32 start = SDL_GetTicks();
    while (!(QueryClientRect() == iCovered))
    {
        if (SDL_GetTicks() - start >= kSwitchWaitMs)
        {
            SDL_SetWindowFullscreen(AsSdl(mWindow), 0);
            return false;
        }
        SDL_Delay(kSwitchPollMs);
    }
    return true;
}

TScreenRect CPlatformWindow::DisplayBounds() const
{
    SDL_Rect bounds = {};
    const int index = SDL_GetWindowDisplayIndex(AsSdl(mWindow));
    if (SDL_GetDisplayBounds(index < 0 ? 0 : index, &bounds) != 0)
        return TScreenRect();
    return TScreenRect{bounds.x, bounds.y, bounds.w, bounds.h};
}

bool CPlatformWindow::SetWindowed()
{
    return mWindow && SDL_SetWindowFullscreen(AsSdl(mWindow), 0) == 0;
}

bool CPlatformWindow::IsFullscreen() const
{
    return mWindow && (SDL_GetWindowFlags(AsSdl(mWindow)) & SDL_WINDOW_FULLSCREEN);
}

bool CPlatformWindow::HasInputFocus() const
{
    return mWindow && (SDL_GetWindowFlags(AsSdl(mWindow)) & SDL_WINDOW_INPUT_FOCUS);
}

bool CPlatformWindow::QueryPointer(TPointerPosition& oPointer) const
{
    if (!mWindow)
        return false;
    bool sameScreen = false;
    if (QueryNativePointer(mWindow, sameScreen, oPointer.mX, oPointer.mY, oPointer.mScreenX,
                           oPointer.mScreenY))
        return sameScreen;
    // Elsewhere SDL knows the pointer only while it is over one of its windows.
    if (SDL_GetMouseFocus() != AsSdl(mWindow))
        return false;
    SDL_GetMouseState(&oPointer.mX, &oPointer.mY);
    int x = 0, y = 0;
    SDL_GetWindowPosition(AsSdl(mWindow), &x, &y);
    oPointer.mScreenX = x + oPointer.mX;
    oPointer.mScreenY = y + oPointer.mY;
    return true;
}

void CPlatformWindow::WarpPointer(int iX, int iY)
{
    if (mWindow)
        SDL_WarpMouseInWindow(AsSdl(mWindow), iX, iY);
}

bool CPlatformWindow::PostPointerMove(int iX, int iY)
{
    if (!mWindow)
        return false;
    SDL_Event event;
    SDL_zero(event);
    event.type = SDL_MOUSEMOTION;
    event.motion.windowID = GetId();
    event.motion.x = iX;
    event.motion.y = iY;
    return SDL_PushEvent(&event) == 1;
}

bool CPlatformWindow::SetIcon(const uint32_t* iPixels, int iWidth, int iHeight)
{
    if (!mWindow || !iPixels || iWidth <= 0 || iHeight <= 0 || iWidth > kMaxIconSide ||
        iHeight > kMaxIconSide)
        return false;
    // SDL only reads the pixels while setting the icon, so the surface can borrow them.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(iPixels), iWidth, iHeight,
                                                              32, iWidth * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!surface)
        return false;
    SDL_SetWindowIcon(AsSdl(mWindow), surface);
    SDL_FreeSurface(surface);
    return true;
}

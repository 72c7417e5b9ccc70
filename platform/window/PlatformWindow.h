#pragma once

#include "platform/window/PointerKeeper.h"
#include "platform/window/ScreenRect.h"
#include "platform/window/VideoSystem.h"

#include <cstdint>
#include <memory>
#include <string>

// The game's one window: an SDL window made for OpenGL 3.3 core. Positions and sizes are those of the
// client (drawable) area in screen pixels; the frame the window manager adds is read with GetBorders.
// The window is never resizable by the user. Main thread only.
class CPlatformWindow : public IPointerWindow
{
public:
    CPlatformWindow();
    ~CPlatformWindow();
    CPlatformWindow(const CPlatformWindow&) = delete;
    CPlatformWindow& operator=(const CPlatformWindow&) = delete;

    // Creates the window hidden, its client area at iClient, captioned (a frame with title bar and
    // minimise and maximise boxes) or, with iCaptioned false, a borderless popup. iTitle is UTF-8.
    // Returns false when the video system or the window cannot be made (GetError tells why); the window
    // then stays uncreated. A window already made is destroyed first.
    bool Create(const std::string& iTitle, const TScreenRect& iClient, bool iCaptioned);
    // Destroys the window; a window not created is left alone.
    void Destroy();
    bool IsCreated() const { return mWindow != nullptr; }
    const std::string& GetError() const { return mError; }

    // The SDL_Window*, for the device layer that makes the GL context on it; null before Create.
    void* GetNativeHandle() const { return mWindow; }
    // The id the window's events carry; 0 before Create.
    uint32_t GetId() const;

    void SetTitle(const std::string& iTitle);
    std::string GetTitle() const;

    // Switches between the captioned and the popup (borderless) style; the client area keeps its place.
    void SetCaptioned(bool iCaptioned);
    bool IsCaptioned() const { return mCaptioned; }

    // Moves and sizes the client area.
    void SetClientRect(const TScreenRect& iClient);
    // The client area's position on screen and its size, as SDL has recorded them.
    TScreenRect GetClientRect() const;
    // The client area as the window system has it now: SDL records a switch or a size as done when it asks
    // for it, so after one that nobody carried out, or carried out late, this is the truth. A round trip to
    // the window system: for placements and size notices, not for every frame.
    TScreenRect QueryClientRect() const;
    // Whether iSysWmMessage (the message of an SDL_SYSWMEVENT) tells that the window system moved or
    // resized this window.
    bool IsResizeNotice(const void* iSysWmMessage) const;
    // The frame around the client area (top, left, bottom, right). False, with all four 0, when the
    // window manager has not told it yet (before the window is first shown) or there is no frame.
    bool GetBorders(int& oTop, int& oLeft, int& oBottom, int& oRight) const;

    void Show();
    void Hide();
    bool IsVisible() const;

    void Maximize();
    void Minimize();
    void Restore();
    bool IsMaximized() const;

    // Full screen at the desktop's own resolution. False, the window left as it was, when the switch does
    // not take: SDL refuses it, there is no window manager to carry it out, or the window does not come to
    // cover the display within a while.
    bool SetFullscreenDesktop();
    // Full screen in the display mode of iWidth x iHeight (the desktop's pixel format). False, the window
    // left as it was, when the switch does not take (as above).
    bool SetFullscreenMode(int iWidth, int iHeight);
    // Back to a window. False when SDL refuses.
    bool SetWindowed();
    bool IsFullscreen() const;

    // True while the window has the keyboard focus (it is the foreground window).
    bool HasInputFocus() const;

    // The pointer as the window system has it now (a round trip), inside the client area or not. False when
    // it cannot tell: no window, the pointer on another screen, or (beyond X11) the pointer not over it.
    bool QueryPointer(TPointerPosition& oPointer) const override;
    void WarpPointer(int iX, int iY) override;
    // Queued among the window's events, as the window system's own moves come.
    bool PostPointerMove(int iX, int iY) override;

    // Sets the window icon from iWidth x iHeight pixels in 32-bit ARGB (0xAARRGGBB), rows top first.
    // False for a bad size or when SDL refuses.
    bool SetIcon(const uint32_t* iPixels, int iWidth, int iHeight);

private:
    // Switches with the SDL flags; true once the window covers iCovered, else undone.
    bool SwitchFullscreen(uint32_t iFlags, const TScreenRect& iCovered);
    // The display the window is on, its bounds.
    TScreenRect DisplayBounds() const;

    std::unique_ptr<CVideoSystem> mVideo;
    void* mWindow = nullptr; // SDL_Window*
    bool mCaptioned = true;
    std::string mError;
};

#pragma once

#include "platform/window/PlatformWindow.h"
#include "platform/window/ScreenRect.h"
#include "platform/window/VideoSystem.h"

#include <memory>
#include <string>

class CEventPump;
class IWindowEventHandler;

// The game's one window. Places itself by its outer rectangle (frame included) or by its client rectangle,
// switches between the captioned style (title bar, system menu, minimise and maximise boxes, no sizing frame)
// and the popup style, shows, hides, titles itself and tells whether it has the focus. A popup window that
// covers a display mode exactly at 0;0 runs full screen in that mode. Its window procedure receives the
// window's events through the event pump (ConnectPump). Created and used on the main thread only.
class CWindowWin
{
public:
    // Creates the window hidden and captioned, its client area at the given rectangle. iClassName is kept
    // for reference. iWindowProc (not owned) receives the events once a pump is connected. When the window
    // system cannot start, the panic "Error registering window class in system" shows; when the window
    // cannot be made, the panic "Error creating window"; the window then stays uncreated.
    CWindowWin(int iX, int iY, int iWidth, int iHeight, const std::wstring& iTitle,
               const std::wstring& iClassName, IWindowEventHandler* iWindowProc);
    // Destroys the window.
    ~CWindowWin();
    CWindowWin(const CWindowWin&) = delete;
    CWindowWin& operator=(const CWindowWin&) = delete;

    void SetTitle(const std::wstring& iTitle);
    // Stores the outer rectangle and applies it with the current style; then re-reads the client rectangle
    // as (0, 0, client width, client height), the size the window system granted.
    void SetWindowRect(int iX, int iY, int iWidth, int iHeight);
    // Stores the client rectangle, derives the outer rectangle from it and the style, and applies that.
    void SetClientRect(int iX, int iY, int iWidth, int iHeight);
    // Changes the style and applies the window rectangle again; an unchanged value does nothing.
    void SetCaption(bool iCaption);
    void SetPopup(bool iPopup);
    void Show();
    void Hide();
    // True while the window has the keyboard focus.
    bool IsForeground() const;
    // Re-reads the client rectangle as (0, 0, client width, client height) from the window system, after
    // it resized the window of its own accord or late.
    void RefreshClientRect();

    bool IsCreated() const { return mCreated; }
    // The window system's handle (the device layer's window), null while uncreated.
    void* GetHandle() const { return mHandle; }
    const TScreenRect& GetWindowRect() const { return mWindowRect; }
    const TScreenRect& GetClientRect() const { return mClientRect; }
    bool IsVisible() const { return mVisible; }
    bool HasCaption() const { return mCaption; }
    bool IsPopup() const { return mPopup; }
    const std::wstring& GetTitle() const { return mTitle; }
    const std::wstring& GetClassName() const { return mClassName; }
    IWindowEventHandler* GetWindowProc() const { return mWindowProc; }
    // True while the window runs full screen in a display mode.
    bool IsFullscreenMode() const { return mFullscreenMode; }

    // Hands the pump this window and its window procedure, so that its events reach the procedure.
    void ConnectPump(CEventPump& ioPump);
    CPlatformWindow& GetPlatformWindow() { return mWindow; }

private:
    // Applies the style and the window rectangle to the platform window.
    void ApplyWindowRect();
    // The frame sizes the window manager adds around the client area (0 before it tells them).
    void GetFrame(int& oTop, int& oLeft, int& oBottom, int& oRight) const;
    // Outer rectangle of a client rectangle with the current style.
    TScreenRect OuterOfClient(const TScreenRect& iClient) const;
    // Switches full screen on when the popup window covers a listed display mode at 0;0, off otherwise.
    void ApplyFullscreen();
    // The client rectangle at the origin, of the size the window system gives the window now.
    TScreenRect GrantedClientRect() const;

    bool mCreated = false;
    void* mHandle = nullptr;
    TScreenRect mWindowRect;
    TScreenRect mClientRect;
    bool mVisible = false;
    bool mCaption = true;
    bool mPopup = false;
    std::wstring mTitle;
    std::wstring mClassName;
    IWindowEventHandler* mWindowProc = nullptr;
    bool mFullscreenMode = false;
    std::unique_ptr<CVideoSystem> mVideo;
    CPlatformWindow mWindow;
};

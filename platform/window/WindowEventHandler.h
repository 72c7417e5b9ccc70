#pragma once

#include <cstdint>

// Mouse button bits, as the engine's input handler counts them.
enum EMouseButton : int
{
    MOUSE_BUTTON_LEFT = 1,
    MOUSE_BUTTON_RIGHT = 2,
    MOUSE_BUTTON_MIDDLE = 4,
};

// Receives the window's events from CEventPump, one call per message the game's window procedure
// handles. Positions are client pixels, origin top-left, never negative. Every call comes from the
// thread that pumps. The defaults ignore the event.
class IWindowEventHandler
{
public:
    virtual ~IWindowEventHandler() = default;

    // A press or a release of a button (EMouseButton); a double click is two presses.
    virtual void OnMouseButtonDown(int iButton, int iX, int iY) {}
    virtual void OnMouseButtonUp(int iButton, int iX, int iY) {}
    virtual void OnMouseMove(int iX, int iY) {}
    // The pointer left the client area; comes at most once after each run of moves inside it.
    virtual void OnMouseLeave() {}
    // A key press (auto-repeats included) or release, as a virtual-key code (platform/window/VirtualKeys.h).
    // System keys (Alt, F10, keys pressed with Alt held) never come. Every press that came gets its release,
    // as the same key, also when the key is released with Alt held, and at the latest just before the
    // window loses the focus (OnActivate(false)).
    virtual void OnKeyDown(int iVirtualKey) {}
    virtual void OnKeyUp(int iVirtualKey) {}
    // Typed text as UTF-8, as the input method composed it (possibly several characters, possibly
    // malformed); the window procedure turns it into OnChar units.
    virtual void OnText(const char* iUtf8) {}
    // One UTF-16 code unit of typed text. The pump itself types only Backspace, Tab, Enter and Escape (8, 9,
    // 13 and 27) after their key press.
    virtual void OnChar(uint16_t iUnit) {}
    // The user asked to close the window; nothing is closed yet.
    virtual void OnClose() {}
    // The user asked to maximise the window (the window itself stays as it was).
    virtual void OnMaximize() {}
    // The window gained (true) or lost (false) the keyboard focus.
    virtual void OnActivate(bool iActive) {}
    // The display configuration may have changed (modes, resolution, work area).
    virtual void OnDisplayChange() {}
    // The window system moved or resized the window, possibly long after it was asked to (a window
    // manager) or of its own accord: its client size may differ from the one the game draws for.
    virtual void OnResize() {}
    // The quit message: CEventPump::PostQuit, SIGINT or SIGTERM, or the session ending.
    virtual void OnQuit() {}
};

#pragma once

#include "platform/window/WindowEventHandler.h"

// The render window's procedure: turns the window's events into the engine's calls. Until gEngineReady is
// set every event is dropped (the window system's default handling). Then: mouse buttons 1, 2, 4 down and up,
// moves (position first, then the move) and leaves, keys down and up, characters go to the input singleton
// (SInputHandler); the close request to the application (SCloseHandler); the maximise command switches the
// renderer to full screen and, with a current profile, saves the profile's "settings.xml"; a display change
// refreshes the renderer's display-mode list. A press at another place than the last move is a move there
// first. A resize of the window by the window system reaches the renderer whether or not the engine is
// ready: it is no input, and every frame must be drawn for the size the window has. Missing services are
// skipped. Main thread only.
class CWindowProc final : public IWindowEventHandler
{
public:
    void OnMouseButtonDown(int iButton, int iX, int iY) override;
    void OnMouseButtonUp(int iButton, int iX, int iY) override;
    void OnMouseMove(int iX, int iY) override;
    void OnMouseLeave() override;
    void OnKeyDown(int iVirtualKey) override;
    void OnKeyUp(int iVirtualKey) override;
    // UTF-16 units (Utf8ToWide: a character beyond U+FFFF as its two surrogates, malformed bytes as U+FFFD).
    void OnText(const char* iUtf8) override;
    void OnChar(uint16_t iUnit) override;
    void OnClose() override;
    void OnMaximize() override;
    void OnDisplayChange() override;
    void OnResize() override;

    // True while a leave notification is requested and not yet delivered.
    bool IsTrackingLeave() const { return mTrackingLeave; }

private:
    bool mTrackingLeave = false;
};

// Full screen on, then, when a profile is current, the settings in force captured and written as
// "settings.xml" into the profile's folder. The maximise command; also for callers outside the window.
void ApplyMaximizeCommand();

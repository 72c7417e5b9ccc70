#pragma once

#include "platform/window/ScreenRect.h"

// What the window system itself says about an SDL window, past SDL's own record of it. SDL records a
// full-screen switch or a new size as done when it asks for it, so where nobody carries the request out (no
// window manager) or carries it out late, its record and the window differ. Only X11 is asked; elsewhere
// these give no answer. Main thread only.

// The window's client area, its position on the screen and its size, read from the window system (a round
// trip to it). False without an answer.
bool QueryNativeClientRect(void* iSdlWindow, TScreenRect& oRect);

// Whether a window manager runs that could carry out a full-screen switch: one holds the screen's manager
// selection. True when the window system cannot tell.
bool HasNativeWindowManager(void* iSdlWindow);

// Makes the window system's own events reach SDL's queue (SDL_SYSWMEVENT) where they tell more than SDL's
// window events: SDL reports no size change that its record had taken for done before the window system
// made it. The pump then asks IsNativeResize of each.
void WatchNativeEvents();

// Whether iSysWmMessage (an SDL_SysWMmsg*) is the window system's notice that the window's place or size
// changed: every change, also those SDL's record had taken for done already and reports no event for.
bool IsNativeResize(const void* iSysWmMessage, void* iSdlWindow);

// The pointer, relative to the window's client area (oX, oY) and on the screen, read from the window system
// (a round trip); oSameScreen false when it is on another screen than the window. False without an answer.
bool QueryNativePointer(void* iSdlWindow, bool& oSameScreen, int& oX, int& oY, int& oScreenX, int& oScreenY);

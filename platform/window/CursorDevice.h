#pragma once

#include <cstdint>

// A pointer image of the window system (an SDL cursor), opaque to the engine.
struct TPlatformCursor;

// The mouse pointer over the game's window: images made from pixels, the standard arrow, the image shown
// and whether the pointer shows at all. Outside the game's window the window system shows its own pointer
// whatever was set here. Main thread only.
class ICursorDevice
{
public:
    virtual ~ICursorDevice() = default;

    // A pointer image of iWidth x iHeight pixels of 32-bit ARGB (0xAARRGGBB, straight alpha, rows top first)
    // with its hot spot; null when the window system makes none (no display, a driver without pointers).
    virtual TPlatformCursor* CreateColorCursor(const uint32_t* iPixels, int iWidth, int iHeight, int iHotX,
                                               int iHotY) = 0;
    // The window system's standard arrow; null when it has none.
    virtual TPlatformCursor* CreateArrowCursor() = 0;
    // Shows the image over the game's window from now on; null selects the window system's default pointer.
    virtual void SetCursor(TPlatformCursor* iCursor) = 0;
    // Shows or hides the pointer over the game's window. A plain state: the last call holds.
    virtual void ShowCursor(bool iShow) = 0;
    // Frees an image made by this device; null is ignored. Freeing the image shown brings the default back.
    virtual void FreeCursor(TPlatformCursor* iCursor) = 0;
};

// The device over SDL's video subsystem (started by the game's window). SDL's dummy and offscreen drivers
// make no pointer images: there both Create functions give null.
ICursorDevice& GetSdlCursorDevice();

// The device the cursors use: the game installs the SDL device, tests a recording one. Null (the default):
// the cursors make no pointer images and leave the pointer alone.
ICursorDevice* SCursorDevice();
void SetCursorDevice(ICursorDevice* iDevice);

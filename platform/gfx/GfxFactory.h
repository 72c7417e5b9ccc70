#pragma once

// The one place that names both device backends.
//
// Window contract with the window layer (platform/window): the window layer sets the GL 3.3 core context
// attributes and creates the SDL_Window with SDL_WINDOW_OPENGL; the GL device receives that SDL_Window* as
// an opaque void*, and creates, owns, makes current and finally deletes the GL context on it. The window
// must outlive the device.

#include "platform/gfx/GfxDevice.h"

#include <memory>
#include <string>

enum class EGfxBackend
{
    OpenGL,
    Recording,
};

// The "Direct3D object" of a backend: its CreateDevice makes that backend's device.
std::unique_ptr<IGfxSystem> CreateGfxSystem(EGfxBackend iBackend);

// An OpenGL 3.3 core device on iWindow (an SDL_Window*), or, with a null window, on a hidden 1 × 1 window of
// its own (tests; with SDL_VIDEODRIVER=offscreen no display is needed). The back buffer is an offscreen
// target of ioParams' size (0: the window's drawable size), shown by Present. GFXERR_NOTAVAILABLE when no
// context can be made; oError, when given, then says why.
GfxResult CreateGlDevice(void* iWindow, TGfxPresentParams* ioParams, GfxDevicePtr& oDevice,
                         std::string* oError = nullptr);

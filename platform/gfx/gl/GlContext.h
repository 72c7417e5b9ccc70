#pragma once

// The OpenGL 3.3 core context of the GL device, on the window layer's SDL window or on a hidden window
// of its own. The only part of the device that knows SDL.

#include <cstdint>
#include <memory>
#include <string>

class CGlContext
{
public:
    // iWindow is an SDL_Window* made with SDL_WINDOW_OPENGL, or null for a hidden 1 × 1 window of our own
    // (which initialises SDL's video for as long as the context lives). Null with the reason in oError when
    // no 3.3 core context can be made.
    static std::unique_ptr<CGlContext> Create(void* iWindow, std::string& oError);
    ~CGlContext();
    CGlContext(const CGlContext&) = delete;
    CGlContext& operator=(const CGlContext&) = delete;

    // Makes the context current on this thread (cheap when it already is).
    void MakeCurrent();
    void Swap();
    // 0 for no vertical sync, 1 for one refresh.
    void SetSwapInterval(int iInterval);
    void GetDrawableSize(uint32_t& oWidth, uint32_t& oHeight);

private:
    CGlContext() = default;

    void* mWindow = nullptr;  // SDL_Window*
    void* mContext = nullptr; // SDL_GLContext
    bool mOwnWindow = false;
    bool mOwnVideo = false;
};

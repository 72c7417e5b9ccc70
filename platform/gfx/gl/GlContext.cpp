/*
 * Acquires an SDL OpenGL context in steps and undoes them in reverse. Create notes each step in
 * the object once it succeeds, so an early return destroys the half-built object and the
 * destructor releases just what was acquired. A window passed in by the caller is used but not
 * destroyed.
 */
#include "platform/gfx/gl/GlContext.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <new>

std::unique_ptr<CGlContext> CGlContext::Create(void* iWindow, std::string& oError)
{
    std::unique_ptr<CGlContext> context(new (std::nothrow) CGlContext());
    if (!context)
    {
        oError = "out of memory";
        return nullptr;
    }
    SDL_Window* window = static_cast<SDL_Window*>(iWindow);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    if (!window)
    {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        {
            oError = std::string("SDL video: ") + SDL_GetError();
            return nullptr;
        }
        // Set before the window is tried, so that a failure there still gives back the video
        // subsystem.
        context->mOwnVideo = true;
        window = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!window)
        {
            oError = std::string("SDL window: ") + SDL_GetError();
            return nullptr;
        }
        context->mOwnWindow = true;
    }
    context->mWindow = window;
    SDL_GLContext gl = SDL_GL_CreateContext(window);
    if (!gl)
    {
        oError = std::string("OpenGL 3.3 core context: ") + SDL_GetError();
        return nullptr;
    }
    context->mContext = gl;
    // Needs a current context, which SDL_GL_CreateContext leaves behind. The version is major * 10
    // + minor: 3.2 gives 32 and is refused.
    if (epoxy_gl_version() < 33)
    {
        oError = "OpenGL 3.3 is not available";
        return nullptr;
    }
    return context;
}

CGlContext::~CGlContext()
{
    if (mContext)
    {
        // The context goes first, while its window and the video subsystem still exist.
        SDL_GL_MakeCurrent(static_cast<SDL_Window*>(mWindow), nullptr);
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(mContext));
    }
    if (mOwnWindow)
        SDL_DestroyWindow(static_cast<SDL_Window*>(mWindow));
    if (mOwnVideo)
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void CGlContext::MakeCurrent()
{
    // Asked before every draw: switching contexts is costly, asking is not.
    if (SDL_GL_GetCurrentContext() == mContext && SDL_GL_GetCurrentWindow() == mWindow)
        return;
    SDL_GL_MakeCurrent(static_cast<SDL_Window*>(mWindow), static_cast<SDL_GLContext>(mContext));
}

void CGlContext::Swap()
{
    // Leaves the current context alone; the device's Activate sets it before CompletePresent
    // swaps.
    SDL_GL_SwapWindow(static_cast<SDL_Window*>(mWindow));
}

void CGlContext::SetSwapInterval(int iInterval)
{
    // The interval applies to the current context.
    MakeCurrent();
    SDL_GL_SetSwapInterval(iInterval);
}

void CGlContext::GetDrawableSize(uint32_t& oWidth, uint32_t& oHeight)
{
    int width = 0, height = 0;
    SDL_GL_GetDrawableSize(static_cast<SDL_Window*>(mWindow), &width, &height);
    // A negative size becomes 0 rather than wrapping to a huge unsigned value; CompletePresent
    // shows nothing at 0.
    oWidth = width > 0 ? uint32_t(width) : 0;
    oHeight = height > 0 ? uint32_t(height) : 0;
}

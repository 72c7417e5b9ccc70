#pragma once

// The GL objects behind the device's resources. A colour level is an RGBA8 texture (RGB8 for X8R8G8B8,
// so that its alpha reads 1) stored top row first; the back buffer is stored in the window's layout, with
// an alpha channel that the device keeps at 1 for X8R8G8B8 (clears write 1, draws leave it); a
// depth-stencil surface is a DEPTH24_STENCIL8 renderbuffer; buffers keep the CPU copy of CGfxBuffer and
// mirror it into a GL buffer at Unlock.

#include "platform/gfx/GfxResources.h"

#include <epoxy/gl.h>

class CGlDevice;

class CGlTexture final : public CGfxTexture
{
public:
    // Makes the GL texture; false when GL refuses (out of memory).
    CGlTexture(CGlDevice* iDevice, const TGfxSurfaceDesc& iDesc, const std::string& iLabel);
    ~CGlTexture() override;

    bool IsValid() const { return mName != 0; }
    GLuint GetName() const { return mName; }

    GfxResult ReadTexels(uint32_t* oArgb) override;
    GfxResult WriteTexels(const TGfxRect& iRect, const uint32_t* iArgb, uint32_t iPitchWords) override;

protected:
    void ReleaseBackend() override;

private:
    GLuint mName = 0;
};

// The back buffer (a texture of its own) or a depth-stencil renderbuffer.
class CGlSurface final : public CGfxSurface
{
public:
    CGlSurface(CGlDevice* iDevice, EKind iKind, const TGfxSurfaceDesc& iDesc, const std::string& iLabel);
    ~CGlSurface() override;

    bool IsValid() const { return mTexture != 0 || mRenderbuffer != 0; }
    GLuint GetTextureName() const { return mTexture; }
    GLuint GetRenderbuffer() const { return mRenderbuffer; }
    // An X8R8G8B8 back buffer: its stored alpha must stay 1.
    bool KeepsAlphaAtOne() const { return mKeepsAlphaAtOne; }

protected:
    GfxResult ReadOwnPixels(uint32_t* oArgb) override;
    GfxResult WriteOwnPixels(const TGfxRect& iRect, const uint32_t* iArgb, uint32_t iPitchWords) override;
    void ReleaseBackend() override;

private:
    GLuint mTexture = 0;
    GLuint mRenderbuffer = 0;
    bool mKeepsAlphaAtOne = false;
};

class CGlVertexBuffer final : public CGfxVertexBuffer
{
public:
    CGlVertexBuffer(CGlDevice* iDevice, const TGfxBufferDesc& iDesc, const std::string& iLabel);
    ~CGlVertexBuffer() override;

    bool IsValid() const { return mName != 0; }
    GLuint GetName() const { return mName; }

protected:
    void Upload(uint32_t iOffset, uint32_t iSize) override;
    void ReleaseBackend() override;

private:
    GLuint mName = 0;
};

class CGlIndexBuffer final : public CGfxIndexBuffer
{
public:
    CGlIndexBuffer(CGlDevice* iDevice, const TGfxBufferDesc& iDesc, const std::string& iLabel);
    ~CGlIndexBuffer() override;

    bool IsValid() const { return mName != 0; }
    GLuint GetName() const { return mName; }

protected:
    void Upload(uint32_t iOffset, uint32_t iSize) override;
    void ReleaseBackend() override;

private:
    GLuint mName = 0;
};

// Texture storage helpers shared by textures and the back buffer; they use the device's upload unit.
GLuint GlCreateColorTexture(CGlDevice* iDevice, const TGfxSurfaceDesc& iDesc, bool iBackBuffer = false);
GfxResult GlReadColorTexture(CGlDevice* iDevice, GLuint iName, uint32_t* oArgb);
GfxResult GlWriteColorTexture(CGlDevice* iDevice, GLuint iName, const TGfxRect& iRect, const uint32_t* iArgb,
                              uint32_t iPitchWords);

#pragma once

// The OpenGL 3.3 core backend. Every target, the back buffer included, is an FBO attachment stored top row
// first (GL row r holds Direct3D row r), so one y flip in the vertex shader serves all of them and Present
// flips once more when it copies the back buffer to the window. One small shader emulates the two texture
// stages; a +0.5 pixel shift after projection puts pixel centres at whole coordinates.

#include "platform/gfx/GfxDeviceBase.h"
#include "platform/gfx/gl/GlContext.h"

#include <epoxy/gl.h>

#include <memory>
#include <string>

class CGlDevice final : public CGfxDeviceBase
{
public:
    // See CreateGlDevice (GfxFactory.h).
    static GfxResult Create(void* iWindow, TGfxPresentParams* ioParams, GfxDevicePtr& oDevice,
                            std::string* oError);
    ~CGlDevice() override;

    void MakeCurrent();
    uint32_t MaxTextureSize() const override { return mMaxTextureSize; }
    // Binds a texture on the unit kept for uploads and reads, so that drawing bindings stay untouched.
    void BindUploadTexture(GLuint iName);
    // A GL object went away: attachments are rebuilt before the next use.
    void ForgetAttachments() { TouchTarget(); }

protected:
    void GetWindowSize(uint32_t& oWidth, uint32_t& oHeight) override;
    GfxResult NewTexture(const TGfxSurfaceDesc& iDesc, const std::string& iLabel,
                         std::shared_ptr<CGfxTexture>& oTexture) override;
    GfxResult NewVertexBuffer(const TGfxBufferDesc& iDesc, const std::string& iLabel,
                              std::shared_ptr<CGfxVertexBuffer>& oBuffer) override;
    GfxResult NewIndexBuffer(const TGfxBufferDesc& iDesc, const std::string& iLabel,
                             std::shared_ptr<CGfxIndexBuffer>& oBuffer) override;
    GfxResult NewDepthStencil(const TGfxSurfaceDesc& iDesc, const std::string& iLabel,
                              std::shared_ptr<CGfxSurface>& oSurface) override;
    GfxResult NewBackBuffer(const TGfxSurfaceDesc& iDesc, const std::string& iLabel,
                            std::shared_ptr<CGfxSurface>& oSurface) override;
    GfxResult DoReset(const TGfxPresentParams& iParams) override;
    void DoClear(const std::vector<TGfxRect>& iRects, uint32_t iFlags, uint32_t iColor, float iZ,
                 uint32_t iStencil) override;
    void DoDraw(const TGfxDraw& iDraw) override;
    GfxResult DoPresent() override;

private:
    struct TUniforms
    {
        GLint mTransform = -1;
        GLint mPretransformed = -1;
        GLint mViewport = -1;
        GLint mHasTexture = -1;
        GLint mColorOp = -1;
        GLint mAlphaOp = -1;
        GLint mColorArg = -1;
        GLint mAlphaArg = -1;
        GLint mTextureFactor = -1;
    };

    CGlDevice() = default;

    bool Open(void* iWindow, std::string& oError);
    bool BuildProgram(std::string& oError);
    // Binds the drawing FBO with the current target; false when it cannot be drawn to.
    bool BindTarget();
    void ApplyState();
    void SetVertexLayout(uint32_t iFVF, uint32_t iStride, size_t iOffset);
    GLuint ColorName(CGfxSurface* iSurface) const;

    std::unique_ptr<CGlContext> mContext;
    GLuint mProgram = 0;
    GLuint mVertexArray = 0;
    GLuint mStreamVertices = 0;
    GLuint mStreamIndices = 0;
    GLuint mDrawFramebuffer = 0;
    GLuint mReadFramebuffer = 0;
    GLuint mSamplers[2] = {0, 0};
    TUniforms mUniforms;
    uint32_t mAppliedState = 0; // serials start at 1: 0 forces the first application
    uint32_t mAppliedTarget = 0;
    bool mTargetComplete = false;
    uint32_t mMaxTextureSize = 8192;
};

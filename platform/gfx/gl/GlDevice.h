#pragma once

// The OpenGL 3.3 core backend. Every target, the back buffer included, is an FBO attachment stored top row
// first (GL row r holds Direct3D row r), so one y flip in the vertex shader serves all of them and Present
// flips once more when it copies the back buffer to the window. The texture stages run in programs made
// for each stage setup (GlPrograms.h); a +0.5 pixel shift after projection puts pixel centres at whole
// coordinates.
//
// State reaches GL by groups: a draw applies only the groups changed since the last one. Vertices and
// indices from client memory are streamed through one vertex and one index buffer that are appended to and
// orphaned when full. Consecutive triangle draws from client memory whose state differs at most in the world
// matrix are merged into one GL draw: each draw's vertices are taken through their own world x view x
// projection on the CPU, summed as the vertex shader sums, and the batch is drawn with the identity; a batch
// of quads reads a fixed index buffer. The batch is drawn before anything else touches GL (MakeCurrent),
// before a clear and before a present; GL is flushed every few hundred quads, so that the driver draws beside
// the scene's walk. Present hands the frame to the rasteriser and shows it when the device is next used. A
// fill of an opaque axis-aligned rectangle is a clear of the pixels it covers, and the back buffer is stored
// in the window's layout, so that neither costs a pass over the pixels.

#include "platform/gfx/GfxDeviceBase.h"
#include "platform/gfx/gl/GlContext.h"
#include "platform/gfx/gl/GlPrograms.h"

#include <epoxy/gl.h>

#include <memory>
#include <string>
#include <vector>

class CGlDevice final : public CGfxDeviceBase
{
public:
    // See CreateGlDevice (GfxFactory.h).
    static GfxResult Create(void* iWindow, TGfxPresentParams* ioParams, GfxDevicePtr& oDevice,
                            std::string* oError);
    ~CGlDevice() override;

    // Draws what is batched, then makes the context current: every GL use outside drawing starts here.
    void MakeCurrent();
    uint32_t MaxTextureSize() const override { return mMaxTextureSize; }
    // Binds a texture on the unit kept for uploads and reads, so that drawing bindings stay untouched.
    void BindUploadTexture(GLuint iName);
    // Sets every pixel of a colour texture; the drawing state is applied again at the next draw.
    void ClearColorTexture(GLuint iName, float iRed, float iGreen, float iBlue, float iAlpha);
    // A texture or surface is about to go: a deferred clear lands while the attachments are whole, and they
    // are rebuilt before the next use.
    void ForgetAttachments();
    // The programs made so far (tests).
    size_t GetProgramCount() const { return mPrograms.GetCount(); }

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
    void ShowPresented() override;

private:
    // A buffer written from its start to its end, then orphaned and written from the start again, so that
    // nothing a draw may still read is overwritten.
    struct TStream
    {
        GLenum mTarget = 0;
        GLuint mName = 0;
        uint32_t mCapacity = 0;
        uint32_t mOffset = 0;
    };

    // The draws being merged.
    struct TBatch
    {
        bool mOpen = false;
        uint32_t mFVF = 0;
        uint32_t mVertexSize = 0;
        // Vertices already through their transforms (clip space, drawn with the identity); otherwise all of
        // them share mWorld. mTransform is world x view x projection of mWorld; mJoinTransform that of the
        // draw being joined.
        bool mBaked = false;
        float mWorld[16];
        float mTransform[16];
        float mJoinTransform[16];
        std::vector<uint8_t> mVertices;
        uint32_t mVertexCount = 0;
        std::vector<uint16_t> mIndices;
        uint32_t mIndexCount = 0;
        // Every draw so far a quad (a fan of two triangles over four vertices of its own): the indices are
        // those of the quad buffer, which the draw then reads instead of a streamed copy, and mIndices is
        // not written (mIndexCount still counts them).
        bool mQuads = false;
    };

    CGlDevice() = default;

    bool Open(void* iWindow, std::string& oError);
    // Makes the context current without drawing the batch (the drawing paths themselves), the frame presented
    // last shown first.
    void Activate();
    // Shows the presented frame: the back buffer to the window, then the swap (which waits for its pixels).
    void CompletePresent();
    // Binds the drawing FBO with the current target; false when it cannot be drawn to.
    bool BindTarget();
    // Whether the clear rectangles cover the whole target and its depth-stencil surface, both the same size.
    bool CoversDepthStencil(const std::vector<TGfxRect>& iRects) const;
    // Clears the depth and stencil a whole-surface clear left waiting (see DoClear), on the attachments bound.
    void ResolveDeferredClear();
    // Applies the changed groups and selects the stage setup's program; false without a program. iBaked: the
    // draw's vertices come already through their transform, so the transform uniform is the identity.
    bool ApplyState(uint32_t iDirty, bool iBaked);
    void ApplyTransform(bool iBaked);
    // World x view x projection for a world matrix, as the transform uniform takes it.
    void TransformOf(const float* iWorld, float* oTransform) const;
    // The current world's transform, and whether vertices can be taken through it here (it keeps w).
    bool BakeTransformOf(float* oTransform) const;
    void SendUniforms();
    void SetVertexLayout(GLuint iBuffer, uint32_t iFVF, uint32_t iStride, size_t iOffset);
    void BindElements(GLuint iBuffer);
    // Copies iBytes into the stream at an offset that is a multiple of iAlign; the offset.
    uint32_t Stream(TStream& ioStream, const void* iData, uint32_t iBytes, uint32_t iAlign);
    bool IsBatchable(const TGfxDraw& iDraw) const;
    // Whether the draw can join the open batch; iDirty holds the groups changed since the batch opened.
    // oTransform: the transform the draw's vertices are to be taken through, null to add them as they are.
    bool CanJoin(const TGfxDraw& iDraw, uint32_t iDirty, const float*& oTransform);
    // iBakeTransform: the transform the batch's vertices are taken through from the start, or null to draw
    // them through the transform uniform (which ApplyState has just set).
    void OpenBatch(const TGfxDraw& iDraw, const float* iBakeTransform);
    void AppendToBatch(const TGfxDraw& iDraw, const float* iTransform);
    // Takes the batched vertices through the batch's transform.
    void BakeBatch();
    void FlushBatch();
    void DrawNow(const TGfxDraw& iDraw);
    // Counts the corners of a GL draw, flushing GL every kFlushCorners.
    void CountForFlush(uint32_t iCorners);
    // A fill of an axis-aligned rectangle in one opaque colour whose edges pass clear of pixel centres is a
    // clear of the pixels it covers (GlDeviceFills.cpp): true when done so (or when it would draw nothing),
    // false for any other draw.
    bool ClearsInsteadOfDrawing(const TGfxDraw& iDraw);
    // Whether a row-vector matrix keeps w: its last column is (0, 0, 0, 1).
    static bool IsAffine(const float* iMatrix);
    static void ColorToFloats(uint32_t iArgb, float* oRgba);
    GLuint ColorName(CGfxSurface* iSurface) const;

    std::unique_ptr<CGlContext> mContext;
    CGlProgramCache mPrograms;
    TGlProgram* mProgram = nullptr;
    bool mHasTexture[TGfxState::kStageCount] = {false, false};
    GLuint mVertexArray = 0;
    TStream mStreamVertices;
    TStream mStreamIndices;
    GLuint mDrawFramebuffer = 0;
    GLuint mReadFramebuffer = 0;
    GLuint mSamplers[2] = {0, 0};

    // Uniform values and their versions (see TGlProgram).
    float mTransform[16];
    bool mViewIsIdentity = false; // the state's view matrix, checked whenever it changes
    bool mTransformBaked = false; // mTransform is the identity, for vertices already through their transform
    uint32_t mTransformVersion = 1;
    float mViewport[4] = {0, 0, 1, 1};
    uint32_t mViewportVersion = 1;
    float mTextureFactor[4] = {1, 1, 1, 1};
    uint32_t mTextureFactorVersion = 1;

    // The vertex layout and element buffer last given to the vertex array.
    GLuint mLayoutBuffer = 0;
    uint32_t mLayoutFVF = 0;
    uint32_t mLayoutStride = 0;
    size_t mLayoutOffset = 0;
    bool mLayoutValid = false;
    GLuint mBoundElements = 0;

    // Groups taken from the base and not applied yet, and groups GL lost to a clear or a present.
    uint32_t mPendingDirty = GfxDirtyAll;
    uint32_t mAppliedTarget = 0; // serials start at 1: 0 forces the first binding
    bool mTargetComplete = false;
    bool mTargetKeepsAlpha = false; // the bound target's alpha stays 1 (CGlSurface::KeepsAlphaAtOne)
    // The depth and stencil parts of the last whole-surface clear, not done yet (GL_DEPTH_BUFFER_BIT,
    // GL_STENCIL_BUFFER_BIT or both; 0: none), with their values.
    GLbitfield mDeferredClear = 0;
    float mDeferredDepth = 1.0f;
    GLint mDeferredStencil = 0;
    TBatch mBatch;
    bool mPresentPending = false;   // a frame presented and not yet shown
    uint32_t mUnflushedCorners = 0; // triangle corners drawn since the last flush
    GLuint mQuadIndices = 0; // 4k, 4k + 1, 4k + 2, 4k, 4k + 2, 4k + 3 for every quad k a batch can hold
    uint32_t mMaxTextureSize = 8192;
    double mFillMargin = 0.0; // pixels; 0 turns fills into draws always
};

#include "platform/gfx/gl/GlDevice.h"

#include "platform/gfx/gl/GlResources.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

namespace
{
// Units 0 and 1 draw; this one only uploads and reads.
constexpr GLenum kUploadUnit = GL_TEXTURE2;

// The streams' first sizes; a larger draw grows its stream.
constexpr uint32_t kStreamVertexBytes = 4u << 20;
constexpr uint32_t kStreamIndexBytes = 1u << 20;
// A batch's limits: 16-bit indices, and enough for 4096 quads.
constexpr uint32_t kBatchVertices = 16384;
constexpr uint32_t kBatchIndices = 3 * kBatchVertices;
// Triangle corners drawn between flushes: a flush lets the driver draw what it has while the scene is still
// being walked (a software rasteriser's threads start on it), and every few hundred quads it costs little.
constexpr uint32_t kFlushCorners = 1536;
constexpr uint32_t kLargestVertex = 28; // XYZRHW | DIFFUSE | TEX1

GLenum GlBlend(uint32_t iBlend)
{
    switch (iBlend)
    {
    case GFXBLEND_ZERO:
        return GL_ZERO;
    case GFXBLEND_SRCCOLOR:
        return GL_SRC_COLOR;
    case GFXBLEND_INVSRCCOLOR:
        return GL_ONE_MINUS_SRC_COLOR;
    case GFXBLEND_SRCALPHA:
        return GL_SRC_ALPHA;
    case GFXBLEND_INVSRCALPHA:
        return GL_ONE_MINUS_SRC_ALPHA;
    case GFXBLEND_DESTALPHA:
        return GL_DST_ALPHA;
    case GFXBLEND_INVDESTALPHA:
        return GL_ONE_MINUS_DST_ALPHA;
    case GFXBLEND_DESTCOLOR:
        return GL_DST_COLOR;
    case GFXBLEND_INVDESTCOLOR:
        return GL_ONE_MINUS_DST_COLOR;
    case GFXBLEND_SRCALPHASAT:
        return GL_SRC_ALPHA_SATURATE;
    default:
        return GL_ONE;
    }
}

GLenum GlBlendOp(uint32_t iOp)
{
    switch (iOp)
    {
    case GFXBLENDOP_SUBTRACT:
        return GL_FUNC_SUBTRACT;
    case GFXBLENDOP_REVSUBTRACT:
        return GL_FUNC_REVERSE_SUBTRACT;
    case GFXBLENDOP_MIN:
        return GL_MIN;
    case GFXBLENDOP_MAX:
        return GL_MAX;
    default:
        return GL_FUNC_ADD;
    }
}

GLenum GlCompare(uint32_t iCmp)
{
    switch (iCmp)
    {
    case GFXCMP_NEVER:
        return GL_NEVER;
    case GFXCMP_LESS:
        return GL_LESS;
    case GFXCMP_EQUAL:
        return GL_EQUAL;
    case GFXCMP_LESSEQUAL:
        return GL_LEQUAL;
    case GFXCMP_GREATER:
        return GL_GREATER;
    case GFXCMP_NOTEQUAL:
        return GL_NOTEQUAL;
    case GFXCMP_GREATEREQUAL:
        return GL_GEQUAL;
    default:
        return GL_ALWAYS;
    }
}

// INCR and DECR wrap; the SAT forms clamp.
GLenum GlStencilOp(uint32_t iOp)
{
    switch (iOp)
    {
    case GFXSTENCILOP_ZERO:
        return GL_ZERO;
    case GFXSTENCILOP_REPLACE:
        return GL_REPLACE;
    case GFXSTENCILOP_INCRSAT:
        return GL_INCR;
    case GFXSTENCILOP_DECRSAT:
        return GL_DECR;
    case GFXSTENCILOP_INVERT:
        return GL_INVERT;
    case GFXSTENCILOP_INCR:
        return GL_INCR_WRAP;
    case GFXSTENCILOP_DECR:
        return GL_DECR_WRAP;
    default:
        return GL_KEEP;
    }
}

GLenum GlPrimitive(uint32_t iType)
{
    switch (iType)
    {
    case GFXPT_POINTLIST:
        return GL_POINTS;
    case GFXPT_LINELIST:
        return GL_LINES;
    case GFXPT_LINESTRIP:
        return GL_LINE_STRIP;
    case GFXPT_TRIANGLESTRIP:
        return GL_TRIANGLE_STRIP;
    case GFXPT_TRIANGLEFAN:
        return GL_TRIANGLE_FAN;
    default:
        return GL_TRIANGLES;
    }
}

GLint GlAddress(uint32_t iAddress)
{
    switch (iAddress)
    {
    case GFXTADDRESS_MIRROR:
        return GL_MIRRORED_REPEAT;
    case GFXTADDRESS_CLAMP:
        return GL_CLAMP_TO_EDGE;
    default:
        return GL_REPEAT;
    }
}

GLint GlFilter(uint32_t iFilter)
{
    return iFilter == GFXTEXF_LINEAR ? GL_LINEAR : GL_NEAREST;
}

// Four floats side by side. Each lane takes the same IEEE operations, in the same order, as a float on its
// own would, so the results are those of the scalar code bit for bit (nothing here is reassociated or fused).
typedef float TFloat4 __attribute__((vector_size(16)));

TFloat4 Load4(const float* iData)
{
    TFloat4 value;
    std::memcpy(&value, iData, sizeof(value));
    return value;
}

TFloat4 Splat(float iValue)
{
    return TFloat4{iValue, iValue, iValue, iValue};
}

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The indices of iCount quads of four vertices each, two triangles per quad: what the quad buffer holds.
void FillQuadIndices(uint16_t* oIndices, uint32_t iCount)
{
    for (uint32_t quad = 0; quad < iCount; ++quad, oIndices += 6)
    {
        const uint16_t first = uint16_t(quad * 4);
        const uint16_t pattern[6] = {first, uint16_t(first + 1), uint16_t(first + 2),
                                     first, uint16_t(first + 2), uint16_t(first + 3)};
        std::memcpy(oIndices, pattern, sizeof(pattern));
    }
}

// Row-vector product: oResult = iA · iB for row-major 4 × 4 matrices. Each element is summed from 0 in the
// order k = 0..3; the four columns of a row are summed side by side.
// Row iRow of iA · (iB0; iB1; iB2; iB3).
TFloat4 ProductRow(const float* iA, int iRow, const TFloat4* iB)
{
    const float* a = iA + iRow * 4;
    return (((Splat(0.0f) + Splat(a[0]) * iB[0]) + Splat(a[1]) * iB[1]) + Splat(a[2]) * iB[2]) +
           Splat(a[3]) * iB[3];
}

void Multiply(const float* iA, const float* iB, float* oResult)
{
    const TFloat4 b[4] = {Load4(iB), Load4(iB + 4), Load4(iB + 8), Load4(iB + 12)};
    const TFloat4 rows[4] = {ProductRow(iA, 0, b), ProductRow(iA, 1, b), ProductRow(iA, 2, b),
                             ProductRow(iA, 3, b)};
    std::memcpy(oResult, rows, sizeof(rows));
}

// Whether every element is finite (a product with 0 keeps it 0).
bool IsFinite(const float* iMatrix)
{
    const TFloat4 zero = Splat(0.0f);
    const TFloat4 sum = ((Load4(iMatrix) * zero + Load4(iMatrix + 4) * zero) + Load4(iMatrix + 8) * zero) +
                        Load4(iMatrix + 12) * zero;
    return sum[0] == 0.0f && sum[1] == 0.0f && sum[2] == 0.0f && sum[3] == 0.0f;
}
} // namespace

void CGlDevice::ColorToFloats(uint32_t iArgb, float* oRgba)
{
    oRgba[0] = float((iArgb >> 16) & 0xFF) / 255.0f;
    oRgba[1] = float((iArgb >> 8) & 0xFF) / 255.0f;
    oRgba[2] = float(iArgb & 0xFF) / 255.0f;
    oRgba[3] = float((iArgb >> 24) & 0xFF) / 255.0f;
}

bool CGlDevice::IsAffine(const float* iMatrix)
{
    return iMatrix[3] == 0.0f && iMatrix[7] == 0.0f && iMatrix[11] == 0.0f && iMatrix[15] == 1.0f;
}

namespace
{
// Writes the positions at the start of iCount vertices iSourceStride bytes apart, taken through a row-vector
// transform whose last column is (0, 0, 0, 1), over the positions of as many vertices iTargetStride bytes
// apart (which may be the same). They are summed as the vertex shader sums uTransform * position (products
// added from the first row on, no fused multiply-add), so that a vertex taken through its transform here
// lands where the shader would put it.
void TransformPositions(uint8_t* iTarget, uint32_t iTargetStride, const uint8_t* iSource,
                        uint32_t iSourceStride, uint32_t iCount, const float* iMatrix)
{
    const TFloat4 rows[4] = {Load4(iMatrix), Load4(iMatrix + 4), Load4(iMatrix + 8), Load4(iMatrix + 12)};
    for (; iCount; --iCount, iTarget += iTargetStride, iSource += iSourceStride)
    {
        float x, y, z;
        std::memcpy(&x, iSource, sizeof(x));
        std::memcpy(&y, iSource + 4, sizeof(y));
        std::memcpy(&z, iSource + 8, sizeof(z));
        const TFloat4 result = ((Splat(x) * rows[0] + Splat(y) * rows[1]) + Splat(z) * rows[2]) + rows[3];
        const float resultZ = result[2];
        std::memcpy(iTarget, &result, 2 * sizeof(float));
        std::memcpy(iTarget + 8, &resultZ, sizeof(resultZ));
    }
}

// Vertices a draw from client memory covers, and the indices of its triangles as a list.
uint32_t DrawVertexCount(const TGfxDraw& iDraw)
{
    if (!iDraw.mIndexFormat)
        return iDraw.mElementCount;
    const uint32_t size = GfxVertexSize(iDraw.mFVF);
    return (iDraw.mUserVertexBytes - size) / iDraw.mStride + 1;
}

uint32_t TriangleIndexCount(const TGfxDraw& iDraw)
{
    return iDraw.mType == GFXPT_TRIANGLELIST ? iDraw.mElementCount : iDraw.mPrimitiveCount * 3;
}
} // namespace

// ---- Life cycle ----------------------------------------------------------------------------------------

GfxResult CGlDevice::Create(void* iWindow, TGfxPresentParams* ioParams, GfxDevicePtr& oDevice,
                            std::string* oError)
{
    oDevice.reset();
    if (!ioParams)
        return GFXERR_INVALIDCALL;
    std::unique_ptr<CGlDevice> device(new (std::nothrow) CGlDevice());
    if (!device)
        return GFX_E_OUTOFMEMORY;
    std::string error;
    if (!device->Open(iWindow, error))
    {
        if (oError)
            *oError = error;
        return GFXERR_NOTAVAILABLE;
    }
    GfxResult result = device->Initialize(ioParams);
    if (GfxFailed(result))
    {
        if (oError)
            *oError = "back buffer could not be made";
        return result;
    }
    oDevice = std::move(device);
    return GFX_OK;
}

CGlDevice::~CGlDevice()
{
    if (!mContext)
        return;
    MakeCurrent();
    mDeferredClear = 0; // nothing draws any more
    ReleaseAll();
    mPrograms.Release();
    glDeleteVertexArrays(1, &mVertexArray);
    glDeleteBuffers(1, &mStreamVertices.mName);
    glDeleteBuffers(1, &mStreamIndices.mName);
    glDeleteBuffers(1, &mQuadIndices);
    mQuadIndices = 0;
    glDeleteFramebuffers(1, &mDrawFramebuffer);
    glDeleteFramebuffers(1, &mReadFramebuffer);
    glDeleteSamplers(2, mSamplers);
    mContext.reset();
}

bool CGlDevice::Open(void* iWindow, std::string& oError)
{
    mContext = CGlContext::Create(iWindow, oError);
    if (!mContext)
        return false;
    Activate();
    if (!mPrograms.Open(oError))
        return false;

    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    mMaxTextureSize = std::min<uint32_t>(8192, maxSize > 0 ? uint32_t(maxSize) : 0);
    // How near a pixel centre a fill's edge may come before the rasteriser's snapping could move it across:
    // one step of its grid, and room for the shader's rounding.
    GLint subpixelBits = 0;
    glGetIntegerv(GL_SUBPIXEL_BITS, &subpixelBits);
    mFillMargin = subpixelBits > 0 ? std::ldexp(1.0, -std::min(subpixelBits, 16)) + 4e-3 : 0.0;

    glGenVertexArrays(1, &mVertexArray);
    glBindVertexArray(mVertexArray);
    // The index stream is filled through GL_COPY_WRITE_BUFFER, so that the vertex array's element binding
    // changes only when a draw binds it.
    mStreamVertices.mTarget = GL_ARRAY_BUFFER;
    mStreamIndices.mTarget = GL_COPY_WRITE_BUFFER;
    for (TStream* stream : {&mStreamVertices, &mStreamIndices})
    {
        stream->mCapacity = stream == &mStreamVertices ? kStreamVertexBytes : kStreamIndexBytes;
        glGenBuffers(1, &stream->mName);
        glBindBuffer(stream->mTarget, stream->mName);
        glBufferData(stream->mTarget, GLsizeiptr(stream->mCapacity), nullptr, GL_STREAM_DRAW);
    }
    std::vector<uint16_t> quads(size_t(kBatchVertices / 4) * 6);
    FillQuadIndices(quads.data(), kBatchVertices / 4);
    glGenBuffers(1, &mQuadIndices);
    glBindBuffer(GL_COPY_WRITE_BUFFER, mQuadIndices);
    glBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(quads.size() * sizeof(uint16_t)), quads.data(),
                 GL_STATIC_DRAW);
    glGenFramebuffers(1, &mDrawFramebuffer);
    glGenFramebuffers(1, &mReadFramebuffer);
    glGenSamplers(2, mSamplers);
    glBindSampler(0, mSamplers[0]);
    glBindSampler(1, mSamplers[1]);
    glEnableVertexAttribArray(0);
    // Depth never rejects: every vertex lies at z 0 against a buffer cleared to 1. The depth-stencil
    // attachment serves the stencil.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_DITHER);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    mBatch.mVertices.resize(size_t(kBatchVertices) * kLargestVertex);
    mBatch.mIndices.resize(kBatchIndices);
    if (glGetError() != GL_NO_ERROR)
    {
        oError = "OpenGL objects could not be made";
        return false;
    }
    return true;
}

void CGlDevice::Activate()
{
    mContext->MakeCurrent();
    CompletePresent();
}

void CGlDevice::MakeCurrent()
{
    Activate();
    FlushBatch();
}

void CGlDevice::BindUploadTexture(GLuint iName)
{
    glActiveTexture(kUploadUnit);
    glBindTexture(GL_TEXTURE_2D, iName);
}

void CGlDevice::ClearColorTexture(GLuint iName, float iRed, float iGreen, float iBlue, float iAlpha)
{
    MakeCurrent();
    // The present's framebuffer serves: the drawing one keeps its attachments.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, mReadFramebuffer);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, iName, 0);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(iRed, iGreen, iBlue, iAlpha);
    glClear(GL_COLOR_BUFFER_BIT);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, mDrawFramebuffer);
    mPendingDirty |= GfxDirtyBlend | GfxDirtyViewport;
}

// ---- Backend hooks -------------------------------------------------------------------------------------

void CGlDevice::GetWindowSize(uint32_t& oWidth, uint32_t& oHeight)
{
    mContext->GetDrawableSize(oWidth, oHeight);
}

GfxResult CGlDevice::NewTexture(const TGfxSurfaceDesc& iDesc, const std::string& iLabel,
                                std::shared_ptr<CGfxTexture>& oTexture)
{
    auto texture = std::make_shared<CGlTexture>(this, iDesc, iLabel);
    if (!texture->IsValid())
        return GFXERR_OUTOFVIDEOMEMORY;
    oTexture = texture;
    return GFX_OK;
}

GfxResult CGlDevice::NewVertexBuffer(const TGfxBufferDesc& iDesc, const std::string& iLabel,
                                     std::shared_ptr<CGfxVertexBuffer>& oBuffer)
{
    auto buffer = std::make_shared<CGlVertexBuffer>(this, iDesc, iLabel);
    if (!buffer->IsValid())
        return GFXERR_OUTOFVIDEOMEMORY;
    oBuffer = buffer;
    return GFX_OK;
}

GfxResult CGlDevice::NewIndexBuffer(const TGfxBufferDesc& iDesc, const std::string& iLabel,
                                    std::shared_ptr<CGfxIndexBuffer>& oBuffer)
{
    auto buffer = std::make_shared<CGlIndexBuffer>(this, iDesc, iLabel);
    if (!buffer->IsValid())
        return GFXERR_OUTOFVIDEOMEMORY;
    oBuffer = buffer;
    return GFX_OK;
}

GfxResult CGlDevice::NewDepthStencil(const TGfxSurfaceDesc& iDesc, const std::string& iLabel,
                                     std::shared_ptr<CGfxSurface>& oSurface)
{
    auto surface = std::make_shared<CGlSurface>(this, CGfxSurface::EKind::DepthStencil, iDesc, iLabel);
    if (!surface->IsValid())
        return GFXERR_OUTOFVIDEOMEMORY;
    oSurface = surface;
    return GFX_OK;
}

GfxResult CGlDevice::NewBackBuffer(const TGfxSurfaceDesc& iDesc, const std::string& iLabel,
                                   std::shared_ptr<CGfxSurface>& oSurface)
{
    auto surface = std::make_shared<CGlSurface>(this, CGfxSurface::EKind::BackBuffer, iDesc, iLabel);
    if (!surface->IsValid())
        return GFXERR_OUTOFVIDEOMEMORY;
    oSurface = surface;
    return GFX_OK;
}

GfxResult CGlDevice::DoReset(const TGfxPresentParams& iParams)
{
    MakeCurrent();
    mContext->SetSwapInterval(iParams.PresentationInterval == GFXPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
    return GFX_OK;
}

GLuint CGlDevice::ColorName(CGfxSurface* iSurface) const
{
    if (!iSurface)
        return 0;
    if (iSurface->GetKind() == CGfxSurface::EKind::TextureLevel)
        return static_cast<CGlTexture*>(iSurface->GetTexture())->GetName();
    return static_cast<CGlSurface*>(iSurface)->GetTextureName();
}

// The drawing FBO stays bound (Present binds it back); only its attachments follow the target.
bool CGlDevice::BindTarget()
{
    if (mAppliedTarget != TargetSerial())
    {
        // A deferred clear belongs to the attachments it was made on.
        ResolveDeferredClear();
        CGfxSurface* depth = CurrentDepthStencil();
        GLuint renderbuffer = depth ? static_cast<CGlSurface*>(depth)->GetRenderbuffer() : 0;
        glBindFramebuffer(GL_FRAMEBUFFER, mDrawFramebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                               ColorName(CurrentRenderTarget()), 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, renderbuffer);
        mTargetComplete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        mAppliedTarget = TargetSerial();
        CGfxSurface* target = CurrentRenderTarget();
        const bool keepsAlpha = target && target->GetKind() == CGfxSurface::EKind::BackBuffer &&
                                static_cast<CGlSurface*>(target)->KeepsAlphaAtOne();
        if (keepsAlpha != mTargetKeepsAlpha)
        {
            mTargetKeepsAlpha = keepsAlpha;
            mPendingDirty |= GfxDirtyBlend; // the colour write mask follows
        }
    }
    return mTargetComplete;
}

// ---- State ---------------------------------------------------------------------------------------------

bool CGlDevice::ApplyState(uint32_t iDirty, bool iBaked)
{
    const TGfxState& state = State();
    const uint32_t* rs = state.mRenderStates;

    if (iDirty & GfxDirtyBlend)
    {
        if (rs[GFXRS_ALPHABLENDENABLE])
            glEnable(GL_BLEND);
        else
            glDisable(GL_BLEND);
        glBlendFunc(GlBlend(rs[GFXRS_SRCBLEND]), GlBlend(rs[GFXRS_DESTBLEND]));
        glBlendEquation(GlBlendOp(rs[GFXRS_BLENDOP]));
        uint32_t write = rs[GFXRS_COLORWRITEENABLE];
        glColorMask((write & GFXCOLORWRITEENABLE_RED) != 0, (write & GFXCOLORWRITEENABLE_GREEN) != 0,
                    (write & GFXCOLORWRITEENABLE_BLUE) != 0,
                    (write & GFXCOLORWRITEENABLE_ALPHA) != 0 && !mTargetKeepsAlpha);
    }
    if (iDirty & GfxDirtyStencil)
    {
        if (rs[GFXRS_STENCILENABLE])
        {
            ResolveDeferredClear();
            glEnable(GL_STENCIL_TEST);
        }
        else
            glDisable(GL_STENCIL_TEST);
        // The buffer has 8 stencil bits; only those of the reference count.
        glStencilFunc(GlCompare(rs[GFXRS_STENCILFUNC]), GLint(rs[GFXRS_STENCILREF] & 0xFF),
                      rs[GFXRS_STENCILMASK]);
        glStencilOp(GlStencilOp(rs[GFXRS_STENCILFAIL]), GlStencilOp(rs[GFXRS_STENCILZFAIL]),
                    GlStencilOp(rs[GFXRS_STENCILPASS]));
        glStencilMask(rs[GFXRS_STENCILWRITEMASK]);
    }
    if (iDirty & GfxDirtyCull)
    {
        // Rows keep Direct3D's order, so a triangle turning clockwise on screen has a positive GL area.
        if (rs[GFXRS_CULLMODE] == GFXCULL_NONE)
            glDisable(GL_CULL_FACE);
        else
        {
            glEnable(GL_CULL_FACE);
            glCullFace(GL_BACK);
            glFrontFace(rs[GFXRS_CULLMODE] == GFXCULL_CW ? GL_CW : GL_CCW);
        }
    }
    if (iDirty & GfxDirtyViewport)
    {
        const TGfxViewport& vp = state.mViewport;
        glViewport(GLint(vp.X), GLint(vp.Y), GLsizei(vp.Width), GLsizei(vp.Height));
        glEnable(GL_SCISSOR_TEST);
        glScissor(GLint(vp.X), GLint(vp.Y), GLsizei(vp.Width), GLsizei(vp.Height));
        glDepthRange(vp.MinZ, vp.MaxZ);
        const float viewport[4] = {float(vp.X), float(vp.Y), float(std::max<uint32_t>(vp.Width, 1)),
                                   float(std::max<uint32_t>(vp.Height, 1))};
        if (std::memcmp(viewport, mViewport, sizeof(viewport)) != 0)
        {
            std::memcpy(mViewport, viewport, sizeof(viewport));
            ++mViewportVersion;
        }
    }

    bool setupChanged = (iDirty & (GfxDirtyStages | GfxDirtyFVF)) != 0 || !mProgram;
    for (uint32_t stage = 0; stage < TGfxState::kStageCount; ++stage)
    {
        if (iDirty & (GfxDirtyTexture0 << stage))
        {
            CGlTexture* texture = static_cast<CGlTexture*>(BoundTexture(stage));
            glActiveTexture(GL_TEXTURE0 + stage);
            glBindTexture(GL_TEXTURE_2D, texture ? texture->GetName() : 0);
            ++mCounters.mTextureBinds;
            setupChanged = setupChanged || mHasTexture[stage] != (texture != nullptr);
            mHasTexture[stage] = texture != nullptr;
        }
        if (iDirty & (GfxDirtySampler0 << stage))
        {
            const uint32_t* sampler = state.mSamplerStates[stage];
            glSamplerParameteri(mSamplers[stage], GL_TEXTURE_WRAP_S, GlAddress(sampler[GFXSAMP_ADDRESSU]));
            glSamplerParameteri(mSamplers[stage], GL_TEXTURE_WRAP_T, GlAddress(sampler[GFXSAMP_ADDRESSV]));
            glSamplerParameteri(mSamplers[stage], GL_TEXTURE_MAG_FILTER,
                                GlFilter(sampler[GFXSAMP_MAGFILTER]));
            glSamplerParameteri(mSamplers[stage], GL_TEXTURE_MIN_FILTER,
                                GlFilter(sampler[GFXSAMP_MINFILTER]));
        }
    }
    if (setupChanged)
    {
        const TGlProgramKey key = GlProgramKeyOf(state, mHasTexture, (state.mFVF & GFXFVF_XYZRHW) != 0);
        if (!mProgram || mProgram->mKey != key)
        {
            std::string error;
            mProgram = mPrograms.Get(key, error);
            if (!mProgram)
                return false;
            glUseProgram(mProgram->mName);
        }
    }
    if (iDirty & GfxDirtyTextureFactor)
    {
        float factor[4];
        ColorToFloats(rs[GFXRS_TEXTUREFACTOR], factor);
        if (std::memcmp(factor, mTextureFactor, sizeof(factor)) != 0)
        {
            std::memcpy(mTextureFactor, factor, sizeof(factor));
            ++mTextureFactorVersion;
        }
    }
    if (iBaked)
    {
        if (!mTransformBaked)
            ApplyTransform(true);
    }
    else if ((iDirty & (GfxDirtyWorld | GfxDirtyViewProjection)) || mTransformBaked)
        ApplyTransform(false);
    SendUniforms();
    if (iDirty)
        ++mCounters.mStateChanges;
    return true;
}

// The transform uniform: world x view x projection, or view x projection for vertices already through
// their world matrices.
void CGlDevice::ApplyTransform(bool iBaked)
{
    float transform[16];
    if (iBaked)
        std::memcpy(transform, kIdentity, sizeof(transform));
    else
        TransformOf(State().mWorld, transform);
    mTransformBaked = iBaked;
    if (std::memcmp(transform, mTransform, sizeof(transform)) != 0)
    {
        std::memcpy(mTransform, transform, sizeof(transform));
        ++mTransformVersion;
    }
}

void CGlDevice::SendUniforms()
{
    if (!mProgram)
        return;
    if (mProgram->mTransformVersion != mTransformVersion)
    {
        glUniformMatrix4fv(mProgram->mTransform, 1, GL_FALSE, mTransform);
        mProgram->mTransformVersion = mTransformVersion;
    }
    if (mProgram->mViewportVersion != mViewportVersion)
    {
        glUniform4fv(mProgram->mViewport, 1, mViewport);
        mProgram->mViewportVersion = mViewportVersion;
    }
    if (mProgram->mTextureFactorVersion != mTextureFactorVersion)
    {
        glUniform4fv(mProgram->mTextureFactor, 1, mTextureFactor);
        mProgram->mTextureFactorVersion = mTextureFactorVersion;
    }
}

void CGlDevice::SetVertexLayout(GLuint iBuffer, uint32_t iFVF, uint32_t iStride, size_t iOffset)
{
    if (mLayoutValid && mLayoutBuffer == iBuffer && mLayoutFVF == iFVF && mLayoutStride == iStride &&
        mLayoutOffset == iOffset)
        return;
    mLayoutValid = true;
    mLayoutBuffer = iBuffer;
    mLayoutFVF = iFVF;
    mLayoutStride = iStride;
    mLayoutOffset = iOffset;

    glBindBuffer(GL_ARRAY_BUFFER, iBuffer);
    size_t offset = iOffset;
    bool pretransformed = (iFVF & GFXFVF_XYZRHW) != 0;
    glVertexAttribPointer(0, pretransformed ? 4 : 3, GL_FLOAT, GL_FALSE, GLsizei(iStride),
                          reinterpret_cast<const void*>(offset));
    offset += pretransformed ? 16 : 12;
    if (iFVF & GFXFVF_DIFFUSE)
    {
        glEnableVertexAttribArray(1);
        // Colour words 0xAARRGGBB lie in memory as B, G, R, A.
        glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, GLsizei(iStride),
                              reinterpret_cast<const void*>(offset));
        offset += 4;
    }
    else
    {
        glDisableVertexAttribArray(1);
        glVertexAttrib4f(1, 1.0f, 1.0f, 1.0f, 1.0f);
    }
    if (iFVF & GFXFVF_TEX1)
    {
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, GLsizei(iStride),
                              reinterpret_cast<const void*>(offset));
    }
    else
    {
        glDisableVertexAttribArray(2);
        glVertexAttrib2f(2, 0.0f, 0.0f);
    }
}

void CGlDevice::BindElements(GLuint iBuffer)
{
    if (mBoundElements == iBuffer)
        return;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, iBuffer);
    mBoundElements = iBuffer;
}

uint32_t CGlDevice::Stream(TStream& ioStream, const void* iData, uint32_t iBytes, uint32_t iAlign)
{
    uint64_t offset = (uint64_t(ioStream.mOffset) + iAlign - 1) / iAlign * iAlign;
    glBindBuffer(ioStream.mTarget, ioStream.mName);
    if (offset + iBytes > ioStream.mCapacity)
    {
        // Orphaned: draws already made keep reading the old storage.
        ioStream.mCapacity = std::max(ioStream.mCapacity, iBytes);
        glBufferData(ioStream.mTarget, GLsizeiptr(ioStream.mCapacity), nullptr, GL_STREAM_DRAW);
        offset = 0;
    }
    glBufferSubData(ioStream.mTarget, GLintptr(offset), GLsizeiptr(iBytes), iData);
    ioStream.mOffset = uint32_t(offset) + iBytes;
    return uint32_t(offset);
}

// ---- Drawing -------------------------------------------------------------------------------------------

void CGlDevice::DoClear(const std::vector<TGfxRect>& iRects, uint32_t iFlags, uint32_t iColor, float iZ,
                        uint32_t iStencil)
{
    Activate();
    FlushBatch();
    if (!BindTarget())
        return;
    // The depth and stencil of a whole surface wait for the first draw that tests the stencil (the depth is
    // never tested): most frames clear them and never use them. A partial clear lands on them cleared.
    if (iFlags & (GFXCLEAR_ZBUFFER | GFXCLEAR_STENCIL))
    {
        if (!CoversDepthStencil(iRects))
            ResolveDeferredClear();
        else
        {
            if (iFlags & GFXCLEAR_ZBUFFER)
            {
                mDeferredClear |= GL_DEPTH_BUFFER_BIT;
                mDeferredDepth = iZ;
            }
            if (iFlags & GFXCLEAR_STENCIL)
            {
                mDeferredClear |= GL_STENCIL_BUFFER_BIT;
                mDeferredStencil = GLint(iStencil & 0xFF);
            }
            iFlags &= ~uint32_t(GFXCLEAR_ZBUFFER | GFXCLEAR_STENCIL);
        }
    }
    // Direct3D clears whatever the write masks say.
    GLbitfield mask = 0;
    if (iFlags & GFXCLEAR_TARGET)
    {
        float rgba[4];
        ColorToFloats(iColor, rgba);
        if (mTargetKeepsAlpha)
            rgba[3] = 1.0f;
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(rgba[0], rgba[1], rgba[2], rgba[3]);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if (iFlags & GFXCLEAR_ZBUFFER)
    {
        glDepthMask(GL_TRUE);
        glClearDepth(iZ);
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (iFlags & GFXCLEAR_STENCIL)
    {
        glStencilMask(0xFF);
        glClearStencil(GLint(iStencil & 0xFF));
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    if (mask)
    {
        glEnable(GL_SCISSOR_TEST);
        for (const TGfxRect& rect : iRects)
        {
            glScissor(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
            glClear(mask);
        }
    }
    // The masks and the scissor box are the draws' again at the next draw, which also sees to a deferred
    // clear.
    mPendingDirty |= GfxDirtyBlend | GfxDirtyStencil | GfxDirtyViewport;
}

bool CGlDevice::CoversDepthStencil(const std::vector<TGfxRect>& iRects) const
{
    const TGfxSurfaceDesc& target = CurrentRenderTarget()->Desc();
    const TGfxSurfaceDesc& depth = CurrentDepthStencil()->Desc();
    const TGfxRect& first = iRects.front();
    return iRects.size() == 1 && first.left == 0 && first.top == 0 && uint32_t(first.right) == target.Width &&
           uint32_t(first.bottom) == target.Height && depth.Width == target.Width &&
           depth.Height == target.Height;
}

void CGlDevice::ForgetAttachments()
{
    ResolveDeferredClear();
    TouchTarget();
}

void CGlDevice::ResolveDeferredClear()
{
    if (!mDeferredClear)
        return;
    glBindFramebuffer(GL_FRAMEBUFFER, mDrawFramebuffer);
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    glClearDepth(mDeferredDepth);
    glStencilMask(0xFF);
    glClearStencil(mDeferredStencil);
    glClear(mDeferredClear);
    glEnable(GL_SCISSOR_TEST); // its box is still the draws'
    mDeferredClear = 0;
    // The stencil write mask is the draws' again at the next draw.
    mPendingDirty |= GfxDirtyStencil;
}

bool CGlDevice::IsBatchable(const TGfxDraw& iDraw) const
{
    if (!iDraw.mUserVertices || (iDraw.mType != GFXPT_TRIANGLELIST && iDraw.mType != GFXPT_TRIANGLEFAN &&
                                 iDraw.mType != GFXPT_TRIANGLESTRIP))
        return false;
    return DrawVertexCount(iDraw) <= kBatchVertices && TriangleIndexCount(iDraw) <= kBatchIndices;
}

bool CGlDevice::CanJoin(const TGfxDraw& iDraw, uint32_t iDirty, const float*& oTransform)
{
    oTransform = nullptr;
    if ((iDirty & ~uint32_t(GfxDirtyWorld)) != 0 || TargetSerial() != mAppliedTarget ||
        iDraw.mFVF != mBatch.mFVF || mBatch.mVertexCount + DrawVertexCount(iDraw) > kBatchVertices ||
        mBatch.mIndexCount + TriangleIndexCount(iDraw) > kBatchIndices)
        return false;
    const float* world = State().mWorld;
    const bool sameWorld = std::memcmp(world, mBatch.mWorld, sizeof(mBatch.mWorld)) == 0;
    if ((iDraw.mFVF & GFXFVF_XYZRHW) || (sameWorld && !mBatch.mBaked))
        return true;
    // Vertices are taken through their transforms here, which needs w to stay 1.
    if (!IsAffine(mBatch.mTransform))
        return false;
    if (!sameWorld)
    {
        TransformOf(world, mBatch.mJoinTransform);
        if (!IsAffine(mBatch.mJoinTransform))
            return false;
        oTransform = mBatch.mJoinTransform;
    }
    else
        oTransform = mBatch.mTransform;
    return true;
}

void CGlDevice::OpenBatch(const TGfxDraw& iDraw, const float* iBakeTransform)
{
    mBatch.mOpen = true;
    mBatch.mFVF = iDraw.mFVF;
    mBatch.mVertexSize = GfxVertexSize(iDraw.mFVF);
    mBatch.mBaked = iBakeTransform != nullptr;
    // Unbaked, the state was just applied: the uniform holds this world's transform.
    std::memcpy(mBatch.mWorld, State().mWorld, sizeof(mBatch.mWorld));
    std::memcpy(mBatch.mTransform, iBakeTransform ? iBakeTransform : mTransform, sizeof(mBatch.mTransform));
    mBatch.mVertexCount = 0;
    mBatch.mIndexCount = 0;
    mBatch.mQuads = true;
}

void CGlDevice::BakeBatch()
{
    uint8_t* vertices = mBatch.mVertices.data();
    TransformPositions(vertices, mBatch.mVertexSize, vertices, mBatch.mVertexSize, mBatch.mVertexCount,
                       mBatch.mTransform);
    mBatch.mBaked = true;
}

bool CGlDevice::BakeTransformOf(float* oTransform) const
{
    TransformOf(State().mWorld, oTransform);
    return IsAffine(oTransform);
}

void CGlDevice::TransformOf(const float* iWorld, float* oTransform) const
{
    const TGfxState& state = State();
    // Through the identity view a finite world comes out as itself, bar the signs of its zeros; and as no
    // sum of the next product can come out as -0 (each starts from +0), those signs never show.
    if (mViewIsIdentity && IsFinite(iWorld))
    {
        Multiply(iWorld, state.mProjection, oTransform);
        return;
    }
    float worldView[16];
    Multiply(iWorld, state.mView, worldView);
    Multiply(worldView, state.mProjection, oTransform);
}

void CGlDevice::AppendToBatch(const TGfxDraw& iDraw, const float* iTransform)
{
    if (iTransform && !mBatch.mBaked)
        BakeBatch();
    const uint32_t size = mBatch.mVertexSize;
    const uint32_t count = DrawVertexCount(iDraw);
    const uint32_t base = mBatch.mVertexCount;
    uint8_t* target = mBatch.mVertices.data() + size_t(base) * size;
    if (iDraw.mStride == size)
        std::memcpy(target, iDraw.mUserVertices, size_t(count) * size);
    else
        for (uint32_t i = 0; i < count; ++i)
            std::memcpy(target + size_t(i) * size, iDraw.mUserVertices + size_t(i) * iDraw.mStride, size);
    if (iTransform)
    {
        TransformPositions(target, size, iDraw.mUserVertices, iDraw.mStride, count, iTransform);
        if (iTransform != mBatch.mTransform)
        {
            std::memcpy(mBatch.mWorld, State().mWorld, sizeof(mBatch.mWorld));
            std::memcpy(mBatch.mTransform, iTransform, sizeof(mBatch.mTransform));
        }
    }
    mBatch.mVertexCount += count;
    // A batch of quads only counts its indices: the quad buffer holds them.
    const bool quad = iDraw.mType == GFXPT_TRIANGLEFAN && iDraw.mPrimitiveCount == 2 && !iDraw.mIndexFormat;
    if (mBatch.mQuads && quad)
    {
        mBatch.mIndexCount += 6;
        return;
    }
    // Another shape joins: the quads so far get their indices written.
    if (mBatch.mQuads)
        FillQuadIndices(mBatch.mIndices.data(), mBatch.mIndexCount / 6);
    mBatch.mQuads = false;

    // Element k of the draw, as a vertex of the batch.
    auto element = [&](uint32_t iK) -> uint16_t
    {
        int64_t vertex = iK;
        if (iDraw.mIndexFormat == GFXFMT_INDEX16)
            vertex = static_cast<const uint16_t*>(iDraw.mUserIndices)[iK];
        else if (iDraw.mIndexFormat == GFXFMT_INDEX32)
            vertex = static_cast<const uint32_t*>(iDraw.mUserIndices)[iK];
        if (iDraw.mIndexFormat)
            vertex += iDraw.mBaseVertex;
        return uint16_t(base + vertex);
    };
    uint16_t* index = mBatch.mIndices.data() + mBatch.mIndexCount;
    if (iDraw.mType == GFXPT_TRIANGLELIST)
        for (uint32_t k = 0; k < iDraw.mElementCount; ++k)
            *index++ = element(k);
    else
        for (uint32_t p = 0; p < iDraw.mPrimitiveCount; ++p)
        {
            // Fans turn about element 0; odd strip triangles swap their first two to keep the winding.
            const bool fan = iDraw.mType == GFXPT_TRIANGLEFAN;
            const bool odd = (p & 1) != 0;
            *index++ = fan ? element(0) : element(odd ? p + 1 : p);
            *index++ = fan ? element(p + 1) : element(odd ? p : p + 1);
            *index++ = element(p + 2);
        }
    mBatch.mIndexCount = uint32_t(index - mBatch.mIndices.data());
}

void CGlDevice::FlushBatch()
{
    if (!mBatch.mOpen)
        return;
    mBatch.mOpen = false;
    if (mBatch.mIndexCount == 0)
        return;
    if (mBatch.mBaked)
    {
        ApplyTransform(true);
        SendUniforms();
    }
    const uint32_t size = mBatch.mVertexSize;
    const uint32_t vertexOffset =
        Stream(mStreamVertices, mBatch.mVertices.data(), mBatch.mVertexCount * size, size);
    uint32_t indexOffset = 0;
    if (mBatch.mQuads)
        BindElements(mQuadIndices);
    else
    {
        indexOffset = Stream(mStreamIndices, mBatch.mIndices.data(),
                             mBatch.mIndexCount * uint32_t(sizeof(uint16_t)), 4);
        BindElements(mStreamIndices.mName);
    }
    SetVertexLayout(mStreamVertices.mName, mBatch.mFVF, size, 0);
    glDrawElementsBaseVertex(GL_TRIANGLES, GLsizei(mBatch.mIndexCount), GL_UNSIGNED_SHORT,
                             reinterpret_cast<const void*>(size_t(indexOffset)), GLint(vertexOffset / size));
    ++mCounters.mDraws;
    CountForFlush(mBatch.mIndexCount);
}

void CGlDevice::CountForFlush(uint32_t iCorners)
{
    mUnflushedCorners += iCorners;
    if (mUnflushedCorners < kFlushCorners)
        return;
    glFlush();
    mUnflushedCorners = 0;
}

void CGlDevice::DrawNow(const TGfxDraw& iDraw)
{
    if (iDraw.mUserVertices)
    {
        const uint32_t offset = Stream(mStreamVertices, iDraw.mUserVertices, iDraw.mUserVertexBytes, 4);
        SetVertexLayout(mStreamVertices.mName, iDraw.mFVF, iDraw.mStride, offset);
    }
    else
        SetVertexLayout(static_cast<CGlVertexBuffer*>(iDraw.mVertexBuffer)->GetName(), iDraw.mFVF,
                        iDraw.mStride, iDraw.mStreamOffset);

    ++mCounters.mDraws;
    CountForFlush(iDraw.mElementCount);
    GLenum mode = GlPrimitive(iDraw.mType);
    if (!iDraw.mIndexFormat)
    {
        glDrawArrays(mode, 0, GLsizei(iDraw.mElementCount));
        return;
    }
    GLenum type = iDraw.mIndexFormat == GFXFMT_INDEX16 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
    uint32_t indexSize = iDraw.mIndexFormat == GFXFMT_INDEX16 ? 2 : 4;
    size_t offset = 0;
    if (iDraw.mUserIndices)
    {
        offset = Stream(mStreamIndices, iDraw.mUserIndices, iDraw.mElementCount * indexSize, 4);
        BindElements(mStreamIndices.mName);
    }
    else
    {
        BindElements(static_cast<CGlIndexBuffer*>(iDraw.mIndexBuffer)->GetName());
        offset = size_t(iDraw.mStartIndex) * indexSize;
    }
    glDrawElementsBaseVertex(mode, GLsizei(iDraw.mElementCount), type, reinterpret_cast<const void*>(offset),
                             iDraw.mBaseVertex);
}

void CGlDevice::DoDraw(const TGfxDraw& iDraw)
{
    const uint32_t dirty = TakeDirty();
    if (dirty & GfxDirtyViewProjection)
        mViewIsIdentity = std::memcmp(State().mView, kIdentity, sizeof(kIdentity)) == 0;
    mPendingDirty |= dirty;
    if (ClearsInsteadOfDrawing(iDraw))
        return;
    // Joining the open batch touches no GL, so the context is made current (and a presented frame shown)
    // only on the way to GL; a batch is never open while a present waits.
    const bool batchable = IsBatchable(iDraw);
    if (mBatch.mOpen)
    {
        const float* transform = nullptr;
        if (batchable && CanJoin(iDraw, mPendingDirty, transform))
        {
            AppendToBatch(iDraw, transform);
            return;
        }
        Activate();
        FlushBatch();
    }
    else
        Activate();
    // A batch of transformed vertices takes its vertices through their transform from the start: the
    // uniform then stays the identity, so that single draws one after another (each with its own world and
    // texture) send no transform.
    float bake[16];
    const bool baked = batchable && !(iDraw.mFVF & GFXFVF_XYZRHW) && BakeTransformOf(bake);
    if (!BindTarget() || !ApplyState(mPendingDirty, baked))
        return;
    mPendingDirty = 0;
    if (batchable)
    {
        OpenBatch(iDraw, baked ? bake : nullptr);
        AppendToBatch(iDraw, baked ? mBatch.mTransform : nullptr);
        return;
    }
    DrawNow(iDraw);
}

// The frame is handed to the rasteriser and shown when the device is next used (Activate): whatever the
// game does in between (its update) runs while the frame's pixels are drawn, as it would beside a graphics
// card. Every frame is shown, in order, before anything draws over the back buffer.
GfxResult CGlDevice::DoPresent()
{
    Activate();
    FlushBatch();
    glFlush();
    mUnflushedCorners = 0;
    mPresentPending = true;
    return GFX_OK;
}

void CGlDevice::ShowPresented()
{
    if (mContext && mPresentPending)
        Activate();
}

void CGlDevice::CompletePresent()
{
    if (!mPresentPending)
        return;
    mPresentPending = false;
    CGfxSurface* backBuffer = BackBuffer();
    uint32_t width = 0, height = 0;
    mContext->GetDrawableSize(width, height);
    if (backBuffer && width && height)
    {
        const TGfxSurfaceDesc& desc = backBuffer->Desc();
        glBindFramebuffer(GL_READ_FRAMEBUFFER, mReadFramebuffer);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                               ColorName(backBuffer), 0);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // Row 0 is the top: turn it over for the window.
        bool sameSize = desc.Width == width && desc.Height == height;
        glBlitFramebuffer(0, 0, GLint(desc.Width), GLint(desc.Height), 0, GLint(height), GLint(width), 0,
                          GL_COLOR_BUFFER_BIT, sameSize ? GL_NEAREST : GL_LINEAR);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        mContext->Swap();
        ++mCounters.mFramesShown;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, mDrawFramebuffer);
    // The scissor test and the colour mask are the draws' again at the next draw.
    mPendingDirty |= GfxDirtyBlend | GfxDirtyViewport;
}

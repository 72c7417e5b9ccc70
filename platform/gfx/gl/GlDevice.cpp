#include "platform/gfx/gl/GlDevice.h"

#include "platform/gfx/gl/GlResources.h"

#include <algorithm>
#include <cstdint>
#include <new>

namespace
{
// Units 0 and 1 draw; this one only uploads and reads.
constexpr GLenum kUploadUnit = GL_TEXTURE2;

// Clip positions: Direct3D's row-vector transform, then +0.5 pixel right and down so that pixel centres sit
// at whole coordinates, then y turned over because GL row r stores Direct3D row r. Pre-transformed vertices
// are already in target pixels.
const char* const kVertexShader = R"(#version 330 core
layout(location = 0) in vec4 aPosition;
layout(location = 1) in vec4 aColor;
layout(location = 2) in vec2 aTexCoord;
uniform mat4 uTransform;
uniform int uPretransformed;
uniform vec4 uViewport;
out vec4 vColor;
out vec2 vTexCoord;
void main()
{
    vec4 clip;
    if (uPretransformed != 0)
    {
        float w = aPosition.w != 0.0 ? 1.0 / aPosition.w : 1.0;
        vec2 ndc = 2.0 * (aPosition.xy + 0.5 - uViewport.xy) / uViewport.zw - 1.0;
        clip = vec4(ndc, 2.0 * aPosition.z - 1.0, 1.0) * w;
    }
    else
    {
        clip = uTransform * vec4(aPosition.xyz, 1.0);
        clip.z = 2.0 * clip.z - clip.w;
        clip.x += clip.w / uViewport.z;
        clip.y = -clip.y + clip.w / uViewport.w;
    }
    gl_Position = clip;
    vColor = aColor;
    vTexCoord = aTexCoord;
}
)";

// The two texture stages. Ops: 1 DISABLE, 2 SELECTARG1, 3 SELECTARG2, 4 MODULATE, 26 LERP.
// Arguments: 0 DIFFUSE, 1 CURRENT, 2 TEXTURE, 3 TFACTOR.
const char* const kFragmentShader = R"(#version 330 core
in vec4 vColor;
in vec2 vTexCoord;
uniform sampler2D uTexture0;
uniform sampler2D uTexture1;
uniform int uHasTexture[2];
uniform int uColorOp[2];
uniform int uAlphaOp[2];
uniform ivec3 uColorArg[2];
uniform ivec3 uAlphaArg[2];
uniform vec4 uTextureFactor;
out vec4 oColor;

vec4 Arg(int iArg, vec4 iCurrent, vec4 iTexture)
{
    if (iArg == 0)
        return vColor;
    if (iArg == 1)
        return iCurrent;
    if (iArg == 2)
        return iTexture;
    return uTextureFactor;
}

vec4 Combine(int iOp, vec4 iArg0, vec4 iArg1, vec4 iArg2)
{
    if (iOp == 2)
        return iArg1;
    if (iOp == 3)
        return iArg2;
    if (iOp == 4)
        return iArg1 * iArg2;
    return iArg0 * iArg1 + (vec4(1.0) - iArg0) * iArg2;
}

vec4 Stage(int iStage, vec4 iCurrent, vec4 iTexture)
{
    ivec3 c = uColorArg[iStage];
    ivec3 a = uAlphaArg[iStage];
    vec3 color = Combine(uColorOp[iStage], Arg(c.x, iCurrent, iTexture), Arg(c.y, iCurrent, iTexture),
                         Arg(c.z, iCurrent, iTexture)).rgb;
    float alpha = iCurrent.a;
    if (uAlphaOp[iStage] != 1)
        alpha = Combine(uAlphaOp[iStage], Arg(a.x, iCurrent, iTexture), Arg(a.y, iCurrent, iTexture),
                        Arg(a.z, iCurrent, iTexture)).a;
    return vec4(color, alpha);
}

void main()
{
    vec4 current = vColor;
    if (uColorOp[0] != 1)
    {
        vec4 texture0 = uHasTexture[0] != 0 ? texture(uTexture0, vTexCoord) : vec4(1.0);
        current = Stage(0, current, texture0);
        if (uColorOp[1] != 1)
        {
            vec4 texture1 = uHasTexture[1] != 0 ? texture(uTexture1, vTexCoord) : vec4(1.0);
            current = Stage(1, current, texture1);
        }
    }
    oColor = current;
}
)";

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

// Row-vector product: oResult = iA · iB for row-major 4 × 4 matrices.
void Multiply(const float* iA, const float* iB, float* oResult)
{
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
        {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += iA[row * 4 + k] * iB[k * 4 + column];
            oResult[row * 4 + column] = sum;
        }
}

void ColorToFloats(uint32_t iArgb, float* oRgba)
{
    oRgba[0] = float((iArgb >> 16) & 0xFF) / 255.0f;
    oRgba[1] = float((iArgb >> 8) & 0xFF) / 255.0f;
    oRgba[2] = float(iArgb & 0xFF) / 255.0f;
    oRgba[3] = float((iArgb >> 24) & 0xFF) / 255.0f;
}

GLuint CompileShader(GLenum iType, const char* iSource, std::string& oError)
{
    GLuint shader = glCreateShader(iType);
    glShaderSource(shader, 1, &iSource, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE)
    {
        char log[1024] = {0};
        glGetShaderInfoLog(shader, sizeof(log) - 1, nullptr, log);
        oError = std::string("shader: ") + log;
        glDeleteShader(shader);
        return 0;
    }
    return shader;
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
    ReleaseAll();
    glDeleteProgram(mProgram);
    glDeleteVertexArrays(1, &mVertexArray);
    glDeleteBuffers(1, &mStreamVertices);
    glDeleteBuffers(1, &mStreamIndices);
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
    MakeCurrent();
    if (!BuildProgram(oError))
        return false;

    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    mMaxTextureSize = std::min<uint32_t>(8192, maxSize > 0 ? uint32_t(maxSize) : 0);

    glGenVertexArrays(1, &mVertexArray);
    glBindVertexArray(mVertexArray);
    glGenBuffers(1, &mStreamVertices);
    glGenBuffers(1, &mStreamIndices);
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
    if (glGetError() != GL_NO_ERROR)
    {
        oError = "OpenGL objects could not be made";
        return false;
    }
    return true;
}

bool CGlDevice::BuildProgram(std::string& oError)
{
    GLuint vertex = CompileShader(GL_VERTEX_SHADER, kVertexShader, oError);
    GLuint fragment = vertex ? CompileShader(GL_FRAGMENT_SHADER, kFragmentShader, oError) : 0;
    if (!fragment)
    {
        glDeleteShader(vertex);
        return false;
    }
    mProgram = glCreateProgram();
    glAttachShader(mProgram, vertex);
    glAttachShader(mProgram, fragment);
    glLinkProgram(mProgram);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint ok = GL_FALSE;
    glGetProgramiv(mProgram, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE)
    {
        char log[1024] = {0};
        glGetProgramInfoLog(mProgram, sizeof(log) - 1, nullptr, log);
        oError = std::string("program: ") + log;
        return false;
    }
    glUseProgram(mProgram);
    glUniform1i(glGetUniformLocation(mProgram, "uTexture0"), 0);
    glUniform1i(glGetUniformLocation(mProgram, "uTexture1"), 1);
    mUniforms.mTransform = glGetUniformLocation(mProgram, "uTransform");
    mUniforms.mPretransformed = glGetUniformLocation(mProgram, "uPretransformed");
    mUniforms.mViewport = glGetUniformLocation(mProgram, "uViewport");
    mUniforms.mHasTexture = glGetUniformLocation(mProgram, "uHasTexture");
    mUniforms.mColorOp = glGetUniformLocation(mProgram, "uColorOp");
    mUniforms.mAlphaOp = glGetUniformLocation(mProgram, "uAlphaOp");
    mUniforms.mColorArg = glGetUniformLocation(mProgram, "uColorArg");
    mUniforms.mAlphaArg = glGetUniformLocation(mProgram, "uAlphaArg");
    mUniforms.mTextureFactor = glGetUniformLocation(mProgram, "uTextureFactor");
    return true;
}

void CGlDevice::MakeCurrent()
{
    mContext->MakeCurrent();
}

void CGlDevice::BindUploadTexture(GLuint iName)
{
    glActiveTexture(kUploadUnit);
    glBindTexture(GL_TEXTURE_2D, iName);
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

bool CGlDevice::BindTarget()
{
    glBindFramebuffer(GL_FRAMEBUFFER, mDrawFramebuffer);
    if (mAppliedTarget != TargetSerial())
    {
        CGfxSurface* depth = CurrentDepthStencil();
        GLuint renderbuffer = depth ? static_cast<CGlSurface*>(depth)->GetRenderbuffer() : 0;
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                               ColorName(CurrentRenderTarget()), 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, renderbuffer);
        mTargetComplete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        mAppliedTarget = TargetSerial();
    }
    return mTargetComplete;
}

void CGlDevice::ApplyState()
{
    if (mAppliedState == StateSerial())
        return;
    const TGfxState& state = State();
    const uint32_t* rs = state.mRenderStates;
    ++mCounters.mStateChanges;

    if (rs[GFXRS_ALPHABLENDENABLE])
        glEnable(GL_BLEND);
    else
        glDisable(GL_BLEND);
    glBlendFunc(GlBlend(rs[GFXRS_SRCBLEND]), GlBlend(rs[GFXRS_DESTBLEND]));
    glBlendEquation(GlBlendOp(rs[GFXRS_BLENDOP]));
    uint32_t write = rs[GFXRS_COLORWRITEENABLE];
    glColorMask((write & GFXCOLORWRITEENABLE_RED) != 0, (write & GFXCOLORWRITEENABLE_GREEN) != 0,
                (write & GFXCOLORWRITEENABLE_BLUE) != 0, (write & GFXCOLORWRITEENABLE_ALPHA) != 0);

    if (rs[GFXRS_STENCILENABLE])
        glEnable(GL_STENCIL_TEST);
    else
        glDisable(GL_STENCIL_TEST);
    // The buffer has 8 stencil bits; only those of the reference count.
    glStencilFunc(GlCompare(rs[GFXRS_STENCILFUNC]), GLint(rs[GFXRS_STENCILREF] & 0xFF),
                  rs[GFXRS_STENCILMASK]);
    glStencilOp(GlStencilOp(rs[GFXRS_STENCILFAIL]), GlStencilOp(rs[GFXRS_STENCILZFAIL]),
                GlStencilOp(rs[GFXRS_STENCILPASS]));
    glStencilMask(rs[GFXRS_STENCILWRITEMASK]);

    // Rows keep Direct3D's order, so a triangle turning clockwise on screen has a positive GL area.
    if (rs[GFXRS_CULLMODE] == GFXCULL_NONE)
        glDisable(GL_CULL_FACE);
    else
    {
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glFrontFace(rs[GFXRS_CULLMODE] == GFXCULL_CW ? GL_CW : GL_CCW);
    }

    const TGfxViewport& vp = state.mViewport;
    glViewport(GLint(vp.X), GLint(vp.Y), GLsizei(vp.Width), GLsizei(vp.Height));
    glEnable(GL_SCISSOR_TEST);
    glScissor(GLint(vp.X), GLint(vp.Y), GLsizei(vp.Width), GLsizei(vp.Height));
    glDepthRange(vp.MinZ, vp.MaxZ);

    float worldView[16], transform[16];
    Multiply(state.mWorld, state.mView, worldView);
    Multiply(worldView, state.mProjection, transform);
    glUniformMatrix4fv(mUniforms.mTransform, 1, GL_FALSE, transform);
    glUniform1i(mUniforms.mPretransformed, (state.mFVF & GFXFVF_XYZRHW) ? 1 : 0);
    glUniform4f(mUniforms.mViewport, float(vp.X), float(vp.Y), float(std::max<uint32_t>(vp.Width, 1)),
                float(std::max<uint32_t>(vp.Height, 1)));

    GLint hasTexture[2], colorOp[2], alphaOp[2], colorArg[6], alphaArg[6];
    for (uint32_t stage = 0; stage < 2; ++stage)
    {
        const uint32_t* ss = state.mStageStates[stage];
        colorOp[stage] = GLint(ss[GFXTSS_COLOROP]);
        alphaOp[stage] = GLint(ss[GFXTSS_ALPHAOP]);
        colorArg[stage * 3 + 0] = GLint(ss[GFXTSS_COLORARG0]);
        colorArg[stage * 3 + 1] = GLint(ss[GFXTSS_COLORARG1]);
        colorArg[stage * 3 + 2] = GLint(ss[GFXTSS_COLORARG2]);
        alphaArg[stage * 3 + 0] = GLint(ss[GFXTSS_ALPHAARG0]);
        alphaArg[stage * 3 + 1] = GLint(ss[GFXTSS_ALPHAARG1]);
        alphaArg[stage * 3 + 2] = GLint(ss[GFXTSS_ALPHAARG2]);

        CGlTexture* texture = static_cast<CGlTexture*>(BoundTexture(stage));
        hasTexture[stage] = texture ? 1 : 0;
        glActiveTexture(GL_TEXTURE0 + stage);
        glBindTexture(GL_TEXTURE_2D, texture ? texture->GetName() : 0);
        ++mCounters.mTextureBinds;

        const uint32_t* sampler = state.mSamplerStates[stage];
        glSamplerParameteri(mSamplers[stage], GL_TEXTURE_WRAP_S, GlAddress(sampler[GFXSAMP_ADDRESSU]));
        glSamplerParameteri(mSamplers[stage], GL_TEXTURE_WRAP_T, GlAddress(sampler[GFXSAMP_ADDRESSV]));
        glSamplerParameteri(mSamplers[stage], GL_TEXTURE_MAG_FILTER, GlFilter(sampler[GFXSAMP_MAGFILTER]));
        glSamplerParameteri(mSamplers[stage], GL_TEXTURE_MIN_FILTER, GlFilter(sampler[GFXSAMP_MINFILTER]));
    }
    glUniform1iv(mUniforms.mHasTexture, 2, hasTexture);
    glUniform1iv(mUniforms.mColorOp, 2, colorOp);
    glUniform1iv(mUniforms.mAlphaOp, 2, alphaOp);
    glUniform3iv(mUniforms.mColorArg, 2, colorArg);
    glUniform3iv(mUniforms.mAlphaArg, 2, alphaArg);
    float factor[4];
    ColorToFloats(rs[GFXRS_TEXTUREFACTOR], factor);
    glUniform4fv(mUniforms.mTextureFactor, 1, factor);

    mAppliedState = StateSerial();
}

void CGlDevice::SetVertexLayout(uint32_t iFVF, uint32_t iStride, size_t iOffset)
{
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

void CGlDevice::DoClear(const std::vector<TGfxRect>& iRects, uint32_t iFlags, uint32_t iColor, float iZ,
                        uint32_t iStencil)
{
    MakeCurrent();
    if (!BindTarget())
        return;
    // Direct3D clears whatever the write masks say.
    GLbitfield mask = 0;
    if (iFlags & GFXCLEAR_TARGET)
    {
        float rgba[4];
        ColorToFloats(iColor, rgba);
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
    glEnable(GL_SCISSOR_TEST);
    for (const TGfxRect& rect : iRects)
    {
        glScissor(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
        glClear(mask);
    }
    mAppliedState = 0;
}

void CGlDevice::DoDraw(const TGfxDraw& iDraw)
{
    MakeCurrent();
    if (!BindTarget())
        return;
    ApplyState();
    glBindVertexArray(mVertexArray);
    if (iDraw.mUserVertices)
    {
        glBindBuffer(GL_ARRAY_BUFFER, mStreamVertices);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(iDraw.mUserVertexBytes), iDraw.mUserVertices,
                     GL_STREAM_DRAW);
        SetVertexLayout(iDraw.mFVF, iDraw.mStride, 0);
    }
    else
    {
        glBindBuffer(GL_ARRAY_BUFFER, static_cast<CGlVertexBuffer*>(iDraw.mVertexBuffer)->GetName());
        SetVertexLayout(iDraw.mFVF, iDraw.mStride, iDraw.mStreamOffset);
    }

    GLenum mode = GlPrimitive(iDraw.mType);
    ++mCounters.mDraws;
    if (!iDraw.mIndexFormat)
    {
        glDrawArrays(mode, 0, GLsizei(iDraw.mElementCount));
        return;
    }
    GLenum type = iDraw.mIndexFormat == GFXFMT_INDEX16 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
    size_t indexSize = iDraw.mIndexFormat == GFXFMT_INDEX16 ? 2 : 4;
    size_t offset = 0;
    if (iDraw.mUserIndices)
    {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mStreamIndices);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(iDraw.mElementCount * indexSize), iDraw.mUserIndices,
                     GL_STREAM_DRAW);
    }
    else
    {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, static_cast<CGlIndexBuffer*>(iDraw.mIndexBuffer)->GetName());
        offset = iDraw.mStartIndex * indexSize;
    }
    glDrawElementsBaseVertex(mode, GLsizei(iDraw.mElementCount), type, reinterpret_cast<const void*>(offset),
                             iDraw.mBaseVertex);
}

GfxResult CGlDevice::DoPresent()
{
    MakeCurrent();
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
    }
    glBindFramebuffer(GL_FRAMEBUFFER, mDrawFramebuffer);
    mAppliedState = 0;
    return GFX_OK;
}

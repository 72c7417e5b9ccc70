/*
 * Creates, fills, reads and deletes the GL objects behind textures, surfaces and buffers.
 * Constructors make the object and leave its name at 0 when GL reports an error, which IsValid
 * then shows. Colour pixels travel as 32-bit ARGB words through three helpers shared by textures
 * and the back buffer, while buffers copy byte ranges from their CPU data. Functions that touch GL
 * make the device's context current first and unbind what they bound. The ReleaseBackend overrides
 * delete the names and zero them, so that a repeated release finds nothing to do.
 */
#include "platform/gfx/gl/GlResources.h"

#include "platform/gfx/gl/GlDevice.h"

#include <memory>
#include <new>

namespace
{
// The cast is unchecked; it holds because the constructors here accept only a CGlDevice.
CGlDevice* GlDeviceOf(const CGfxResource* iResource)
{
    return static_cast<CGlDevice*>(iResource->GetDevice());
}

// GL keeps an error until it is read. Emptying the queue before a creation means that the check
// afterwards sees only errors of that creation. The context must already be current.
void DrainErrors()
{
    while (glGetError() != GL_NO_ERROR)
    {
    }
}
} // namespace

// ---- Colour storage ------------------------------------------------------------------------------------

GLuint GlCreateColorTexture(CGlDevice* iDevice, const TGfxSurfaceDesc& iDesc, bool iBackBuffer)
{
    iDevice->MakeCurrent();
    DrainErrors();
    GLuint name = 0;
    glGenTextures(1, &name);
    iDevice->BindUploadTexture(name);
    // Only level 0 exists. With GL's default maximum level, a mipmapping filter would find the
    // texture incomplete and sample black.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    // The back buffer leaves the layout to the driver, which then takes the one the upload format names
    // (B, G, R, A bytes): the window's own, so that Present copies rows instead of drawing them.
    GLint internal = iBackBuffer ? GL_RGBA : iDesc.Format == GFXFMT_X8R8G8B8 ? GL_RGB8 : GL_RGBA8;
    // This format and type describe a word with alpha in the top byte: 0xFF102030 is alpha FF, red
    // 10, green 20, blue 30. The null pointer allocates storage whose texels are undefined until
    // written.
    glTexImage2D(GL_TEXTURE_2D, 0, internal, GLsizei(iDesc.Width), GLsizei(iDesc.Height), 0, GL_BGRA,
                 GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
    iDevice->BindUploadTexture(0);
    if (glGetError() != GL_NO_ERROR)
    {
        glDeleteTextures(1, &name);
        return 0;
    }
    return name;
}

GfxResult GlReadColorTexture(CGlDevice* iDevice, GLuint iName, uint32_t* oArgb)
{
    // Reads the whole of level 0, so oArgb needs room for width times height words. An RGB8
    // texture has no stored alpha and gives FF in the top byte.
    iDevice->MakeCurrent();
    iDevice->BindUploadTexture(iName);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, oArgb);
    iDevice->BindUploadTexture(0);
    return GFX_OK;
}

GfxResult GlWriteColorTexture(CGlDevice* iDevice, GLuint iName, const TGfxRect& iRect, const uint32_t* iArgb,
                              uint32_t iPitchWords)
{
    // iArgb points at the first pixel of the rectangle, not of the texture, and iPitchWords is the
    // distance between source rows in pixels. With a pitch of 16, a rectangle from (10, 20) to
    // (14, 22) takes words 0 to 3 for row 20 and words 16 to 19 for row 21.
    iDevice->MakeCurrent();
    iDevice->BindUploadTexture(iName);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(iPitchWords));
    glTexSubImage2D(GL_TEXTURE_2D, 0, iRect.left, iRect.top, iRect.right - iRect.left,
                    iRect.bottom - iRect.top, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, iArgb);
    // The row length is context state; left set, it would skew later uploads that expect packed
    // rows.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    iDevice->BindUploadTexture(0);
    return GFX_OK;
}

// ---- CGlTexture ----------------------------------------------------------------------------------------

CGlTexture::CGlTexture(CGlDevice* iDevice, const TGfxSurfaceDesc& iDesc, const std::string& iLabel)
    : CGfxTexture(iDevice, iDesc, iLabel)
{
    mName = GlCreateColorTexture(iDevice, iDesc);
}

CGlTexture::~CGlTexture()
{
    // Called from this destructor because, once the base destructor runs, a virtual call no longer
    // reaches this class's ReleaseBackend. The other resource classes here do the same.
    ReleaseBackendOnce();
}

GfxResult CGlTexture::ReadTexels(uint32_t* oArgb)
{
    return GlReadColorTexture(GlDeviceOf(this), mName, oArgb);
}

GfxResult CGlTexture::WriteTexels(const TGfxRect& iRect, const uint32_t* iArgb, uint32_t iPitchWords)
{
    return GlWriteColorTexture(GlDeviceOf(this), mName, iRect, iArgb, iPitchWords);
}

void CGlTexture::ReleaseBackend()
{
    if (!mName)
        return;
    CGlDevice* device = GlDeviceOf(this);
    device->MakeCurrent();
    // Comes before the delete, since GL may hand a deleted name out again and a remembered
    // attachment would then mean another object.
    device->ForgetAttachments();
    glDeleteTextures(1, &mName);
    mName = 0;
}

// ---- CGlSurface ----------------------------------------------------------------------------------------

CGlSurface::CGlSurface(CGlDevice* iDevice, EKind iKind, const TGfxSurfaceDesc& iDesc,
                       const std::string& iLabel)
    : CGfxSurface(iDevice, iKind, iDesc, nullptr, iLabel)
{
    // A back buffer gets a texture, and any other kind a depth-stencil renderbuffer, so at most
    // one of the two names is nonzero.
    if (iKind == EKind::BackBuffer)
    {
        mTexture = GlCreateColorTexture(iDevice, iDesc, true);
        mKeepsAlphaAtOne = iDesc.Format == GFXFMT_X8R8G8B8;
        // Its pixels start as a new RGB8 texture's read: black, alpha 1.
        if (mTexture && mKeepsAlphaAtOne)
            iDevice->ClearColorTexture(mTexture, 0.0f, 0.0f, 0.0f, 1.0f);
        return;
    }
    iDevice->MakeCurrent();
    DrainErrors();
    glGenRenderbuffers(1, &mRenderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, mRenderbuffer);
    // The storage format is fixed; only the size is taken from iDesc.
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, GLsizei(iDesc.Width), GLsizei(iDesc.Height));
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    if (glGetError() != GL_NO_ERROR)
    {
        glDeleteRenderbuffers(1, &mRenderbuffer);
        mRenderbuffer = 0;
    }
}

CGlSurface::~CGlSurface()
{
    ReleaseBackendOnce();
}

GfxResult CGlSurface::ReadOwnPixels(uint32_t* oArgb)
{
    // A depth-stencil surface has no texture, so reading it is refused, as is reading after
    // release.
    if (!mTexture)
        return GFXERR_INVALIDCALL;
    return GlReadColorTexture(GlDeviceOf(this), mTexture, oArgb);
}

GfxResult CGlSurface::WriteOwnPixels(const TGfxRect& iRect, const uint32_t* iArgb, uint32_t iPitchWords)
{
    if (!mTexture)
        return GFXERR_INVALIDCALL;
    if (!mKeepsAlphaAtOne)
        return GlWriteColorTexture(GlDeviceOf(this), mTexture, iRect, iArgb, iPitchWords);
    // The stored alpha stays 1, as an X8R8G8B8 surface has none to write.
    const uint32_t width = uint32_t(iRect.right - iRect.left);
    const uint32_t height = uint32_t(iRect.bottom - iRect.top);
    // The caller's pixels are const, so alpha is forced in a copy: 0x00112233 becomes 0xFF112233.
    // The product is widened to size_t before multiplying, so it cannot wrap at 32 bits.
    std::unique_ptr<uint32_t[]> opaque(new (std::nothrow) uint32_t[size_t(width) * height]);
    if (!opaque)
        return GFX_E_OUTOFMEMORY;
    for (uint32_t row = 0; row < height; ++row)
        for (uint32_t column = 0; column < width; ++column)
            opaque[size_t(row) * width + column] = iArgb[size_t(row) * iPitchWords + column] | 0xFF000000u;
    // The copy is packed to the rectangle, so its pitch is width, not iPitchWords.
    return GlWriteColorTexture(GlDeviceOf(this), mTexture, iRect, opaque.get(), width);
}

void CGlSurface::ReleaseBackend()
{
    if (!mTexture && !mRenderbuffer)
        return;
    CGlDevice* device = GlDeviceOf(this);
    device->MakeCurrent();
    device->ForgetAttachments();
    if (mTexture)
        glDeleteTextures(1, &mTexture);
    if (mRenderbuffer)
        glDeleteRenderbuffers(1, &mRenderbuffer);
    mTexture = 0;
    mRenderbuffer = 0;
}

// ---- Buffers -------------------------------------------------------------------------------------------

namespace
{
GLuint CreateBuffer(CGlDevice* iDevice, GLenum iTarget, const TGfxBufferDesc& iDesc)
{
    // Allocates iDesc.Size bytes with undefined contents; Upload fills them later. The usage flag
    // is only a hint to the driver about how often the data changes.
    iDevice->MakeCurrent();
    DrainErrors();
    GLuint name = 0;
    glGenBuffers(1, &name);
    glBindBuffer(iTarget, name);
    glBufferData(iTarget, GLsizeiptr(iDesc.Size), nullptr,
                 (iDesc.Usage & GFXUSAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    glBindBuffer(iTarget, 0);
    if (glGetError() != GL_NO_ERROR)
    {
        glDeleteBuffers(1, &name);
        return 0;
    }
    return name;
}

void UploadBuffer(CGlDevice* iDevice, GLenum iTarget, GLuint iName, const uint8_t* iData, uint32_t iOffset,
                  uint32_t iSize)
{
    // iData is the start of the whole CPU copy, so the offset applies to source and destination
    // alike: offset 256 with size 64 copies bytes 256 to 319 to the same place. The range must lie
    // inside the buffer, or GL raises an error and copies nothing.
    iDevice->MakeCurrent();
    glBindBuffer(iTarget, iName);
    glBufferSubData(iTarget, GLintptr(iOffset), GLsizeiptr(iSize), iData + iOffset);
    glBindBuffer(iTarget, 0);
}
} // namespace

CGlVertexBuffer::CGlVertexBuffer(CGlDevice* iDevice, const TGfxBufferDesc& iDesc, const std::string& iLabel)
    : CGfxVertexBuffer(iDevice, iDesc, iLabel)
{
    mName = CreateBuffer(iDevice, GL_ARRAY_BUFFER, iDesc);
}

CGlVertexBuffer::~CGlVertexBuffer()
{
    ReleaseBackendOnce();
}

void CGlVertexBuffer::Upload(uint32_t iOffset, uint32_t iSize)
{
    UploadBuffer(GlDeviceOf(this), GL_ARRAY_BUFFER, mName, Data(), iOffset, iSize);
}

void CGlVertexBuffer::ReleaseBackend()
{
    if (!mName)
        return;
    GlDeviceOf(this)->MakeCurrent();
    glDeleteBuffers(1, &mName);
    mName = 0;
}

// Index buffers are uploaded through GL_COPY_WRITE_BUFFER so that the vertex array's element binding is left
// alone.
CGlIndexBuffer::CGlIndexBuffer(CGlDevice* iDevice, const TGfxBufferDesc& iDesc, const std::string& iLabel)
    : CGfxIndexBuffer(iDevice, iDesc, iLabel)
{
    // The target used at creation does not limit later use; the same buffer can be bound as the
    // element array for drawing.
    mName = CreateBuffer(iDevice, GL_COPY_WRITE_BUFFER, iDesc);
}

CGlIndexBuffer::~CGlIndexBuffer()
{
    ReleaseBackendOnce();
}

void CGlIndexBuffer::Upload(uint32_t iOffset, uint32_t iSize)
{
    UploadBuffer(GlDeviceOf(this), GL_COPY_WRITE_BUFFER, mName, Data(), iOffset, iSize);
}

void CGlIndexBuffer::ReleaseBackend()
{
    if (!mName)
        return;
    GlDeviceOf(this)->MakeCurrent();
    glDeleteBuffers(1, &mName);
    mName = 0;
}

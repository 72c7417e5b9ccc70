/*
 * Loads a font whose glyphs were rasterised beforehand. Load takes the glyph records, layout
 * fields, image and face in stream order, and the metrics and quads then come from those records
 * and the one texture. That texture object is created with the font and stays the same until the
 * font is destroyed, so registering and unregistering give the renderer the same pointer.
 */
#include "render/FontImpFreeTypeStatic.h"

#include "core/Stream.h"
#include "render/FontImpDefault.h"
#include "render/Renderer.h"
#include "render/Texture.h"

namespace
{
// 2 + 11 x 4 = 46 bytes, so a count of 10 needs 460 bytes left in the stream.
constexpr uint32_t kGlyphEntrySize = 46; // code, then eleven int32
} // namespace

void CCharImpFreeTypeStatic::Reset()
{
    *this = CCharImpFreeTypeStatic();
}

bool CCharImpFreeTypeStatic::Load(CStream& iStream)
{
    return iStream.ReadValue(mX) && iStream.ReadValue(mY) && iStream.ReadValue(mWidth) &&
           iStream.ReadValue(mHeight) && iStream.ReadValue(mBearingLeft) && iStream.ReadValue(mBearingTop) &&
           iStream.ReadValue(mBox[0]) && iStream.ReadValue(mBox[1]) && iStream.ReadValue(mBox[2]) &&
           iStream.ReadValue(mBox[3]) && iStream.ReadValue(mAdvance);
}

CFontImpFreeTypeStatic::CFontImpFreeTypeStatic(CFont* iOwner)
    : CFontImpFreeType(FONT_KIND_FREETYPE_STATIC, iOwner), mTexture(new CTexture("zlibu"))
{
}

CFontImpFreeTypeStatic::~CFontImpFreeTypeStatic() = default;

void CFontImpFreeTypeStatic::ClearOwn()
{
    ClearGlyphs();
    ResetFreeType();
}

void CFontImpFreeTypeStatic::Reset()
{
    CFontImp::Reset();
    ClearOwn();
}

bool CFontImpFreeTypeStatic::Load(CStream& iStream)
{
    ClearOwn();
    if (!CFontImp::Load(iStream))
        return false;
    int32_t count = 0;
    if (!ReadGlyphCount(iStream, kGlyphEntrySize, count))
        return false;
    for (int32_t i = 0; i < count; ++i)
    {
        uint16_t code = 0;
        CCharImpFreeTypeStatic* glyph = new CCharImpFreeTypeStatic();
        if (!iStream.ReadValue(code) || !glyph->Load(iStream))
        {
            // The record is not attached yet, so nothing else would free it.
            delete glyph;
            return false;
        }
        AttachGlyph(code, glyph);
    }
    ReadLayoutFields(iStream);
    int32_t imageSize = 0;
    if (!iStream.ReadValue(imageSize))
        return false;
    // With a size of 0 there are no image bytes, and the face block follows directly.
    if (imageSize != 0 && !LoadFontImage(iStream, imageSize, *mTexture))
        return false;
    return mFace.Load(iStream);
}

void CFontImpFreeTypeStatic::ReleaseData()
{
    mTexture->ReleaseData();
}

void CFontImpFreeTypeStatic::RegisterTextures(CRenderer* iRenderer)
{
    if (iRenderer)
        iRenderer->RegisterTexture(mTexture.get());
}

void CFontImpFreeTypeStatic::UnregisterTextures(CRenderer* iRenderer)
{
    if (iRenderer)
        iRenderer->UnregisterTexture(mTexture.get());
}

TFreeTypeGlyphMetrics CFontImpFreeTypeStatic::GetGlyphMetrics(const CCharImp& iGlyph) const
{
    // The cast holds because Load attaches no other record type to this font.
    const CCharImpFreeTypeStatic& glyph = static_cast<const CCharImpFreeTypeStatic&>(iGlyph);
    return TFreeTypeGlyphMetrics{glyph.mBearingLeft, glyph.mBearingTop, glyph.mAdvance};
}

void CFontImpFreeTypeStatic::BuildQuads(CText& ioText) const
{
    BuildTextureQuads<CCharImpFreeTypeStatic>(ioText, mTexture.get());
}

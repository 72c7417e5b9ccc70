/*
 * Loads a bitmap font, a table of glyph rectangles plus one encoded image, and answers the layout
 * hooks from those rectangles. Load clears the old glyphs first and then reads in stream order;
 * when it fails, whatever it had read stays until the next Load or Reset. The layout hooks reach a
 * record through its cell and cast it to this kind's class, so no other record class may be
 * attached to the cells.
 */
#include "render/FontImpDefault.h"

#include "core/MemoryStream.h"
#include "render/Renderer.h"
#include "render/Texture.h"

namespace
{
constexpr uint32_t kGlyphEntrySize = 18; // code, x, y, width, height
} // namespace

void CCharImpDefault::Reset()
{
    mX = 0;
    mY = 0;
    mWidth = 0;
    mHeight = 0;
}

bool CCharImpDefault::Load(CStream& iStream)
{
    return iStream.ReadValue(mX) && iStream.ReadValue(mY) && iStream.ReadValue(mWidth) &&
           iStream.ReadValue(mHeight);
}

bool LoadFontImage(CStream& iStream, int32_t iSize, CTexture& ioTexture)
{
    // Tested before the buffer is made, so a damaged size cannot ask for more memory than the
    // stream has bytes left.
    if (iSize < 0 || uint32_t(iSize) > iStream.GetRemaining())
        return false;
    // The block is copied out whole, so iStream stands right after it however much of it the
    // decoder reads.
    CMemoryStream image(nullptr, uint32_t(iSize), 1024);
    if (!image.IsOpen() || !iStream.Read(image.GetData(), uint32_t(iSize)))
        return false;
    // An image that does not decode would draw every glyph as a solid box: the font does not load.
    return ioTexture.Load(&image) && ioTexture.GetValidFlag();
}

CFontImpDefault::CFontImpDefault(CFont* iOwner)
    : CFontImp(FONT_KIND_BITMAP, iOwner), mTexture(new CTexture("zlibu"))
{
}

CFontImpDefault::~CFontImpDefault() = default;

void CFontImpDefault::ClearOwn()
{
    ClearGlyphs();
    mMargins = CRect();
    mCharacterSpacing = 0;
}

void CFontImpDefault::Reset()
{
    CFontImp::Reset();
    // The texture keeps its pixels until the next load replaces them.
    ClearOwn();
}

bool CFontImpDefault::Load(CStream& iStream)
{
    // Must come before the base load: ClearGlyphs also clears the cells' flags, which would undo a
    // character table already read.
    ClearOwn();
    if (!CFontImp::Load(iStream))
        return false;
    int32_t count = 0;
    if (!ReadGlyphCount(iStream, kGlyphEntrySize, count))
        return false;
    for (int32_t i = 0; i < count; ++i)
    {
        uint16_t code = 0;
        CCharImpDefault* glyph = new CCharImpDefault();
        // Until AttachGlyph takes the record nothing else owns it, so a failed read deletes it
        // here. When a code occurs twice, the later entry replaces the earlier one.
        if (!iStream.ReadValue(code) || !glyph->Load(iStream))
        {
            delete glyph;
            return false;
        }
        AttachGlyph(code, glyph);
    }
    // Margins and spacing may be cut short: the image size after them is the field that must be there.
    iStream.ReadValue(mMargins.left);
    iStream.ReadValue(mMargins.right);
    iStream.ReadValue(mMargins.top);
    iStream.ReadValue(mMargins.bottom);
    iStream.ReadValue(mCharacterSpacing);
    int32_t imageSize = 0;
    if (!iStream.ReadValue(imageSize))
        return false;
    if (imageSize == 0)
        return true;
    return LoadFontImage(iStream, imageSize, *mTexture);
}

void CFontImpDefault::ReleaseData()
{
    mTexture->ReleaseData();
}

void CFontImpDefault::RegisterTextures(CRenderer* iRenderer)
{
    if (iRenderer)
        iRenderer->RegisterTexture(mTexture.get());
}

void CFontImpDefault::UnregisterTextures(CRenderer* iRenderer)
{
    if (iRenderer)
        iRenderer->UnregisterTexture(mTexture.get());
}

// ---- Layout ----------------------------------------------------------------------------------------------

void CFontImpDefault::AddToLine(TLineMeasure& ioLine, const TCharCell& iCell) const
{
    ioLine.mSum += static_cast<const CCharImpDefault*>(iCell.mGlyph)->mWidth;
    ++ioLine.mCount;
}

int64_t CFontImpDefault::GetLineWidth(const TLineMeasure& iLine) const
{
    // An empty line leaves early because mCount is unsigned and 0 - 1 would wrap. Otherwise the
    // spacing comes off between neighbours only: widths 10, 12 and 8 with spacing 2 give 30 - 2 *
    // 2 = 26.
    if (iLine.mCount == 0)
        return 0;
    return iLine.mSum - int64_t(iLine.mCount - 1) * mCharacterSpacing;
}

size_t CFontImpDefault::GetFittingGlyphCount(const TGlyphPlacement* iGlyphs, size_t iCount,
                                             int64_t iLimit) const
{
    // With widths 10, 12 and 8, spacing 2 and a limit of 20, the sum runs 10, 20, 26 and the
    // result is 2. A first glyph wider than the limit gives 0.
    int64_t sum = 0;
    for (size_t i = 0; i < iCount; ++i)
    {
        int64_t width = static_cast<const CCharImpDefault*>(iGlyphs[i].mCell->mGlyph)->mWidth;
        if (sum != 0)
            width -= mCharacterSpacing;
        sum += width;
        if (sum > iLimit)
            return i;
    }
    return iCount;
}

int64_t CFontImpDefault::GetPenAdvance(const TCharCell& iCell) const
{
    return int64_t(static_cast<const CCharImpDefault*>(iCell.mGlyph)->mWidth) - mCharacterSpacing;
}

void CFontImpDefault::BuildQuads(CText& ioText) const
{
    BuildTextureQuads<CCharImpDefault>(ioText, mTexture.get());
}

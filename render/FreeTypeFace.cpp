/*
 * Wraps FreeType faces opened from memory and reads the face block of a font file. CFontFace::Load
 * reads the font bytes, has the library open a face over them and sets its pixel size. A caller
 * then turns a character into a glyph index, loads that glyph and reads the result with
 * GetGlyphImage. A face has one current slot that each load overwrites, so an image has to be used
 * before the next load.
 */
#include "render/FreeTypeFace.h"

#include "core/MemoryStream.h"
#include "render/FreeTypeMan.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <utility>

// The header spells these values out and only forward-declares FreeType's types; a mismatch stops
// the build here.
static_assert(CFreeTypeFace::kLoadRender == FT_LOAD_RENDER, "the render flag is FreeType's");
static_assert(CFreeTypeFace::kKerningDefault == FT_KERNING_DEFAULT, "the kerning mode is FreeType's");
static_assert(CFreeTypeFace::kPixelModeMono == FT_PIXEL_MODE_MONO &&
                  CFreeTypeFace::kPixelModeGray == FT_PIXEL_MODE_GRAY,
              "the pixel modes are FreeType's");

CFreeTypeFace::CFreeTypeFace(CFreeTypeLibrary& iLibrary, FT_FaceRec_* iFace,
                             std::unique_ptr<CMemoryStream> iData)
    : mLibrary(&iLibrary), mFace(iFace), mData(std::move(iData))
{
    RefreshSlotView();
}

CFreeTypeFace::~CFreeTypeFace()
{
    Release();
}

void CFreeTypeFace::Release()
{
    // FreeType reads from mData while the face is open, so the face closes first and the bytes go
    // last. The slot view and size metrics point into the face and are cleared with it; a second
    // call finds null and closes nothing.
    if (mFace)
        mLibrary->DoneFace(mFace);
    mFace = nullptr;
    mSlotView = TGlyphSlotView();
    mSizeMetrics = nullptr;
    mData.reset();
}

void CFreeTypeFace::RefreshSlotView()
{
    FT_GlyphSlot slot = mFace ? mFace->glyph : nullptr;
    // Metrics and bitmap are members of the slot record, so their addresses change only when the
    // slot does.
    if (slot == mSlotView.mSlot.Get())
        return;
    mSlotView.mSlot.Set(slot);
    mSlotView.mMetrics.Set(slot ? &slot->metrics : nullptr);
    mSlotView.mBitmap.Set(slot ? &slot->bitmap : nullptr);
}

bool CFreeTypeFace::SetPixelSizes(int32_t iWidth, int32_t iHeight)
{
    // Negative sizes are refused before the cast, which would turn -1 into 4294967295.
    if (!mFace || iWidth < 0 || iHeight < 0 ||
        FT_Set_Pixel_Sizes(mFace, FT_UInt(iWidth), FT_UInt(iHeight)) != 0)
        return false;
    mPixelWidth = iWidth;
    mPixelHeight = iHeight;
    mSizeMetrics = mFace->size ? &mFace->size->metrics : nullptr;
    return true;
}

uint32_t CFreeTypeFace::GetCharIndex(uint32_t iCode) const
{
    return mFace ? FT_Get_Char_Index(mFace, iCode) : 0;
}

bool CFreeTypeFace::LoadGlyph(uint32_t iIndex, int32_t iFlags)
{
    if (!mFace)
        return false;
    const bool loaded = FT_Load_Glyph(mFace, iIndex, iFlags) == 0;
    RefreshSlotView();
    return loaded;
}

void CFreeTypeFace::GetKerning(uint32_t iLeft, uint32_t iRight, uint32_t iMode, int32_t& oX,
                               int32_t& oY) const
{
    FT_Vector kerning{0, 0};
    if (!mFace || FT_Get_Kerning(mFace, iLeft, iRight, iMode, &kerning) != 0)
        kerning = FT_Vector{0, 0};
    oX = int32_t(kerning.x);
    oY = int32_t(kerning.y);
}

bool CFreeTypeFace::GetGlyphImage(TGlyphImage& oImage) const
{
    oImage = TGlyphImage();
    const FT_GlyphSlotRec_* slot = mSlotView.mSlot.Get();
    const FT_Bitmap* bitmap = mSlotView.mBitmap.Get();
    if (!mFace || !slot || !bitmap)
        return false;
    oImage.mWidth = int32_t(bitmap->width);
    oImage.mRows = int32_t(bitmap->rows);
    oImage.mPitch = bitmap->pitch;
    oImage.mBuffer = bitmap->buffer;
    oImage.mPixelMode = bitmap->pixel_mode;
    oImage.mLeft = slot->bitmap_left;
    oImage.mTop = slot->bitmap_top;
    // 26.6 fixed point has 64 units to a pixel: 640 gives 10, and 650 also gives 10 because the
    // shift drops the fraction.
    oImage.mAdvance = int32_t(slot->advance.x >> 6);
    return true;
}

int32_t CFreeTypeFace::GetAscender() const
{
    return mSizeMetrics ? int32_t(mSizeMetrics->ascender >> 6) : 0;
}

// ---- CFontFace -------------------------------------------------------------------------------------------

CFontFace::~CFontFace()
{
    Release();
}

void CFontFace::Release()
{
    mFace.reset();
}

bool CFontFace::Load(CStream& iStream)
{
    // Releasing first means that a failure further down leaves no face from an earlier load.
    Release();
    uint8_t hasFace = 0;
    if (!iStream.ReadValue(hasFace))
        return false;
    if (hasFace == 0)
        return true;
    int32_t size = 0;
    // The sign is tested before the cast, and the size is checked against the remaining bytes
    // before a buffer of that size is requested.
    if (!iStream.ReadValue(size) || size <= 0 || uint32_t(size) > iStream.GetRemaining())
        return false;
    CMemoryStream data(nullptr, uint32_t(size), 1024);
    if (!data.IsOpen() || !iStream.Read(data.GetData(), uint32_t(size)))
        return false;
    int32_t pixelSize = 0;
    if (!iStream.ReadValue(mFaceIndex) || !iStream.ReadValue(pixelSize))
        return false;
    if (mFaceIndex < 0 || pixelSize < 1 || pixelSize > kMaxPixelSize)
        return false;
    CFreeTypeMan* freeType = SFreeTypeMan();
    if (!freeType)
        return false;
    mFace.reset(freeType->GetLibrary().NewFace(&data, mFaceIndex));
    if (!mFace)
        return false;
    mFace->SetPixelSizes(pixelSize, pixelSize);
    return true;
}

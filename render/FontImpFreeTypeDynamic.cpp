/*
 * Makes glyphs when a text first needs them: PrepareGlyphs collects the characters without a
 * record, and MakeGlyph renders each with the FreeType face and stamps it into a render-target
 * page. Cells fill a page left to right in rows, with one cursor for the last page. While glyphs
 * are drawn, that page's target stays pushed and the device's former states wait in members, so
 * BeginPage, BeginGlyphDrawing, MakeGlyph and EndGlyphDrawing depend on running in that order.
 * BuildQuads later finds each glyph again by the page index and rectangle in its record.
 */
#include "render/FontImpFreeTypeDynamic.h"

#include "core/Stream.h"
#include "render/DXError.h"
#include "render/Font.h"
#include "render/RenderTarget.h"
#include "render/RenderTargetTexture.h"
#include "render/Text.h"
#include "render/Vertex.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr const char* kFileTag = "FontImpFreeTypeDynamic";
constexpr const char* kCreateFunction = "CFontImpFreeTypeDynamic::CreateTexture";
constexpr uint32_t kBlack = 0xFF000000;

// Whether the bitmap's rows can be read as the pixel mode says; other modes and short rows give no pixels.
bool IsReadableBitmap(const TGlyphImage& iImage)
{
    if (!iImage.mBuffer || iImage.mWidth <= 0 || iImage.mRows <= 0)
        return false;
    const int64_t pitch = iImage.mPitch < 0 ? -int64_t(iImage.mPitch) : int64_t(iImage.mPitch);
    if (iImage.mPixelMode == CFreeTypeFace::kPixelModeGray)
        return pitch >= iImage.mWidth;
    // Mono rows pack eight pixels to a byte, rounded up: 10 pixels need (10 + 7) / 8 = 2 bytes.
    if (iImage.mPixelMode == CFreeTypeFace::kPixelModeMono)
        return pitch >= (int64_t(iImage.mWidth) + 7) / 8;
    return false;
}

// The coverage of pixel iX of a bitmap row: gray bytes as they are, mono bits as 0 or 255.
uint8_t Coverage(const TGlyphImage& iImage, const uint8_t* iRow, int32_t iX)
{
    // The highest bit is the leftmost pixel: pixel 10 is in byte 1 under the mask 0x80 >> 2 =
    // 0x20.
    if (iImage.mPixelMode == CFreeTypeFace::kPixelModeMono)
        return (iRow[iX >> 3] & (0x80 >> (iX & 7))) ? 255 : 0;
    return iRow[iX];
}
} // namespace

// ---- TGlyphEffectMask ------------------------------------------------------------------------------------

void TGlyphEffectMask::Clear()
{
    std::memset(mMask, 0, sizeof(mMask));
    UpdateExtents();
}

void TGlyphEffectMask::UpdateExtents()
{
    // Even an empty mask keeps 2 pixels on each side. MakeGlyph sizes cells from these extents, so
    // they must be recomputed after the mask changes and before the next glyph is made.
    bool outerRing = false;
    for (int32_t row = 0; row < kSide; ++row)
        for (int32_t column = 0; column < kSide; ++column)
            if ((row == 0 || row == kSide - 1 || column == 0 || column == kSide - 1) && At(row, column))
                outerRing = true;
    // An outer stamp lies 3 pixels out: the cell keeps that much room, so no stamp reaches a neighbour.
    const int32_t extent = outerRing ? 3 : 2;
    mExtentLeft = extent;
    mExtentTop = extent;
    mExtentRight = extent;
    mExtentBottom = extent;
}

// ---- CCharImpFreeTypeDynamic -----------------------------------------------------------------------------

void CCharImpFreeTypeDynamic::Reset()
{
    *this = CCharImpFreeTypeDynamic();
}

bool CCharImpFreeTypeDynamic::Load(CStream& iStream)
{
    return iStream.ReadValue(mX) && iStream.ReadValue(mY) && iStream.ReadValue(mWidth) &&
           iStream.ReadValue(mHeight) && iStream.ReadValue(mPage) && iStream.ReadValue(mBearingLeft) &&
           iStream.ReadValue(mBearingTop) && iStream.ReadValue(mBoxLeft) && iStream.ReadValue(mBoxBottom) &&
           iStream.ReadValue(mBoxRight) && iStream.ReadValue(mBoxTop) && iStream.ReadValue(mAdvance);
}

// ---- Loading ---------------------------------------------------------------------------------------------

CFontImpFreeTypeDynamic::CFontImpFreeTypeDynamic(CFont* iOwner)
    : CFontImpFreeType(FONT_KIND_FREETYPE_DYNAMIC, iOwner)
{
    mMask.Clear();
}

CFontImpFreeTypeDynamic::~CFontImpFreeTypeDynamic()
{
    // This notifies the owner if one is set, so the owner must still be alive here or have been
    // replaced through SetOwner.
    ClearGlyphsAndPages();
    mFace.Release();
}

void CFontImpFreeTypeDynamic::ResetOwn()
{
    ClearGlyphsAndPages();
    ResetFreeType();
    mPageWidth = 1024;
    mPageHeight = 512;
    mMask.Clear();
}

void CFontImpFreeTypeDynamic::Reset()
{
    CFontImp::Reset();
    ResetOwn();
}

bool CFontImpFreeTypeDynamic::Load(CStream& iStream)
{
    // As in the bitmap kind, clearing has to precede the base load, because it also clears the
    // cells' flags.
    ResetOwn();
    if (!CFontImp::Load(iStream))
        return false;
    ReadLayoutFields(iStream);
    if (!iStream.ReadValue(mPageWidth) || !iStream.ReadValue(mPageHeight))
        return false;
    // NewPage passes these sides on unchecked, and MakeGlyph measures cells against them, so a bad
    // size has to stop here.
    if (mPageWidth < 1 || mPageWidth > kMaxPageSide || mPageHeight < 1 || mPageHeight > kMaxPageSide)
        return false;
    if (!mFace.Load(iStream))
        return false;
    for (uint8_t& entry : mMask.mMask)
        if (!iStream.ReadValue(entry))
            return false;
    // The loop above wrote the entries directly; until this call the extents are still those of
    // the cleared mask.
    mMask.UpdateExtents();
    return true;
}

// ---- Glyph pages -----------------------------------------------------------------------------------------

void CFontImpFreeTypeDynamic::ClearGlyphsAndPages()
{
    // Pages, cursor and records go together. A record that survived would name a page that is
    // gone, and a cursor that survived would start the next page partway down. The listeners hear
    // of it last, when the font is already empty and the next PrepareGlyphs can make the glyphs
    // anew.
    mPages.clear();
    mCursorX = 0;
    mCursorY = 0;
    mRowTallest = 0;
    ClearGlyphs();
    if (mOwner)
        mOwner->NotifyListeners();
}

CRenderTargetTexture* CFontImpFreeTypeDynamic::GetPage(int32_t iIndex) const
{
    if (iIndex < 0 || size_t(iIndex) >= mPages.size())
        return nullptr;
    return mPages[size_t(iIndex)].get();
}

void CFontImpFreeTypeDynamic::NewPage()
{
    mPages.emplace_back(new CRenderTargetTexture("zlibu", mPageWidth, mPageHeight));
}

// Makes the last page the current render target. True means one target was pushed and the caller
// owes one PopRenderTarget; false means nothing was pushed.
bool CFontImpFreeTypeDynamic::BeginPage(CRenderer& iRenderer, bool iNew)
{
    CRenderTarget* target = mPages.back()->GetRenderTarget();
    target->Activate();
    if (!target->IsCreated() || !target->GetSurface())
    {
        // A new page that cannot be drawn into goes again, so the next one starts cleared.
        if (iNew)
            mPages.pop_back();
        return false;
    }
    iRenderer.PushRenderTarget(target);
    // Only a new page is cleared, to transparent black: an older one already holds glyphs that
    // records refer to.
    if (iNew)
        iRenderer.GetDevice()->Clear(0, nullptr, GFXCLEAR_TARGET, 0, 1.0f, 0);
    return true;
}

void CFontImpFreeTypeDynamic::BeginGlyphDrawing(CRenderer& iRenderer)
{
    IGfxDevice* device = iRenderer.GetDevice();
    // These two states are put back by EndGlyphDrawing. The colour stage states are saved
    // separately in PrepareGlyphs, because StampGlyph has to restore them for each glyph.
    device->GetRenderState(GFXRS_ALPHABLENDENABLE, &mSavedAlphaBlend);
    device->GetRenderState(GFXRS_STENCILENABLE, &mSavedStencil);
    device->SetRenderState(GFXRS_ALPHABLENDENABLE, 1);
    device->SetRenderState(GFXRS_STENCILENABLE, 0);
    device->SetFVF(kFVFVertex);
    device->SetVertexShader(nullptr);
    device->SetTexture(0, nullptr);
    // Direct3D scenes do not nest, so one is begun only when the renderer has none open.
    // EndGlyphDrawing asks the same question again, so the answer must not change in between.
    if (!iRenderer.IsInScene())
        device->BeginScene();
}

void CFontImpFreeTypeDynamic::EndGlyphDrawing(CRenderer& iRenderer)
{
    IGfxDevice* device = iRenderer.GetDevice();
    if (!iRenderer.IsInScene())
        device->EndScene();
    device->SetRenderState(GFXRS_ALPHABLENDENABLE, mSavedAlphaBlend);
    device->SetRenderState(GFXRS_STENCILENABLE, mSavedStencil);
}

bool CFontImpFreeTypeDynamic::PrepareGlyphs(const std::wstring& iText)
{
    CRenderer* renderer = SRenderer();
    // Registered here, on the main thread: a font made on the loader thread has no page to lose before.
    if (renderer && !GetRegisteredRenderer())
        renderer->AddRendererListener(this);
    if (!mFace.GetFace())
        return false;
    std::vector<uint16_t> missing;
    // The test is for a record, not for the flag: a character the face lacks gets an empty record
    // and is not looked up again for every text.
    for (wchar_t unit : iText)
        if (uint32_t(unit) < kCellCount && !mCells[uint32_t(unit)].mGlyph)
            missing.push_back(uint16_t(unit));
    if (missing.empty())
        return true;
    // Nothing has changed yet, so the characters are simply missing again on the next call, when
    // there may be a device.
    if (!renderer || !renderer->HasDeviceObjects() || !renderer->GetDevice())
        return false;
    // Each character is made once: "abba" yields a, b, b, a and is cut to a, b. A repeat would
    // take page room twice and replace the record just made.
    std::sort(missing.begin(), missing.end());
    missing.erase(std::unique(missing.begin(), missing.end()), missing.end());

    // Drawing goes on in the last page where the cursor stands; a page is made here only when
    // there is none.
    const bool isNew = mPages.empty();
    if (isNew)
        NewPage();
    if (!BeginPage(*renderer, isNew))
        return false;
    BeginGlyphDrawing(*renderer);
    IGfxDevice* device = renderer->GetDevice();
    device->GetTextureStageState(0, GFXTSS_COLORARG1, &mSavedColorArg1);
    device->GetTextureStageState(0, GFXTSS_COLORARG2, &mSavedColorArg2);
    device->GetTextureStageState(0, GFXTSS_COLOROP, &mSavedColorOp);
    bool drawing = true;
    for (uint16_t code : missing)
        if (!MakeGlyph(*renderer, code))
        {
            drawing = false;
            break;
        }
    EndGlyphDrawing(*renderer);
    // MakeGlyph returns false only after popping the full page and failing to push a new one.
    // Popping again would remove a target that was pushed elsewhere.
    if (drawing)
        renderer->PopRenderTarget();
    return true;
}

bool CFontImpFreeTypeDynamic::MakeGlyph(CRenderer& iRenderer, uint16_t iCode)
{
    CCharImpFreeTypeDynamic* glyph = new CCharImpFreeTypeDynamic();
    // Attached before anything can fail, so the glyph list owns the record on every way out.
    AttachGlyph(iCode, glyph);
    CFreeTypeFace* face = mFace.GetFace();
    const uint32_t index = face->GetCharIndex(iCode);
    TGlyphImage image;
    if (index == 0 || !face->LoadGlyph(index, CFreeTypeFace::kLoadRender) || !face->GetGlyphImage(image))
        return true; // an empty record: no cell, advance 0
    // Only the size and pixels are dropped. The advance and bearings stay, so a space still moves
    // the pen.
    if (!IsReadableBitmap(image))
    {
        // An empty bitmap (a space), or one of a pixel mode that cannot be read: a cell without pixels.
        image.mWidth = 0;
        image.mRows = 0;
        image.mBuffer = nullptr;
    }
    // The cell holds the bitmap plus margins and stamp room on both sides. With margins 1 and
    // extents 2, a bitmap 10 pixels wide starts at 3 and needs 3 + 1 + 2 + 10 = 16. The sums are
    // 64-bit because the margins come from the file.
    const int64_t left = int64_t(mMargins.left) + mMask.mExtentLeft;
    const int64_t top = int64_t(mMargins.top) + mMask.mExtentTop;
    const int64_t width = left + mMargins.right + mMask.mExtentRight + image.mWidth;
    const int64_t height = top + mMargins.bottom + mMask.mExtentBottom + image.mRows;
    // A cell larger than a page would get a page of its own and still not fit: it gets an empty record.
    if (width < 0 || height < 0 || width > mPageWidth || height > mPageHeight)
        return true;
    if (mCursorX + width > mPageWidth)
    {
        // A row is at least a full line high, even when its cells are low: with line height 20,
        // margins 1 and extents 2 that is 20 + 3 + 1 + 2 = 26, so a tallest cell of 18 still moves
        // the cursor down 26.
        const int64_t row = std::max<int64_t>(mRowTallest, int64_t(mLineHeight) + top + mMargins.bottom +
                                                               mMask.mExtentBottom);
        // One past the page height is enough to make the check below ask for a new page, and it
        // keeps the cursor within 32 bits.
        mCursorY = int32_t(std::min<int64_t>(mCursorY + row, int64_t(mPageHeight) + 1));
        mCursorX = 0;
        mRowTallest = 0;
    }
    if (mCursorY + height > mPageHeight)
    {
        // The full page is popped before the next is pushed, so a single glyph page is on the
        // target stack at a time. The cell is sure to fit the new page at (0, 0), since its size
        // was checked against the page above.
        iRenderer.PopRenderTarget();
        NewPage();
        // A page that cannot be made leaves the cursor as it is: the next cell that does not fit asks again.
        if (!BeginPage(iRenderer, true))
            return false;
        mCursorX = 0;
        mCursorY = 0;
        mRowTallest = 0;
    }
    TCharCell& cell = GetCell(iCode);
    cell.mWidth = int32_t(width);
    cell.mHeight = int32_t(height);
    glyph->mX = mCursorX;
    glyph->mY = mCursorY;
    glyph->mWidth = int32_t(width);
    glyph->mHeight = int32_t(height);
    glyph->mPage = int32_t(mPages.size()) - 1;
    glyph->mBearingLeft = image.mLeft;
    glyph->mBearingTop = image.mTop;
    glyph->mBoxLeft = image.mLeft;
    // The box is measured upward, like the bearing: a top of 12 and a height of 16 put the bottom
    // at -4.
    glyph->mBoxBottom = ClampToInt32(int64_t(image.mTop) - height);
    glyph->mBoxRight = ClampToInt32(int64_t(image.mLeft) + width);
    glyph->mBoxTop = image.mTop;
    glyph->mAdvance = image.mAdvance;

    IGfxDevice* device = iRenderer.GetDevice();
    // A glyph without pixels, or one whose texture cannot be made, keeps its cell and metrics and
    // leaves the cell blank. The texture is needed for this call only, as the page keeps the
    // result.
    if (GfxTexturePtr texture = CreateGlyphTexture(*device, image))
        StampGlyph(*device, texture.get(), mCursorX + int32_t(left), mCursorY + int32_t(top), image.mWidth,
                   image.mRows);
    mCursorX += int32_t(width);
    mRowTallest = std::max(mRowTallest, int32_t(height));
    return true;
}

GfxTexturePtr CFontImpFreeTypeDynamic::CreateGlyphTexture(IGfxDevice& iDevice, const TGlyphImage& iImage)
{
    if (!iImage.mBuffer || iImage.mWidth <= 0 || iImage.mRows <= 0)
        return nullptr;
    const uint32_t width = uint32_t(iImage.mWidth);
    const uint32_t rows = uint32_t(iImage.mRows);
    GfxTexturePtr texture;
    if (!CheckDXResult(
            iDevice.CreateTexture(width, rows, 1, 0, GFXFMT_A8R8G8B8, GFXPOOL_MANAGED, texture),
            "device->CreateTexture(size.x, size.y, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, "
            "0)",
            kCreateFunction, kFileTag, 369) ||
        !texture)
        return nullptr;
    TGfxLockedRect locked;
    if (!CheckDXResult(texture->LockRect(0, &locked, nullptr, GFXLOCK_DISCARD),
                       "texture->LockRect(0, &lr, 0, D3DLOCK_DISCARD)", kCreateFunction, kFileTag, 376) ||
        !locked.pBits)
        return nullptr;
    // The loop below writes 4 bytes for each pixel of a row, so a shorter pitch would run over.
    // The texture is unlocked before it is given up.
    if (int64_t(locked.Pitch) < int64_t(width) * 4)
    {
        texture->UnlockRect(0);
        return nullptr;
    }
    uint8_t* destination = static_cast<uint8_t*>(locked.pBits);
    std::memset(destination, 0, size_t(locked.Pitch) * rows);
    const size_t sourcePitch = size_t(iImage.mPitch < 0 ? -int64_t(iImage.mPitch) : iImage.mPitch);
    for (uint32_t y = 0; y < rows; ++y)
    {
        const uint8_t* source = iImage.mBuffer + y * sourcePitch;
        // Each texel is white with the coverage as alpha: coverage 128 gives 0x80FFFFFF. White
        // lets StampGlyph tint the same texture black for the effect.
        uint32_t* texels = reinterpret_cast<uint32_t*>(destination + size_t(y) * size_t(locked.Pitch));
        for (uint32_t x = 0; x < width; ++x)
            texels[x] = uint32_t(Coverage(iImage, source, int32_t(x))) << 24 | 0x00FFFFFF;
    }
    CheckDXResult(texture->UnlockRect(0), "texture->UnlockRect(0)", kCreateFunction, kFileTag, 396);
    return texture;
}

void CFontImpFreeTypeDynamic::StampGlyph(IGfxDevice& iDevice, IGfxTexture* iTexture, int32_t iX, int32_t iY,
                                         int32_t iWidth, int32_t iHeight)
{
    // Direct3D 9 puts pixel centres on whole coordinates, so the half-pixel shift lines texels up
    // with pixels one to one. Without it, filtering could blur the glyph.
    auto drawQuad = [&](float iLeft, float iTop)
    {
        const float right = iLeft + float(iWidth);
        const float bottom = iTop + float(iHeight);
        const TVertex vertices[4] = {{iLeft - 0.5f, iTop - 0.5f, 0.0f, 1.0f, 0.0f, 0.0f},
                                     {iLeft - 0.5f, bottom - 0.5f, 0.0f, 1.0f, 0.0f, 1.0f},
                                     {right - 0.5f, bottom - 0.5f, 0.0f, 1.0f, 1.0f, 1.0f},
                                     {right - 0.5f, iTop - 0.5f, 0.0f, 1.0f, 1.0f, 0.0f}};
        iDevice.DrawPrimitiveUP(GFXPT_TRIANGLEFAN, 2, vertices, sizeof(TVertex));
    };
    iDevice.SetTexture(0, iTexture);
    // White texels times the black factor give a black silhouette for the mask's stamps. Column 3
    // and row 3 lie exactly on the glyph; column 0 draws 3 pixels to its left.
    iDevice.SetTextureStageState(0, GFXTSS_COLORARG1, GFXTA_TEXTURE);
    iDevice.SetTextureStageState(0, GFXTSS_COLORARG2, GFXTA_TFACTOR);
    iDevice.SetTextureStageState(0, GFXTSS_COLOROP, GFXTOP_MODULATE);
    iDevice.SetRenderState(GFXRS_TEXTUREFACTOR, kBlack);
    // Below the centre in the mask is below the glyph: page rows run downward.
    for (int32_t row = 0; row < TGlyphEffectMask::kSide; ++row)
        for (int32_t column = 0; column < TGlyphEffectMask::kSide; ++column)
            if (mMask.At(row, column))
                drawQuad(float(iX + column - 3), float(iY + row - 3));
    // The glyph goes on last, with the colour stage as PrepareGlyphs found it; drawn earlier, it
    // would be covered by the black stamps.
    iDevice.SetTextureStageState(0, GFXTSS_COLORARG1, mSavedColorArg1);
    iDevice.SetTextureStageState(0, GFXTSS_COLORARG2, mSavedColorArg2);
    iDevice.SetTextureStageState(0, GFXTSS_COLOROP, mSavedColorOp);
    drawQuad(float(iX), float(iY));
    // Unbound here because MakeGlyph lets go of the texture as soon as this returns.
    iDevice.SetTexture(0, nullptr);
}

// ---- Layout ----------------------------------------------------------------------------------------------

TFreeTypeGlyphMetrics CFontImpFreeTypeDynamic::GetGlyphMetrics(const CCharImp& iGlyph) const
{
    const CCharImpFreeTypeDynamic& glyph = static_cast<const CCharImpFreeTypeDynamic&>(iGlyph);
    return TFreeTypeGlyphMetrics{glyph.mBearingLeft, glyph.mBearingTop, glyph.mAdvance};
}

void CFontImpFreeTypeDynamic::BuildQuads(CText& ioText) const
{
    ioText.ResetBatches();
    ioText.SetBatchTexture(nullptr);
    // No page has index -1, so the first glyph on a page sets its texture. Order is kept rather
    // than grouped: glyphs on pages 0, 0, 1, 0 set the texture three times.
    int32_t page = -1;
    for (const TGlyphPlacement& placement : ioText.GetPlacements())
    {
        const CCharImpFreeTypeDynamic* glyph =
            static_cast<const CCharImpFreeTypeDynamic*>(placement.mCell->mGlyph);
        if (glyph->mPage != page)
        {
            page = glyph->mPage;
            ioText.SetBatchTexture(GetPage(page));
        }
        const TPixelRect source{glyph->mX, glyph->mY, glyph->mWidth, glyph->mHeight};
        ioText.AddGlyphQuad(TPixelRect{placement.mX, placement.mY, glyph->mWidth, glyph->mHeight}, source);
    }
}

#pragma once

#include "core/RGBA.h"
#include "core/Rect.h"
#include "render/FontImp.h"
#include "render/Resource.h"

#include <cstdint>
#include <string>
#include <vector>

class CFont;
class CTexture;

// One laid-out character: its cell in the font's table and the top-left corner of its glyph, in layout
// pixels (x right, y down from the top-left corner of the text box).
struct TGlyphPlacement
{
    const TCharCell* mCell = nullptr;
    int32_t mX = 0;
    int32_t mY = 0;
};

// An integer rectangle given by its corner and size, in pixels.
struct TPixelRect
{
    int32_t mX = 0;
    int32_t mY = 0;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
};

// Alignment values: a 3 x 3 grid of bits, top row 1, 2, 4, middle 16, 32, 64, bottom 256, 512, 1024; any
// other value aligns top-left.
enum ETextAlignment : int32_t
{
    TEXT_ALIGN_TOP_LEFT = 1,
    TEXT_ALIGN_TOP_CENTER = 2,
    TEXT_ALIGN_TOP_RIGHT = 4,
    TEXT_ALIGN_MIDDLE_LEFT = 16,
    TEXT_ALIGN_MIDDLE_CENTER = 32,
    TEXT_ALIGN_MIDDLE_RIGHT = 64,
    TEXT_ALIGN_BOTTOM_LEFT = 256,
    TEXT_ALIGN_BOTTOM_CENTER = 512,
    TEXT_ALIGN_BOTTOM_RIGHT = 1024,
};

// A text laid out by its font in a box: the text, the font, the box size, the colour, the alignment and the
// word-wrap flag. Every setter lays the text out again only when its value changes (the colour never does);
// between BeginUpdate and EndUpdate the requests make one layout. Drawing is left to the derived class,
// which receives the quads through the batch operations. Main thread only.
class CText
{
public:
    CText() = default;
    virtual ~CText() = default;
    CText(const CText&) = delete;
    CText& operator=(const CText&) = delete;

    void SetText(const std::wstring& iText);
    // Stores the handle when it names another font, then lays out.
    virtual void SetFont(const CResourceHandle& iFont);
    void SetAlignment(int32_t iAlignment);
    void SetWordWrap(bool iWordWrap);
    // The colour of the next Draw; no layout.
    void SetColor(const CRGBA& iColor) { mColor = iColor; }
    void BeginUpdate() { mDeferring = true; }
    // One layout when any was requested since BeginUpdate.
    void EndUpdate();
    // Lays out at once, or marks the layout pending while deferring.
    void RequestLayout();
    // Clears the placements; the font lays the text out, or without a font the batches are emptied.
    void Relayout();

    // The font's GetTextSize of the text, kept until the text or the font changes; (0, 0) without a font.
    const TTextSize& GetMeasuredSize();

    // The character's rectangle (x, y, width, height) for a caret; see CTextDX.
    virtual CRectF GetCharRect(int32_t iIndex) const = 0;
    // One empty batch without texture.
    virtual void ResetBatches() = 0;
    // Quads added from now on sample iTexture (null: none, and no quad is added).
    virtual void SetBatchTexture(CTexture* iTexture) = 0;
    virtual void AddGlyphQuad(const TPixelRect& iDestination, const TPixelRect& iSource) = 0;
    virtual void Draw() = 0;

    const std::wstring& GetText() const { return mText; }
    const CResourceHandle& GetFontHandle() const { return mFont; }
    // The font held, or null.
    CFont* GetFont() const;
    int32_t GetBoxWidth() const { return mBoxWidth; }
    int32_t GetBoxHeight() const { return mBoxHeight; }
    const CRGBA& GetColor() const { return mColor; }
    int32_t GetAlignment() const { return mAlignment; }
    bool GetWordWrap() const { return mWordWrap; }
    const std::vector<TGlyphPlacement>& GetPlacements() const { return mPlacements; }
    // How many layouts ran (tests and diagnostics).
    uint32_t GetLayoutCount() const { return mLayoutCount; }

protected:
    // Stores the box size and lays out when it changed.
    void SetBoxSize(int32_t iWidth, int32_t iHeight);
    // The measured size must be taken again.
    void ForgetMeasuredSize() { mMeasuredValid = false; }

private:
    friend class CFontImp;

    std::wstring mText;
    std::vector<TGlyphPlacement> mPlacements;
    CResourceHandle mFont;
    int32_t mBoxWidth = 0;
    int32_t mBoxHeight = 0;
    CRGBA mColor;
    int32_t mAlignment = TEXT_ALIGN_TOP_LEFT;
    bool mWordWrap = false;
    bool mDeferring = false;
    bool mLayoutPending = false;
    bool mMeasuredValid = false;
    TTextSize mMeasured;
    uint32_t mLayoutCount = 0;
};

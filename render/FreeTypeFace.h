#pragma once

#include "core/HandleHolder.h"

#include <cstdint>
#include <memory>

struct FT_FaceRec_;
struct FT_GlyphSlotRec_;
struct FT_Glyph_Metrics_;
struct FT_Bitmap_;
struct FT_Size_Metrics_;
class CFreeTypeLibrary;
class CMemoryStream;
class CStream;

// The face's glyph slot, that slot's metrics and that slot's bitmap, as FreeType keeps them.
struct TGlyphSlotView
{
    CHandleHolder<FT_GlyphSlotRec_*> mSlot;
    CHandleHolder<FT_Glyph_Metrics_*> mMetrics;
    CHandleHolder<FT_Bitmap_*> mBitmap;
};

// The glyph last loaded into a face's slot, in plain values.
struct TGlyphImage
{
    int32_t mWidth = 0;
    int32_t mRows = 0;
    int32_t mPitch = 0;               // bytes from one row to the next (negative: rows bottom first)
    const uint8_t* mBuffer = nullptr; // the first row in memory; null without pixels
    int32_t mPixelMode = 0;           // kPixelModeMono, kPixelModeGray or another FreeType mode
    int32_t mLeft = 0;                // bitmap left and top: offsets from the pen on the baseline, top up
    int32_t mTop = 0;
    int32_t mAdvance = 0; // horizontal advance in whole pixels
};

// One FreeType face and the font bytes it reads from for as long as it lives. Used by one thread at a time.
class CFreeTypeFace
{
public:
    // The load flag that renders an anti-aliased 8-bit coverage bitmap into the slot.
    static constexpr int32_t kLoadRender = 4;
    // Grid-fitted kerning in whole pixels (26.6 values).
    static constexpr uint32_t kKerningDefault = 0;
    static constexpr int32_t kPixelModeMono = 1;
    static constexpr int32_t kPixelModeGray = 2;

    // Takes the face opened by iLibrary over iData (both owned from now on).
    CFreeTypeFace(CFreeTypeLibrary& iLibrary, FT_FaceRec_* iFace, std::unique_ptr<CMemoryStream> iData);
    ~CFreeTypeFace();
    CFreeTypeFace(const CFreeTypeFace&) = delete;
    CFreeTypeFace& operator=(const CFreeTypeFace&) = delete;

    // Closes the face, then drops its bytes.
    void Release();
    // Success stores the sizes.
    bool SetPixelSizes(int32_t iWidth, int32_t iHeight);
    // The face's glyph index of a character; 0 when it has none.
    uint32_t GetCharIndex(uint32_t iCode) const;
    // Loads the glyph into the slot; the slot view follows the face's slot.
    bool LoadGlyph(uint32_t iIndex, int32_t iFlags);
    // The kerning of the pair in 26.6 fixed point ((0, 0) when FreeType has none).
    void GetKerning(uint32_t iLeft, uint32_t iRight, uint32_t iMode, int32_t& oX, int32_t& oY) const;
    // The slot's glyph; false without a face or slot.
    bool GetGlyphImage(TGlyphImage& oImage) const;

    const TGlyphSlotView& GetGlyphSlot() const { return mSlotView; }
    const FT_Size_Metrics_* GetSizeMetrics() const { return mSizeMetrics; }
    // The ascender of the active size in whole pixels (0 before the size is set).
    int32_t GetAscender() const;
    int32_t GetPixelWidth() const { return mPixelWidth; }
    int32_t GetPixelHeight() const { return mPixelHeight; }
    bool IsOpen() const { return mFace != nullptr; }

private:
    void RefreshSlotView();

    CFreeTypeLibrary* mLibrary; // not owned
    FT_FaceRec_* mFace;
    TGlyphSlotView mSlotView;
    const FT_Size_Metrics_* mSizeMetrics = nullptr;
    int32_t mPixelWidth = 0;
    int32_t mPixelHeight = 0;
    std::unique_ptr<CMemoryStream> mData;
};

// A font implementation's face: the face block of a font file (has-face byte; then the data size, the face
// data, the face index and the pixel size).
class CFontFace
{
public:
    static constexpr int32_t kMaxPixelSize = 1024;

    CFontFace() = default;
    ~CFontFace();
    CFontFace(const CFontFace&) = delete;
    CFontFace& operator=(const CFontFace&) = delete;

    // Releases, then reads the block; true for a block without face. False on a short read, a data size
    // outside 1..the remaining bytes, a negative face index, a pixel size outside 1..1024, without the
    // FreeType service, or when FreeType cannot open the data.
    bool Load(CStream& iStream);
    // Releases and deletes the face.
    void Release();

    CFreeTypeFace* GetFace() const { return mFace.get(); }
    int32_t GetFaceIndex() const { return mFaceIndex; }

private:
    std::unique_ptr<CFreeTypeFace> mFace;
    int32_t mFaceIndex = 0;
};

#pragma once

#include "render/FontImpFreeType.h"

#include <cstdint>
#include <memory>

class CTexture;

// The glyph record of a font rasterised in advance: the glyph's rectangle in the font texture, its bearing
// and advance, and a box that is kept and not used.
class CCharImpFreeTypeStatic : public CCharImp
{
public:
    void Reset() override;
    // x, y, width, height, bearing left, bearing top, the box (4 values), advance: 44 bytes.
    bool Load(CStream& iStream) override;

    int32_t mX = 0;
    int32_t mY = 0;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    int32_t mBearingLeft = 0;
    int32_t mBearingTop = 0;
    int32_t mBox[4] = {0, 0, 0, 0};
    int32_t mAdvance = 0;
};

// Kind 1: glyphs rasterised when the file was made, stored as one image with a glyph table; an embedded
// face, when present, only serves the kerning of measured lines.
class CFontImpFreeTypeStatic : public CFontImpFreeType
{
public:
    // An empty texture named "zlibu".
    explicit CFontImpFreeTypeStatic(CFont* iOwner);
    ~CFontImpFreeTypeStatic() override;

    void Reset() override;
    // The header, the glyph entries, margins, kerning, baseline offset, the image and the face block. False
    // on a short read, a count or size the remaining bytes cannot hold, an image that does not decode or a
    // face that does not open.
    bool Load(CStream& iStream) override;
    void ReleaseData() override;
    void RegisterTextures(CRenderer* iRenderer) override;
    void UnregisterTextures(CRenderer* iRenderer) override;

    CTexture* GetTexture() const { return mTexture.get(); }

protected:
    TFreeTypeGlyphMetrics GetGlyphMetrics(const CCharImp& iGlyph) const override;
    void BuildQuads(CText& ioText) const override;

private:
    void ClearOwn();

    std::unique_ptr<CTexture> mTexture;
};

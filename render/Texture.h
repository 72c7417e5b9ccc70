#pragma once

#include "render/Resource.h"

#include <cstdint>
#include <memory>

// A decoded image: its size, its 32-bit pixels until the renderer has uploaded them, and an alpha mask that
// stays for hit tests. Pixels are rows from the top down, each in memory order blue, green, red, alpha.
class CTexture : public CResource
{
public:
    // Empty: 0 x 0, no pixels, no mask, keeps an alpha mask when loaded. Not valid.
    explicit CTexture(const std::string& iName);
    // Takes iWidth x iHeight pixels (iWidth x iHeight x 4 bytes, owned from now on) and builds the mask when
    // iKeepAlphaMask is set. The valid flag stays false (nothing was loaded); the renderer uploads it all the
    // same. A negative size, or no pixels, gives an empty texture.
    CTexture(const std::string& iName, int32_t iWidth, int32_t iHeight, std::unique_ptr<uint8_t[]> iPixels,
             bool iKeepAlphaMask);
    ~CTexture() override;

    // Frees what was loaded, then decodes the stream through the texture loader. False when the decoder
    // refuses the stream (none, empty, no memory); true otherwise, also for an image it cannot read, which
    // leaves the texture loaded but not valid.
    bool Load(CMemoryStream* iStream) override;
    // Frees the pixels; size, valid flag and mask stay.
    void ReleaseData() override;
    // With another texture: exchanges sizes, pixels and masks (not the keep flags) and recomputes both valid
    // flags. Anything else is left alone.
    void Swap(CResource* iOther) override;
    // Width and height not 0 and pixels present.
    bool IsValid() const override;

    // Rebuilds the mask: none when the flag is clear, the texture is not valid or every pixel is opaque;
    // otherwise a byte per pixel, 255 before the first pixel that is not opaque and each pixel's alpha from
    // there on.
    void BuildAlphaMask();

    int32_t GetWidth() const { return mWidth; }
    int32_t GetHeight() const { return mHeight; }
    // The pixels, or null when none are held.
    const uint8_t* GetData() const { return mPixels.get(); }
    // Width x height alpha bytes, or null when there is no mask.
    const uint8_t* GetAlphaMask() const { return mAlphaMask.get(); }
    bool GetKeepAlphaMask() const { return mKeepAlphaMask; }
    void SetKeepAlphaMask(bool iKeep) { mKeepAlphaMask = iKeep; }

protected:
    // Frees pixels and mask; size 0 x 0; valid flag false.
    void FreeData();

    int32_t mWidth = 0;
    int32_t mHeight = 0;
    std::unique_ptr<uint8_t[]> mPixels;
    std::unique_ptr<uint8_t[]> mAlphaMask;
    bool mKeepAlphaMask = true;
};

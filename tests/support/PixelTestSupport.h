#pragma once

#include "core/ConfigMan.h"
#include "render/Renderer.h"
#include "render/Texture.h"
#include "tests/support/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

constexpr uint32_t kPixelBlack = 0xFF000000;
constexpr uint32_t kPixelRed = 0xFFFF0000;
constexpr uint32_t kPixelGreen = 0xFF00FF00;
constexpr uint32_t kPixelBlue = 0xFF0000FF;
constexpr uint32_t kPixelWhite = 0xFFFFFFFF;

// Whether every channel of the two 0xAARRGGBB words differs by at most iTolerance.
bool NearPixel(uint32_t iA, uint32_t iB, int iTolerance);

// A texture of iWidth x iHeight pixels given as 0xAARRGGBB words, rows top first (not loaded, so not valid,
// but uploaded when bound).
std::unique_ptr<CTexture> MakePixelTexture(int iWidth, int iHeight, const std::vector<uint32_t>& iArgb,
                                           const std::string& iName = "texture");

// The renderer on the OpenGL device (SDL's offscreen driver), installed as the shared renderer: windowed
// 1024 x 768 unless the test asks for the fake wide desktop. The default camera maps world units to pixels
// 1:1 with y up, so world y is pixel row 767 - y.
class GlPixelTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the renderer and opens a frame.
    void Start(bool iFullscreen = false);
    // Opens the next frame.
    void NextFrame();
    // Ends the frame and reads the back buffer.
    void Finish();
    uint32_t At(int iX, int iY) const { return mPixels[size_t(iY) * size_t(mWidth) + size_t(iX)]; }
    // The pixel of world point (x, y) in the 1024 x 768 windowed frame.
    uint32_t AtWorld(int iX, int iY) const { return At(iX, 767 - iY); }

    CConfigMan mConfig;
    CFakeDisplay mDisplay;
    CRenderer mRenderer{EGfxBackend::OpenGL};
    std::vector<uint32_t> mPixels;
    int mWidth = 0;
    int mHeight = 0;
};

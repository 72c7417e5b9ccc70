// The renderer on the OpenGL device, drawn headless through SDL's offscreen driver and read back: the
// default camera maps world units to pixels 1:1 with y up, and textured quads sample their texels exactly.

#include "core/ConfigMan.h"
#include "platform/window/EventPump.h"
#include "render/RenderWindow.h"
#include "render/Renderer.h"
#include "render/Texture.h"
#include "tests/support/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace
{
constexpr uint32_t kBlack = 0xFF000000;
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kGreen = 0xFF00FF00;
constexpr uint32_t kWhite = 0xFFFFFFFF;

bool Near(uint32_t iA, uint32_t iB, int iTolerance)
{
    for (int shift = 0; shift < 32; shift += 8)
        if (std::abs(int((iA >> shift) & 0xFF) - int((iB >> shift) & 0xFF)) > iTolerance)
            return false;
    return true;
}

// A texture of iWidth x iHeight pixels given as 0xAARRGGBB words, rows top first.
std::unique_ptr<CTexture> MakeTexture(int iWidth, int iHeight, const std::vector<uint32_t>& iArgb)
{
    std::unique_ptr<uint8_t[]> pixels(new uint8_t[iArgb.size() * 4]);
    for (size_t i = 0; i < iArgb.size(); ++i)
    {
        pixels[i * 4 + 0] = uint8_t(iArgb[i]);
        pixels[i * 4 + 1] = uint8_t(iArgb[i] >> 8);
        pixels[i * 4 + 2] = uint8_t(iArgb[i] >> 16);
        pixels[i * 4 + 3] = uint8_t(iArgb[i] >> 24);
    }
    return std::make_unique<CTexture>("texture", iWidth, iHeight, std::move(pixels), false);
}

class RendererPixels : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mConfig.GetDefaultSettings().SetFullscreen(false);
        SetConfigMan(&mConfig);
    }

    void TearDown() override { SetConfigMan(nullptr); }

    // Starts the renderer windowed (1024 x 768) or full screen on the fake desktop, and opens a frame.
    void Start(bool iFullscreen = false)
    {
        mConfig.GetDefaultSettings().SetFullscreen(iFullscreen);
        mRenderer.GetDisplayModes()->SetQuery(&mDisplay);
        ASSERT_TRUE(mRenderer.Init());
        ASSERT_TRUE(mRenderer.CheckDevice());
        mRenderer.Clear();
        mRenderer.BeginScene();
    }

    // Ends the frame and reads the back buffer.
    void Finish() { Finish(mRenderer); }
    void Finish(CRenderer& ioRenderer)
    {
        ioRenderer.EndScene();
        GfxSurfacePtr backBuffer;
        ASSERT_EQ(ioRenderer.GetDevice()->GetRenderTarget(0, backBuffer), GFX_OK);
        TGfxSurfaceDesc desc;
        backBuffer->GetDesc(&desc);
        mWidth = int(desc.Width);
        mHeight = int(desc.Height);
        ASSERT_EQ(backBuffer->ReadPixels(mPixels), GFX_OK);
    }

    uint32_t At(int iX, int iY) const { return mPixels[size_t(iY) * size_t(mWidth) + size_t(iX)]; }

    CConfigMan mConfig;
    CFakeDisplay mDisplay;
    CRenderer mRenderer{EGfxBackend::OpenGL};
    std::vector<uint32_t> mPixels;
    int mWidth = 0;
    int mHeight = 0;
};

TEST_F(RendererPixels, FillRectCoversExactlyItsWorldUnits)
{
    Start();
    mRenderer.FillRect(CRectF(100, 100, 200, 150), CRGBA(255, 0, 0, 255));
    Finish();
    ASSERT_EQ(mWidth, 1024);
    ASSERT_EQ(mHeight, 768);
    // y up: world 100..150 are pixel rows 618..667.
    int red = 0;
    int misplaced = 0;
    for (int y = 0; y < mHeight; ++y)
        for (int x = 0; x < mWidth; ++x)
        {
            const bool inside = x >= 100 && x < 200 && y >= 618 && y < 668;
            const uint32_t pixel = At(x, y);
            red += pixel == kRed;
            misplaced += pixel != (inside ? kRed : kBlack);
        }
    EXPECT_EQ(red, 100 * 50);
    EXPECT_EQ(misplaced, 0);
}

TEST_F(RendererPixels, ClearLeavesTheLetterboxBarsBlack)
{
    mDisplay.mDesktop = {1366, 768, 32};
    mDisplay.mWorkArea = {0, 0, 1366, 768};
    Start(true);
    EXPECT_EQ(mRenderer.GetViewport(), (TScreenRect{171, 0, 1024, 768}));
    mRenderer.FillRect(CRectF(-5000, -5000, 5000, 5000), CRGBA(255, 255, 255, 255));
    Finish();
    ASSERT_EQ(mWidth, 1366);
    ASSERT_EQ(mHeight, 768);
    for (int y : {0, 384, 767})
    {
        EXPECT_EQ(At(0, y), kBlack) << y;
        EXPECT_EQ(At(170, y), kBlack) << y;
        EXPECT_EQ(At(171, y), kWhite) << y;
        EXPECT_EQ(At(1194, y), kWhite) << y;
        EXPECT_EQ(At(1195, y), kBlack) << y;
        EXPECT_EQ(At(1365, y), kBlack) << y;
    }

    // The next frame's clear blacks everything again.
    ASSERT_TRUE(mRenderer.CheckDevice());
    mRenderer.Clear();
    mRenderer.BeginScene();
    Finish();
    size_t black = 0;
    for (uint32_t pixel : mPixels)
        black += pixel == kBlack;
    EXPECT_EQ(black, mPixels.size());
}

// The window system may give the window another size than the one asked for: a full-screen switch that
// does not take, a window manager's resize. The picture is drawn for the size the window got, and a mouse
// position maps back through the same viewport to the world point drawn under it.
TEST_F(RendererPixels, PictureAndMouseFollowTheSizeTheWindowGot)
{
    const struct
    {
        const char* mName;
        TDisplayMode mDesktop;
        bool mFullscreen;
        int mWidth, mHeight; // the client size the window got
        TScreenRect mViewport;
    } cases[] = {
        {"full screen that did not take", {1280, 1024, 32}, true, 1024, 768, {0, 0, 1024, 768}},
        {"full screen granted less of a wide desktop", {1920, 1080, 32}, true, 1600, 900, {200, 0, 1200, 900}},
        {"full screen granted a wide size on a 5:4 desktop", {1280, 1024, 32}, true, 1280, 720, {160, 0, 960, 720}},
        {"a window shrunk", {1280, 1024, 32}, false, 800, 600, {0, 0, 800, 600}},
        {"a window made tall", {1280, 1024, 32}, false, 600, 800, {0, 0, 600, 800}},
    };
    // A red square of 20 world units around this point.
    const CVector2 point(300.0f, 500.0f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mName);
        CFakeDisplay display;
        display.mDesktop = c.mDesktop;
        display.mWorkArea = {0, 0, c.mDesktop.mWidth, c.mDesktop.mHeight};
        mConfig.GetDefaultSettings().SetFullscreen(c.mFullscreen);
        CRenderer renderer{EGfxBackend::OpenGL};
        renderer.GetDisplayModes()->SetQuery(&display);
        ASSERT_TRUE(renderer.Init());
        SetRenderer(&renderer);
        CEventPump pump;
        renderer.GetWindow()->ConnectPump(pump);
        renderer.GetWindow()->GetPlatformWindow().SetClientRect(TScreenRect{0, 0, c.mWidth, c.mHeight});
        EXPECT_TRUE(pump.Pump());
        EXPECT_EQ(renderer.GetViewport(), c.mViewport);
        EXPECT_EQ(renderer.GetDisplayModes()->GetCurrentMode(), (TDisplayMode{c.mWidth, c.mHeight, 32}));

        ASSERT_TRUE(renderer.CheckDevice());
        renderer.Clear();
        renderer.BeginScene();
        renderer.FillRect(CRectF(point.x - 10, point.y - 10, point.x + 10, point.y + 10), CRGBA(255, 0, 0, 255));
        Finish(renderer);
        SetRenderer(nullptr);
        ASSERT_EQ(mWidth, c.mWidth);
        ASSERT_EQ(mHeight, c.mHeight);
        int left = mWidth, top = mHeight, right = -1, bottom = -1;
        for (int y = 0; y < mHeight; ++y)
            for (int x = 0; x < mWidth; ++x)
                if (Near(At(x, y), kRed, 8))
                {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        ASSERT_GE(right, left);
        // Drawn at the viewport's scale, inside it.
        const TScreenRect& viewport = c.mViewport;
        EXPECT_NEAR(right + 1 - left, 20.0 * viewport.mWidth / 1024, 1.0);
        EXPECT_NEAR(bottom + 1 - top, 20.0 * viewport.mHeight / 768, 1.0);
        EXPECT_GE(left, viewport.mX);
        EXPECT_LT(right, viewport.mX + viewport.mWidth);
        // The mouse at the square's middle, taken as the cursor and the hit tests take it, is the point.
        const CVector2 mouse((left + right + 1) / 2.0f, (top + bottom + 1) / 2.0f);
        const CVector2 world =
            renderer.GetCamera()->ScreenToWorld(CVector2(mouse.x - viewport.mX, mouse.y - viewport.mY));
        EXPECT_NEAR(world.x, point.x, 1.0);
        EXPECT_NEAR(world.y, point.y, 1.0);
    }
}

// Texels alternate red and green, red first.
std::vector<uint32_t> Checker4x4()
{
    std::vector<uint32_t> texels(16);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            texels[size_t(y * 4 + x)] = (x + y) % 2 ? kGreen : kRed;
    return texels;
}

TEST_F(RendererPixels, CheckerSpriteClampsInsideAndTilesOutside)
{
    Start();
    auto texture = MakeTexture(4, 4, Checker4x4());
    mRenderer.SetTexture0(texture.get());
    // 64 x 64 pixels from pixel (100, 100) down: world y from 604 to 668.
    TQuad clamped;
    clamped.Set(CRectF(100, 604, 164, 668), CRectF(0, 0, 1, 1), CRGBA(255, 255, 255, 255));
    mRenderer.DrawSprite(clamped);
    TQuad tiled;
    tiled.Set(CRectF(300, 604, 364, 668), CRectF(0, 0, 2, 2), CRGBA(255, 255, 255, 255));
    mRenderer.DrawSprite(tiled);
    Finish();

    // Linear filtering blends a little across texel borders at magnification: no pixel lies on a texel
    // centre.
    const int kBlend = 20;
    // Texel centres, 16 pixels a texel: the checker as it is.
    for (int ty = 0; ty < 4; ++ty)
        for (int tx = 0; tx < 4; ++tx)
        {
            const uint32_t expected = (tx + ty) % 2 ? kGreen : kRed;
            EXPECT_TRUE(Near(At(100 + 16 * tx + 8, 100 + 16 * ty + 8), expected, kBlend))
                << tx << "," << ty << " " << std::hex << At(100 + 16 * tx + 8, 100 + 16 * ty + 8);
        }
    // The edges do not bleed from the opposite side.
    EXPECT_TRUE(Near(At(100, 108), kRed, kBlend));
    EXPECT_TRUE(Near(At(163, 108), kGreen, kBlend));
    EXPECT_TRUE(Near(At(108, 100), kRed, kBlend));
    EXPECT_TRUE(Near(At(108, 163), kGreen, kBlend));
    EXPECT_EQ(At(99, 108), kBlack);
    EXPECT_EQ(At(164, 108), kBlack);

    // Tiled twice: 8 pixels a texel, the pattern repeating after 32; its edges blend with the other side. At
    // 8 pixels a texel the nearest pixels to texel centres take some 12% of the neighbours.
    for (int i = 0; i < 8; ++i)
    {
        const uint32_t expected = i % 2 ? kGreen : kRed;
        EXPECT_TRUE(Near(At(300 + 8 * i + 4, 104), expected, 2 * kBlend))
            << i << " " << std::hex << At(300 + 8 * i + 4, 104);
    }
    EXPECT_FALSE(Near(At(300, 104), kRed, 3 * kBlend)) << "a wrapped edge mixes in the opposite texel";
}

std::vector<uint32_t> Distinct(int iWidth, int iHeight)
{
    std::vector<uint32_t> texels(size_t(iWidth * iHeight));
    for (int y = 0; y < iHeight; ++y)
        for (int x = 0; x < iWidth; ++x)
            texels[size_t(y * iWidth + x)] = 0xFF000000u | uint32_t(x * 15) << 16 | uint32_t(y * 15) << 8 |
                                             uint32_t((x * 7 + y * 13) & 0xFF);
    return texels;
}

TEST_F(RendererPixels, OneToOneSpritesReproduceTheirTexture)
{
    Start();
    const int size = 16;
    const std::vector<uint32_t> texels = Distinct(size, size);
    auto texture = MakeTexture(size, size, texels);
    mRenderer.SetTexture0(texture.get());
    // A sprite from pixel (200, 452); a batched quad from pixel (400, 452), corners top-left first.
    TQuad quad;
    quad.Set(CRectF(200, 300, 216, 316), CRectF(0, 0, 1, 1), CRGBA(255, 255, 255, 255));
    mRenderer.DrawSprite(quad);
    mRenderer.AddTexturedQuad(CVector2(400, 316), CVector2(416, 316), CVector2(416, 300), CVector2(400, 300),
                              CRectF(0, 0, 1, 1), CRGBA(255, 255, 255, 255));
    mRenderer.DrawAddedTexturedQuads();
    Finish();

    int wrongSprite = 0;
    int wrongBatch = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            const uint32_t texel = texels[size_t(y * size + x)];
            wrongSprite += At(200 + x, 452 + y) != texel;
            wrongBatch += At(400 + x, 452 + y) != texel;
        }
    EXPECT_EQ(wrongSprite, 0);
    EXPECT_EQ(wrongBatch, 0);
    EXPECT_EQ(At(199, 452), kBlack);
    EXPECT_EQ(At(200, 451), kBlack);
    EXPECT_EQ(At(216, 467), kBlack);
    EXPECT_EQ(At(215, 468), kBlack);
}
} // namespace

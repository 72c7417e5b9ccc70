/*
 * Makes textures from colour words, compares colours and runs a renderer for pixel tests. A test
 * calls Start, draws, then calls Finish, which copies the back buffer to mPixels for At to read;
 * NextFrame opens a further frame but ends none.
 */
#include "tests/support/PixelTestSupport.h"

#include <cstdlib>

bool NearPixel(uint32_t iA, uint32_t iB, int iTolerance)
{
    for (int shift = 0; shift < 32; shift += 8)
        if (std::abs(int((iA >> shift) & 0xFF) - int((iB >> shift) & 0xFF)) > iTolerance)
            return false;
    return true;
}

std::unique_ptr<CTexture> MakePixelTexture(int iWidth, int iHeight, const std::vector<uint32_t>& iArgb,
                                           const std::string& iName)
{
    std::unique_ptr<uint8_t[]> pixels(new uint8_t[iArgb.size() * 4]);
    for (size_t i = 0; i < iArgb.size(); ++i)
    {
        // Lowest byte first, whatever the machine's byte order: 0xFFFF0000 becomes 00 00 FF FF.
        pixels[i * 4 + 0] = uint8_t(iArgb[i]);
        pixels[i * 4 + 1] = uint8_t(iArgb[i] >> 8);
        pixels[i * 4 + 2] = uint8_t(iArgb[i] >> 16);
        pixels[i * 4 + 3] = uint8_t(iArgb[i] >> 24);
    }
    return std::make_unique<CTexture>(iName, iWidth, iHeight, std::move(pixels), false);
}

void GlPixelTest::SetUp()
{
    mConfig.GetDefaultSettings().SetFullscreen(false);
    SetConfigMan(&mConfig);
    SetRenderer(&mRenderer);
}

void GlPixelTest::TearDown()
{
    // The shared pointers aim at members of this fixture, so they are cleared before it goes.
    SetRenderer(nullptr);
    SetConfigMan(nullptr);
}

void GlPixelTest::Start(bool iFullscreen)
{
    mConfig.GetDefaultSettings().SetFullscreen(iFullscreen);
    mRenderer.GetDisplayModes()->SetQuery(&mDisplay);
    ASSERT_TRUE(mRenderer.Init());
    // A failed assertion in NextFrame leaves only that function, so the test itself goes on.
    NextFrame();
}

void GlPixelTest::NextFrame()
{
    ASSERT_TRUE(mRenderer.CheckDevice());
    mRenderer.Clear();
    mRenderer.BeginScene();
}

void GlPixelTest::Finish()
{
    mRenderer.EndScene();
    GfxSurfacePtr backBuffer;
    ASSERT_EQ(mRenderer.GetDevice()->GetRenderTarget(0, backBuffer), GFX_OK);
    TGfxSurfaceDesc desc;
    backBuffer->GetDesc(&desc);
    mWidth = int(desc.Width);
    mHeight = int(desc.Height);
    ASSERT_EQ(backBuffer->ReadPixels(mPixels), GFX_OK);
}

// Pixel tests of the OpenGL backend: draw into a small back buffer or render target through SDL's offscreen
// driver (Mesa llvmpipe over EGL) and read the pixels back. Coordinates follow Direct3D: pixel centres at
// whole numbers, so a quad covering pixels x0..x1-1 has its edges at x0 - 0.5 and x1 - 0.5.

#include "platform/gfx/GfxFactory.h"
#include "platform/gfx/gl/GlPrograms.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <sstream>

namespace
{
// Size of the hidden window and of the fixture's back buffer. Several tests hold literals that
// depend on it: 16 is half the width, {31, 23, 32, 24} is the last pixel, and ExpectRect walks
// exactly this many pixels. A change here means going through those numbers as well.
constexpr uint32_t kWidth = 32;
constexpr uint32_t kHeight = 24;
// Colour words are 0xAARRGGBB, the layout of A8R8G8B8, so alpha is the top byte and blue the
// lowest. All five constants are opaque, which matters wherever a test compares the alpha read
// back.
constexpr uint32_t kBlack = 0xFF000000;
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kGreen = 0xFF00FF00;
constexpr uint32_t kBlue = 0xFF0000FF;

// Vertex for GFXFVF_XYZRHW | GFXFVF_DIFFUSE. Field order and size must match that format, because
// the array goes to the device as raw bytes with sizeof as the stride: four floats and a colour
// word, 20 bytes without padding.
struct TRhwColor
{
    float x, y, z, rhw;
    uint32_t color;
};

// Vertex for GFXFVF_XYZRHW | GFXFVF_TEX1, 24 bytes. It has no colour; the tests that use it expect
// the plain texture colour, so a missing vertex colour has to count as opaque white.
struct TRhwTex
{
    float x, y, z, rhw, u, v;
};

// Vertex for GFXFVF_XYZ | GFXFVF_DIFFUSE | GFXFVF_TEX1, also 24 bytes. Unlike the pre-transformed
// layouts it has no rhw, and its position goes through the world and projection matrices.
struct TXyzColorTex
{
    float x, y, z;
    uint32_t color;
    float u, v;
};

// Vertex for GFXFVF_XYZRHW | GFXFVF_DIFFUSE | GFXFVF_TEX1, 28 bytes. The colour stands between
// position and texture coordinates, the order the vertex format prescribes.
struct TRhwColorTex
{
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};

// Each channel of a and b within iTolerance.
bool Near(uint32_t iA, uint32_t iB, int iTolerance)
{
    for (int shift = 0; shift < 32; shift += 8)
    {
        // The channels are turned into signed ints before subtracting; as unsigned values 3 - 5
        // would wrap to a huge number. The tolerance is inclusive, so 0x7F and 0x80 are near with
        // a tolerance of 1, and a tolerance of 0 asks for equality.
        int a = int((iA >> shift) & 0xFF), b = int((iB >> shift) & 0xFF);
        if (std::abs(a - b) > iTolerance)
            return false;
    }
    return true;
}

std::string Hex(uint32_t iValue)
{
    std::ostringstream text;
    // Leading zeros are not printed: 0x00336699 appears as 0x336699 in a failure message, so a
    // short number means that the high channels, alpha first, are zero.
    text << std::hex << "0x" << iValue;
    return text.str();
}

// Projection for XYZ vertices given in target pixels with y down: clip = (2x/W - 1, 1 - 2y/H).
void PixelProjection(uint32_t iWidth, uint32_t iHeight, float* oMatrix)
{
    // Laid out for row vectors, with the translation in the last four elements. For a width of 16,
    // x = 0.5 gives 2 * 0.5 / 16 - 1 = -0.9375. The y scale is negative because clip space points
    // up while pixels count down; z passes through unchanged. oMatrix must have room for 16
    // floats.
    const float m[16] = {2.0f / iWidth, 0, 0, 0, 0, -2.0f / iHeight, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
    std::copy(m, m + 16, oMatrix);
}

// A window made as the window layer makes it, kept for the whole process: Mesa unloads its driver with the
// last GL window, after which LeakSanitizer reports the driver's still-referenced allocations as leaks.
// No display is needed: SDL's offscreen driver makes an EGL context on Mesa's software rasteriser.
SDL_Window* TestWindow()
{
    // The lambda runs once, on the first call. A failure is remembered too: the null pointer
    // stays, and each later test then stops at its own check of TestWindow instead of trying
    // again.
    static SDL_Window* sWindow = []
    {
        // The last argument 0 keeps a driver already chosen in the environment, so the tests can
        // be run on a visible display. The variable has to be set before SDL_InitSubSystem, which
        // is where SDL picks its video driver.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return static_cast<SDL_Window*>(nullptr);
        // SDL keeps these attributes globally and applies them to windows and contexts made
        // afterwards, so they must come before SDL_CreateWindow.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        // The window has the back buffer's size on purpose of the tests: the factory test passes
        // zero sizes and expects kWidth by kHeight back. SDL returns null on failure, which
        // callers report with SDL_GetError.
        return SDL_CreateWindow("gfx", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    }();
    return sWindow;
}

// Gives each test a fresh device on the shared window, with a black back buffer and an open scene.
// A test sets states through mDevice, draws with FillRect or a textured quad helper, and gets the
// result with Read, which its checks index through At. Tests that present or reset the device
// close the scene first with EndScene.
class GlDevice : public ::testing::Test
{
protected:
    // The assertions here are fatal, and googletest skips the body of a test whose SetUp failed
    // fatally, so the tests can use mDevice and mBackBuffer without checking them.
    void SetUp() override
    {
        ASSERT_NE(nullptr, TestWindow()) << SDL_GetError();
        TGfxPresentParams params;
        params.BackBufferWidth = kWidth;
        params.BackBufferHeight = kHeight;
        params.BackBufferFormat = GFXFMT_A8R8G8B8;
        // The stencil tests need this surface. D24S8 gives 8 stencil bits, so 255 is the largest
        // value and the one from which an increment wraps to 0.
        params.EnableAutoDepthStencil = true;
        params.AutoDepthStencilFormat = GFXFMT_D24S8;
        // Immediate presentation does not wait for a vertical blank, so tests that present are not
        // slowed to a display's refresh rate.
        params.PresentationInterval = GFXPRESENT_INTERVAL_IMMEDIATE;
        std::string error;
        ASSERT_EQ(GFX_OK, CreateGlDevice(TestWindow(), &params, mDevice, &error)) << error;
        // The fixture keeps a reference to the back buffer for Read. Reset refuses to work while
        // it is held, so a test that resets the device must first call mBackBuffer.reset() and
        // fetch the new buffer afterwards.
        ASSERT_EQ(GFX_OK, mDevice->GetRenderTarget(0, mBackBuffer));
        // The renderer's default state: both windings drawn, vertex colour times texture.
        ASSERT_EQ(GFX_OK, mDevice->SetRenderState(GFXRS_CULLMODE, GFXCULL_NONE));
        // COLOROP is not set here, so stage 0 keeps the colour operation the device starts with.
        // FillRect binds no texture and still gets its plain vertex colour, because an unbound
        // texture reads as opaque white and multiplying by it changes nothing.
        mDevice->SetTextureStageState(0, GFXTSS_COLORARG1, GFXTA_DIFFUSE);
        mDevice->SetTextureStageState(0, GFXTSS_COLORARG2, GFXTA_TEXTURE);
        mDevice->SetTextureStageState(0, GFXTSS_ALPHAARG1, GFXTA_DIFFUSE);
        mDevice->SetTextureStageState(0, GFXTSS_ALPHAARG2, GFXTA_TEXTURE);
        mDevice->SetTextureStageState(0, GFXTSS_ALPHAOP, GFXTOP_MODULATE);
        // Depth 1 lets the quads at z = 0 pass a less-or-equal depth test, and stencil 0 is the
        // level from which the nested stencil test starts counting. No viewport has been set yet,
        // so the clear covers the whole buffer.
        ASSERT_EQ(GFX_OK, mDevice->Clear(0, nullptr, GFXCLEAR_TARGET | GFXCLEAR_ZBUFFER | GFXCLEAR_STENCIL,
                                         kBlack, 1.0f, 0));
        ASSERT_EQ(GFX_OK, mDevice->BeginScene());
    }

    // Returns the pixels row by row from the top, without padding between rows. Without an
    // argument it reads the back buffer. Reading also forces out draws that still wait in a batch,
    // so the draw counters are looked at after a Read.
    std::vector<uint32_t> Read(IGfxSurface* iSurface = nullptr)
    {
        std::vector<uint32_t> pixels;
        // A non-fatal check, because googletest's fatal assertions return without a value and so
        // only compile in functions returning void.
        EXPECT_EQ(GFX_OK, (iSurface ? iSurface : mBackBuffer.get())->ReadPixels(pixels));
        return pixels;
    }

    // iWidth is the row length of the surface that was read and must be passed when it is not
    // kWidth. In a 40 by 30 buffer, pixel (39, 29) is element 29 * 40 + 39 = 1199, the last one.
    // The index is not checked.
    static uint32_t At(const std::vector<uint32_t>& iPixels, uint32_t iX, uint32_t iY,
                       uint32_t iWidth = kWidth)
    {
        return iPixels[size_t(iY) * iWidth + iX];
    }

    // A pre-transformed quad over pixels [x0, x1) × [y0, y1).
    void FillRect(float iX0, float iY0, float iX1, float iY1, uint32_t iColor)
    {
        // FillRect(3, 2, 11, 9) puts its edges at 2.5 and 10.5 across, which takes in the pixel
        // centres 3 to 10. The corners run clockwise from the top left, so the fan makes the
        // triangles 0-1-2 and 0-2-3. An rhw of 1 leaves the coordinates as target pixels.
        TRhwColor quad[4] = {{iX0 - 0.5f, iY0 - 0.5f, 0, 1, iColor},
                             {iX1 - 0.5f, iY0 - 0.5f, 0, 1, iColor},
                             {iX1 - 0.5f, iY1 - 0.5f, 0, 1, iColor},
                             {iX0 - 0.5f, iY1 - 0.5f, 0, 1, iColor}};
        // A failed assertion leaves only this helper, not the calling test. The call also replaces
        // the current vertex format, so a test that mixes FillRect with its own draws has to set
        // its format again before each of them.
        ASSERT_EQ(GFX_OK, mDevice->SetFVF(GFXFVF_XYZRHW | GFXFVF_DIFFUSE));
        ASSERT_EQ(GFX_OK, mDevice->DrawPrimitiveUP(GFXPT_TRIANGLEFAN, 2, quad, sizeof(TRhwColor)));
    }

    // A 1:1 textured pre-transformed quad with its top-left pixel at (x, y).
    void DrawTextureAt(float iX, float iY, float iWidth, float iHeight)
    {
        // The texture coordinates run from 0 to 1 over the quad, so the drawing is 1:1 only when
        // the given size is the texture's. For 8 texels the first pixel centre lies at 0.5 / 8 =
        // 0.0625, the centre of texel 0. Other sizes stretch the image: a 2 by 2 texture drawn at
        // 4 by 4 is doubled.
        TRhwTex quad[4] = {{iX - 0.5f, iY - 0.5f, 0, 1, 0, 0},
                           {iX + iWidth - 0.5f, iY - 0.5f, 0, 1, 1, 0},
                           {iX + iWidth - 0.5f, iY + iHeight - 0.5f, 0, 1, 1, 1},
                           {iX - 0.5f, iY + iHeight - 0.5f, 0, 1, 0, 1}};
        ASSERT_EQ(GFX_OK, mDevice->SetFVF(GFXFVF_XYZRHW | GFXFVF_TEX1));
        ASSERT_EQ(GFX_OK, mDevice->DrawPrimitiveUP(GFXPT_TRIANGLEFAN, 2, quad, sizeof(TRhwTex)));
    }

    // A pre-transformed quad over pixels [0, 4) x [0, 4) with a vertex colour and the whole texture.
    void DrawColoredTexture(uint32_t iColor)
    {
        // Edges at -0.5 and 3.5 take in the centres 0 to 3. All four corners have the same colour,
        // so interpolation cannot change it and any pixel inside will do for a check.
        TRhwColorTex quad[4] = {{-0.5f, -0.5f, 0, 1, iColor, 0, 0},
                                {3.5f, -0.5f, 0, 1, iColor, 1, 0},
                                {3.5f, 3.5f, 0, 1, iColor, 1, 1},
                                {-0.5f, 3.5f, 0, 1, iColor, 0, 1}};
        ASSERT_EQ(GFX_OK, mDevice->SetFVF(GFXFVF_XYZRHW | GFXFVF_DIFFUSE | GFXFVF_TEX1));
        ASSERT_EQ(GFX_OK, mDevice->DrawPrimitiveUP(GFXPT_TRIANGLEFAN, 2, quad, sizeof(TRhwColorTex)));
    }

    // Makes a one-level texture from A8R8G8B8 words, whatever iFormat the texture itself has; the
    // loader converts. iPixels must hold iWidth * iHeight words, as the row pitch passed is iWidth
    // * 4 bytes. Source and target have the same size, so the point filter copies each texel as it
    // is.
    GfxTexturePtr MakeTexture(uint32_t iWidth, uint32_t iHeight, const std::vector<uint32_t>& iPixels,
                              uint32_t iFormat = GFXFMT_A8R8G8B8)
    {
        GfxTexturePtr texture;
        GfxSurfacePtr surface;
        EXPECT_EQ(GFX_OK, mDevice->CreateTexture(iWidth, iHeight, 1, 0, iFormat, GFXPOOL_MANAGED, texture));
        // The failed creation has already been recorded above; returning here keeps the calls
        // below from going through a null pointer.
        if (!texture)
            return nullptr;
        EXPECT_EQ(GFX_OK, texture->GetSurfaceLevel(0, surface));
        TGfxRect rect{0, 0, int32_t(iWidth), int32_t(iHeight)};
        EXPECT_EQ(GFX_OK, GfxLoadSurfaceFromMemory(surface.get(), nullptr, iPixels.data(), GFXFMT_A8R8G8B8,
                                                   iWidth * 4, &rect, GFXX_FILTER_POINT, 0));
        return texture;
    }

    // Every pixel equals iInside within the rectangle and iOutside elsewhere.
    void ExpectRect(const std::vector<uint32_t>& iPixels, uint32_t iX0, uint32_t iY0, uint32_t iX1,
                    uint32_t iY1, uint32_t iInside, uint32_t iOutside, int iTolerance = 0)
    {
        // Counts the mismatches so that only the first five are printed. The increment sits behind
        // &&, so it runs for wrong pixels only, and a single printed one is enough to fail the
        // test. The loops assume a surface of kWidth by kHeight.
        int wrong = 0;
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x)
            {
                bool inside = x >= iX0 && x < iX1 && y >= iY0 && y < iY1;
                uint32_t expected = inside ? iInside : iOutside;
                if (!Near(At(iPixels, x, y), expected, iTolerance) && wrong++ < 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << Hex(At(iPixels, x, y))
                                  << ", expected " << Hex(expected);
            }
    }

    // Members are destroyed in reverse order, so the reference to the back buffer below is let go
    // before the one to the device. Keep this order when adding members that hold the device's
    // surfaces.
    GfxDevicePtr mDevice;
    GfxSurfacePtr mBackBuffer;
};
} // namespace

TEST_F(GlDevice, ClearFillsTheViewportWhateverTheWriteMasks)
{
    // The viewport covers columns 8 to 17 and rows 4 to 9, which gives the rectangle 8, 4, 18, 10
    // checked below. Both write masks are then set to 0: they hold back draws, while a clear must
    // write colour and stencil all the same.
    TGfxViewport viewport{8, 4, 10, 6, 0.0f, 1.0f};
    ASSERT_EQ(GFX_OK, mDevice->SetViewport(&viewport));
    mDevice->SetRenderState(GFXRS_COLORWRITEENABLE, 0);
    mDevice->SetRenderState(GFXRS_STENCILWRITEMASK, 0);
    ASSERT_EQ(GFX_OK, mDevice->Clear(0, nullptr, GFXCLEAR_TARGET | GFXCLEAR_STENCIL, kRed, 1.0f, 7));
    ExpectRect(Read(), 8, 4, 18, 10, kRed, kBlack);

    // Rectangles are cut to the viewport.
    TGfxRect rect{4, 2, 10, 6};
    // The rectangle holds left, top, right and bottom edges. Cut to the viewport it leaves columns
    // 8 and 9 and rows 4 and 5: (9, 5) turns blue, (7, 5) lies left of the viewport and stays
    // black, and (10, 5) lies right of the rectangle and stays red.
    ASSERT_EQ(GFX_OK, mDevice->Clear(1, &rect, GFXCLEAR_TARGET, kBlue, 1.0f, 0));
    std::vector<uint32_t> pixels = Read();
    EXPECT_EQ(kBlue, At(pixels, 9, 5));
    EXPECT_EQ(kBlack, At(pixels, 7, 5));
    EXPECT_EQ(kRed, At(pixels, 10, 5));

    // The stencil was cleared over the same rectangle only.
    TGfxViewport full{0, 0, kWidth, kHeight, 0.0f, 1.0f};
    // The stencil cannot be read back directly, so it is made visible: a green quad over the whole
    // buffer passes only where the stencil equals 7. The second clear had no stencil flag, so its
    // value 0 must not have replaced the 7 in the blue corner.
    mDevice->SetViewport(&full);
    mDevice->SetRenderState(GFXRS_COLORWRITEENABLE, 0xF);
    mDevice->SetRenderState(GFXRS_STENCILENABLE, 1);
    mDevice->SetRenderState(GFXRS_STENCILFUNC, GFXCMP_EQUAL);
    mDevice->SetRenderState(GFXRS_STENCILREF, 7);
    FillRect(0, 0, kWidth, kHeight, kGreen);
    ExpectRect(Read(), 8, 4, 18, 10, kGreen, kBlack);
}

TEST_F(GlDevice, PretransformedQuadCoversExactlyItsPixels)
{
    struct TCase
    {
        uint32_t mX0, mY0, mX1, mY1;
    };
    // The cases are an ordinary rectangle, the whole buffer, the single pixel in the bottom right
    // corner and a column one pixel wide. With no tolerance in ExpectRect, a shift of the edges by
    // half a pixel would add or lose a row or column somewhere.
    const TCase cases[] = {{3, 2, 11, 9}, {0, 0, kWidth, kHeight}, {31, 23, 32, 24}, {5, 7, 6, 20}};
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.mX0 << " " << c.mY0 << " " << c.mX1 << " " << c.mY1);
        // Wipes the quad of the case before; otherwise its pixels would be reported as lying
        // outside the current rectangle.
        mDevice->Clear(0, nullptr, GFXCLEAR_TARGET, kBlack, 1.0f, 0);
        FillRect(float(c.mX0), float(c.mY0), float(c.mX1), float(c.mY1), kWhite);
        ExpectRect(Read(), c.mX0, c.mY0, c.mX1, c.mY1, kWhite, kBlack);
    }
}

TEST_F(GlDevice, TexturedQuadMapsTexelsToPixelsOneToOne)
{
    // Neighbouring texels differ by 32 in red or green, so sampling half a texel off mixes in a
    // difference of 16, far above the tolerance of 1. No channel spills into the next one: the
    // largest values are 7 * 32 = 224 and 14 * 16 = 224.
    std::vector<uint32_t> image(8 * 8);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            image[y * 8 + x] = 0xFF000000u | (x * 32u) << 16 | (y * 32u) << 8 | ((x + y) * 16u);
    GfxTexturePtr texture = MakeTexture(8, 8, image);
    ASSERT_NE(nullptr, texture);
    mDevice->SetTexture(0, texture.get());

    // The image goes one pixel inside the viewport's top-left corner; XYZ vertices are placed by a projection
    // over the viewport, pre-transformed ones in target pixels.
    struct TCase
    {
        bool mPretransformed;
        uint32_t mFilter;
        TGfxViewport mViewport;
    };
    const TGfxViewport full{0, 0, kWidth, kHeight, 0.0f, 1.0f};
    const TGfxViewport letterbox{8, 4, 16, 12, 0.0f, 1.0f};
    const TCase cases[] = {
        {true, GFXTEXF_POINT, full},   {true, GFXTEXF_LINEAR, full},      {false, GFXTEXF_POINT, full},
        {false, GFXTEXF_LINEAR, full}, {true, GFXTEXF_LINEAR, letterbox}, {false, GFXTEXF_LINEAR, letterbox},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << (c.mPretransformed ? "XYZRHW" : "XYZ") << " filter " << c.mFilter
                                          << " viewport x " << c.mViewport.X);
        // Clear is limited to the viewport, so the full one is set first. Clearing under the
        // letterbox would leave the image of an earlier case standing outside it.
        ASSERT_EQ(GFX_OK, mDevice->SetViewport(&full));
        mDevice->Clear(0, nullptr, GFXCLEAR_TARGET, kBlack, 1.0f, 0);
        ASSERT_EQ(GFX_OK, mDevice->SetViewport(&c.mViewport));
        mDevice->SetSamplerState(0, GFXSAMP_MINFILTER, c.mFilter);
        mDevice->SetSamplerState(0, GFXSAMP_MAGFILTER, c.mFilter);
        // The image's first pixel in target coordinates: (1, 1) for the full viewport, (9, 5) for
        // the letterbox. Pre-transformed vertices take these numbers directly, since the viewport
        // does not move them.
        const uint32_t left = c.mViewport.X + 1, top = c.mViewport.Y + 1;
        if (c.mPretransformed)
            DrawTextureAt(float(left), float(top), 8, 8);
        else
        {
            float projection[16];
            // The projection spans the viewport, so the vertices count from its corner. In the
            // letterbox x0 = 0.5 becomes clip -0.9375, which the viewport maps to 8 + 0.5 = 8.5 in
            // the target, the left edge of pixel 9. This is the same place as in the
            // pre-transformed case.
            PixelProjection(c.mViewport.Width, c.mViewport.Height, projection);
            mDevice->SetTransform(GFXTS_PROJECTION, projection);
            const float x0 = 0.5f, y0 = 0.5f; // one pixel in, minus half a pixel
            TXyzColorTex quad[4] = {{x0, y0, 0, kWhite, 0, 0},
                                    {x0 + 8, y0, 0, kWhite, 1, 0},
                                    {x0 + 8, y0 + 8, 0, kWhite, 1, 1},
                                    {x0, y0 + 8, 0, kWhite, 0, 1}};
            mDevice->SetFVF(GFXFVF_XYZ | GFXFVF_DIFFUSE | GFXFVF_TEX1);
            ASSERT_EQ(GFX_OK, mDevice->DrawPrimitiveUP(GFXPT_TRIANGLEFAN, 2, quad, sizeof(TXyzColorTex)));
        }
        std::vector<uint32_t> pixels = Read();
        int wrong = 0;
        // One step of tolerance allows for rounding in the linear filter, which must otherwise
        // return the texel itself because pixel and texel centres coincide.
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x)
                if (!Near(At(pixels, left + x, top + y), image[y * 8 + x], 1) && wrong++ < 5)
                    ADD_FAILURE() << "texel (" << x << ", " << y << ") drew "
                                  << Hex(At(pixels, left + x, top + y)) << " for " << Hex(image[y * 8 + x]);
        // One pixel just beyond each side, left, above, right and below, has to be black. This
        // catches a quad drawn a row or column too large, which the loop over the 64 texels would
        // not see.
        EXPECT_EQ(kBlack, At(pixels, left - 1, top));
        EXPECT_EQ(kBlack, At(pixels, left, top - 1));
        EXPECT_EQ(kBlack, At(pixels, left + 8, top + 7));
        EXPECT_EQ(kBlack, At(pixels, left + 7, top + 8));
    }
}

TEST_F(GlDevice, TextureFactorLerpsTheSecondStage)
{
    // Each texture has a single colour, so neither filtering nor the exact texture coordinates
    // influence the result, only the stage arithmetic.
    GfxTexturePtr red = MakeTexture(2, 2, std::vector<uint32_t>(4, kRed));
    GfxTexturePtr blue = MakeTexture(2, 2, std::vector<uint32_t>(4, kBlue));
    mDevice->SetTexture(0, red.get());
    mDevice->SetTexture(1, blue.get());
    // Stage 0 as the renderer sets it, stage 1 as the cross-fade of a smooth material.
    mDevice->SetTextureStageState(0, GFXTSS_COLORARG1, GFXTA_DIFFUSE);
    mDevice->SetTextureStageState(0, GFXTSS_COLORARG2, GFXTA_TEXTURE);
    mDevice->SetTextureStageState(0, GFXTSS_ALPHAARG1, GFXTA_DIFFUSE);
    mDevice->SetTextureStageState(0, GFXTSS_ALPHAARG2, GFXTA_TEXTURE);
    mDevice->SetTextureStageState(0, GFXTSS_ALPHAOP, GFXTOP_MODULATE);
    // A lerp computes arg0 * arg1 + (1 - arg0) * arg2 in each channel. With the factor as argument
    // 0, the result of stage 0 as argument 1 and the second texture as argument 2, a factor of 1
    // shows the first texture and 0 the second.
    for (uint32_t type : {GFXTSS_COLORARG0, GFXTSS_ALPHAARG0})
        mDevice->SetTextureStageState(1, type, GFXTA_TFACTOR);
    for (uint32_t type : {GFXTSS_COLORARG1, GFXTSS_ALPHAARG1})
        mDevice->SetTextureStageState(1, type, GFXTA_CURRENT);
    for (uint32_t type : {GFXTSS_COLORARG2, GFXTSS_ALPHAARG2})
        mDevice->SetTextureStageState(1, type, GFXTA_TEXTURE);
    mDevice->SetTextureStageState(1, GFXTSS_COLOROP, GFXTOP_LERP);
    mDevice->SetTextureStageState(1, GFXTSS_ALPHAOP, GFXTOP_LERP);
    // The vertices carry one set of texture coordinates, so stage 1 has to read set 0 as well.
    mDevice->SetTextureStageState(1, GFXTSS_TEXCOORDINDEX, 0);

    struct TCase
    {
        uint32_t mFactor;
        uint32_t mExpected;
    };
    // A factor byte of 0x80 is 128 / 255: red keeps 128 = 0x80 and blue gets 255 - 128 = 127 =
    // 0x7F. For 0x40 they are 64 = 0x40 and 191 = 0xBF. Alpha stays 0xFF because both textures are
    // opaque.
    const TCase cases[] = {
        {0x80808080, 0xFF80007F}, {0xFFFFFFFF, kRed}, {0x00000000, kBlue}, {0x40404040, 0xFF4000BF}};
    for (const TCase& c : cases)
    {
        mDevice->SetRenderState(GFXRS_TEXTUREFACTOR, c.mFactor);
        DrawTextureAt(0, 0, 4, 4);
        uint32_t pixel = At(Read(), 1, 1);
        EXPECT_TRUE(Near(pixel, c.mExpected, 2)) << Hex(c.mFactor) << " gave " << Hex(pixel);
    }

    // SELECTARG1 of the factor's alpha, as the alpha transition uses it.
    mDevice->SetTextureStageState(1, GFXTSS_COLOROP, GFXTOP_DISABLE);
    mDevice->SetTextureStageState(1, GFXTSS_ALPHAOP, GFXTOP_SELECTARG1);
    mDevice->SetTextureStageState(1, GFXTSS_ALPHAARG1, GFXTA_TFACTOR);
    // Replaces the DISABLE set just above, so stage 1 is active when the quad is drawn. A disabled
    // colour operation would end the stages, and the alpha operation of this stage would have no
    // effect.
    mDevice->SetTextureStageState(1, GFXTSS_COLOROP, GFXTOP_SELECTARG1);
    mDevice->SetTextureStageState(1, GFXTSS_COLORARG1, GFXTA_CURRENT);
    mDevice->SetRenderState(GFXRS_TEXTUREFACTOR, 0x40FFFFFF);
    DrawTextureAt(0, 0, 4, 4);
    // The colour comes from stage 0, red, and the alpha from the factor, 0x40. It arrives
    // unchanged because this test has not turned blending on.
    EXPECT_TRUE(Near(At(Read(), 1, 1), 0x40FF0000, 1)) << Hex(At(Read(), 1, 1));
}

TEST_F(GlDevice, AlphaBlendingFollowsTheBlendStates)
{
    struct TCase
    {
        bool mEnable;
        uint32_t mSource, mDest, mOp;
        uint32_t mBackground, mColor, mExpected;
    };
    // First, with blending off the source replaces the target, alpha included. Second, alpha 0x80
    // is about 0.502: red 128, blue 127, and alpha 128 * 0.502 + 255 * 0.498 = 191 = 0xBF. Third,
    // the reversed subtraction takes the source from the target, 0xFF - 0x40 = 0xBF in each
    // channel. Fourth, 0x20 + 0x10 = 0x30 while alpha 0xFF + 0 stays 0xFF.
    const TCase cases[] = {
        {false, GFXBLEND_SRCALPHA, GFXBLEND_INVSRCALPHA, GFXBLENDOP_ADD, kBlue, 0x80FF0000, 0x80FF0000},
        {true, GFXBLEND_SRCALPHA, GFXBLEND_INVSRCALPHA, GFXBLENDOP_ADD, kBlue, 0x80FF0000, 0xBF80007F},
        {true, GFXBLEND_ONE, GFXBLEND_ONE, GFXBLENDOP_REVSUBTRACT, kWhite, 0x40404040, 0xBFBFBFBF},
        {true, GFXBLEND_ONE, GFXBLEND_ONE, GFXBLENDOP_ADD, 0xFF202020, 0x00101010, 0xFF303030},
    };
    for (const TCase& c : cases)
    {
        mDevice->Clear(0, nullptr, GFXCLEAR_TARGET, c.mBackground, 1.0f, 0);
        mDevice->SetRenderState(GFXRS_ALPHABLENDENABLE, c.mEnable);
        mDevice->SetRenderState(GFXRS_SRCBLEND, c.mSource);
        mDevice->SetRenderState(GFXRS_DESTBLEND, c.mDest);
        mDevice->SetRenderState(GFXRS_BLENDOP, c.mOp);
        FillRect(2, 2, 6, 6, c.mColor);
        uint32_t pixel = At(Read(), 3, 3);
        EXPECT_TRUE(Near(pixel, c.mExpected, 2))
            << Hex(c.mColor) << " over " << Hex(c.mBackground) << " gave " << Hex(pixel);
        // The quad covers columns 2 to 5, so column 7 shows the cleared background. It is compared
        // exactly, as nothing was blended there.
        EXPECT_EQ(c.mBackground, At(Read(), 7, 3));
    }
}

TEST_F(GlDevice, StencilIncrementAndDecrementWrapAround)
{
    struct TCase
    {
        uint32_t mCleared;
        uint32_t mOp;
        uint32_t mAfter;
    };
    // The plain operations wrap at the ends of the 8-bit range, 255 + 1 to 0 and 0 - 1 to 255,
    // while the saturating increment stops at 255. The last case is an ordinary step from 3 to 4
    // away from either end.
    const TCase cases[] = {
        {255, GFXSTENCILOP_INCR, 0},
        {0, GFXSTENCILOP_DECR, 255},
        {255, GFXSTENCILOP_INCRSAT, 255},
        {3, GFXSTENCILOP_INCR, 4},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.mCleared << " op " << c.mOp);
        mDevice->Clear(0, nullptr, GFXCLEAR_TARGET | GFXCLEAR_STENCIL, kBlack, 1.0f, c.mCleared);
        mDevice->SetRenderState(GFXRS_STENCILENABLE, 1);
        // The test lets everything through, so the pass operation reaches each pixel of the left
        // half whatever value is stored. Colour writes are off meanwhile, so this quad leaves the
        // buffer black for the check that follows.
        mDevice->SetRenderState(GFXRS_STENCILFUNC, GFXCMP_ALWAYS);
        mDevice->SetRenderState(GFXRS_STENCILPASS, c.mOp);
        mDevice->SetRenderState(GFXRS_COLORWRITEENABLE, 0);
        FillRect(0, 0, 16, kHeight, kWhite);
        mDevice->SetRenderState(GFXRS_COLORWRITEENABLE, 0xF);
        // From here on the stencil is only read: KEEP leaves the values as they are, and the white
        // quad over the whole buffer shows where they equal mAfter.
        mDevice->SetRenderState(GFXRS_STENCILPASS, GFXSTENCILOP_KEEP);
        mDevice->SetRenderState(GFXRS_STENCILFUNC, GFXCMP_EQUAL);
        mDevice->SetRenderState(GFXRS_STENCILREF, c.mAfter);
        FillRect(0, 0, kWidth, kHeight, kWhite);
        std::vector<uint32_t> pixels = Read();
        EXPECT_EQ(kWhite, At(pixels, 4, 10));
        // The right half was not touched by the operation and still holds mCleared. It turns white
        // only if that equals mAfter, as in the saturating case, 255 and 255; elsewhere it must
        // stay black.
        EXPECT_EQ(c.mCleared == c.mAfter ? kWhite : kBlack, At(pixels, 24, 10));
    }
}

TEST_F(GlDevice, NestedStencilQuadsClipToTheirIntersection)
{
    // Push: raise pixels at the current depth inside the quad, colour writes off.
    auto change = [&](uint32_t iDepth, uint32_t iOp, float iX0, float iY0, float iX1, float iY1)
    {
        // Only pixels whose stencil equals iDepth take part. A nested quad therefore raises the
        // level just where its parent already did, which is what makes the levels an intersection.
        // The pop runs the same quad with DECR at the deeper level.
        mDevice->SetRenderState(GFXRS_STENCILENABLE, 1);
        mDevice->SetRenderState(GFXRS_STENCILFUNC, GFXCMP_EQUAL);
        mDevice->SetRenderState(GFXRS_STENCILREF, iDepth);
        mDevice->SetRenderState(GFXRS_STENCILMASK, 0xFF);
        mDevice->SetRenderState(GFXRS_STENCILPASS, iOp);
        // The same operation is set for a failed depth test, so the count does not depend on what
        // earlier quads left in the depth buffer.
        mDevice->SetRenderState(GFXRS_STENCILZFAIL, iOp);
        mDevice->SetRenderState(GFXRS_COLORWRITEENABLE, 0);
        FillRect(iX0, iY0, iX1, iY1, kWhite);
        mDevice->SetRenderState(GFXRS_COLORWRITEENABLE, 0xF);
        mDevice->SetRenderState(GFXRS_STENCILPASS, GFXSTENCILOP_KEEP);
        mDevice->SetRenderState(GFXRS_STENCILZFAIL, GFXSTENCILOP_KEEP);
    };
    // Colours the pixels at one depth. It sets only the reference and relies on the state change
    // leaves behind: the comparison EQUAL, the operations at KEEP and colour writes on. It must
    // therefore come after a call to change.
    auto fillAt = [&](uint32_t iDepth, uint32_t iColor)
    {
        mDevice->SetRenderState(GFXRS_STENCILREF, iDepth);
        FillRect(0, 0, kWidth, kHeight, iColor);
    };

    // The first push sets columns and rows 4 to 19 to 1. The second raises only pixels already at
    // 1, so its quad from 12 to 27 across and 8 to 15 down reaches 2 just in columns 12 to 19; the
    // part beyond the parent stays at 0.
    change(0, GFXSTENCILOP_INCR, 4, 4, 20, 20);
    change(1, GFXSTENCILOP_INCR, 12, 8, 28, 16);
    fillAt(2, kRed);
    ExpectRect(Read(), 12, 8, 20, 16, kRed, kBlack);

    // Undoes the inner push: the pixels at 2 go back to 1, and the whole outer quad is at one
    // level again, so green also covers the red. The next pop returns everything to 0, which the
    // blue fill shows over the whole buffer.
    change(2, GFXSTENCILOP_DECR, 12, 8, 28, 16);
    fillAt(1, kGreen);
    ExpectRect(Read(), 4, 4, 20, 20, kGreen, kBlack);

    change(1, GFXSTENCILOP_DECR, 4, 4, 20, 20);
    fillAt(0, kBlue);
    ExpectRect(Read(), 0, 0, kWidth, kHeight, kBlue, kBlue);
}

// A whole-surface stencil clear is done only when a draw tests the stencil: it must still land on the
// surface it was made on, and before a later partial clear of that surface.
TEST_F(GlDevice, AStencilClearLandsOnItsOwnSurfaceAndBeforeAPartialClear)
{
    // Makes following quads appear only where the stencil equals iRef. It leaves the operations
    // alone, so these quads change no stencil value as long as writeStencil has put the pass
    // operation back to KEEP.
    auto stencilTest = [&](bool iOn, uint32_t iRef)
    {
        mDevice->SetRenderState(GFXRS_STENCILENABLE, iOn ? 1 : 0);
        mDevice->SetRenderState(GFXRS_STENCILFUNC, GFXCMP_EQUAL);
        mDevice->SetRenderState(GFXRS_STENCILREF, iRef);
    };
    // Stores iValue in columns 0 to iX1 - 1 over the full height, without touching colour. It
    // leaves the stencil test on with ALWAYS, so stencilTest has to be called before a quad can
    // show the stored values.
    auto writeStencil = [&](uint32_t iValue, float iX1)
    {
        mDevice->SetRenderState(GFXRS_STENCILENABLE, 1);
        mDevice->SetRenderState(GFXRS_STENCILFUNC, GFXCMP_ALWAYS);
        mDevice->SetRenderState(GFXRS_STENCILREF, iValue);
        mDevice->SetRenderState(GFXRS_STENCILPASS, GFXSTENCILOP_REPLACE);
        mDevice->SetRenderState(GFXRS_COLORWRITEENABLE, 0);
        FillRect(0, 0, iX1, kHeight, kWhite);
        mDevice->SetRenderState(GFXRS_COLORWRITEENABLE, 0xF);
        mDevice->SetRenderState(GFXRS_STENCILPASS, GFXSTENCILOP_KEEP);
    };
    GfxSurfacePtr ownDepth, otherDepth;
    ASSERT_EQ(GFX_OK, mDevice->GetDepthStencilSurface(ownDepth));
    // Has the same size and format as the device's own surface, so either can be used with the
    // back buffer, and a clear that went to the wrong one would fit it without an error.
    ASSERT_EQ(GFX_OK, mDevice->CreateDepthStencilSurface(kWidth, kHeight, GFXFMT_D24S8, false, otherDepth));

    // The other surface holds 1 on its left half; the own one is cleared to 0 while the other waits.
    ASSERT_EQ(GFX_OK, mDevice->SetDepthStencilSurface(otherDepth.get()));
    ASSERT_EQ(GFX_OK, mDevice->Clear(0, nullptr, GFXCLEAR_STENCIL, 0, 1.0f, 0));
    writeStencil(1, 16);
    ASSERT_EQ(GFX_OK, mDevice->SetDepthStencilSurface(ownDepth.get()));
    // Fills the device's own surface with 1 first, so that the clear to 0 that follows makes a
    // difference which can be seen later.
    writeStencil(1, kWidth);
    // No draw tests the stencil between this clear and the change of surface below. If the clear
    // were carried out on whichever surface is bound later, the 1 in the left half of otherDepth
    // would be lost and the red quad would not appear.
    ASSERT_EQ(GFX_OK, mDevice->Clear(0, nullptr, GFXCLEAR_TARGET | GFXCLEAR_STENCIL, kBlack, 1.0f, 0));
    ASSERT_EQ(GFX_OK, mDevice->SetDepthStencilSurface(otherDepth.get()));
    stencilTest(true, 1);
    FillRect(0, 0, kWidth, kHeight, kRed);
    ExpectRect(Read(), 0, 0, 16, kHeight, kRed, kBlack);
    // Back on its own surface the stencil has to be 0 everywhere. A lost clear would leave the 1
    // written earlier, and the green quad would be missing.
    ASSERT_EQ(GFX_OK, mDevice->SetDepthStencilSurface(ownDepth.get()));
    stencilTest(true, 0);
    FillRect(0, 0, kWidth, kHeight, kGreen);
    ExpectRect(Read(), 0, 0, kWidth, kHeight, kGreen, kGreen);

    // A whole clear to 5, then the left half to 7: 7 on the left, 5 on the right.
    stencilTest(false, 0);
    ASSERT_EQ(GFX_OK, mDevice->Clear(0, nullptr, GFXCLEAR_TARGET | GFXCLEAR_STENCIL, kBlack, 1.0f, 5));
    const TGfxRect left{0, 0, 16, int32_t(kHeight)};
    // The partial clear has to come after the whole one. In the reverse order the 5 would cover
    // the 7, and the blue quad would find nothing on the left.
    ASSERT_EQ(GFX_OK, mDevice->Clear(1, &left, GFXCLEAR_STENCIL, 0, 1.0f, 7));
    stencilTest(true, 7);
    FillRect(0, 0, kWidth, kHeight, kBlue);
    ExpectRect(Read(), 0, 0, 16, kHeight, kBlue, kBlack);
    // Red now fills the right half only; the left holds 7, fails the test and keeps its blue.
    // Together the two fills show both values in their places.
    stencilTest(true, 5);
    FillRect(0, 0, kWidth, kHeight, kRed);
    ExpectRect(Read(), 0, 0, 16, kHeight, kBlue, kRed);

    // Cleared to 0 while a texture of the same size is the target, which then goes before anything tests.
    writeStencil(1, kWidth);
    {
        // The inner block ends the life of the texture and its surface, so both references held
        // here are gone before the stencil is tested again.
        GfxTexturePtr texture;
        GfxSurfacePtr surface;
        ASSERT_EQ(GFX_OK, mDevice->CreateTexture(kWidth, kHeight, 1, GFXUSAGE_RENDERTARGET, GFXFMT_A8R8G8B8,
                                                 GFXPOOL_DEFAULT, texture));
        ASSERT_EQ(GFX_OK, texture->GetSurfaceLevel(0, surface));
        ASSERT_EQ(GFX_OK, mDevice->SetRenderTarget(0, surface.get()));
        // Changing the render target left the depth-stencil surface bound, so this clears the
        // stencil that the back buffer uses afterwards. It held 1 everywhere before, and the green
        // quad tested against 0 shows that the clear was not lost with the texture.
        ASSERT_EQ(GFX_OK, mDevice->Clear(0, nullptr, GFXCLEAR_STENCIL, 0, 1.0f, 0));
        ASSERT_EQ(GFX_OK, mDevice->SetRenderTarget(0, mBackBuffer.get()));
    }
    stencilTest(true, 0);
    FillRect(0, 0, kWidth, kHeight, kGreen);
    ExpectRect(Read(), 0, 0, kWidth, kHeight, kGreen, kGreen);
    mDevice->EndScene();
}

TEST_F(GlDevice, RenderTargetKeepsTheTopRowFirst)
{
    std::vector<uint32_t> image(8 * 8, kBlue);
    // The first 8 * 4 = 32 texels are the upper four rows, red over blue. OpenGL counts rows from
    // the bottom, so an image stored upside down would show up as exchanged colours.
    std::fill(image.begin(), image.begin() + 8 * 4, kRed);
    GfxTexturePtr picture = MakeTexture(8, 8, image);
    GfxTexturePtr target;
    ASSERT_EQ(GFX_OK, mDevice->CreateTexture(8, 8, 1, GFXUSAGE_RENDERTARGET, GFXFMT_A8R8G8B8, GFXPOOL_DEFAULT,
                                             target));
    GfxSurfacePtr targetSurface;
    ASSERT_EQ(GFX_OK, target->GetSurfaceLevel(0, targetSurface));

    // A viewport narrower than the back buffer is set before the target changes. SetRenderTarget
    // must replace it with one that covers the new target, 8 by 8 from the corner, and going back
    // must give the full width, not this letterbox again.
    TGfxViewport letterbox{4, 0, 24, kHeight, 0.0f, 1.0f};
    mDevice->SetViewport(&letterbox);
    ASSERT_EQ(GFX_OK, mDevice->SetRenderTarget(0, targetSurface.get()));
    TGfxViewport viewport;
    mDevice->GetViewport(&viewport);
    EXPECT_EQ(0u, viewport.X);
    EXPECT_EQ(8u, viewport.Width);
    EXPECT_EQ(8u, viewport.Height);
    mDevice->SetDepthStencilSurface(nullptr);
    ASSERT_EQ(GFX_OK, mDevice->Clear(0, nullptr, GFXCLEAR_TARGET, 0, 1.0f, 0));
    mDevice->SetTexture(0, picture.get());
    DrawTextureAt(0, 0, 8, 8);
    std::vector<uint32_t> stored = Read(targetSurface.get());
    ASSERT_EQ(64u, stored.size());
    // Element 3 * 8 + 7 = 31 is the last texel of the red half and 4 * 8 = 32 the first of the
    // blue one, so these checks find the boundary exactly as well as both ends.
    EXPECT_EQ(kRed, stored[0]);
    EXPECT_EQ(kRed, stored[3 * 8 + 7]);
    EXPECT_EQ(kBlue, stored[4 * 8]);
    EXPECT_EQ(kBlue, stored[63]);

    // Back on the back buffer, the target drawn the way sprites are (world y up, vertex 0 at the top left
    // with v = 0) shows its top row at the top.
    ASSERT_EQ(GFX_OK, mDevice->SetRenderTarget(0, mBackBuffer.get()));
    mDevice->GetViewport(&viewport);
    EXPECT_EQ(kWidth, viewport.Width);
    mDevice->SetTexture(0, target.get());
    // Here y points up: clip y = 2y / H - 1, so a world y of kHeight is the top of the viewport,
    // the reverse of PixelProjection.
    const float yUp[16] = {2.0f / kWidth, 0, 0, 0, 0, 2.0f / kHeight, 0, 0, 0, 0, 1, 0, -1, -1, 0, 1};
    mDevice->SetTransform(GFXTS_PROJECTION, yUp);
    // Half a pixel is added to the top because the row centres lie at whole numbers: y = 24.5
    // lands at -0.5 in target rows. The bottom at 16.5 gives clip 0.375 and so row 12 * (1 -
    // 0.375) = 7.5. The quad covers rows 0 to 7.
    const float top = kHeight + 0.5f, bottom = kHeight - 7.5f, left = -0.5f, right = 7.5f;
    TXyzColorTex quad[4] = {{left, top, 0, kWhite, 0, 0},
                            {left, bottom, 0, kWhite, 0, 1},
                            {right, bottom, 0, kWhite, 1, 1},
                            {right, top, 0, kWhite, 1, 0}};
    mDevice->SetFVF(GFXFVF_XYZ | GFXFVF_DIFFUSE | GFXFVF_TEX1);
    ASSERT_EQ(GFX_OK, mDevice->DrawPrimitiveUP(GFXPT_TRIANGLEFAN, 2, quad, sizeof(TXyzColorTex)));
    std::vector<uint32_t> pixels = Read();
    // Row 3 is the last red one and row 4 the first blue one, the same order as in the stored
    // texels. (8, 0) and (0, 8) lie just outside the quad and still have the black from SetUp.
    EXPECT_EQ(kRed, At(pixels, 0, 0));
    EXPECT_EQ(kRed, At(pixels, 7, 3));
    EXPECT_EQ(kBlue, At(pixels, 0, 4));
    EXPECT_EQ(kBlue, At(pixels, 7, 7));
    EXPECT_EQ(kBlack, At(pixels, 8, 0));
    EXPECT_EQ(kBlack, At(pixels, 0, 8));

    mDevice->EndScene();
    EXPECT_EQ(GFX_OK, mDevice->Present());
}

TEST_F(GlDevice, UnboundTextureReadsOpaqueWhite)
{
    struct TCase
    {
        uint32_t mOp;
        uint32_t mArg1, mArg2;
        uint32_t mColor, mExpected;
    };
    // Selecting the unbound texture gives white although the vertex colour is 0, so the value
    // cannot have come from the vertex. Multiplying by it returns the vertex colour unchanged,
    // alpha included.
    const TCase cases[] = {
        {GFXTOP_SELECTARG1, GFXTA_TEXTURE, GFXTA_DIFFUSE, 0x00000000, kWhite},
        {GFXTOP_MODULATE, GFXTA_DIFFUSE, GFXTA_TEXTURE, 0x80336699, 0x80336699},
    };
    mDevice->SetTexture(0, nullptr);
    for (const TCase& c : cases)
    {
        mDevice->SetTextureStageState(0, GFXTSS_COLOROP, c.mOp);
        mDevice->SetTextureStageState(0, GFXTSS_COLORARG1, c.mArg1);
        mDevice->SetTextureStageState(0, GFXTSS_COLORARG2, c.mArg2);
        mDevice->SetTextureStageState(0, GFXTSS_ALPHAOP, c.mOp);
        mDevice->SetTextureStageState(0, GFXTSS_ALPHAARG1, c.mArg1);
        mDevice->SetTextureStageState(0, GFXTSS_ALPHAARG2, c.mArg2);
        FillRect(0, 0, 4, 4, c.mColor);
        uint32_t pixel = At(Read(), 1, 1);
        EXPECT_TRUE(Near(pixel, c.mExpected, 1)) << Hex(pixel);
    }
}

TEST_F(GlDevice, SecondStageSamplesByPointUntilSet)
{
    GfxTexturePtr ramp = MakeTexture(2, 1, {kBlack, kWhite});
    // Linear filtering is set on stage 0 only. Stage 1 has its own sampler state and must keep its
    // point filter until it is set itself.
    mDevice->SetSamplerState(0, GFXSAMP_MAGFILTER, GFXTEXF_LINEAR);
    mDevice->SetSamplerState(0, GFXSAMP_MINFILTER, GFXTEXF_LINEAR);
    mDevice->SetTexture(1, ramp.get());
    // Stage 1 selects its own texture and drops what stage 0 produced, so the picture shows the
    // ramp alone.
    mDevice->SetTextureStageState(1, GFXTSS_COLOROP, GFXTOP_SELECTARG1);
    mDevice->SetTextureStageState(1, GFXTSS_COLORARG1, GFXTA_TEXTURE);
    mDevice->SetTextureStageState(1, GFXTSS_TEXCOORDINDEX, 0);

    auto greys = [&]
    {
        mDevice->Clear(0, nullptr, GFXCLEAR_TARGET, kBlack, 1.0f, 0);
        DrawTextureAt(0, 0, 16, 8); // magnified 8 times both ways
        std::vector<uint32_t> pixels = Read();
        int count = 0;
        // One row is enough, since the ramp is the same on each. Point sampling gives only 0 and
        // 255, so nothing is counted. With a linear filter pixels 4 to 11 lie between the two
        // texel centres and run from about 16 to 239, so at least these eight count as grey.
        for (uint32_t x = 0; x < 16; ++x)
        {
            uint32_t red = (At(pixels, x, 0) >> 16) & 0xFF;
            count += red > 8 && red < 247;
        }
        return count;
    };
    EXPECT_EQ(0, greys());
    // The texture is magnified, so the magnification filter alone decides; the minification filter
    // of stage 1 can stay as it is.
    mDevice->SetSamplerState(1, GFXSAMP_MAGFILTER, GFXTEXF_LINEAR);
    EXPECT_GT(greys(), 4);
}

TEST_F(GlDevice, CullModeFollowsTheWindingOnScreen)
{
    struct TCase
    {
        uint32_t mCull;
        bool mClockwiseDrawn, mCounterClockwiseDrawn;
    };
    // The state names the winding that is removed: CW drops clockwise triangles and keeps the
    // others, CCW does the opposite.
    const TCase cases[] = {{GFXCULL_NONE, true, true}, {GFXCULL_CW, false, true}, {GFXCULL_CCW, true, false}};
    // On screen, with y down: right, then down-left turns clockwise.
    const TRhwColor clockwise[3] = {{2, 2, 0, 1, kWhite}, {20, 2, 0, 1, kWhite}, {2, 20, 0, 1, kWhite}};
    // The same triangle with its last two vertices exchanged, so both cover the same pixels and
    // only the winding differs. Pixel (5, 5) is inside, because the slanted edge runs where x + y
    // = 22.
    const TRhwColor counter[3] = {{2, 2, 0, 1, kWhite}, {2, 20, 0, 1, kWhite}, {20, 2, 0, 1, kWhite}};
    mDevice->SetFVF(GFXFVF_XYZRHW | GFXFVF_DIFFUSE);
    for (const TCase& c : cases)
    {
        mDevice->SetRenderState(GFXRS_CULLMODE, c.mCull);
        for (bool isClockwise : {true, false})
        {
            mDevice->Clear(0, nullptr, GFXCLEAR_TARGET, kBlack, 1.0f, 0);
            mDevice->DrawPrimitiveUP(GFXPT_TRIANGLELIST, 1, isClockwise ? clockwise : counter,
                                     sizeof(TRhwColor));
            bool drawn = At(Read(), 5, 5) == kWhite;
            EXPECT_EQ(isClockwise ? c.mClockwiseDrawn : c.mCounterClockwiseDrawn, drawn)
                << "cull " << c.mCull << (isClockwise ? " clockwise" : " counter-clockwise");
        }
    }
}

TEST_F(GlDevice, IndexedDrawsReachTheirVertices)
{
    float projection[16];
    PixelProjection(kWidth, kHeight, projection);
    mDevice->SetTransform(GFXTS_PROJECTION, projection);
    const uint32_t fvf = GFXFVF_XYZ | GFXFVF_DIFFUSE | GFXFVF_TEX1;
    // Writes four corners clockwise from the top left, half a pixel before the pixel centres as in
    // FillRect, but as XYZ vertices that go through the projection set above. oVertices must have
    // room for four.
    auto quad = [](TXyzColorTex* oVertices, float iX0, float iY0, float iX1, float iY1, uint32_t iColor)
    {
        oVertices[0] = {iX0 - 0.5f, iY0 - 0.5f, 0, iColor, 0, 0};
        oVertices[1] = {iX1 - 0.5f, iY0 - 0.5f, 0, iColor, 1, 0};
        oVertices[2] = {iX1 - 0.5f, iY1 - 0.5f, 0, iColor, 1, 1};
        oVertices[3] = {iX0 - 0.5f, iY1 - 0.5f, 0, iColor, 0, 1};
    };

    // The quad batcher's shape: a ring of segments, one index pattern, a base vertex per segment.
    GfxVertexBufferPtr vertices;
    GfxIndexBufferPtr indices;
    ASSERT_EQ(GFX_OK,
              mDevice->CreateVertexBuffer(2 * 4 * sizeof(TXyzColorTex), GFXUSAGE_WRITEONLY | GFXUSAGE_DYNAMIC,
                                          fvf, GFXPOOL_DEFAULT, vertices));
    ASSERT_EQ(GFX_OK,
              mDevice->CreateIndexBuffer(12, GFXUSAGE_DYNAMIC, GFXFMT_INDEX16, GFXPOOL_DEFAULT, indices));
    void* data = nullptr;
    // 12 bytes are six 16-bit indices, two triangles that share the diagonal from corner 0 to
    // corner 2. The pattern speaks of corners 0 to 3 only; the base vertex of each draw decides
    // which quad they belong to.
    ASSERT_EQ(GFX_OK, indices->Lock(0, 12, &data, 0));
    const uint16_t pattern[6] = {0, 1, 2, 0, 2, 3};
    std::copy(pattern, pattern + 6, static_cast<uint16_t*>(data));
    indices->Unlock();
    ASSERT_EQ(GFX_OK, vertices->Lock(0, 4 * sizeof(TXyzColorTex), &data, GFXLOCK_DISCARD));
    quad(static_cast<TXyzColorTex*>(data), 0, 0, 4, 4, kRed);
    vertices->Unlock();
    // The second segment starts at byte 4 * 24 = 96. NOOVERWRITE promises the device that data
    // already written stays untouched, so the red quad in the first segment must still be there
    // for the draw with base 0 further down.
    ASSERT_EQ(GFX_OK,
              vertices->Lock(4 * sizeof(TXyzColorTex), 4 * sizeof(TXyzColorTex), &data, GFXLOCK_NOOVERWRITE));
    quad(static_cast<TXyzColorTex*>(data), 8, 0, 12, 4, kGreen);
    vertices->Unlock();
    mDevice->SetFVF(fvf);
    mDevice->SetStreamSource(0, vertices.get(), 0, sizeof(TXyzColorTex));
    mDevice->SetIndices(indices.get());
    // The base vertex 4 is added to each index, so 0 to 3 reach vertices 4 to 7, the green quad. A
    // base that was ignored would draw the red one at (1, 1), which therefore has to be black
    // still.
    ASSERT_EQ(GFX_OK, mDevice->DrawIndexedPrimitive(GFXPT_TRIANGLELIST, 4, 0, 4, 0, 2));
    std::vector<uint32_t> pixels = Read();
    EXPECT_EQ(kBlack, At(pixels, 1, 1));
    EXPECT_EQ(kGreen, At(pixels, 9, 1));
    ASSERT_EQ(GFX_OK, mDevice->DrawIndexedPrimitive(GFXPT_TRIANGLELIST, 0, 0, 4, 0, 2));
    EXPECT_EQ(kRed, At(Read(), 1, 1));
    mDevice->SetStreamSource(0, nullptr, 0, 0);
    mDevice->SetIndices(nullptr);

    // Client memory with a minimum index, as sprite runs are drawn.
    TXyzColorTex sprites[8];
    quad(sprites, 0, 8, 4, 12, kBlue);
    quad(sprites + 4, 8, 8, 12, 12, kWhite);
    const uint16_t spriteIndices[6] = {4, 5, 6, 4, 6, 7};
    // The indices count from the start of the array; the minimum index 4 only tells which vertices
    // are used. Index 4 is sprites[4], the white quad. If the minimum were subtracted, the blue
    // quad at (1, 9) would appear instead.
    ASSERT_EQ(GFX_OK, mDevice->DrawIndexedPrimitiveUP(GFXPT_TRIANGLELIST, 4, 4, 2, spriteIndices,
                                                      GFXFMT_INDEX16, sprites, sizeof(TXyzColorTex)));
    pixels = Read();
    EXPECT_EQ(kWhite, At(pixels, 9, 9));
    EXPECT_EQ(kBlack, At(pixels, 1, 9));
}

TEST_F(GlDevice, UploadedTexelsReadBackAndXrgbReadsOpaque)
{
    // An odd width of 5 makes mistakes in the row length visible. Each texel gets its own alpha,
    // from 0 to 14 * 17 = 238, and the colour part stays below 0x01000000, so it never carries
    // into alpha: 14 * 0x102030 = 0xE1C2A0.
    std::vector<uint32_t> image(5 * 3);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = 0x01000000u * uint32_t(i * 17) + 0x00102030u * uint32_t(i);
    GfxTexturePtr texture = MakeTexture(5, 3, image);
    GfxSurfacePtr surface;
    texture->GetSurfaceLevel(0, surface);
    EXPECT_EQ(image, Read(surface.get()));

    TGfxLockedRect locked;
    // The rectangle covers columns 1 and 2 of row 1. pBits points at its own first texel, which is
    // 1 * 5 + 1 = 6 in the image; the element after it is 7, the one that is changed here and then
    // in the expected image too.
    TGfxRect rect{1, 1, 3, 2};
    ASSERT_EQ(GFX_OK, texture->LockRect(0, &locked, &rect, 0));
    EXPECT_EQ(image[6], *static_cast<uint32_t*>(locked.pBits)) << "a lock without DISCARD sees the texels";
    static_cast<uint32_t*>(locked.pBits)[1] = 0x12345678;
    ASSERT_EQ(GFX_OK, texture->UnlockRect(0));
    image[7] = 0x12345678;
    EXPECT_EQ(image, Read(surface.get()));

    // An X8R8G8B8 texture samples with alpha 1 whatever its alpha bytes hold.
    GfxTexturePtr opaque = MakeTexture(2, 2, std::vector<uint32_t>(4, 0x00336699), GFXFMT_X8R8G8B8);
    mDevice->SetTexture(0, opaque.get());
    DrawTextureAt(0, 0, 2, 2);
    EXPECT_EQ(0xFF336699u, At(Read(), 0, 0));
}

TEST_F(GlDevice, LostDeviceDrawsNothingUntilReset)
{
    // Red is drawn before the loss so that there is a known picture to survive it; both the white
    // quad and the blue clear that follow would replace it.
    FillRect(0, 0, kWidth, kHeight, kRed);
    mDevice->EndScene();
    mDevice->SimulateDeviceLoss(1);
    // Calls on a lost device still report success, also inside FillRect, so a renderer can go on
    // without checking each draw. Only Present and TestCooperativeLevel tell that the device is
    // gone.
    ASSERT_EQ(GFX_OK, mDevice->BeginScene());
    FillRect(0, 0, kWidth, kHeight, kWhite);
    EXPECT_EQ(GFX_OK, mDevice->Clear(0, nullptr, GFXCLEAR_TARGET, kBlue, 1.0f, 0));
    mDevice->EndScene();
    EXPECT_EQ(kRed, At(Read(), 3, 3));
    EXPECT_EQ(GFXERR_DEVICELOST, mDevice->Present());
    // With the argument 1 given above, the first query answers that the device is still lost and
    // the second that it can now be reset. The order of these two lines matters, because asking
    // moves the state on.
    EXPECT_EQ(GFXERR_DEVICELOST, mDevice->TestCooperativeLevel());
    EXPECT_EQ(GFXERR_DEVICENOTRESET, mDevice->TestCooperativeLevel());

    // The new size differs from the old one, so a buffer that was not made anew would be noticed.
    // No depth-stencil surface is asked for, which is why the query for one below finds none.
    TGfxPresentParams params;
    params.BackBufferWidth = 40;
    params.BackBufferHeight = 30;
    params.PresentationInterval = GFXPRESENT_INTERVAL_IMMEDIATE;
    EXPECT_EQ(GFXERR_INVALIDCALL, mDevice->Reset(&params)) << "the back buffer is still referenced";
    // The fixture's reference has to go before Reset can succeed; the failed attempt above shows
    // the rule. The new buffer is then fetched from the device, as the old surface is no longer
    // the target.
    mBackBuffer.reset();
    ASSERT_EQ(GFX_OK, mDevice->Reset(&params));
    EXPECT_EQ(GFX_OK, mDevice->TestCooperativeLevel());
    ASSERT_EQ(GFX_OK, mDevice->GetRenderTarget(0, mBackBuffer));
    TGfxSurfaceDesc desc;
    mBackBuffer->GetDesc(&desc);
    EXPECT_EQ(40u, desc.Width);
    EXPECT_EQ(30u, desc.Height);
    GfxSurfacePtr depth;
    EXPECT_EQ(GFXERR_NOTFOUND, mDevice->GetDepthStencilSurface(depth));

    ASSERT_EQ(GFX_OK, mDevice->Clear(0, nullptr, GFXCLEAR_TARGET, kBlue, 1.0f, 0));
    ASSERT_EQ(GFX_OK, mDevice->BeginScene());
    FillRect(0, 0, 2, 2, kGreen);
    mDevice->EndScene();
    std::vector<uint32_t> pixels = Read();
    // The buffer is now 40 pixels wide, so At needs the width. (39, 29) is its last pixel and lies
    // outside the old 32 by 24, so the clear must have used the new size.
    EXPECT_EQ(kGreen, At(pixels, 1, 1, 40));
    EXPECT_EQ(kBlue, At(pixels, 39, 29, 40));
    EXPECT_EQ(GFX_OK, mDevice->Present());
}

TEST(GfxFactory, OpenGlSystemMakesDevicesOnTheWindowsItIsGiven)
{
    ASSERT_NE(nullptr, TestWindow()) << SDL_GetError();
    std::unique_ptr<IGfxSystem> system = CreateGfxSystem(EGfxBackend::OpenGL);
    ASSERT_NE(nullptr, system);
    TGfxDisplayMode mode;
    ASSERT_EQ(GFX_OK, system->GetAdapterDisplayMode(&mode));
    EXPECT_EQ(GFXFMT_X8R8G8B8, mode.Format);

    // Zero sizes take the window's drawable size.
    TGfxPresentParams params;
    GfxDevicePtr device;
    ASSERT_EQ(GFX_OK, system->CreateDevice(TestWindow(), &params, device));
    EXPECT_EQ(kWidth, params.BackBufferWidth);
    EXPECT_EQ(kHeight, params.BackBufferHeight);
    EXPECT_EQ(GFX_OK, device->Clear(0, nullptr, GFXCLEAR_TARGET, kGreen, 1.0f, 0));
    EXPECT_EQ(GFX_OK, device->Present());
    device.reset();

    // Without a window the device makes a hidden one of its own.
    params = TGfxPresentParams();
    // The parameters start afresh because the call above filled in the window's size. 4 by 4
    // differs from that window, and the read at the end must return exactly 16 pixels, all red.
    params.BackBufferWidth = 4;
    params.BackBufferHeight = 4;
    std::string error;
    ASSERT_EQ(GFX_OK, CreateGlDevice(nullptr, &params, device, &error)) << error;
    ASSERT_EQ(GFX_OK, device->Clear(0, nullptr, GFXCLEAR_TARGET, kRed, 1.0f, 0));
    GfxSurfacePtr backBuffer;
    device->GetRenderTarget(0, backBuffer);
    std::vector<uint32_t> pixels;
    ASSERT_EQ(GFX_OK, backBuffer->ReadPixels(pixels));
    EXPECT_EQ(std::vector<uint32_t>(16, kRed), pixels);
}

// ---- Programs per stage setup ----------------------------------------------------------------------------

namespace
{
// A colour word as four floats r, g, b, a in [0, 1].
struct TRgba
{
    float r, g, b, a;
};

// Rearranges the packed A, R, G, B into r, g, b, a. For 0x80C04020 red is 192 / 255 = 0.753 and
// alpha 128 / 255 = 0.502.
TRgba Floats(uint32_t iArgb)
{
    return {float((iArgb >> 16) & 0xFF) / 255.0f, float((iArgb >> 8) & 0xFF) / 255.0f,
            float(iArgb & 0xFF) / 255.0f, float(iArgb >> 24) / 255.0f};
}

// The inverse of Floats. Values are clamped and rounded to the nearest byte, so each fits in 8
// bits and the shifted parts cannot run into each other. Floats followed by Word gives the same
// word back.
uint32_t Word(const TRgba& iColor)
{
    auto byte = [](float iValue)
    { return uint32_t(std::lround(std::min(1.0f, std::max(0.0f, iValue)) * 255.0f)); };
    return byte(iColor.a) << 24 | byte(iColor.r) << 16 | byte(iColor.g) << 8 | byte(iColor.b);
}

// One stage as the tests set it: operations and three arguments each.
struct TStageSetup
{
    uint32_t mColorOp;
    uint32_t mColorArgs[3];
    uint32_t mAlphaOp;
    uint32_t mAlphaArgs[3];
};

// Maps an argument number to its state for colour and alpha, so loops over the three arguments
// work whatever values the state constants have.
const uint32_t kColorArgTypes[3] = {GFXTSS_COLORARG0, GFXTSS_COLORARG1, GFXTSS_COLORARG2};
const uint32_t kAlphaArgTypes[3] = {GFXTSS_ALPHAARG0, GFXTSS_ALPHAARG1, GFXTSS_ALPHAARG2};

// Writes straight into the state table, without a device. States other than the two operations and
// six arguments keep their values, the texture coordinate index among them.
void SetStage(TGfxState& ioState, uint32_t iStage, const TStageSetup& iSetup)
{
    uint32_t* states = ioState.mStageStates[iStage];
    states[GFXTSS_COLOROP] = iSetup.mColorOp;
    states[GFXTSS_ALPHAOP] = iSetup.mAlphaOp;
    for (int arg = 0; arg < 3; ++arg)
    {
        states[kColorArgTypes[arg]] = iSetup.mColorArgs[arg];
        states[kAlphaArgTypes[arg]] = iSetup.mAlphaArgs[arg];
    }
}
} // namespace

TEST(GlProgramKey, EqualSetupsShareAKeyAndUnreadStatesDoNotCount)
{
    // Tells for each stage whether a texture is bound. The key takes this separately from the
    // stage states because an unbound texture needs different program text: a constant white
    // instead of a sample.
    const bool textured[2] = {true, true};
    const bool untextured[2] = {false, false};
    const TStageSetup modulate = {GFXTOP_MODULATE,
                                  {GFXTA_CURRENT, GFXTA_DIFFUSE, GFXTA_TEXTURE},
                                  GFXTOP_MODULATE,
                                  {GFXTA_CURRENT, GFXTA_DIFFUSE, GFXTA_TEXTURE}};
    TGfxState base;
    SetStage(base, 0, modulate);
    const TGlProgramKey key = GlProgramKeyOf(base, textured, false);

    struct TCase
    {
        const char* mName;
        // A plain function pointer is enough, since the lambdas below capture nothing. Each one
        // changes a single state of a copy of base, so a difference in the key can be put down to
        // that state.
        void (*mChange)(TGfxState&);
        bool mSameKey;
    };
    // The first three changes touch what the fragment program does not read: MODULATE uses
    // arguments 1 and 2 only, stage 1 is off in the base state, and the coordinate index is not
    // part of the key. The last three change the arithmetic itself and must give a key of their
    // own, or two setups would share one program.
    const TCase cases[] = {
        {"argument 0 of MODULATE", [](TGfxState& s) { s.mStageStates[0][GFXTSS_COLORARG0] = GFXTA_TFACTOR; },
         true},
        {"a disabled stage 1's arguments",
         [](TGfxState& s) { s.mStageStates[1][GFXTSS_COLORARG1] = GFXTA_TFACTOR; }, true},
        {"texture coordinate index", [](TGfxState& s) { s.mStageStates[0][GFXTSS_TEXCOORDINDEX] = 1; }, true},
        {"argument 1 of MODULATE", [](TGfxState& s) { s.mStageStates[0][GFXTSS_COLORARG1] = GFXTA_TFACTOR; },
         false},
        {"alpha operation", [](TGfxState& s) { s.mStageStates[0][GFXTSS_ALPHAOP] = GFXTOP_SELECTARG1; },
         false},
        {"stage 1 enabled", [](TGfxState& s) { s.mStageStates[1][GFXTSS_COLOROP] = GFXTOP_SELECTARG1; },
         false},
    };
    for (const TCase& c : cases)
    {
        TGfxState state = base;
        c.mChange(state);
        EXPECT_EQ(c.mSameKey, GlProgramKeyOf(state, textured, false) == key) << c.mName;
    }

    // A stage 0 that is disabled makes everything after it irrelevant; the texture counts only where read.
    TGfxState disabled = base;
    disabled.mStageStates[0][GFXTSS_COLOROP] = GFXTOP_DISABLE;
    // Differs from the first in the alpha operation of stage 0, in stage 1 and in the bound
    // textures. None of these can show once stage 0 is disabled, so the keys must still be equal.
    TGfxState disabledOther = disabled;
    disabledOther.mStageStates[0][GFXTSS_ALPHAOP] = GFXTOP_SELECTARG1;
    disabledOther.mStageStates[1][GFXTSS_COLOROP] = GFXTOP_MODULATE;
    EXPECT_TRUE(GlProgramKeyOf(disabled, textured, false) ==
                GlProgramKeyOf(disabledOther, untextured, false));
    EXPECT_FALSE(GlProgramKeyOf(base, untextured, false) == key) << "the texture is read";
    EXPECT_FALSE(GlProgramKeyOf(base, textured, true) == key) << "pre-transformed vertices";
    // Argument 1 is the vertex colour for both operations, so no stage reads the texture any more,
    // and binding or unbinding one must not lead to another program.
    TGfxState diffuseOnly = base;
    diffuseOnly.mStageStates[0][GFXTSS_COLOROP] = GFXTOP_SELECTARG1;
    diffuseOnly.mStageStates[0][GFXTSS_ALPHAOP] = GFXTOP_SELECTARG1;
    EXPECT_TRUE(GlProgramKeyOf(diffuseOnly, textured, false) ==
                GlProgramKeyOf(diffuseOnly, untextured, false))
        << "a texture nobody reads";
}

TEST(GlProgramKey, FragmentSourceHasNoBranchAndSamplesOnlyWhatItReads)
{
    const bool textured[2] = {true, false};
    TGfxState sprite;
    SetStage(sprite, 0,
             {GFXTOP_MODULATE,
              {0, GFXTA_DIFFUSE, GFXTA_TEXTURE},
              GFXTOP_MODULATE,
              {0, GFXTA_DIFFUSE, GFXTA_TEXTURE}});
    const std::string source = GlFragmentSource(GlProgramKeyOf(sprite, textured, false));
    // The operations are settled when the text is generated, so it must not contain a decision
    // made for each pixel nor an integer uniform to steer one. The checks compare literal text: a
    // change in the generator's spelling or spacing has to be followed here.
    EXPECT_EQ(std::string::npos, source.find("if (")) << source;
    EXPECT_EQ(std::string::npos, source.find("?")) << source;
    EXPECT_EQ(std::string::npos, source.find("uniform int")) << source;
    EXPECT_NE(std::string::npos, source.find("texture(uTexture0, vTexCoord)")) << source;
    EXPECT_EQ(std::string::npos, source.find("texture(uTexture1")) << source;
    EXPECT_NE(std::string::npos, source.find("(vColor * texture0)")) << source;

    const bool untextured[2] = {false, false};
    // The same stages without a texture: the sample is replaced by a constant, so the
    // multiplication in the text stays and simply has no effect.
    const std::string plain = GlFragmentSource(GlProgramKeyOf(sprite, untextured, false));
    EXPECT_EQ(std::string::npos, plain.find("texture(")) << "an unbound stage reads white: " << plain;
    EXPECT_NE(std::string::npos, plain.find("vec4 texture0 = vec4(1.0)")) << plain;
}

TEST_F(GlDevice, StageSetupsComputeTheirOperations)
{
    const uint32_t texel0 = 0x80C04020, texel1 = 0xFF2080F0, diffuse = 0xC0609030, factor = 0x40FF8010;
    // Single-colour textures again, so the coordinate set that stage 1 reads does not matter. The
    // channels of the four input colours are mostly different, so an exchanged argument or channel
    // changes the result.
    GfxTexturePtr first = MakeTexture(2, 2, std::vector<uint32_t>(4, texel0));
    GfxTexturePtr second = MakeTexture(2, 2, std::vector<uint32_t>(4, texel1));
    mDevice->SetRenderState(GFXRS_TEXTUREFACTOR, factor);
    const TRgba t0 = Floats(texel0), t1 = Floats(texel1), d = Floats(diffuse), f = Floats(factor);
    auto mul = [](const TRgba& a, const TRgba& b) {
        return TRgba{a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a};
    };
    // The same arithmetic as the LERP operation with its arguments in order 0, 1, 2, computed here
    // in floating point. An expected value is rounded once, in Word.
    auto lerp = [](const TRgba& k, const TRgba& a, const TRgba& b)
    {
        return TRgba{k.r * a.r + (1 - k.r) * b.r, k.g * a.g + (1 - k.g) * b.g, k.b * a.b + (1 - k.b) * b.b,
                     k.a * a.a + (1 - k.a) * b.a};
    };
    auto withAlpha = [](const TRgba& iColor, float iAlpha) {
        return TRgba{iColor.r, iColor.g, iColor.b, iAlpha};
    };
    // Ends the chain at the stage where it stands; used for a stage that a case does not need.
    const TStageSetup off = {GFXTOP_DISABLE, {0, 0, 0}, GFXTOP_DISABLE, {0, 0, 0}};

    struct TCase
    {
        const char* mName;
        TStageSetup mStages[2];
        bool mBound[2];
        TRgba mExpected;
    };
    // Short names for the argument sources, to keep the table below readable.
    const uint32_t D = GFXTA_DIFFUSE, C = GFXTA_CURRENT, T = GFXTA_TEXTURE, F = GFXTA_TFACTOR;
    // MODULATE of the vertex colour 0xC0609030 and texel 0x80C04020 gives red 96 * 192 / 255 = 72,
    // green 36, blue 6 and alpha 96, so 0x60482406. A disabled alpha operation lets the vertex
    // alpha through. A disabled stage 0 gives the plain vertex colour, and stage 1 is not run even
    // when it is set up, as the last case shows.
    const TCase cases[] = {
        {"SELECTARG1 diffuse",
         {{GFXTOP_SELECTARG1, {0, D, T}, GFXTOP_SELECTARG1, {0, D, T}}, off},
         {true, false},
         d},
        {"SELECTARG2 texture",
         {{GFXTOP_SELECTARG2, {0, D, T}, GFXTOP_SELECTARG2, {0, D, T}}, off},
         {true, false},
         t0},
        {"MODULATE diffuse texture",
         {{GFXTOP_MODULATE, {0, D, T}, GFXTOP_MODULATE, {0, D, T}}, off},
         {true, false},
         mul(d, t0)},
        {"LERP by the factor",
         {{GFXTOP_LERP, {F, T, D}, GFXTOP_LERP, {F, T, D}}, off},
         {true, false},
         lerp(f, t0, d)},
        {"colour only, alpha disabled",
         {{GFXTOP_MODULATE, {0, F, D}, GFXTOP_DISABLE, {0, T, T}}, off},
         {true, false},
         withAlpha(mul(f, d), d.a)},
        {"stage 0 disabled",
         {{GFXTOP_DISABLE, {0, T, T}, GFXTOP_SELECTARG1, {0, T, T}}, off},
         {true, true},
         d},
        {"unbound texture reads white",
         {{GFXTOP_MODULATE, {0, D, T}, GFXTOP_MODULATE, {0, D, T}}, off},
         {false, false},
         d},
        {"second stage modulates its texture",
         {{GFXTOP_SELECTARG1, {0, T, D}, GFXTOP_SELECTARG1, {0, T, D}},
          {GFXTOP_MODULATE, {0, C, T}, GFXTOP_SELECTARG1, {0, F, T}}},
         {true, true},
         withAlpha(mul(t0, t1), f.a)},
        {"second stage lerps by the current colour",
         {{GFXTOP_SELECTARG1, {0, T, D}, GFXTOP_SELECTARG1, {0, T, D}},
          {GFXTOP_LERP, {C, T, D}, GFXTOP_LERP, {C, T, D}}},
         {true, true},
         lerp(t0, t1, d)},
        {"second stage unbound",
         {{GFXTOP_SELECTARG1, {0, D, T}, GFXTOP_SELECTARG1, {0, D, T}},
          {GFXTOP_MODULATE, {0, C, T}, GFXTOP_MODULATE, {0, C, T}}},
         {true, false},
         d},
        {"second stage after a disabled first",
         {off, {GFXTOP_SELECTARG1, {0, F, F}, GFXTOP_SELECTARG1, {0, F, F}}},
         {true, true},
         d},
    };
    for (const TCase& c : cases)
    {
        // Both stages are written completely for each case, so nothing is carried over from the
        // one before. No clear is needed either: blending is off and the quad replaces the pixel
        // that is read.
        for (uint32_t stage = 0; stage < 2; ++stage)
        {
            const TStageSetup& setup = c.mStages[stage];
            mDevice->SetTextureStageState(stage, GFXTSS_COLOROP, setup.mColorOp);
            mDevice->SetTextureStageState(stage, GFXTSS_ALPHAOP, setup.mAlphaOp);
            for (int arg = 0; arg < 3; ++arg)
            {
                mDevice->SetTextureStageState(stage, kColorArgTypes[arg], setup.mColorArgs[arg]);
                mDevice->SetTextureStageState(stage, kAlphaArgTypes[arg], setup.mAlphaArgs[arg]);
            }
            mDevice->SetTexture(stage, c.mBound[stage] ? (stage ? second : first).get() : nullptr);
        }
        DrawColoredTexture(diffuse);
        const uint32_t pixel = At(Read(), 1, 1);
        // One step of tolerance, because the device may round the product in a different place
        // than the computation here.
        EXPECT_TRUE(Near(pixel, Word(c.mExpected), 1))
            << c.mName << ": " << Hex(pixel) << ", expected " << Hex(Word(c.mExpected));
    }
}

// ---- Merged draws --------------------------------------------------------------------------------------

TEST_F(GlDevice, MergedDrawsDrawExactlyWhatSeparateDrawsDraw)
{
    // A target large enough for many turned quads, whose edges and filtered texels show any rounding.
    constexpr uint32_t kSide = 512;
    GfxTexturePtr target;
    ASSERT_EQ(GFX_OK, mDevice->CreateTexture(kSide, kSide, 1, GFXUSAGE_RENDERTARGET, GFXFMT_A8R8G8B8,
                                             GFXPOOL_DEFAULT, target));
    GfxSurfacePtr targetSurface;
    ASSERT_EQ(GFX_OK, target->GetSurfaceLevel(0, targetSurface));
    ASSERT_EQ(GFX_OK, mDevice->SetRenderTarget(0, targetSurface.get()));
    mDevice->SetDepthStencilSurface(nullptr);

    // Alpha goes from 64 to 64 + 63 * 3 = 253, and red and green also stay within their bytes;
    // blue is masked because 63 * 13 would not fit. Varying alpha makes the blended result depend
    // on the order of the quads, so a merged draw that changed the order would be found.
    std::vector<uint32_t> image(8 * 8);
    for (uint32_t i = 0; i < image.size(); ++i)
        image[i] = (0x40u + i * 3u) << 24 | (i * 4u) << 16 | (255u - i * 4u) << 8 | (i * 13u & 0xFFu);
    GfxTexturePtr texture = MakeTexture(8, 8, image);
    mDevice->SetTexture(0, texture.get());
    for (uint32_t type : {GFXSAMP_MINFILTER, GFXSAMP_MAGFILTER})
        mDevice->SetSamplerState(0, type, GFXTEXF_LINEAR);
    mDevice->SetRenderState(GFXRS_ALPHABLENDENABLE, 1);
    mDevice->SetRenderState(GFXRS_SRCBLEND, GFXBLEND_SRCALPHA);
    mDevice->SetRenderState(GFXRS_DESTBLEND, GFXBLEND_INVSRCALPHA);
    float projection[16];
    PixelProjection(kSide, kSide, projection);
    mDevice->SetTransform(GFXTS_PROJECTION, projection);
    mDevice->SetFVF(GFXFVF_XYZ | GFXFVF_DIFFUSE | GFXFVF_TEX1);

    // The same draws from a vertex and an index buffer: drawn one by one through the transform uniform, the
    // vertex shader's own arithmetic, which merged draws repeat on the processor.
    GfxVertexBufferPtr buffer;
    GfxIndexBufferPtr indexBuffer;
    ASSERT_EQ(GFX_OK, mDevice->CreateVertexBuffer(
                          6 * sizeof(TXyzColorTex), GFXUSAGE_WRITEONLY | GFXUSAGE_DYNAMIC,
                          GFXFVF_XYZ | GFXFVF_DIFFUSE | GFXFVF_TEX1, GFXPOOL_DEFAULT, buffer));
    ASSERT_EQ(GFX_OK,
              mDevice->CreateIndexBuffer(12, GFXUSAGE_DYNAMIC, GFXFMT_INDEX16, GFXPOOL_DEFAULT, indexBuffer));
    // Draws two triangles from the shared buffers, discarding their former contents each time. At
    // most 6 vertices and 6 indices fit. iIndices must not be empty, because its smallest element
    // is taken to tell the device which vertices are used: for {2, 3, 4, 2, 4, 5} that is 2, and 6
    // - 2 = 4 vertices.
    auto drawFromBuffers = [&](uint32_t iType, const TXyzColorTex* iVertices, uint32_t iCount,
                               const std::vector<uint16_t>& iIndices)
    {
        void* data = nullptr;
        ASSERT_EQ(GFX_OK, buffer->Lock(0, iCount * sizeof(TXyzColorTex), &data, GFXLOCK_DISCARD));
        std::copy(iVertices, iVertices + iCount, static_cast<TXyzColorTex*>(data));
        buffer->Unlock();
        ASSERT_EQ(GFX_OK,
                  indexBuffer->Lock(0, uint32_t(iIndices.size() * sizeof(uint16_t)), &data, GFXLOCK_DISCARD));
        std::copy(iIndices.begin(), iIndices.end(), static_cast<uint16_t*>(data));
        indexBuffer->Unlock();
        mDevice->SetStreamSource(0, buffer.get(), 0, sizeof(TXyzColorTex));
        mDevice->SetIndices(indexBuffer.get());
        const uint32_t first = *std::min_element(iIndices.begin(), iIndices.end());
        EXPECT_EQ(GFX_OK, mDevice->DrawIndexedPrimitive(iType, 0, first, iCount - first, 0, 2));
    };

    // Quads about their centre, turned, scaled and placed by their world matrices; every third one keeps the
    // world matrix of the one before. Each kind of triangle draw the device merges takes a turn, or every
    // quad is a fan of its own four vertices (the sprites' draw).
    const int kQuads = 1200;
    // How the same quads reach the device: with nothing between the draws that hinders merging,
    // with a state change before each draw, or from vertex and index buffers. All three have to
    // give the same picture.
    enum class EWay
    {
        Merged,
        Separate,
        FromBuffers,
    };
    auto drawAll = [&](EWay iWay, bool iFansOnly)
    {
        mDevice->Clear(0, nullptr, GFXCLEAR_TARGET, 0xFF203040, 1.0f, 0);
        // The counters start after the clear, so they hold only the draws of this picture.
        mDevice->ResetCounters();
        for (int i = 0; i < kQuads; ++i)
        {
            if (i % 3 != 2)
            {
                // Angle, scale and position follow from i alone, so each of the three ways
                // computes bit for bit the same matrices. The remainders wrap the positions round
                // so that the quads spread over the whole target.
                const float angle = 0.37f * float(i) + 0.1f, scale = 1.0f + 0.013f * float(i % 17);
                const float c = std::cos(angle) * scale, s = std::sin(angle) * scale;
                const float x = std::fmod(7.3f + 13.7f * float(i), float(kSide)),
                            y = std::fmod(3.1f * float(i), float(kSide));
                const float world[16] = {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, x, y, 0, 1};
                mDevice->SetTransform(GFXTS_WORLD, world);
            }
            // A different value for each quad is a change of state that ends a batch. Since no
            // stage reads the factor, it cannot alter the picture.
            if (iWay == EWay::Separate)
                mDevice->SetRenderState(GFXRS_TEXTUREFACTOR, 0xFF000000u + uint32_t(i)); // read by no stage
            // Seven shades. Each byte is lowered by at most 6 * 13 = 78, so no byte borrows from
            // its neighbour: for i = 3 the colour is 0x72DEDBD8. The alpha stays between 84 and
            // 144, so the quads beneath show through.
            const uint32_t color = 0x90FFFFFFu - uint32_t(i % 7) * 0x0A0B0C0Du;
            // A quad that keeps the matrix of the one before is moved by 2.25 in its own
            // coordinates, so it does not lie exactly on top and remains visible.
            const float h = 23.5f, o = i % 3 == 2 ? 2.25f : 0.0f;
            const TXyzColorTex corners[4] = {{-h + o, -h, 0, color, 0, 0},
                                             {h + o, -h, 0, color, 1, 0},
                                             {h + o, h, 0, color, 1, 1},
                                             {-h + o, h, 0, color, 0, 1}};
            const bool buffers = iWay == EWay::FromBuffers;
            // In the mixed run the four kinds take turns, so a batch has to join fans, lists,
            // strips and indexed triangles. A value of 0 throughout gives fans only.
            switch (iFansOnly ? 0 : i % 4)
            {
            case 0:
                if (buffers)
                    drawFromBuffers(GFXPT_TRIANGLEFAN, corners, 4, {0, 1, 2, 3});
                else
                    EXPECT_EQ(GFX_OK,
                              mDevice->DrawPrimitiveUP(GFXPT_TRIANGLEFAN, 2, corners, sizeof(TXyzColorTex)));
                break;
            case 1:
            {
                const TXyzColorTex list[6] = {corners[0], corners[1], corners[2],
                                              corners[0], corners[2], corners[3]};
                if (buffers)
                    drawFromBuffers(GFXPT_TRIANGLELIST, list, 6, {0, 1, 2, 3, 4, 5});
                else
                    EXPECT_EQ(GFX_OK,
                              mDevice->DrawPrimitiveUP(GFXPT_TRIANGLELIST, 2, list, sizeof(TXyzColorTex)));
                break;
            }
            case 2:
            {
                // A strip needs its corners in zigzag order, so the last two are exchanged: top
                // left, top right, bottom left, bottom right.
                const TXyzColorTex strip[4] = {corners[0], corners[1], corners[3], corners[2]};
                if (buffers)
                    drawFromBuffers(GFXPT_TRIANGLESTRIP, strip, 4, {0, 1, 2, 3});
                else
                    EXPECT_EQ(GFX_OK,
                              mDevice->DrawPrimitiveUP(GFXPT_TRIANGLESTRIP, 2, strip, sizeof(TXyzColorTex)));
                break;
            }
            default:
            {
                // The first two vertices are not used, so the smallest index is 2 and only four
                // vertices are in use. A merge that began at vertex 0 or kept the indices as they
                // are would draw the wrong corners. The client-memory draw also has 32-bit
                // indices, while the buffer holds 16-bit ones.
                TXyzColorTex spread[6] = {corners[0], corners[0], corners[0],
                                          corners[1], corners[2], corners[3]};
                const uint32_t indices[6] = {2, 3, 4, 2, 4, 5};
                if (buffers)
                    drawFromBuffers(GFXPT_TRIANGLELIST, spread, 6, {2, 3, 4, 2, 4, 5});
                else
                    EXPECT_EQ(GFX_OK,
                              mDevice->DrawIndexedPrimitiveUP(GFXPT_TRIANGLELIST, 2, 4, 2, indices,
                                                              GFXFMT_INDEX32, spread, sizeof(TXyzColorTex)));
            }
            }
        }
        mDevice->SetStreamSource(0, nullptr, 0, 0);
        mDevice->SetIndices(nullptr);
        return Read(targetSurface.get());
    };

    for (bool fansOnly : {false, true})
    {
        const char* const kinds = fansOnly ? "fans only" : "every kind";
        const std::vector<uint32_t> merged = drawAll(EWay::Merged, fansOnly);
        // The picture has been read by now, so nothing waits any more: 1200 quads must have ended
        // as one draw. The world matrix changes between them and must not break the batch.
        EXPECT_EQ(1u, mDevice->GetCounters().mDraws) << kinds << ": one texture, one state, one draw";
        // Guards the comparison below, which two empty pictures would pass as well: less than a
        // quarter of the pixels may still show the background.
        EXPECT_LT(std::count(merged.begin(), merged.end(), 0xFF203040u), std::ptrdiff_t(merged.size() / 4))
            << kinds << ": the quads cover most of the target";
        for (EWay way : {EWay::Separate, EWay::FromBuffers})
        {
            const char* const wayName = way == EWay::Separate ? "separate" : "from buffers";
            const std::vector<uint32_t> other = drawAll(way, fansOnly);
            EXPECT_EQ(uint32_t(kQuads), mDevice->GetCounters().mDraws) << kinds << ", " << wayName;
            ASSERT_EQ(merged.size(), other.size());
            int different = 0;
            // Compared without any tolerance. Vertices transformed on the processor must give the
            // same pixels as those transformed by the shader, turned edges and filtered texels
            // included.
            for (size_t i = 0; i < merged.size(); ++i)
                if (merged[i] != other[i] && different++ < 5)
                    ADD_FAILURE() << kinds << ", pixel " << i % kSide << ", " << i / kSide << ": merged "
                                  << Hex(merged[i]) << ", " << wayName << " " << Hex(other[i]);
            EXPECT_EQ(0, different) << kinds << ", " << wayName;
        }
    }
}

TEST_F(GlDevice, MergedDrawsAreDrawnBeforeTheirTexturesChangeOrGo)
{
    GfxTexturePtr texture = MakeTexture(2, 2, std::vector<uint32_t>(4, kRed));
    mDevice->SetTexture(0, texture.get());
    DrawTextureAt(0, 0, 4, 4);
    // New texels while the first quad may wait in a batch: it keeps the old ones.
    TGfxLockedRect locked;
    // This lock happens between two draws of the same texture. The first quad must show the red it
    // was drawn with, so a waiting draw has to be carried out before the texels change.
    ASSERT_EQ(GFX_OK, texture->LockRect(0, &locked, nullptr, 0));
    for (int y = 0; y < 2; ++y)
        std::fill_n(reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch), 2,
                    kGreen);
    ASSERT_EQ(GFX_OK, texture->UnlockRect(0));
    DrawTextureAt(8, 0, 4, 4);
    // A texture released after its draw: the draw still shows it.
    GfxTexturePtr blue = MakeTexture(2, 2, std::vector<uint32_t>(4, kBlue));
    mDevice->SetTexture(0, blue.get());
    DrawTextureAt(16, 0, 4, 4);
    // The device's binding goes first, then the last reference held here, so from this point the
    // test no longer keeps the texture alive. The quad drawn from it still has to appear blue.
    mDevice->SetTexture(0, nullptr);
    blue.reset();
    std::vector<uint32_t> pixels = Read();
    EXPECT_EQ(kRed, At(pixels, 1, 1));
    EXPECT_EQ(kGreen, At(pixels, 9, 1));
    EXPECT_EQ(kBlue, At(pixels, 17, 1));
}

TEST_F(GlDevice, OpaqueRectangleFillsCoverWhatTheirTrianglesCover)
{
    // Vertex for GFXFVF_XYZ | GFXFVF_DIFFUSE, 16 bytes.
    struct TXyzColor
    {
        float x, y, z;
        uint32_t color;
    };
    // Rectangles in target pixels through a world matrix and a projection, as the renderer draws its fills.
    // Edges between pixel centres are cleared; edges through centres, a fill that shows what lies below,
    // and a turned rectangle are drawn. Each is compared with the same rectangle drawn as a triangle list,
    // which is always drawn.
    struct TCase
    {
        const char* mName;
        float mX0, mY0, mX1, mY1;
        uint32_t mColor;
        float mAngle;
        // Whether a fan of this rectangle has to be carried out as a clear, and so count as no
        // draw.
        bool mCleared;
    };
    // The uneven case takes in the centres 4 to 11 across and 3 to 9 down, so it equals a
    // whole-pixel rectangle. The thin one lies between centres 4 and 5 and covers nothing. With
    // edges at exactly 3 and 11 the rasteriser's rule for ties decides which pixels belong, so
    // that case has to be drawn.
    const TCase cases[] = {
        {"whole target", -0.5f, -0.5f, kWidth - 0.5f, kHeight - 0.5f, 0xFF336699, 0, true},
        {"inside", 3.5f, 2.5f, 11.5f, 9.5f, kWhite, 0, true},
        {"uneven edges", 3.2f, 2.7f, 11.9f, 9.05f, kGreen, 0, true},
        {"beyond every side", -5000, -5000, 5000, 5000, kRed, 0, true},
        {"outside", 40.5f, 2.5f, 50.5f, 9.5f, kWhite, 0, true},
        {"thinner than a pixel", 4.2f, 2.5f, 4.8f, 9.5f, kWhite, 0, true},
        {"edges through centres", 3, 2, 11, 9, kWhite, 0, false},
        {"see-through", 3.5f, 2.5f, 11.5f, 9.5f, 0x80FFFFFF, 0, false},
        {"turned", 3.5f, 2.5f, 11.5f, 9.5f, kWhite, 0.3f, false},
    };
    // A viewport that leaves a frame, so that what a fill must not touch shows; coordinates start at its
    // corner.
    const TGfxViewport viewport{2, 1, kWidth - 4, kHeight - 3, 0.0f, 1.0f};
    float projection[16];
    PixelProjection(viewport.Width, viewport.Height, projection);
    mDevice->SetTransform(GFXTS_PROJECTION, projection);
    mDevice->SetRenderState(GFXRS_ALPHABLENDENABLE, 1);
    mDevice->SetRenderState(GFXRS_SRCBLEND, GFXBLEND_SRCALPHA);
    mDevice->SetRenderState(GFXRS_DESTBLEND, GFXBLEND_INVSRCALPHA);
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.mName);
        // The corners are given about the rectangle's centre, and the world matrix turns them
        // there and moves them into place. With an angle of 0 the product is the rectangle of the
        // table again.
        const float cx = 0.5f * (c.mX0 + c.mX1), cy = 0.5f * (c.mY0 + c.mY1);
        const float hx = 0.5f * (c.mX1 - c.mX0), hy = 0.5f * (c.mY1 - c.mY0);
        const float cs = std::cos(c.mAngle), sn = std::sin(c.mAngle);
        const float world[16] = {cs, sn, 0, 0, -sn, cs, 0, 0, 0, 0, 1, 0, cx, cy, 0, 1};
        const TXyzColor corners[4] = {
            {-hx, -hy, 0, c.mColor}, {hx, -hy, 0, c.mColor}, {hx, hy, 0, c.mColor}, {-hx, hy, 0, c.mColor}};
        const TXyzColor list[6] = {corners[0], corners[1], corners[2], corners[0], corners[2], corners[3]};
        auto drawOne = [&](bool iAsFan)
        {
            // Below: stripes of two colours over the whole target, drawn pre-transformed.
            const TGfxViewport full{0, 0, kWidth, kHeight, 0.0f, 1.0f};
            // The stripes go over the whole buffer, also the frame outside the test's viewport, so
            // a fill that spills over that viewport changes pixels that are compared.
            mDevice->SetViewport(&full);
            mDevice->Clear(0, nullptr, GFXCLEAR_TARGET, kBlack, 1.0f, 0);
            // Rows 0 and 1 of each four are blue and the other two stay black, so a see-through
            // fill gives two different results.
            for (uint32_t y = 0; y < kHeight; y += 4)
                FillRect(0, float(y), kWidth, float(y + 2), kBlue);
            mDevice->SetViewport(&viewport);
            mDevice->SetTransform(GFXTS_WORLD, world);
            mDevice->SetFVF(GFXFVF_XYZ | GFXFVF_DIFFUSE);
            Read(); // the stripes are drawn before the count starts
            mDevice->ResetCounters();
            if (iAsFan)
                EXPECT_EQ(GFX_OK, mDevice->DrawPrimitiveUP(GFXPT_TRIANGLEFAN, 2, corners, sizeof(TXyzColor)));
            else
                EXPECT_EQ(GFX_OK, mDevice->DrawPrimitiveUP(GFXPT_TRIANGLELIST, 2, list, sizeof(TXyzColor)));
            std::vector<uint32_t> pixels = Read();
            // Read has carried out whatever was waiting. A fan marked as cleared counts no draw;
            // other fans and each triangle list count one, also the list that lies outside the
            // viewport.
            EXPECT_EQ(iAsFan && c.mCleared ? 0u : 1u, mDevice->GetCounters().mDraws)
                << (iAsFan ? "fan" : "list");
            return pixels;
        };
        const std::vector<uint32_t> fan = drawOne(true);
        const std::vector<uint32_t> drawn = drawOne(false);
        int different = 0;
        // The list is the reference: the fan must match it exactly in every pixel of the buffer,
        // including the frame around the viewport.
        for (size_t i = 0; i < fan.size(); ++i)
            if (fan[i] != drawn[i] && different++ < 5)
                ADD_FAILURE() << "pixel " << i % kWidth << ", " << i / kWidth << ": fan " << Hex(fan[i])
                              << ", triangles " << Hex(drawn[i]);
        EXPECT_EQ(0, different);
    }
    // The turned rectangle has its centre at (7.5, 6) in the viewport, (9.5, 7) in the target, so
    // (9, 6) lies well inside. This shows that the pictures compared were not both without a
    // rectangle.
    EXPECT_EQ(kWhite, At(Read(), 9, 6)) << "the last rectangle was drawn";
}

TEST_F(GlDevice, XrgbBackBufferKeepsItsAlphaAtOne)
{
    // Reset succeeds only when no reference to the old back buffer is held, and the scene opened
    // by SetUp is closed first.
    mBackBuffer.reset();
    mDevice->EndScene();
    TGfxPresentParams params;
    params.BackBufferWidth = kWidth;
    params.BackBufferHeight = kHeight;
    params.BackBufferFormat = GFXFMT_X8R8G8B8;
    params.PresentationInterval = GFXPRESENT_INTERVAL_IMMEDIATE;
    ASSERT_EQ(GFX_OK, mDevice->Reset(&params));
    ASSERT_EQ(GFX_OK, mDevice->GetRenderTarget(0, mBackBuffer));
    ASSERT_EQ(GFX_OK, mDevice->BeginScene());
    EXPECT_EQ(kBlack, At(Read(), 5, 5)) << "a new back buffer reads black and opaque";
    // The reset took the states back to their defaults: the vertex alpha counts again.
    mDevice->SetTextureStageState(0, GFXTSS_ALPHAARG1, GFXTA_DIFFUSE);
    mDevice->SetTextureStageState(0, GFXTSS_ALPHAOP, GFXTOP_SELECTARG1);

    // Clears, draws and written pixels with any alpha leave alpha 1: it reads so, and blends read it so.
    mDevice->Clear(0, nullptr, GFXCLEAR_TARGET, 0x00204060, 1.0f, 0);
    EXPECT_EQ(0xFF204060u, At(Read(), 5, 5));
    mDevice->SetRenderState(GFXRS_ALPHABLENDENABLE, 1);
    mDevice->SetRenderState(GFXRS_SRCBLEND, GFXBLEND_SRCALPHA);
    mDevice->SetRenderState(GFXRS_DESTBLEND, GFXBLEND_INVSRCALPHA);
    FillRect(0, 0, 8, 8, 0x00FFFFFF);
    EXPECT_EQ(0xFF204060u, At(Read(), 5, 5)) << "a transparent quad changes nothing";
    // 16 words for the rectangle of columns 8 to 11 and rows 0 to 3. Their alpha 0x10 has to be
    // dropped on writing, or the blends below would read it.
    const std::vector<uint32_t> written(4 * 4, 0x10A0B0C0);
    const TGfxRect rect{8, 0, 12, 4};
    ASSERT_EQ(GFX_OK, mBackBuffer->WritePixels(rect, written.data()));
    EXPECT_EQ(0xFFA0B0C0u, At(Read(), 9, 1));

    // The result is the destination times its own alpha, so with alpha 1 nothing changes and no
    // red appears. If the written pixels had kept 0x10, their red byte 0xA0 would fall to 160 * 16
    // / 255, about 10.
    mDevice->SetRenderState(GFXRS_SRCBLEND, GFXBLEND_ZERO);
    mDevice->SetRenderState(GFXRS_DESTBLEND, GFXBLEND_DESTALPHA);
    FillRect(0, 0, 16, 8, kRed);
    // The opposite factor: the source is weighted with 1 minus the destination's alpha, which is
    // 0, so no green may be added either.
    mDevice->SetRenderState(GFXRS_SRCBLEND, GFXBLEND_INVDESTALPHA);
    mDevice->SetRenderState(GFXRS_DESTBLEND, GFXBLEND_ONE);
    FillRect(0, 0, 16, 8, kGreen);
    const std::vector<uint32_t> pixels = Read();
    EXPECT_EQ(0xFF204060u, At(pixels, 5, 5)) << "destination alpha 1 keeps the destination";
    EXPECT_EQ(0xFFA0B0C0u, At(pixels, 9, 1)) << "also over written pixels";
}

// A present may leave its frame to be shown when the device is next used; the frame must reach the window
// before anything else happens on the device, or at once when the program asks before it waits.
TEST_F(GlDevice, APresentedFrameIsShownAtTheNextUseOrWhenAsked)
{
    struct TCase
    {
        const char* mName;
        std::function<void(IGfxDevice&)> mThen;
        uint32_t mShown;
    };
    // With nothing after the present the frame still waits, so none is counted. A request shows it
    // once, and a second request finds nothing left. A clear or the creation of a texture shows it
    // without being asked.
    const TCase cases[] = {
        {"nothing", [](IGfxDevice&) {}, 0},
        {"asked", [](IGfxDevice& iDevice) { iDevice.ShowPresented(); }, 1},
        {"asked twice", [](IGfxDevice& iDevice) { iDevice.ShowPresented(), iDevice.ShowPresented(); }, 1},
        {"the next clear",
         [](IGfxDevice& iDevice) { iDevice.Clear(0, nullptr, GFXCLEAR_TARGET, kRed, 1.0f, 0); }, 1},
        {"a new texture",
         [](IGfxDevice& iDevice)
         {
             GfxTexturePtr texture;
             iDevice.CreateTexture(4, 4, 1, 0, GFXFMT_A8R8G8B8, GFXPOOL_MANAGED, texture);
         },
         1},
    };
    mDevice->EndScene();
    // Shows anything that may still be waiting before the counters are reset, so the second
    // request below starts with nothing outstanding and must count no frame.
    mDevice->ShowPresented();
    mDevice->ResetCounters();
    mDevice->ShowPresented();
    EXPECT_EQ(0u, mDevice->GetCounters().mFramesShown) << "without a present, nothing to show";
    for (const TCase& c : cases)
    {
        // Brings each case to the same start: one frame presented and shown, then the counters at
        // zero. The case before may have left its frame waiting, as the first one does, and that
        // frame must not be counted here.
        ASSERT_EQ(GFX_OK, mDevice->Present());
        mDevice->ShowPresented();
        mDevice->ResetCounters();
        ASSERT_EQ(GFX_OK, mDevice->Present());
        c.mThen(*mDevice);
        EXPECT_EQ(c.mShown, mDevice->GetCounters().mFramesShown) << "then " << c.mName;
    }
    // Leaves no frame waiting after the last case, and opens the scene again as SetUp had left it.
    mDevice->ShowPresented();
    mDevice->BeginScene();
}

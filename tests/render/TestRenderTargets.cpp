// The stencil clip stack and render targets: pixels on the OpenGL device, and the calls and life cycle on the
// recording device.

#include "platform/gfx/recording/RecordingDevice.h"
#include "render/RenderTarget.h"
#include "render/RenderTargetTexture.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/PixelTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace
{
using Texts = std::vector<std::string>;

// Shared by the pixel tests for the stencil stack and for render targets. They draw with the real
// renderer, call Finish and then read back single pixels, so what is checked is the picture and
// not the calls that made it.
class StencilAndTargetPixels : public GlPixelTest
{
protected:
    // Counts pixels of the colour inside and outside a world rectangle (left, bottom, right, top
    // exclusive) of the windowed frame.
    void CountIn(const CRectF& iRect, uint32_t iColour, int& oInside, int& oOutside) const
    {
        // Both counters are reset here, so a caller may pass variables that already hold
        // something.
        oInside = 0;
        oOutside = 0;
        for (int y = 0; y < 768; ++y)
            for (int x = 0; x < 1024; ++x)
            {
                // Compared exactly, without tolerance: a pixel that is blended even slightly
                // counts on neither side.
                if (AtWorld(x, y) != iColour)
                    continue;
                // The rectangle is half-open, and top is the low y bound while bottom is the high
                // one. For (200, 150, 300, 300) the columns 200 to 299 and the rows 150 to 299
                // count as inside, 15000 pixels. A rectangle with top above bottom would have no
                // inside at all.
                const bool inside = x >= iRect.left && x < iRect.right && y >= iRect.top && y < iRect.bottom;
                ++(inside ? oInside : oOutside);
            }
    }
};

// Each case pushes the same two quads, pops some of them and fills the screen with white. The
// white area then shows which clip was in force.
TEST_F(StencilAndTargetPixels, NestedClipsDrawOnlyWhereAllQuadsOverlap)
{
    const CRectF first(100, 100, 300, 300);
    const CRectF second(200, 150, 400, 350);
    // The overlap of the two quads, taken side by side: the larger left and top, 200 and 150, with
    // the smaller right and bottom, 300 and 300.
    const CRectF both(200, 150, 300, 300);
    const CRectF everything(0, 0, 1024, 768);
    const struct
    {
        const char* mName;
        // How many of the two quads are popped before the fill. The stack depth expected
        // afterwards is 2 - mPops.
        int mPops;
        CRectF mDrawn;
    } cases[] = {
        {"two quads: their intersection", 0, both},
        {"one popped: the first quad again", 1, first},
        {"both popped: no clipping", 2, everything},
    };
    Start();
    for (const auto& c : cases)
    {
        mRenderer.PushStencil(CQuad(first));
        mRenderer.PushStencil(CQuad(second));
        for (int i = 0; i < c.mPops; ++i)
            mRenderer.PopStencil();
        // Reaches past the 1024 x 768 world on all sides, so the clip stack alone decides where
        // white appears.
        mRenderer.FillRect(CRectF(-10, -10, 2000, 2000), CRGBA(255, 255, 255, 255));
        EXPECT_EQ(mRenderer.GetStencilDepth(), size_t(2 - c.mPops)) << c.mName;
        // Empties the stack for the next round. Without it the two quads left by the first case
        // would still be there in the second, whose depth would be 3 instead of 1.
        mRenderer.ClearStencils();
        Finish();
        int inside = 0;
        int outside = 0;
        CountIn(c.mDrawn, kPixelWhite, inside, outside);
        // The inside count must equal the area, for example 200 x 200 = 40000 for the first quad,
        // and the outside count must be zero. Together they fix the white shape exactly, since a
        // hole would lower one count and a spill would raise the other.
        EXPECT_EQ(inside, int(c.mDrawn.right - c.mDrawn.left) * int(c.mDrawn.bottom - c.mDrawn.top))
            << c.mName;
        EXPECT_EQ(outside, 0) << c.mName;
        // The clip quads themselves leave no colour.
        NextFrame();
    }
    mRenderer.PopStencil(); // an empty stack: nothing
    EXPECT_EQ(mRenderer.GetStencilDepth(), 0u);
    Finish();
}

// Stacks two targets, unwinds them and then paints the screen. This shows both that the drawing
// between the pops went into the target below and that the side bars are back once the stack is
// empty.
TEST_F(StencilAndTargetPixels, PoppingTheLastTargetRestoresTheLetterboxViewport)
{
    // The desktop has to be set before Start. It is wider than the 4:3 picture: 1366 - 1024 leaves
    // 342 columns, 171 on each side.
    mDisplay.mDesktop = {1366, 768, 32};
    mDisplay.mWorkArea = {0, 0, 1366, 768};
    Start(true);
    CRenderTarget a(64, 64, false, false);
    CRenderTarget b(32, 32, false, false);
    a.Activate();
    b.Activate();
    ASSERT_TRUE(a.IsCreated());
    mRenderer.PushRenderTarget(&a);
    mRenderer.PushRenderTarget(&b);
    EXPECT_EQ(mRenderer.GetRenderTarget(), &b);
    mRenderer.PopRenderTarget();
    EXPECT_EQ(mRenderer.GetRenderTarget(), &a);
    // After the first pop A is current again, so this green belongs in A. It is read back from A's
    // surface at the end of the test.
    mRenderer.FillRect(CRectF(-5000, -5000, 5000, 5000), CRGBA(0, 255, 0, 255));
    mRenderer.PopRenderTarget();
    EXPECT_EQ(mRenderer.GetRenderTarget(), nullptr);
    mRenderer.PopRenderTarget(); // empty: nothing
    // Large enough to cover the side bars too if the viewport did not hold it back.
    mRenderer.FillRect(CRectF(-5000, -5000, 5000, 5000), CRGBA(255, 255, 255, 255));
    Finish();
    ASSERT_EQ(mWidth, 1366);
    // The picture takes the columns 171 to 1194, as 171 + 1024 = 1195 is the first one past it.
    // The columns on both sides of each edge are tested in the top row, a middle row and the
    // bottom row.
    for (int y : {0, 400, 767})
    {
        EXPECT_EQ(At(170, y), kPixelBlack) << y;
        EXPECT_EQ(At(171, y), kPixelWhite) << y;
        EXPECT_EQ(At(1194, y), kPixelWhite) << y;
        EXPECT_EQ(At(1195, y), kPixelBlack) << y;
    }
    // The green went into A, all of it.
    std::vector<uint32_t> target;
    ASSERT_EQ(a.GetSurface()->ReadPixels(target), GFX_OK);
    ASSERT_EQ(target.size(), 64u * 64u);
    EXPECT_TRUE(std::all_of(target.begin(), target.end(), [](uint32_t p) { return p == kPixelGreen; }));
}

// Draws the image into the target over its whole area, then the target onto the screen at world (100, 100)
// as a 256 x 256 sprite.
void DrawThroughTarget(CRenderer& ioRenderer, CTexture& iImage, CRenderTarget& ioTarget)
{
    // A target has its device objects only once it is activated, so this must come before the
    // push.
    ioTarget.Activate();
    ioRenderer.PushRenderTarget(&ioTarget);
    // Goes straight to the device and acts on whatever is current there, hence after the push: it
    // clears the target and not the screen.
    ioRenderer.GetDevice()->Clear(0, nullptr, GFXCLEAR_TARGET, 0, 1.0f, 0);
    ioRenderer.SetTexture0(&iImage);
    TQuad whole;
    // Given in world units, not in texels: 1024 x 768 covers the target whatever its own size.
    whole.Set(CRectF(0, 0, 1024, 768), CRectF(0, 0, 1, 1), CRGBA(255, 255, 255, 255));
    ioRenderer.DrawSprite(whole);
    // The target must stop being the drawing surface before its texture is sampled below, as
    // reading a texture while drawing into it is undefined in OpenGL.
    ioRenderer.PopRenderTarget();
    ioRenderer.GetDevice()->SetTexture(0, ioTarget.GetTexture());
    TQuad sprite;
    sprite.Set(CRectF(100, 100, 356, 356), CRectF(0, 0, 1, 1), CRGBA(255, 255, 255, 255));
    ioRenderer.DrawSprite(sprite);
    // Takes the target's texture off stage 0 again, so that it is not still bound there when the
    // target is next drawn into.
    ioRenderer.GetDevice()->SetTexture(0, nullptr);
}

// Guards against a vertical flip on the way through the target. The image has a red row above a
// blue one, and red must still be on top after both passes.
TEST_F(StencilAndTargetPixels, AnImageDrawnThroughATargetKeepsItsTopOnTop)
{
    Start();
    auto image = MakePixelTexture(1, 2, {kPixelRed, kPixelBlue});
    CRenderTarget target(256, 256, true, false);
    DrawThroughTarget(mRenderer, *image, target);
    Finish();
    // The sprite spans y 100 to 356 and the two colours meet at 228. The probes at 340 and 116 lie
    // 16 pixels inside its upper and lower edge, far from that seam.
    EXPECT_TRUE(NearPixel(AtWorld(228, 340), kPixelRed, 8)) << std::hex << AtWorld(228, 340);
    EXPECT_TRUE(NearPixel(AtWorld(228, 116), kPixelBlue, 8)) << std::hex << AtWorld(228, 116);
    // Four units above the sprite's upper edge, so nothing may have been drawn here.
    EXPECT_EQ(AtWorld(228, 360), kPixelBlack);
}

TEST_F(StencilAndTargetPixels, TargetsComeBackAfterADeviceLoss)
{
    mRenderer.SetLostDeviceSleep(0);
    Start();
    auto image = MakePixelTexture(1, 2, {kPixelRed, kPixelBlue});
    // The third argument asks for power-of-two sizes, which 256 meets already, and the fourth for
    // a depth-stencil surface of its own.
    CRenderTarget target(256, 256, true, true);
    CRenderTarget idle(16, 16, false, false);
    target.Activate();
    ASSERT_TRUE(target.IsCreated());
    ASSERT_NE(target.GetDepthStencilSurface(), nullptr);
    // Lost while the target is current: it is bound again once the device is back.
    mRenderer.PushRenderTarget(&target);
    // The scene is closed before the loss and a new one is begun after the recovery, so the
    // rebuild falls between two scenes.
    mRenderer.EndScene();
    mRenderer.GetDevice()->SimulateDeviceLoss(1);
    // With a simulated loss of 1 the first check fails and the second one succeeds. In between,
    // the target has given up its device objects.
    EXPECT_FALSE(mRenderer.CheckDevice());
    EXPECT_FALSE(target.IsCreated());
    EXPECT_EQ(target.GetTexture(), nullptr);
    EXPECT_TRUE(mRenderer.CheckDevice());
    EXPECT_TRUE(target.IsCreated());
    EXPECT_FALSE(idle.IsCreated()) << "never activated, so never created";
    mRenderer.Clear();
    mRenderer.BeginScene();
    // Drawn without a new push: the target stayed on the renderer's stack through the loss, so the
    // green has to land in its rebuilt surface.
    mRenderer.FillRect(CRectF(-5000, -5000, 5000, 5000), CRGBA(0, 255, 0, 255));
    mRenderer.PopRenderTarget();
    std::vector<uint32_t> pixels;
    ASSERT_EQ(target.GetSurface()->ReadPixels(pixels), GFX_OK);
    EXPECT_EQ(pixels[0], kPixelGreen) << "drawing went into the rebuilt target";

    // Uses the rebuilt target both ways, as a surface to draw into and as a texture to draw from.
    DrawThroughTarget(mRenderer, *image, target);
    Finish();
    EXPECT_TRUE(NearPixel(AtWorld(228, 340), kPixelRed, 8));
    EXPECT_TRUE(NearPixel(AtWorld(228, 116), kPixelBlue, 8));
}

// ---- Recording device -------------------------------------------------------------------------------------

class RenderTargetCalls : public ::testing::Test
{
protected:
    // Registers the config manager and hands over the graphics system and the display query before
    // Init, which makes the device from them. The desktop of 1366 x 768 in full screen gives the
    // side bars that the viewport check relies on.
    void SetUp() override
    {
        mConfig.GetDefaultSettings().SetFullscreen(true);
        SetConfigMan(&mConfig);
        mDisplay.mDesktop = {1366, 768, 32};
        mDisplay.mWorkArea = {0, 0, 1366, 768};
        auto system = std::make_unique<CRecordingSystem>();
        // The raw pointer is taken before the move, after which the renderer owns the system. It
        // stays usable as long as the renderer keeps that system.
        mSystem = system.get();
        mRenderer.UseGfxSystem(std::move(system));
        mRenderer.GetDisplayModes()->SetQuery(&mDisplay);
        mRenderer.SetLostDeviceSleep(0);
        SetRenderer(&mRenderer);
        ASSERT_TRUE(mRenderer.Init());
    }
    // The globals point at members of this fixture, so they are cleared before those members are
    // destroyed.
    void TearDown() override
    {
        SetRenderer(nullptr);
        SetConfigMan(nullptr);
    }

    CRecordingDevice* Device() const { return mSystem->GetLastDevice(); }
    Texts Calls(EGfxCall iCall) const { return Device()->GetCallTexts(iCall); }

    CConfigMan mConfig;
    CFakeDisplay mDisplay;
    CRecordingSystem* mSystem = nullptr;
    // Declared last and so destroyed first, while the config manager and the display it was given
    // still exist.
    CRenderer mRenderer{EGfxBackend::Recording};
};

TEST_F(RenderTargetCalls, StackSwitchesSurfacesAndRestoresTheRenderViewport)
{
    CRenderTarget a(64, 64, false, true);
    CRenderTarget b(32, 32, false, false);
    a.Activate();
    b.Activate();
    // Drops the calls made by Init and the two activations, so the lists below hold the stack's
    // own calls.
    Device()->ClearCalls();
    mRenderer.SetRenderTarget(nullptr); // already current: no call
    EXPECT_TRUE(Device()->GetCallTexts().empty());

    mRenderer.PushRenderTarget(&a);
    mRenderer.PushRenderTarget(&b);
    mRenderer.PushRenderTarget(&b); // current: nothing on the device, but stacked
    mRenderer.PopRenderTarget();
    mRenderer.PopRenderTarget();
    mRenderer.PopRenderTarget();
    const Texts targets = Calls(EGfxCall::SetRenderTarget);
    // Three pushes and three pops make just four switches: A, B, A and the back buffer. The second
    // push of B and the pop that returns from B to B change nothing on the device.
    ASSERT_EQ(targets.size(), 4u);
    EXPECT_EQ(targets[0], targets[2]) << "A, B, A, back buffer";
    EXPECT_NE(targets[0], targets[1]);
    EXPECT_NE(targets[3].find("backbuffer"), std::string::npos) << targets[3];
    const Texts depth = Calls(EGfxCall::SetDepthStencilSurface);
    // The depth-stencil surface changes with each switch: A's own, none for B, A's again and then
    // the device's automatic one.
    ASSERT_EQ(depth.size(), 4u);
    EXPECT_NE(depth[1].find("null"), std::string::npos) << "B has no depth-stencil surface: " << depth[1];
    EXPECT_NE(depth[3].find("autodepth"), std::string::npos) << depth[3];
    const Texts viewports = Calls(EGfxCall::SetViewport);
    ASSERT_EQ(viewports.size(), 1u);
    // The one viewport that is set is the letterboxed picture of the back buffer, with (1366 -
    // 1024) / 2 = 171 as its left edge.
    EXPECT_NE(viewports[0].find("171, 0, 1024, 768"), std::string::npos) << viewports[0];
}

TEST_F(RenderTargetCalls, ObjectsExistOnlyWhileActiveAndTheDeviceIsThere)
{
    CRenderTarget idle(100, 100, false, false);
    CRenderTarget used(300, 200, true, false);
    EXPECT_TRUE(idle.IsDeviceAvailable());
    // Constructing targets makes nothing on the device, not even while one is available.
    EXPECT_EQ(Device()->CountCalls(EGfxCall::CreateTexture), 0u);
    used.Activate();
    ASSERT_TRUE(used.IsCreated());
    ASSERT_EQ(Device()->CountCalls(EGfxCall::CreateTexture), 1u);
    // With power-of-two sizes 300 x 200 becomes 512 x 256. Searching backwards from position 0 and
    // expecting 0 makes this a test of the beginning of the text.
    EXPECT_EQ(Calls(EGfxCall::CreateTexture)[0].rfind(
                  "CreateTexture(512, 256, 1, RENDERTARGET, A8R8G8B8, DEFAULT)", 0),
              0u)
        << Calls(EGfxCall::CreateTexture)[0];

    Device()->SimulateDeviceLoss(1);
    EXPECT_FALSE(mRenderer.CheckDevice());
    EXPECT_FALSE(used.IsCreated());
    EXPECT_FALSE(used.IsDeviceAvailable());
    EXPECT_TRUE(mRenderer.CheckDevice());
    EXPECT_TRUE(used.IsCreated());
    EXPECT_FALSE(idle.IsCreated());
    // The calls were not cleared, so this is the total: one texture for the first activation of
    // the used target and one for its rebuild. The idle target adds none.
    EXPECT_EQ(Device()->CountCalls(EGfxCall::CreateTexture), 2u);

    // A failed creation shows the device error and leaves the target without surface.
    CMessageRecorder recorder;
    CRenderTarget failing(8, 8, false, false);
    Device()->FailNext(EGfxCall::CreateTexture, GFXERR_OUTOFVIDEOMEMORY);
    failing.Activate();
    // IsCreated stays true after the failure, so it does not prove that there is a surface. Code
    // that needs one has to look at GetSurface.
    EXPECT_TRUE(failing.IsCreated());
    EXPECT_EQ(failing.GetSurface(), nullptr);
    ASSERT_EQ(recorder.GetCount(), 1u);
    EXPECT_EQ(recorder.GetMessages()[0].mFile, "RenderTarget");
    EXPECT_NE(recorder.GetMessages()[0].mText.find("function: CRenderTarget::CreateResources"),
              std::string::npos);
}

TEST_F(RenderTargetCalls, Sizes)
{
    // A width or height of zero or less replaces both sizes by 256, so the valid 100 beside a 0 is
    // dropped too. Otherwise the sizes are kept, or each is rounded up to a power of two on
    // request: 300 x 200 gives 512 x 256, while 256 x 1 stays, 1 being a power of two.
    const struct
    {
        int mWidth, mHeight;
        bool mPowerOfTwo;
        int mExpectedWidth, mExpectedHeight;
    } cases[] = {
        {0, 100, false, 256, 256},   {0, 100, true, 256, 256},  {300, 200, true, 512, 256},
        {300, 200, false, 300, 200}, {-5, 10, false, 256, 256}, {256, 1, true, 256, 1},
    };
    for (const auto& c : cases)
    {
        CRenderTarget made(c.mWidth, c.mHeight, c.mPowerOfTwo, false);
        EXPECT_EQ(made.GetWidth(), c.mExpectedWidth) << c.mWidth << "x" << c.mHeight;
        EXPECT_EQ(made.GetHeight(), c.mExpectedHeight) << c.mWidth << "x" << c.mHeight;
        // Starts at another size, so that SetSize has to apply the constructor's rules by itself.
        CRenderTarget resized(7, 7, c.mPowerOfTwo, false);
        resized.SetSize(c.mWidth, c.mHeight);
        EXPECT_EQ(resized.GetWidth(), c.mExpectedWidth) << c.mWidth << "x" << c.mHeight;
        EXPECT_EQ(resized.GetHeight(), c.mExpectedHeight) << c.mWidth << "x" << c.mHeight;
    }

    // A resize while created makes the objects again at once; unchanged sizes make nothing.
    CRenderTarget target(64, 64, false, false);
    target.Activate();
    Device()->ClearCalls();
    target.SetSize(64, 64);
    EXPECT_EQ(Device()->CountCalls(EGfxCall::CreateTexture), 0u);
    target.SetSize(128, 32);
    ASSERT_EQ(Device()->CountCalls(EGfxCall::CreateTexture), 1u);
    // The first 22 characters reach just past the height, so the rest of the call's text does not
    // matter here.
    EXPECT_EQ(Calls(EGfxCall::CreateTexture)[0].substr(0, 22), "CreateTexture(128, 32,");
}

TEST_F(RenderTargetCalls, ADestroyedTargetLeavesTheRenderer)
{
    // Held by pointer so that it can be destroyed in the middle of the test, while the renderer
    // still refers to it twice: as the current target and as an entry further down.
    auto doomed = std::make_unique<CRenderTarget>(16, 16, false, false);
    CRenderTarget kept(16, 16, false, false);
    doomed->Activate();
    kept.Activate();
    mRenderer.PushRenderTarget(doomed.get());
    mRenderer.PushRenderTarget(&kept);
    mRenderer.PushRenderTarget(doomed.get());
    doomed.reset();
    // The destroyed target was current, so the back buffer takes its place at once, without a pop.
    EXPECT_EQ(mRenderer.GetRenderTarget(), nullptr);
    mRenderer.PopRenderTarget();
    EXPECT_EQ(mRenderer.GetRenderTarget(), &kept);
    mRenderer.PopRenderTarget();
    EXPECT_EQ(mRenderer.GetRenderTarget(), nullptr) << "the destroyed entry stands for the back buffer";
    // The destroyed entry was kept as a null one and not removed, so three pushes still take three
    // pops.
    mRenderer.PopRenderTarget();
    EXPECT_EQ(mRenderer.GetRenderTargetDepth(), 0u);
}

TEST_F(RenderTargetCalls, StencilPushAndPopCalls)
{
    mRenderer.BeginScene();
    Device()->ClearCalls();
    mRenderer.PushStencil(CQuad(CRectF(0, 0, 10, 10)));
    const Texts push = Calls(EGfxCall::SetRenderState);
    // Draws the quad with colour writes off and raises the stencil by one where it equals the
    // present depth, 0, whether or not the depth test passes. Afterwards drawing is let through
    // where the stencil equals 1. A second push would raise only pixels that hold 1, so the value
    // 2 would mark the overlap.
    EXPECT_EQ(push, (Texts{"SetRenderState(STENCILENABLE, 1)", "SetRenderState(STENCILFUNC, EQUAL)",
                           "SetRenderState(STENCILREF, 0)", "SetRenderState(STENCILMASK, 0xff)",
                           "SetRenderState(STENCILFAIL, KEEP)", "SetRenderState(STENCILZFAIL, INCR)",
                           "SetRenderState(STENCILPASS, INCR)", "SetRenderState(COLORWRITEENABLE, 0)",
                           "SetRenderState(COLORWRITEENABLE, RED|GREEN|BLUE|ALPHA)",
                           "SetRenderState(STENCILFAIL, KEEP)", "SetRenderState(STENCILZFAIL, KEEP)",
                           "SetRenderState(STENCILPASS, KEEP)", "SetRenderState(STENCILFUNC, EQUAL)",
                           "SetRenderState(STENCILREF, 1)", "SetRenderState(STENCILMASK, 0xff)"}));
    Device()->ClearCalls();
    mRenderer.PopStencil();
    const Texts pop = Calls(EGfxCall::SetRenderState);
    // The reverse of the push: the comparison with 1 is still in force, so the pixels of the quad
    // go from 1 back to 0. As the stack is then empty, the stencil test is switched off at the
    // end.
    EXPECT_EQ(pop, (Texts{"SetRenderState(STENCILFAIL, KEEP)", "SetRenderState(STENCILZFAIL, DECR)",
                          "SetRenderState(STENCILPASS, DECR)", "SetRenderState(COLORWRITEENABLE, 0)",
                          "SetRenderState(COLORWRITEENABLE, RED|GREEN|BLUE|ALPHA)",
                          "SetRenderState(STENCILFAIL, KEEP)", "SetRenderState(STENCILZFAIL, KEEP)",
                          "SetRenderState(STENCILPASS, KEEP)", "SetRenderState(STENCILFUNC, EQUAL)",
                          "SetRenderState(STENCILREF, 0)", "SetRenderState(STENCILMASK, 0xff)",
                          "SetRenderState(STENCILENABLE, 0)"}));
    // Taking a clip away costs one draw, that of the quad itself; the stencil buffer is not
    // cleared.
    EXPECT_EQ(Device()->CountCalls(EGfxCall::DrawPrimitiveUP), 1u);
}

// Looks at the texture resource that wraps a render target, without a device or an activation.
TEST(RenderTargetTexture, KindFlagsAndNoLoading)
{
    CRenderTargetTexture texture("zlibu", 100, 60);
    EXPECT_EQ(texture.GetKindFlags(), 0x103u);
    EXPECT_EQ(texture.GetType(), RESOURCE_TYPE_RENDER_TARGET_TEXTURE);
    // The sizes are rounded up to powers of two, 100 x 60 to 128 x 64.
    EXPECT_EQ(texture.GetWidth(), 128);
    EXPECT_EQ(texture.GetHeight(), 64);
    EXPECT_FALSE(texture.IsValid());
    EXPECT_FALSE(texture.LoadFromStream(nullptr));
    // The render target exists from construction on, although the texture is not valid yet.
    ASSERT_NE(texture.GetRenderTarget(), nullptr);
    EXPECT_FALSE(texture.GetRenderTarget()->HasDepthStencil());
}
} // namespace

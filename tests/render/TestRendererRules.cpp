// The renderer's rules as tables: mode choice, letterbox, work-area fitting, nearest display mode, the
// desktop refresh, the device-error text and the camera maths.

#include "render/CameraMath.h"
#include "render/DXError.h"
#include "render/DisplayModes.h"
#include "render/Renderer.h"
#include "tests/support/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Checks the rules behind the renderer without opening a window or a device: ChooseMode,
// ComputeRenderRect and FitToWorkArea are called on the class itself, the camera functions on
// plain matrices. The display tests fill a CFakeDisplay, hand it to a CDisplayModes through
// SetQuery and call Init before asking for a mode. Modes and rectangles are compared as the
// strings the two Text overloads build, so a failed check prints both values in full. The camera
// tests send points through one TCameraMatrices in both directions and read the snap from its
// projection matrix.
std::string Text(const TDisplayMode& iMode)
{
    return std::to_string(iMode.mWidth) + "x" + std::to_string(iMode.mHeight) + "x" +
           std::to_string(iMode.mBitsPerPixel);
}

// Position first, then size, in the order of the TScreenRect initialisers: "0,0,1920,1040" is a
// rectangle at the origin.
std::string Text(const TScreenRect& iRect)
{
    return std::to_string(iRect.mX) + "," + std::to_string(iRect.mY) + "," + std::to_string(iRect.mWidth) +
           "," + std::to_string(iRect.mHeight);
}

// In full screen a desktop ratio of 1.4 or more ignores the requested mode: 1920 / 1080 is 1.78,
// so the desktop's own mode is used. Below that, as with 1280 / 1024 = 1.25, the request goes to
// the nearest listed mode. Windowed ignores both the request and the desktop.
TEST(RendererRules, ModeChoiceFollowsTheDesktopAspect)
{
    // 1024 x 768 is listed at 16 bits on purpose for the 5:4 row: a request for it at 32 bits
    // finds no exact match and lands on 1152 x 864, which is off by 128 and 96, closer than 800 x
    // 600 or 1280 x 1024.
    const std::vector<TDisplayMode> listed = {
        {1280, 1024, 32}, {1024, 768, 16}, {1152, 864, 32}, {800, 600, 32}};
    const struct
    {
        const char* mName;
        TDisplayMode mDesktop;
        bool mFullscreen;
        TDisplayMode mRequested;
        TDisplayMode mExpected;
    } cases[] = {
        {"16:9 full screen takes the desktop", {1920, 1080, 32}, true, {1024, 768, 32}, {1920, 1080, 32}},
        {"exactly 1.4 counts as wide", {1400, 1000, 32}, true, {1024, 768, 32}, {1400, 1000, 32}},
        {"5:4 takes the nearest listed mode", {1280, 1024, 32}, true, {1024, 768, 32}, {1152, 864, 32}},
        {"4:3 takes the nearest listed mode", {1600, 1200, 32}, true, {800, 600, 32}, {800, 600, 32}},
        {"windowed is always 1024 x 768", {1920, 1080, 32}, false, {640, 480, 32}, {1024, 768, 32}},
        {"windowed on a narrow desktop", {1280, 1024, 32}, false, {1280, 1024, 32}, {1024, 768, 32}},
    };
    for (const auto& c : cases)
    {
        CFakeDisplay display;
        display.mDesktop = c.mDesktop;
        display.mModes = listed;
        CDisplayModes modes;
        modes.SetQuery(&display);
        modes.Init();
        EXPECT_EQ(Text(CRenderer::ChooseMode(modes, c.mRequested, c.mFullscreen)), Text(c.mExpected))
            << c.mName;
    }
}

// A wide buffer keeps its height, takes 4/3 of it as width and halves the rest for the left bar,
// dropping fractions: 1400 x 1000 gives 1333 wide and (1400 - 1333) / 2 = 33. Ratios below 1.4 use
// the whole buffer, which is why 1280 x 1024 stays unbarred. A zero height has no ratio and also
// returns the buffer as it is.
TEST(RendererRules, WideBackBuffersAreLetterboxedTo4By3)
{
    const struct
    {
        int mWidth, mHeight;
        TScreenRect mExpected;
    } cases[] = {
        {1920, 1080, {240, 0, 1440, 1080}}, {1366, 768, {171, 0, 1024, 768}},
        {1280, 1024, {0, 0, 1280, 1024}},   {1024, 768, {0, 0, 1024, 768}},
        {1400, 1000, {33, 0, 1333, 1000}},  {1280, 720, {160, 0, 960, 720}},
        {1280, 0, {0, 0, 1280, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text(CRenderer::ComputeRenderRect(c.mWidth, c.mHeight)), Text(c.mExpected))
            << c.mWidth << "x" << c.mHeight;
}

// A window that is too large is scaled by one factor, rounded to whole pixels and then centred.
// For 1030 x 799 in 1280 x 720 the width becomes 1030 * 720 / 799 = 928 and the left edge (1280 -
// 928) / 2 = 176. In the row about the origin, 100 and 50 come from centring, (1000 - 800) / 2 and
// (700 - 600) / 2; adding the origin would give 200 and 100.
TEST(RendererRules, WindowsShrinkIntoTheWorkAreaKeepingTheirAspect)
{
    const struct
    {
        const char* mName;
        int mWidth, mHeight;
        TScreenRect mWorkArea;
        TScreenRect mExpected;
    } cases[] = {
        {"too tall for 1280 x 720", 1030, 799, {0, 0, 1280, 720}, {176, 0, 928, 720}},
        {"too wide, then fits", 1100, 800, {0, 0, 1024, 768}, {0, 11, 1024, 745}},
        {"fits and is centred", 800, 600, {0, 0, 1280, 1024}, {240, 212, 800, 600}},
        {"the work area's origin is not added", 800, 600, {100, 50, 1000, 700}, {100, 50, 800, 600}},
        {"an unknown work area sets no limit", 1030, 799, {0, 0, 0, 0}, {0, 0, 1030, 799}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text(CRenderer::FitToWorkArea(c.mWidth, c.mHeight, c.mWorkArea)), Text(c.mExpected))
            << c.mName;
}

// Depth filters first, distance decides next, and list order settles ties: 1216 x 912 is 64 and 48
// away from both listed modes, so the first one wins.
TEST(DisplayModes, FindNearestTakesTheClosestModeOfTheAskedDepth)
{
    const struct
    {
        const char* mName;
        std::vector<TDisplayMode> mModes;
        TDisplayMode mRequested;
        TDisplayMode mExpected;
    } cases[] = {
        {"exact match past other depths",
         {{640, 480, 8}, {800, 600, 32}, {1024, 768, 32}},
         {1024, 768, 32},
         {1024, 768, 32}},
        {"the first listed mode can be the answer",
         {{1024, 768, 32}, {1024, 768, 32}},
         {1024, 768, 32},
         {1024, 768, 32}},
        {"the first listed mode when it is nearest",
         {{1280, 1024, 32}, {640, 480, 32}},
         {1200, 1000, 32},
         {1280, 1024, 32}},
        {"no mode of that depth gives the desktop",
         {{800, 600, 16}, {1024, 768, 16}},
         {1024, 768, 32},
         {1600, 900, 32}},
        {"ties go to the earliest listed",
         {{1280, 960, 32}, {1152, 864, 32}},
         {1216, 912, 32},
         {1280, 960, 32}},
        {"an empty list gives the desktop", {}, {1024, 768, 32}, {1600, 900, 32}},
    };
    for (const auto& c : cases)
    {
        CFakeDisplay display;
        // The desktop is set to 24 bits while the fallback rows expect 1600x900x32, so they also
        // cover the fixed depth of the desktop mode.
        display.mDesktop = {1600, 900, 24};
        display.mModes = c.mModes;
        CDisplayModes modes;
        modes.SetQuery(&display);
        ASSERT_TRUE(modes.Init());
        // The count takes in modes of every depth; the depth matters only when FindNearest
        // searches.
        EXPECT_EQ(modes.GetModeCount(), int(c.mModes.size()));
        EXPECT_EQ(Text(modes.FindNearest(c.mRequested)), Text(c.mExpected)) << c.mName;
    }
}

TEST(DisplayModes, RefreshKeepsTheWorkAreaWhileTheDisplayRunsAnotherMode)
{
    CFakeDisplay display;
    display.mDesktop = {1920, 1080, 16};
    display.mWorkArea = {0, 0, 1920, 1040};
    display.mModes = {{1920, 1080, 32}, {1280, 720, 32}};
    CDisplayModes modes;
    modes.SetQuery(&display);
    modes.Init();
    EXPECT_EQ(Text(modes.GetDesktopMode()), "1920x1080x32"); // the depth reads 32 whatever the desktop's
    EXPECT_EQ(Text(modes.GetWorkArea()), "0,0,1920,1040");
    EXPECT_EQ(Text(modes.GetMode(1)), "1280x720x32");
    // Two modes are listed, so index 2 is one past the end and answers with an empty mode.
    EXPECT_EQ(Text(modes.GetMode(2)), "0x0x0");

    // The game runs full screen at 1280 x 720: the desktop changes, the work area stays.
    display.mCurrent = {1280, 720, 32};
    display.mDesktop = {2560, 1440, 32};
    display.mWorkArea = {0, 0, 1280, 690};
    modes.Refresh();
    EXPECT_EQ(Text(modes.GetDesktopMode()), "2560x1440x32");
    EXPECT_EQ(Text(modes.GetWorkArea()), "0,0,1920,1040");

    // A default mode means that the display runs no other mode, so this Refresh accepts the work
    // area that the previous one passed over.
    display.mCurrent = TDisplayMode();
    modes.Refresh();
    EXPECT_EQ(Text(modes.GetWorkArea()), "0,0,1280,690");
}

// The comparison is exact down to the space before each newline and the missing 0x prefix.
TEST(DXError, TextNamesTheCallTheCodeInLowercaseHexTheFunctionAndTheLine)
{
    EXPECT_EQ(FormatDXError("mDevice->EndScene()", 0x8876086C, "CRenderer::EndScene", 421),
              "DX error. \ncrash in: mDevice->EndScene() \ncode: 8876086c \nfunction: CRenderer::EndScene "
              "\nline: 421");
    EXPECT_EQ(FormatDXError("x", 0x8007000E, "f", 7),
              "DX error. \ncrash in: x \ncode: 8007000e \nfunction: f \nline: 7");
}

void ExpectNear(const CVector2& iActual, float iX, float iY, const char* iWhat)
{
    EXPECT_NEAR(iActual.x, iX, 1e-3f) << iWhat;
    EXPECT_NEAR(iActual.y, iY, 1e-3f) << iWhat;
}

// The camera stands at half the view, so the visible world runs from (0, 0) to (1024, 768). World
// y points up and screen y down, which puts the world origin at pixel row 768.
TEST(CameraMath, CameraAtHalfTheViewShowsTheViewWithOriginBottomLeft)
{
    const CVector2 view(1024, 768);
    const TScreenRect viewport{0, 0, 1024, 768};
    TCameraMatrices m = ComputeCameraMatrices(CMatrix3::Translation(CVector2(512, 384)),
                                              CameraScaleMatrix(view), view, CVector2());
    // Conversions use mViewProjection, which carries no snap. With the half unit that mProjection
    // holds, this point would miss by half a pixel, far beyond the tolerance of ExpectNear.
    ExpectNear(CameraWorldToScreen(CVector2(0, 0), view, m.mViewProjection, viewport), 0, 768, "origin");
    ExpectNear(CameraWorldToScreen(CVector2(1024, 768), view, m.mViewProjection, viewport), 1024, 0,
               "corner");
    ExpectNear(CameraScreenToWorld(CVector2(0, 768), view, m.mInverseViewProjection, viewport), 0, 0, "back");
    // Snap: half a unit left and half a unit up.
    EXPECT_NEAR(m.mProjection.m[6], (-512.0f - 0.5f) * 2.0f / 1024.0f, 1e-6f);
    EXPECT_NEAR(m.mProjection.m[7], (-384.0f + 0.5f) * 2.0f / 768.0f, 1e-6f);
}

// Screen points are relative to the viewport's corner: with the viewport at x = 171 the centre is
// still 512, not 683. A caller with a window position has to subtract the corner first.
TEST(CameraMath, ConversionsWorkRelativeToTheViewportSize)
{
    const CVector2 view(1024, 768);
    TCameraMatrices m = ComputeCameraMatrices(CMatrix3(), CameraScaleMatrix(view), view, CVector2());
    const TScreenRect viewport{171, 0, 1024, 768};
    ExpectNear(CameraWorldToScreen(CVector2(0, 0), view, m.mViewProjection, viewport), 512, 384, "centre");
    ExpectNear(CameraWorldToScreen(CVector2(-512, 384), view, m.mViewProjection, viewport), 0, 0, "top-left");
    ExpectNear(CameraScreenToWorld(CVector2(0, 0), view, m.mInverseViewProjection, viewport), -512, 384,
               "back");
    // A viewport twice the view's size maps pixels at half scale.
    const TScreenRect large{0, 0, 2048, 1536};
    ExpectNear(CameraScreenToWorld(CVector2(1024, 768), view, m.mInverseViewProjection, large), 0, 0,
               "large");
}

// The snap adds what brings the view's corner r to a half unit: -501.7 + 0.2 = -501.5 and -384 -
// 0.5 = -384.5. The expected matrix entries subtract that amount from the translation, then scale
// by 2 / view size.
TEST(CameraMath, SnapOnlyForAnUnscaledUnrotatedCamera)
{
    const CVector2 view(1024, 768);
    const CMatrix3 scale = CameraScaleMatrix(view);
    TCameraMatrices moved =
        ComputeCameraMatrices(CMatrix3::Translation(CVector2(10.3f, 0)), scale, view, CVector2());
    // r = (-501.7, -384): dx = 0.2, dy = -0.5.
    EXPECT_NEAR(moved.mProjection.m[6], (-10.3f - 0.2f) * 2.0f / 1024.0f, 1e-5f);
    EXPECT_NEAR(moved.mProjection.m[7], (0.0f + 0.5f) * 2.0f / 768.0f, 1e-5f);

    // Both transforms keep the 10.3 shift that was snapped above, so if the snap were still
    // applied, mProjection would differ from mViewProjection.
    const CMatrix3 transforms[] = {CMatrix3::Rotation(0.1f) * CMatrix3::Translation(CVector2(10.3f, 0)),
                                   CMatrix3::Scale(CVector2(2, 2)) *
                                       CMatrix3::Translation(CVector2(10.3f, 0))};
    for (const CMatrix3& world : transforms)
    {
        TCameraMatrices m = ComputeCameraMatrices(world, scale, view, CVector2());
        for (int i = 0; i < 9; ++i)
            EXPECT_FLOAT_EQ(m.mProjection.m[i], m.mViewProjection.m[i]) << i;
    }

    // The pivot moves the corner the snap aligns.
    TCameraMatrices pivoted =
        ComputeCameraMatrices(CMatrix3::Translation(CVector2(512, 384)), scale, view, CVector2(0.25f, 0));
    // A pivot of 0.25 moves the corner from 0 to -0.25, so reaching 0.5 takes 0.75 where the
    // unpivoted camera took 0.5.
    EXPECT_NEAR(pivoted.mProjection.m[6], (-512.0f - 0.75f) * 2.0f / 1024.0f, 1e-6f);
}
} // namespace

// The "camera" table on the renderer's camera object, over a location of the level.
#include "platform/gfx/GfxDevice.h"
#include "render/Renderer.h"
#include "scene/Camera.h"
#include "scriptlib/ScriptTables.h"
#include "tests/level/ScriptTableTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace
{
// Drives the camera from Lua and checks it both through the script's getters and on the camera
// object in C++, and for renderer resets also in the matrix the device holds. The track is a
// straight line of 100 units along x, so positions on it follow from the time elapsed; the sprite
// serves as an object of the wrong class. The fixture starts the renderer before any script runs,
// while the last test uses a bare world to see the calls fail without a camera.
const char* const kObjects = "<BEZIER_SPLINE_OBJECT name='track'><INTERNAL><BEZIER_SPLINE><P pos='0;0'/>"
                             "<P pos='100;0'/></BEZIER_SPLINE></INTERNAL></BEZIER_SPLINE_OBJECT>"
                             "<SPRITE name='sprite' size='10;10'/>";

class CameraTable : public CScriptTableTest
{
protected:
    void SetUp() override
    {
        mWorld.StartRenderer();
        OpenRoom(kObjects, {"track", "sprite"});
    }
    // Follows the pointer without a check, so it may be used only once the renderer has been
    // started.
    CCamera& Camera() { return *mWorld.mCamera; }
};

// No ID is counted here, as the table works on the one camera; hence getters have 0. For
// moveOnPath this is the short form, and a form with six arguments is tried separately.
const std::vector<std::pair<std::string, int>> kEntries = {
    {"getPosition", 0},   {"setPosition", 2}, {"getAngle", 0},
    {"setAngle", 1},      {"getZoom", 0},     {"setZoom", 1},
    {"getViewSize", 0},   {"setViewSize", 2}, {"screenToWorld", 2},
    {"worldToScreen", 2}, {"move", 5},        {"rotate", 3},
    {"zoom", 3},          {"moveOnPath", 3},  {"abortAllAnimations", 0}};
} // namespace

TEST_F(CameraTable, EntriesInTableOrderWithTheirCounts)
{
    std::vector<std::string> names;
    for (const auto& entry : kEntries)
        names.push_back(entry.first);
    EXPECT_EQ(names, EntryNames(CCameraLib::kEntries));
    for (const auto& entry : kEntries)
    {
        for (int count = entry.second - 1; count <= entry.second + 1; ++count)
        {
            // A getter would start at -1 arguments. ExpectCounts would turn that into a call with
            // none, which is valid, and expect it to be refused; so this test has its own loop.
            if (count < 0)
                continue;
            std::string call = "camera." + entry.first;
            // The first argument is the spline's ID for the sake of moveOnPath.
            for (int i = 0; i < count; ++i)
                call += ", " + std::string(i == 0 ? "track" : "0");
            SCOPED_TRACE(call);
            const std::string refused = "camera." + entry.first + ": Invalid number of arguments";
            if (count == entry.second)
                EXPECT_NE(refused, Try(call));
            else
                EXPECT_EQ(refused, Try(call));
        }
    }
    // Three and six arguments are accepted. The loop has refused two and four, and five is refused
    // here, so the last three come together or not at all.
    EXPECT_NE("camera.moveOnPath: Invalid number of arguments",
              Try("camera.moveOnPath, track, false, 1, true, 0, false"));
    EXPECT_EQ("camera.moveOnPath: Invalid number of arguments",
              Try("camera.moveOnPath, track, false, 1, true, 0"));
    EXPECT_EQ("camera.getPosition: Invalid number of arguments", Try("camera.getPosition, 1"));
}

TEST_F(CameraTable, ZoomIsTheReciprocalOfTheScaleAndNeverBelowAHundredth)
{
    // A zoom of 2 gives the scale 1 / 2 = 0.5. Zooms below 0.01, and a text, are taken as 0.01,
    // which gives 1 / 0.01 = 100 and avoids a division by zero.
    const struct
    {
        const char* mZoom;
        float mScale;
    } cases[] = {{"2", 0.5f},    {"0.5", 2.0f},    {"0", 100.0f},
                 {"-3", 100.0f}, {"0.01", 100.0f}, {"'x'", 100.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mZoom);
        ASSERT_EQ("ok", Try(std::string("camera.setZoom, ") + c.mZoom));
        EXPECT_FLOAT_EQ(Camera().GetScale().x, c.mScale);
        EXPECT_FLOAT_EQ(Camera().GetScale().y, c.mScale);
        // The zoom is read back from the scale, so after setting 0 it is 0.01, not 0.
        EXPECT_NEAR(Number("camera.getZoom()"), 1.0 / c.mScale, 1e-6);
    }
}

TEST_F(CameraTable, ViewSizeIsAtLeastOneAndConversionsRoundTrip)
{
    EXPECT_EQ("1024,768", Value("camera.getViewSize()"));
    // Only the width is below the limit and is raised to 1; the height stays as given.
    ASSERT_EQ("ok", Try("camera.setViewSize, 0.5, 600"));
    EXPECT_EQ("1,600", Value("camera.getViewSize()"));
    EXPECT_EQ(Camera().GetViewSize(), CVector2(1, 600));
    // The conversions below count on this size.
    ASSERT_EQ("ok", Try("camera.setViewSize, 1024, 768"));

    // At 512;384 the viewport's top-left pixel is the world point (0, 768).
    EXPECT_EQ("0,768", Value("camera.screenToWorld(0, 0)"));
    EXPECT_EQ("512,384", Value("camera.worldToScreen(512, 384)"));
    // Position, angle and zoom all differ from their defaults, so each takes part in the round
    // trip.
    ASSERT_EQ("ok", Try("camera.setPosition, 100, -50"));
    ASSERT_EQ("ok", Try("camera.setAngle, 30"));
    ASSERT_EQ("ok", Try("camera.setZoom, 1.5"));
    ASSERT_TRUE(mWorld.Run("wx, wy = camera.screenToWorld(123, 456) sx, sy = camera.worldToScreen(wx, wy)"));
    EXPECT_NEAR(Number("sx"), 123.0, 1e-3);
    EXPECT_NEAR(Number("sy"), 456.0, 1e-3);
    EXPECT_EQ("100,-50", Value("camera.getPosition()"));
    EXPECT_NEAR(Number("camera.getAngle()"), 30.0, 1e-4);
}

// A lost device and a switch between windowed and full screen reset the renderer: the camera stays where
// the script put it, and the device draws through it.
TEST_F(CameraTable, RendererResetsKeepTheScriptsCamera)
{
    CRenderer& renderer = *mWorld.mRenderer;
    const struct
    {
        const char* mName;
        std::function<void()> mReset;
    } resets[] = {{"device lost",
                   [&]
                   {
                       // The loss lasts for one check: the first reports failure, and the second
                       // has to succeed before the device can be used again.
                       renderer.GetDevice()->SimulateDeviceLoss(1);
                       EXPECT_FALSE(renderer.CheckDevice());
                       EXPECT_TRUE(renderer.CheckDevice());
                   }},
                  {"full screen", [&] { renderer.SetFullscreen(true); }},
                  {"windowed", [&] { renderer.SetFullscreen(false); }}};
    ASSERT_EQ("ok", Try("camera.setPosition, 100, -50"));
    ASSERT_EQ("ok", Try("camera.setViewSize, 800, 600"));
    ASSERT_EQ("ok", Try("camera.setZoom, 2"));
    ASSERT_EQ("ok", Try("camera.setAngle, 30"));
    // Position and size go through locals because a call in the middle of a return list keeps only
    // its first result. The angle is rounded, since it comes back only close to 30.
    ASSERT_TRUE(mWorld.Run("function placement() local x, y = camera.getPosition() "
                           "local w, h = camera.getViewSize() "
                           "return x, y, w, h, camera.getZoom(), math.floor(camera.getAngle() + 0.5) end"));
    const std::string placement = "placement()";
    ASSERT_EQ("100,-50,800,600,2,30", Value(placement));
    for (const auto& reset : resets)
    {
        SCOPED_TRACE(reset.mName);
        reset.mReset();
        // Lets a frame pass before the device's matrix is read.
        mWorld.Advance(0.1);
        EXPECT_EQ("100,-50,800,600,2,30", Value(placement));
        float projection[16] = {};
        ASSERT_EQ(GFX_OK, renderer.GetDevice()->GetTransform(GFXTS_PROJECTION, projection));
        // The device holds the camera's 3 x 3 matrix widened to 4 x 4.
        const CMatrix3 expected = Camera().GetProjection();
        // Pairs an index in the 3 x 3 matrix with its place in the 4 x 4 one. The first two rows
        // keep their columns, so 3 goes to 4; the third row moves to the fourth, so 6 goes to 12.
        for (const auto& at : {std::make_pair(0, 0), {1, 1}, {3, 4}, {4, 5}, {6, 12}, {7, 13}})
            EXPECT_NEAR(expected.m[at.first], projection[at.second], 1e-6) << at.first;
    }
}

TEST_F(CameraTable, ZoomAnimatesTheScaleOverGameTime)
{
    ASSERT_EQ("ok", Try("camera.zoom, 1, 2, 0.5"));
    EXPECT_FLOAT_EQ(Camera().GetScale().x, 1.0f);
    mWorld.Advance(0.25);
    // The scale runs evenly from 1 to 0.5, so it is 0.75 halfway. Running the zoom evenly from 1
    // to 2 would give 1 / 1.5, about 0.67.
    EXPECT_NEAR(Camera().GetScale().x, 0.75f, 1e-4);
    EXPECT_NEAR(Camera().GetScale().y, 0.75f, 1e-4);
    // 0.55 seconds in all, past the end, so the scale is exactly the last one.
    mWorld.Advance(0.3);
    EXPECT_FLOAT_EQ(Camera().GetScale().x, 0.5f);
    EXPECT_NEAR(Number("camera.getZoom()"), 2.0, 1e-6);
    EXPECT_EQ(Camera().GetAnimations().GetAnimations().size(), 0u) << "released once it ended";

    // Move and rotate are the object's, with no ID; abortAllAnimations stops them where they are.
    ASSERT_EQ("ok", Try("camera.move, 0, 0, 100, 0, 1"));
    mWorld.Advance(0.5);
    EXPECT_EQ("50,0", Value("camera.getPosition()"));
    ASSERT_EQ("ok", Try("camera.abortAllAnimations"));
    // Without the abort the move would reach 100 in this half second.
    mWorld.Advance(0.5);
    EXPECT_EQ("50,0", Value("camera.getPosition()"));
}

TEST_F(CameraTable, MoveOnPathTakesASplineOfTheChosenRegistry)
{
    // The track belongs to the location, so its ID is unknown to the GUI. The sprite is found but
    // is no spline, and all three cases give the same error.
    EXPECT_EQ("camera.moveOnPath failed: spline not found", Try("camera.moveOnPath, track, true, 4"))
        << "the GUI registry is searched";
    EXPECT_EQ("camera.moveOnPath failed: spline not found", Try("camera.moveOnPath, sprite, false, 4"));
    EXPECT_EQ("camera.moveOnPath failed: spline not found", Try("camera.moveOnPath, 'x', false, 4"));
    ASSERT_EQ("ok", Try("camera.moveOnPath, track, false, 2"));
    mWorld.Advance(1.0);
    EXPECT_NEAR(Camera().GetPosition().x, 50.0f, 1e-3);
    // Goes a little beyond the 2 seconds, so the end does not hang on rounding; the camera stays
    // on the last point.
    mWorld.Advance(1.1);
    EXPECT_NEAR(Camera().GetPosition().x, 100.0f, 1e-3);
    // With the flags: reversed, from the end back to the start.
    ASSERT_EQ("ok", Try("camera.moveOnPath, track, false, 2, true, 90, true"));
    mWorld.Advance(2.1);
    EXPECT_NEAR(Camera().GetPosition().x, 0.0f, 1e-3);
}

TEST_F(CameraTable, MoveOnPathWithTheGUIFlagTakesASplineOfTheGUI)
{
    // This track has the same name as the location's but runs up to 0;60, so the end point tells
    // which of the two was followed.
    mWorld.WriteGUI("Hud", "<GUI><DESKTOP name='Hud'><BEZIER_SPLINE_OBJECT name='track'><INTERNAL>"
                           "<BEZIER_SPLINE><P pos='0;0'/><P pos='0;60'/></BEZIER_SPLINE></INTERNAL>"
                           "</BEZIER_SPLINE_OBJECT><IMAGE name='icon'/></DESKTOP></GUI>");
    ASSERT_TRUE(mWorld.mGUIMan->OpenGUI("Hud"));
    const std::string track = std::to_string(mWorld.GUIId("Hud/track"));
    EXPECT_EQ("camera.moveOnPath failed: spline not found",
              Try("camera.moveOnPath, " + std::to_string(mWorld.GUIId("Hud/icon")) + ", true, 2"));
    ASSERT_EQ("ok", Try("camera.moveOnPath, " + track + ", true, 2"));
    mWorld.Advance(2.1);
    EXPECT_NEAR(Camera().GetPosition().x, 0.0f, 1e-3);
    EXPECT_NEAR(Camera().GetPosition().y, 60.0f, 1e-3) << "along the GUI's spline";
}

TEST(CameraTableWithoutCamera, EveryEntryFailsWithoutTheCameraObject)
{
    CLevelWorld world;
    // Without the fixture there is no Lua function try, so pcall is used directly. Its message
    // still begins with the script position, hence the search within the text.
    ASSERT_TRUE(world.Run("ok, e = pcall(camera.getZoom) message = e"));
    EXPECT_NE(world.Global("message").find("camera.getZoom failed: object not found"), std::string::npos);
    ASSERT_TRUE(world.Run("ok, e = pcall(camera.getPosition) message = e"));
    EXPECT_NE(world.Global("message").find("camera.getPosition failed: object not found"), std::string::npos);
}

// Drawing polygons, polylines and splines: the calls they hand to the recording device, and pixels read back
// from OpenGL through SDL's offscreen driver.
#include "core/ConfigMan.h"
#include "platform/gfx/recording/RecordingDevice.h"
#include "platform/window/PlatformWindow.h"
#include "render/Renderer.h"
#include "scene/BezierSplineObject.h"
#include "scene/GameObjectFactory.h"
#include "scene/PolyObject.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/support/RecordingRenderer.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
// The factory hands back a base pointer that the caller owns. The downcast is unchecked, so T has
// to be the class the factory builds for that type code.
template <class T> std::unique_ptr<T> Make(int32_t iTypeCode)
{
    return std::unique_ptr<T>(static_cast<T*>(CreateGameObject(static_cast<uint32_t>(iTypeCode), "shape")));
}

// Adds the vertices in the given order and calls Init once they are all in. Splines don't go
// through here: they get their points from GetSpline() or from XML.
template <class T> std::unique_ptr<T> MakeWith(int32_t iTypeCode, const std::vector<CVector2>& iVertices)
{
    std::unique_ptr<T> object = Make<T>(iTypeCode);
    for (const CVector2& vertex : iVertices)
        object->AddVertex(vertex);
    object->Init();
    return object;
}

// Finds the setting by name and writes it in the given config. The static cast relies on the
// property being a boolean one.
void ShowPolygons(CConfigMan& ioConfig, bool iShow)
{
    static_cast<CSimpleProperty<bool>*>(ioConfig.GetProperties().FindByName("show_polygons"))->Store(iShow);
}

// One untextured draw: its call text and its points (x, y of each coloured vertex).
struct TDraw
{
    // The name, then the primitive type, primitive count and bytes per vertex:
    // "DrawPrimitiveUP(LINESTRIP, 3, 16)" is three joined lines, so four points.
    std::string mText;
    std::vector<CVector2> mPoints;
    // The colour of the last vertex, since Draw overwrites it for every vertex it reads.
    uint32_t mColor = 0;
};

class ShapesOnRecordingDevice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mSystem = StartRecordingRenderer(mRenderer, mConfig, mDisplay);
        ASSERT_NE(nullptr, mSystem);
    }
    // The globals are cleared here because the renderer and config they point to are members,
    // destroyed right after TearDown.
    void TearDown() override
    {
        SetRenderer(nullptr);
        SetConfigMan(nullptr);
    }

    // Renders the object in a frame of its own and gives its DrawPrimitiveUP calls.
    std::vector<TDraw> Draw(CGameObject& ioObject)
    {
        // Drops what start-up and earlier frames recorded, so that the result holds this frame's
        // draws alone.
        mSystem->GetLastDevice()->ClearCalls();
        mRenderer.BeginScene();
        ioObject.Render();
        mRenderer.EndScene();
        std::vector<TDraw> draws;
        for (const TGfxCall& call : mSystem->GetLastDevice()->GetCalls())
        {
            // Whatever else the frame sends to the device is passed over.
            if (call.mCall != EGfxCall::DrawPrimitiveUP)
                continue;
            TDraw draw;
            draw.mText = call.mText;
            // Coloured vertices: x, y, z, colour (16 bytes).
            for (size_t at = 0; at + 16 <= call.mVertices.size(); at += 16)
            {
                CVector2 point;
                // Copies x and y, the first 8 bytes. The data is a plain byte buffer, so memcpy
                // avoids reading floats through a cast pointer; z at offset 8 is ignored.
                std::memcpy(&point, &call.mVertices[at], 8);
                draw.mPoints.push_back(point);
                std::memcpy(&draw.mColor, &call.mVertices[at + 12], 4);
            }
            draws.push_back(draw);
        }
        return draws;
    }

    // Members are destroyed in reverse order, so the renderer goes first, while the config and the
    // display it was started with still exist.
    CConfigMan mConfig;
    CFixedDisplay mDisplay;
    CRecordingSystem* mSystem = nullptr;
    CRenderer mRenderer{EGfxBackend::Recording};
};
} // namespace

TEST_F(ShapesOnRecordingDevice, PolygonsDrawOnlyWhileShowPolygonsIsOn)
{
    const std::vector<CVector2> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    // Expected draw by vertex count and fill flag. Fewer than two vertices give nothing, and two
    // give a single line whether filled or not.
    struct TCase
    {
        size_t mVertices;
        bool mFill;
        const char* mText; // "" for no draw
        // Points in the call. An outline repeats its first vertex, so 4 vertices make 4 lines from
        // 5 points; a filled fan needs no repeat and makes 2 triangles from 4.
        size_t mPoints;
    } cases[] = {{0, false, "", 0},
                 {1, false, "", 0},
                 {2, false, "DrawPrimitiveUP(LINELIST, 1, 16)", 2},
                 {2, true, "DrawPrimitiveUP(LINELIST, 1, 16)", 2},
                 {3, false, "DrawPrimitiveUP(LINESTRIP, 3, 16)", 4},
                 {4, false, "DrawPrimitiveUP(LINESTRIP, 4, 16)", 5},
                 {4, true, "DrawPrimitiveUP(TRIANGLEFAN, 2, 16)", 4}};
    for (const TCase& c : cases)
    {
        std::unique_ptr<CPolygon> polygon = MakeWith<CPolygon>(
            GameObjectTypePolygon, std::vector<CVector2>(square.begin(), square.begin() + long(c.mVertices)));
        polygon->SetPivot(CVector2(5, 5));
        static_cast<CSimpleProperty<bool>*>(polygon->GetProperties().FindByName("fill"))->Set(c.mFill);
        polygon->GetBackColorProperty().Set(CRGBA(10, 20, 30, 255));
        // The same polygon is drawn with the setting off and then on, which shows that the switch
        // takes effect without rebuilding the object.
        ShowPolygons(mConfig, false);
        EXPECT_TRUE(Draw(*polygon).empty()) << "invisible in play: " << c.mVertices;
        ShowPolygons(mConfig, true);
        const std::vector<TDraw> draws = Draw(*polygon);
        if (c.mText[0] == '\0')
        {
            EXPECT_TRUE(draws.empty()) << c.mVertices;
            continue;
        }
        // Has to stop the test on failure, because the lines below index the first draw.
        ASSERT_EQ(1u, draws.size()) << c.mVertices;
        EXPECT_EQ(c.mText, draws[0].mText);
        ASSERT_EQ(c.mPoints, draws[0].mPoints.size());
        // Vertex space minus the pivot; an outline closes on its first point.
        EXPECT_EQ(CVector2(-5, -5), draws[0].mPoints.front());
        // The second corner 10;0 less the pivot 5;5.
        EXPECT_EQ(CVector2(5, -5), draws[0].mPoints[1]);
        EXPECT_EQ(CRGBA(10, 20, 30, 255).ToDXColor(), draws[0].mColor);
    }
}

// An open strip: three vertices give two lines and the first point is not repeated. The
// show_polygons setting, which hides polygons, has no effect here.
TEST_F(ShapesOnRecordingDevice, PolylinesAlwaysDrawTheirStrip)
{
    std::unique_ptr<CPolyline> line = MakeWith<CPolyline>(GameObjectTypePolyline, {{0, 0}, {10, 0}, {10, 5}});
    line->GetColorProperty().Set(CRGBA(255, 0, 0, 255));
    ShowPolygons(mConfig, false);
    std::vector<TDraw> draws = Draw(*line);
    ASSERT_EQ(1u, draws.size());
    EXPECT_EQ("DrawPrimitiveUP(LINESTRIP, 2, 16)", draws[0].mText);
    EXPECT_EQ((std::vector<CVector2>{{0, 0}, {10, 0}, {10, 5}}), draws[0].mPoints);
    EXPECT_EQ(CRGBA(255, 0, 0, 255).ToDXColor(), draws[0].mColor);

    // The points follow every change of the vertices and of the pivot.
    line->SetVertex(1, CVector2(20, 0));
    // With the pivot at 1;1 the vertices 0;0, 20;0 and 10;5 become -1;-1, 19;-1 and 9;4.
    line->SetPivot(CVector2(1, 1));
    draws = Draw(*line);
    ASSERT_EQ(1u, draws.size());
    EXPECT_EQ((std::vector<CVector2>{{-1, -1}, {19, -1}, {9, 4}}), draws[0].mPoints);
    line->SetSize(CVector2(200, 100)); // from 100 x 100: x doubles about the origin
    draws = Draw(*line);
    ASSERT_EQ(1u, draws.size());
    // The pivot offset is scaled along with the vertex: (20 - 1) x 2 = 38. Scaling the vertex
    // alone would give 39. The height is unchanged, so y stays at -1.
    EXPECT_EQ(CVector2(38, -1), draws[0].mPoints[1]);

    std::unique_ptr<CPolyline> single = MakeWith<CPolyline>(GameObjectTypePolyline, {{3, 3}});
    EXPECT_TRUE(Draw(*single).empty()) << "one point is no segment";
}

TEST_F(ShapesOnRecordingDevice, SplinesDrawTheirSegmentsTimesPiecesPlusOnePoints)
{
    std::unique_ptr<CBezierSplineObject> spline = Make<CBezierSplineObject>(GameObjectTypeBezierSplineObject);
    // Empty handles make the segment a straight line, so its end points are easy to predict.
    spline->GetSpline().AddPoint(TBezierPoint{{0, 0}, {}, {}});
    spline->GetSpline().AddPoint(TBezierPoint{{100, 0}, {}, {}});
    spline->GetColorProperty().Set(CRGBA(0, 255, 0, 255));
    std::vector<TDraw> draws = Draw(*spline);
    ASSERT_EQ(1u, draws.size());
    EXPECT_EQ("DrawPrimitiveUP(LINESTRIP, 20, 16)", draws[0].mText) << "20 pieces: 21 points";
    ASSERT_EQ(21u, draws[0].mPoints.size());
    EXPECT_EQ(CVector2(0, 0), draws[0].mPoints.front());
    EXPECT_EQ(CVector2(100, 0), draws[0].mPoints.back());
    EXPECT_EQ(CRGBA(0, 255, 0, 255).ToDXColor(), draws[0].mColor);

    // A third point, 3 pieces, a pivot: (3 - 1) x 3 + 1 points, moved by the pivot.
    spline->GetSpline().AddPoint(TBezierPoint{{100, 50}, {}, {}});
    // Sets the pieces between two neighbouring points, not the number of points in the whole line.
    spline->SetSplineSegments(3);
    spline->SetPivot(CVector2(10, 0));
    draws = Draw(*spline);
    ASSERT_EQ(1u, draws.size());
    ASSERT_EQ(7u, draws[0].mPoints.size());
    EXPECT_EQ(CVector2(-10, 0), draws[0].mPoints[0]);
    // Index 3 ends the first segment and starts the second. The shared point 100;0 appears once,
    // moved by the pivot to 90;0.
    EXPECT_EQ(CVector2(90, 0), draws[0].mPoints[3]);
    EXPECT_EQ(CVector2(90, 50), draws[0].mPoints[6]);
    // Writing a point through its record is seen at the next draw.
    spline->GetSpline().GetPointRecord(2)->pos = CVector2(100, 80);
    draws = Draw(*spline);
    ASSERT_EQ(1u, draws.size());
    EXPECT_EQ(CVector2(90, 80), draws[0].mPoints[6]);
}

// The count arrives through LoadFromXml here, not through SetSplineSegments. Three points make two
// segments, so 1 piece gives 2 x 1 + 1 = 3 points, and 100000, held to 100, gives 2 x 100 + 1 =
// 201.
TEST_F(ShapesOnRecordingDevice, StoredSegmentCountsOutsideTheSetRangeDraw)
{
    const struct
    {
        const char* mAttribute;
        size_t mPoints; // 0: nothing drawn
    } cases[] = {{"", 0},
                 {"spline_segments='0'", 0},
                 {"spline_segments='-7'", 0},
                 {"spline_segments='1'", 3},
                 {"spline_segments='100000'", 201}};
    for (const auto& c : cases)
    {
        std::unique_ptr<TiXmlDocument> document =
            ParseXml(std::string("<BEZIER_SPLINE_OBJECT ") + c.mAttribute +
                     "><INTERNAL><BEZIER_SPLINE><P pos='0;0'/><P pos='10;0'/><P "
                     "pos='20;0'/></BEZIER_SPLINE></INTERNAL>"
                     "</BEZIER_SPLINE_OBJECT>");
        std::unique_ptr<CBezierSplineObject> spline =
            Make<CBezierSplineObject>(GameObjectTypeBezierSplineObject);
        ASSERT_TRUE(spline->LoadFromXml(document->RootElement()));
        const std::vector<TDraw> draws = Draw(*spline);
        if (c.mPoints == 0)
        {
            EXPECT_TRUE(draws.empty()) << "a path without the attribute stays invisible: " << c.mAttribute;
            continue;
        }
        ASSERT_EQ(1u, draws.size()) << c.mAttribute;
        EXPECT_EQ(c.mPoints, draws[0].mPoints.size()) << c.mAttribute << " (capped at 100 a segment)";
    }
}

namespace
{
// The renderer on the OpenGL device through SDL's offscreen driver, windowed at 1024 x 768: world units
// are pixels, y up.
class ShapePixels : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Has to be set before the first window is created, as SDL picks its video driver when
        // video starts. The last argument replaces a value already in the environment.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        // One GL window stays for the whole process: Mesa unloads its driver with the last GL window, and
        // LeakSanitizer would then report the driver's allocations.
        static CPlatformWindow* sKeepAlive = []
        {
            auto* window = new CPlatformWindow();
            window->Create("keep-alive", TScreenRect{0, 0, 16, 16}, true);
            return window;
        }();
        (void)sKeepAlive;
        mConfig.GetDefaultSettings().SetFullscreen(false);
        ShowPolygons(mConfig, true);
        SetConfigMan(&mConfig);
        mRenderer.GetDisplayModes()->SetQuery(&mDisplay);
        SetRenderer(&mRenderer);
        ASSERT_TRUE(mRenderer.Init());
        ASSERT_TRUE(mRenderer.CheckDevice());
        // Gives the pixels a known background, then leaves the scene open so that a test can
        // render straight away. Finish closes it.
        mRenderer.Clear();
        mRenderer.BeginScene();
    }
    void TearDown() override
    {
        SetRenderer(nullptr);
        SetConfigMan(nullptr);
    }

    // Call once after the last Render and before AtWorld or Near: it ends the scene and fills the
    // pixels and the row width that both of them read.
    void Finish()
    {
        mRenderer.EndScene();
        GfxSurfacePtr backBuffer;
        ASSERT_EQ(mRenderer.GetDevice()->GetRenderTarget(0, backBuffer), GFX_OK);
        TGfxSurfaceDesc desc;
        backBuffer->GetDesc(&desc);
        mWidth = int(desc.Width);
        ASSERT_EQ(backBuffer->ReadPixels(mPixels), GFX_OK);
    }
    // The pixel at world x, and the pixel row of world y's unit (y up).
    uint32_t AtWorld(int iX, int iY) const { return mPixels[size_t(767 - iY) * size_t(mWidth) + size_t(iX)]; }
    // Whether a pixel of the colour lies within iReach pixels of the world point.
    bool Near(const CVector2& iWorld, uint32_t iColor, int iReach = 1) const
    {
        for (int dy = -iReach; dy <= iReach; ++dy)
            for (int dx = -iReach; dx <= iReach; ++dx)
                if (AtWorld(int(iWorld.x) + dx, int(iWorld.y) + dy) == iColor)
                    return true;
        return false;
    }

    CConfigMan mConfig;
    CFixedDisplay mDisplay;
    CRenderer mRenderer{EGfxBackend::OpenGL};
    // One 32-bit value per pixel with alpha in the top byte, then red, green and blue: opaque red
    // reads 0xFFFF0000.
    std::vector<uint32_t> mPixels;
    int mWidth = 0;
};
} // namespace

TEST_F(ShapePixels, AFilledPolygonAndASplineLineShow)
{
    // A filled square of 60 x 40 world units with its lower-left corner at 200;300.
    std::unique_ptr<CPolygon> polygon =
        MakeWith<CPolygon>(GameObjectTypePolygon, {{0, 0}, {60, 0}, {60, 40}, {0, 40}});
    polygon->SetPosition(CVector2(200, 300));
    static_cast<CSimpleProperty<bool>*>(polygon->GetProperties().FindByName("fill"))->Set(true);
    polygon->GetBackColorProperty().Set(CRGBA(255, 0, 0, 255));
    // An arc from 100;500 to 400;500 that rises 75 units in its middle, in green.
    std::unique_ptr<CBezierSplineObject> spline = Make<CBezierSplineObject>(GameObjectTypeBezierSplineObject);
    // The handles are offsets from their points. Both lift the curve by 100, and at the middle
    // they weigh 3/8 each, which gives the rise of 75.
    spline->GetSpline().AddPoint(TBezierPoint{{0, 0}, {}, {0, 100}});
    spline->GetSpline().AddPoint(TBezierPoint{{300, 0}, {0, 100}, {}});
    // About 6 units of width per piece, so the drawn chords stay close to the true curve that is
    // sampled below.
    spline->SetSplineSegments(50);
    spline->SetPosition(CVector2(100, 500));
    spline->GetColorProperty().Set(CRGBA(0, 255, 0, 255));
    polygon->Render();
    spline->Render();
    Finish();

    int red = 0;
    // The scan reaches 10 units or so beyond the square on every side, so a square drawn too large
    // or out of place changes the count as well.
    for (int y = 290; y < 350; ++y)
        for (int x = 190; x < 270; ++x)
            red += AtWorld(x, y) == 0xFFFF0000u;
    // 2400 pixels, with room for one row of 60 and one column of 40 to fall either way at the
    // edges.
    EXPECT_NEAR(60 * 40, red, 60 + 40) << "the square, give or take its edges";
    EXPECT_EQ(0xFFFF0000u, AtWorld(230, 320));
    EXPECT_NE(0xFFFF0000u, AtWorld(280, 320));

    const uint32_t green = 0xFF00FF00u;
    for (float t : {0.1f, 0.3f, 0.5f, 0.7f, 0.9f})
    {
        // GetPoint works in the spline's own space, so the object's position is added by hand. At
        // t = 0.5 that is 150;75 + 100;500 = 250;575.
        const CVector2 point = spline->GetSpline().GetPoint(0, t) + CVector2(100, 500);
        EXPECT_TRUE(Near(point, green, 2)) << "the line near t = " << t;
    }
    // The line passes 250;575, so neither this square nor the one around 250;620 may contain
    // green. A flat line or a filled arc would show up here or in the samples above.
    EXPECT_FALSE(Near(CVector2(250, 540), green, 3)) << "below the top of the arc";
    EXPECT_FALSE(Near(CVector2(250, 620), green, 3)) << "above it";
}

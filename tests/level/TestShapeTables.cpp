// The "polygon", "polyline" and "spline" tables, and the path move of the "object" table, on a location of
// the level.
#include "scene/BezierSplineObject.h"
#include "scene/PolyObject.h"
#include "scriptlib/ScriptTables.h"
#include "tests/level/ScriptTableTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
// Fixture markup whose numbers the expectations below rely on. 'line' has a pivot of 10;5, so its
// last vertex, stored as 30;15, is reported as 20,10. 'track' sits at 100;0, so its points 0;0,
// 100;0 and 100;100 lie at 100;0, 200;0 and 200;100 in the location. 'dot' has one point and
// therefore no segment, and 'sprite' is an object that belongs to none of the three shape classes.
const char* const kShapes =
    "<POLYGON name='poly' back_color='100;1;2;3'><INTERNAL><V position='0;0'/><V position='50;0'/>"
    "<V position='0;50'/></INTERNAL></POLYGON>"
    "<POLYLINE name='line' pivot='10;5'><INTERNAL><V position='10;5'/><V position='20;5'/>"
    "<V position='30;15'/></INTERNAL></POLYLINE>"
    "<BEZIER_SPLINE_OBJECT name='curve' pivot='3;3'><INTERNAL><BEZIER_SPLINE><P pos='0;0' right_pos='0;10'/>"
    "<P pos='10;0' left_pos='0;10' right_pos='5;0'/><P pos='20;10'/><P "
    "pos='30;10'/></BEZIER_SPLINE></INTERNAL>"
    "</BEZIER_SPLINE_OBJECT>"
    "<BEZIER_SPLINE_OBJECT name='dot'><INTERNAL><BEZIER_SPLINE><P pos='1;1'/></BEZIER_SPLINE></INTERNAL>"
    "</BEZIER_SPLINE_OBJECT>"
    "<BEZIER_SPLINE_OBJECT name='track' position='100;0'><INTERNAL><BEZIER_SPLINE><P pos='0;0'/>"
    "<P pos='100;0'/><P pos='100;100'/></BEZIER_SPLINE></INTERNAL></BEZIER_SPLINE_OBJECT>"
    "<SPRITE name='sprite' size='10;10'/>";

// Each test runs scripts against the objects above. The names handed to OpenRoom are then used as
// plain variables in the scripts, while C++ code reaches the same objects through mWorld.Find with
// the path "Room/L/<name>", so a value set by a script can also be checked in the object itself.
class ShapeTables : public CScriptTableTest
{
protected:
    void SetUp() override { OpenRoom(kShapes, {"poly", "line", "curve", "dot", "track", "sprite"}); }

    // Runs the statements, then compares each expression's values with the expected text.
    void ExpectValues(const std::string& iStatements,
                      const std::vector<std::pair<std::string, std::string>>& iExpected)
    {
        // An ASSERT in a helper returns from the helper only: when the statements fail, the
        // expressions are skipped, but the calling test carries on with its next line.
        ASSERT_TRUE(mWorld.Run(iStatements)) << iStatements << ": " << mWorld.LastMessage();
        // The expressions are evaluated after the statements in the same world, so they can read
        // globals the statements have set. An expression with several results gives one text
        // joined by commas, such as "1,2,3".
        for (const auto& expected : iExpected)
            EXPECT_EQ(expected.second, Value(expected.first)) << iStatements << " / " << expected.first;
    }
};

// The four entries that open all three tables, each with its number of arguments. The object
// counts as one: setColor takes 4, the object and three channels, as alpha has its own setter.
const std::vector<std::pair<std::string, int>> kColorEntries = {
    {"getColor", 1}, {"setColor", 4}, {"getAlpha", 1}, {"setAlpha", 2}};
} // namespace

TEST_F(ShapeTables, EntriesInTableOrderWithTheirCounts)
{
    const std::vector<std::string> colors = {"getColor", "setColor", "getAlpha", "setAlpha"};
    EXPECT_EQ(colors, EntryNames(CPolygonLib::kEntries));
    std::vector<std::pair<std::string, int>> polyline = kColorEntries;
    // The shared colour entries come first and the table's own entries follow. The order matters
    // because the names are compared as a sequence.
    polyline.insert(polyline.end(), {{"clearVertices", 1},
                                     {"addVertex", 3},
                                     {"insertVertex", 4},
                                     {"deleteVertex", 2},
                                     {"getVertex", 2},
                                     {"setVertex", 4},
                                     {"getVertexCount", 1}});
    std::vector<std::pair<std::string, int>> spline = kColorEntries;
    spline.insert(spline.end(), {{"getVertex", 2},
                                 {"setVertex", 4},
                                 {"getVertexCount", 1},
                                 {"getSegmentCount", 1},
                                 {"getValue", 3},
                                 {"getDirection", 3}});
    // EntryNames gives names only, so the counts are stripped here; ExpectCounts below uses them.
    std::vector<std::string> names;
    for (const auto& entry : polyline)
        names.push_back(entry.first);
    EXPECT_EQ(names, EntryNames(CPolylineLib::kEntries));
    names.clear();
    for (const auto& entry : spline)
        names.push_back(entry.first);
    EXPECT_EQ(names, EntryNames(CSplineLib::kEntries));

    // Each table is given an object of its own class.
    ExpectCounts("polygon", kColorEntries, "poly");
    ExpectCounts("polyline", polyline, "line");
    ExpectCounts("spline", spline, "curve");
}

TEST_F(ShapeTables, ObjectsOfAnotherClassAreNotFound)
{
    // Each call is written as the function followed by its arguments, all separated by commas. The
    // cases cover IDs that name no object (99999 and -1), existing objects of another class, and
    // the string 'curve', which is not the ID held by the variable curve.
    const std::pair<const char*, const char*> cases[] = {
        {"polygon.setAlpha, 99999, 0", "polygon.setAlpha failed: Polygon not found"},
        {"polygon.getColor, sprite", "polygon.getColor failed: Polygon not found"},
        {"polygon.getColor, line", "polygon.getColor failed: Polygon not found"},
        {"polyline.addVertex, curve, 0, 0", "polyline.addVertex failed: Polyline not found"},
        {"polyline.getVertexCount, poly", "polyline.getVertexCount failed: Polyline not found"},
        {"spline.getColor, line", "spline.getColor failed: Spline not found"},
        {"spline.getValue, 'curve', 0, 0", "spline.getValue failed: Spline not found"},
        {"spline.setVertex, -1, 0, 0, 0", "spline.setVertex failed: Spline not found"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.second, Try(c.first));
}

TEST_F(ShapeTables, ColoursAreOpaqueWhenSetAndKeepTheirAlphaOtherwise)
{
    // The markup value 100;1;2;3 starts with alpha, so the colour reads 1,2,3 and the alpha 100.
    ExpectValues("", {{"polygon.getColor(poly)", "1,2,3"}, {"polygon.getAlpha(poly)", "100"}});
    // Setting a colour raises alpha from 100 to 255, so a script that wants a translucent colour
    // has to call setAlpha after setColor, as the next step does.
    ExpectValues("polygon.setColor(poly, 10, 20, 30)",
                 {{"polygon.getColor(poly)", "10,20,30"}, {"polygon.getAlpha(poly)", "255"}});
    ExpectValues("polygon.setAlpha(poly, 100)",
                 {{"polygon.getColor(poly)", "10,20,30"}, {"polygon.getAlpha(poly)", "100"}});
    // Channels and alpha are clamped to 0..255: 256 becomes 255, -1 becomes 0 and an alpha of 300
    // becomes 255.
    ExpectValues("polyline.setColor(line, 256, -1, 0) polyline.setAlpha(line, 300)",
                 {{"polyline.getColor(line)", "255,0,0"}, {"polyline.getAlpha(line)", "255"}});
    // A string that is no number reads as 0, and a fraction is cut off rather than rounded: 7.9
    // gives 7.
    ExpectValues("spline.setColor(curve, 'x', 7.9, 8) spline.setAlpha(curve, -5)",
                 {{"spline.getColor(curve)", "0,7,8"}, {"spline.getAlpha(curve)", "0"}});
    EXPECT_EQ(CRGBA(10, 20, 30, 100), dynamic_cast<CPolygon*>(mWorld.Find("Room/L/poly"))->GetBackColor());
}

TEST_F(ShapeTables, PolylineVerticesAreRelativeToThePivot)
{
    // Positions are reported as stored minus pivot: vertex 2 is 30-10, 15-5. With three vertices,
    // index 3 is the first one past the end; it gives 0,0 without an error, as 99 and -1 do.
    ExpectValues("", {{"polyline.getVertexCount(line)", "3"},
                      {"polyline.getVertex(line, 0)", "0,0"},
                      {"polyline.getVertex(line, 2)", "20,10"},
                      {"polyline.getVertex(line, 99)", "0,0"},
                      {"polyline.getVertex(line, 3)", "0,0"},
                      {"polyline.getVertex(line, -1)", "0,0"}});
    ExpectValues("polyline.addVertex(line, 0, 0)",
                 {{"polyline.getVertexCount(line)", "4"}, {"polyline.getVertex(line, 3)", "0,0"}});
    auto* line = dynamic_cast<CPolyline*>(mWorld.Find("Room/L/line"));
    ASSERT_NE(nullptr, line);
    // The script's 0,0 has the pivot added before it is stored, giving 10,5.
    EXPECT_EQ(CVector2(10, 5), line->GetVertex(3)) << "stored in vertex space";
    // Moving the pivot leaves the stored vertex alone and changes only what the script reads:
    // 10-0, 5-0.
    line->SetPivot(CVector2(0, 0));
    ExpectValues("", {{"polyline.getVertex(line, 3)", "10,5"}});
    // The pivot goes back to 10;5 because the script positions from here on are again measured
    // from it.
    line->SetPivot(CVector2(10, 5));

    // An index past the end appends: 99 puts 1,2 at index 4. The insertion at 0 then shifts every
    // vertex up by one, which is why 1,2 is found at index 5.
    ExpectValues("polyline.insertVertex(line, 99, 1, 2) polyline.insertVertex(line, 0, -1, -2)",
                 {{"polyline.getVertexCount(line)", "6"},
                  {"polyline.getVertex(line, 0)", "-1,-2"},
                  {"polyline.getVertex(line, 5)", "1,2"}});
    // With six vertices, index 6 is one past the end, so that call changes nothing and does not
    // add a vertex.
    ExpectValues("polyline.setVertex(line, 1, 7, 7) polyline.setVertex(line, 6, 9, 9)",
                 {{"polyline.getVertex(line, 1)", "7,7"}, {"polyline.getVertexCount(line)", "6"}});
    // The first call removes the last of six vertices. Index 5 is then out of range, so the same
    // call returns false instead of failing.
    ExpectValues("first = polyline.deleteVertex(line, 5) second = polyline.deleteVertex(line, 5)",
                 {{"first, second", "true,false"}, {"polyline.getVertexCount(line)", "5"}});
    ExpectValues("polyline.addVertex(line, 'x', nil)", {{"polyline.getVertex(line, 5)", "0,0"}});
    ExpectValues("polyline.clearVertices(line)", {{"polyline.getVertexCount(line)", "0"}});
}

TEST_F(ShapeTables, SplineValuesAndDirections)
{
    // Values are in the spline's own space: the middle of track's second segment is 100,50,
    // without the object's position of 100;0. The parameter is clamped to 0..1, so 7 gives the
    // segment's end and -3 its start. Handles are offsets from their point, so the first segment
    // of curve has the control points 0,0, 0,10, 10,10 and 10,0; at 0.5 that is (30+10)/8 = 5 and
    // (30+30)/8 = 7.5. A missing segment gives 0,0.
    ExpectValues("", {
                         {"spline.getSegmentCount(dot)", "0"},
                         {"spline.getSegmentCount(curve)", "3"},
                         {"spline.getVertexCount(curve)", "4"},
                         {"spline.getVertex(curve, 1)", "10,0"},
                         {"spline.getVertex(curve, 99)", "0,0"},
                         {"spline.getValue(curve, 0, 0)", "0,0"},
                         {"spline.getValue(curve, 0, 1)", "10,0"},
                         {"spline.getValue(curve, 0, 7)", "10,0"},
                         {"spline.getValue(curve, 0, -3)", "0,0"},
                         {"spline.getValue(curve, 0, 0.5)", "5,7.5"},
                         {"spline.getValue(track, 1, 0.5)", "100,50"},
                         {"spline.getValue(curve, 5, 0.5)", "0,0"},
                         {"spline.getValue(curve, -1, 0.5)", "0,0"},
                         {"spline.getValue(curve, 'x', 'y')", "0,0"},
                         {"spline.getDirection(curve, 5, 0.5)", "0,0"},
                         {"spline.getDirection(curve, 0, 1)", "0,0"},
                         {"spline.getDirection(track, 0, 0.5)", "1,0"},
                         {"spline.getDirection(dot, 0, 0.5)", "0,0"},
                     });
    // The call's two results become x and y of the inline function, so this measures the
    // direction's length, which must be 1.
    EXPECT_NEAR(1.0,
                Number("(function(x, y) return math.sqrt(x * x + y * y) end)("
                       "spline.getDirection(curve, 0, 0.5))"),
                1e-6);

    // A point moves with its handles; its position is given and reported as stored, whatever the pivot.
    ExpectValues("spline.setVertex(curve, 1, 100, 50) spline.setVertex(curve, 9, 1, 1)",
                 {{"spline.getVertex(curve, 1)", "100,50"}, {"spline.getVertexCount(curve)", "4"}});
    auto* curve = dynamic_cast<CBezierSplineObject*>(mWorld.Find("Room/L/curve"));
    ASSERT_NE(nullptr, curve);
    // The handles keep their values from the markup because they are stored relative to the point;
    // moving the point carries them along without rewriting them.
    EXPECT_EQ(CVector2(0, 10), curve->GetSpline().GetPointRecord(1)->left);
    EXPECT_EQ(CVector2(5, 0), curve->GetSpline().GetPointRecord(1)->right);
    // Segment 1 starts at point 1, so the curve itself must follow the move, not just the stored
    // point.
    ExpectValues("", {{"spline.getValue(curve, 1, 0)", "100,50"}});
}

TEST_F(ShapeTables, MoveOnPathWalksAnObjectAlongASpline)
{
    CGameObject* sprite = mWorld.Find("Room/L/sprite");
    ASSERT_NE(nullptr, sprite);
    // The short form takes the object, the path and the duration in seconds. The animation it
    // makes is found under the name 'tmp', and the lookup has to run while the move is still
    // active.
    ASSERT_TRUE(
        mWorld.Run("object.moveOnPath(sprite, track, 2) walk = object.getAnimationByName(sprite, 'tmp')"));
    // Checked before any Advance: the object jumps to the first point, 0;0 plus the track's
    // position 100;0.
    EXPECT_EQ(CVector2(100, 0), sprite->GetPosition()) << "at the path's start at once";
    ExpectValues("", {{"animation.getFollowDirection(walk), animation.getAngleOffset(walk)", "false,0"},
                      {"animation.getDuration(walk), animation.getName(walk)", "2,tmp"}});
    // Half of the two seconds covers one of the two segments and ends at the corner, 100+100, 0.
    mWorld.Advance(1.0);
    EXPECT_NEAR(200.0f, sprite->GetPosition().x, 1e-3);
    EXPECT_NEAR(0.0f, sprite->GetPosition().y, 1e-3);
    mWorld.Advance(1.0);
    EXPECT_NEAR(200.0f, sprite->GetPosition().x, 1e-3);
    EXPECT_NEAR(100.0f, sprite->GetPosition().y, 1e-3);
    // The lookup gives 4294967295, the largest unsigned 32-bit value, once the name is no longer
    // found.
    EXPECT_EQ("4294967295", Value("object.getAnimationByName(sprite, 'tmp')")) << "released at the end";
    EXPECT_EQ(0u, sprite->GetAnimations().GetCount());

    // Six arguments: following the direction with an offset of 90 degrees, on the reversed spline.
    ASSERT_TRUE(mWorld.Run("object.moveOnPath(sprite, track, 2, true, 90, true) "
                           "back = object.getAnimationByName(sprite, 'tmp')"));
    ExpectValues("", {{"animation.getFollowDirection(back)", "true"}});
    EXPECT_NEAR(90.0, Number("animation.getAngleOffset(back)"), 1e-4);
    // Reversed, the path starts at its former end, 200,100, again without waiting for an Advance.
    EXPECT_NEAR(200.0f, sprite->GetPosition().x, 1e-3);
    EXPECT_NEAR(100.0f, sprite->GetPosition().y, 1e-3);
    // The first reversed segment runs from y 100 to y 0, a heading of 270 degrees; adding the
    // offset of 90 gives 360, which reads as 0.
    EXPECT_NEAR(0.0, Number("object.getAngle(sprite)"), 1e-3) << "heading down, turned by 90 degrees";
    mWorld.Advance(1.0);
    EXPECT_NEAR(200.0f, sprite->GetPosition().x, 1e-3);
    EXPECT_NEAR(0.0f, sprite->GetPosition().y, 1e-3);
    // At the corner the heading is already that of the segment ahead, towards smaller x: 180
    // degrees plus 90.
    EXPECT_NEAR(270.0, Number("object.getAngle(sprite)"), 1e-3) << "heading left";
    mWorld.Advance(1.0);
    EXPECT_NEAR(100.0f, sprite->GetPosition().x, 1e-3);
    EXPECT_NEAR(0.0f, sprite->GetPosition().y, 1e-3);
    // Had the scene's own spline been reversed, point 0 would now be 100,100.
    EXPECT_EQ(
        CVector2(0, 0),
        dynamic_cast<CBezierSplineObject*>(mWorld.Find("Room/L/track"))->GetSpline().GetPointRecord(0)->pos)
        << "the scene's spline is not reversed";

    EXPECT_EQ("object.moveOnPath failed: spline not found", Try("object.moveOnPath, sprite, sprite, 2"));
    EXPECT_EQ("object.moveOnPath failed: spline not found", Try("object.moveOnPath, sprite, poly, 2"));
    // The path argument is wrong here as well, so the message shows that the object is looked up
    // before the path.
    EXPECT_EQ("object.moveOnPath failed: object not found", Try("object.moveOnPath, 99999, sprite, 2"));
    // Four arguments are refused, although three and six are accepted above.
    EXPECT_EQ("object.moveOnPath: Invalid number of arguments",
              Try("object.moveOnPath, sprite, track, 2, true"));
    EXPECT_EQ(0u, sprite->GetAnimations().GetCount()) << "nothing made before the checks pass";
}

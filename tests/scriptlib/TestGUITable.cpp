// The "gui" table's own entries over an open GUI pack: deletion, unlinking, the click queue and the hover
// object, polylines in their own coordinates, paths, the keyboard focus and a stopped move released; and the
// forwarding entries reaching the GUI registry only.

#include "app/GUIMan.h"
#include "scene/GameObject.h"
#include "scene/PolyObject.h"
#include "tests/scriptlib/GUITableTest.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace
{
class GUITable : public CGUITableTest
{
protected:
    // The mouse over the world point, then the frame's hover step.
    void MoveTo(int iX, int iY) { mWorld.MoveMouse(iX, 768 - iY); }

    // One frame of iSeconds of game time: the GUI's visible objects found, then the frame's updates.
    void Frame(double iSeconds)
    {
        mWorld.mGUIMan->UpdateHover(false);
        mWorld.Advance(iSeconds);
    }

    // The numbers of a Value, in order.
    std::vector<double> Numbers(const std::string& iExpression)
    {
        std::vector<double> numbers;
        std::stringstream values(Value(iExpression));
        std::string number;
        while (std::getline(values, number, ','))
            numbers.push_back(std::stod(number));
        return numbers;
    }
};
} // namespace

TEST_F(GUITable, DeleteKillsTheSubtreesIDsAtOnceAndRefusesARoot)
{
    CGameObject* frame = Panel("frame");
    EXPECT_EQ("ok", Try("gui.delete, frame, 'extra', 3"));
    EXPECT_EQ("false,false,false", Value("gui.isIDValid(frame), gui.isIDValid(child), gui.isIDValid(grand)"));
    EXPECT_EQ("gui.getName failed: object not found", Try("gui.getName, grand"));
    EXPECT_EQ("gui.setVisible failed: object not found", Try("gui.setVisible, child, false"));
    EXPECT_EQ("gui.delete_ failed: Object not found", Try("gui.delete, child"));
    // Still in its tree until the post-update destroys it.
    EXPECT_TRUE(mWorld.mGUIMan->IsObjectQueued(frame));
    mWorld.PostUpdate();
    EXPECT_EQ(nullptr, mWorld.FindGUI("Panel")->FindByPath("frame"));

    // A pack goes only as a whole.
    EXPECT_EQ("gui.delete_ failed: Object not found", Try("gui.delete, panel"));
    EXPECT_EQ("true", Value("gui.isIDValid(panel)"));
}

TEST_F(GUITable, UnlinkHandsAGrandchildToTheRootKeepingItsPlaceAndHeadingOnScreen)
{
    // A root, and a child of the root, stay where they are.
    EXPECT_EQ("ok", Try("gui.unlink, panel"));
    EXPECT_EQ("ok", Try("gui.unlink, frame"));
    EXPECT_EQ(Value("panel"), Value("gui.getParentID(frame)"));
    EXPECT_EQ(Value("frame"), Value("gui.getParentID(child)"));

    // Two points of the grandchild's own frame give its place and heading on screen.
    const std::string points = "(function() local x, y = gui.localToWorld(grand, 0, 0) "
                               "return x, y, gui.localToWorld(grand, 10, 0) end)()";
    const std::vector<double> before = Numbers(points);
    EXPECT_EQ("ok", Try("gui.unlink, grand"));
    EXPECT_EQ(Value("panel"), Value("gui.getParentID(grand)"));
    EXPECT_EQ(Value("frame"), Value("gui.getParentID(child)")) << "its parent stays where it was";
    const std::vector<double> after = Numbers(points);
    ASSERT_EQ(4u, after.size());
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(before[i], after[i], 1e-3) << i;
    // Its angle now holds the three turns (0.5 + 0.3 + 0.2 radians).
    EXPECT_NEAR(57.29578, Numbers("gui.getAngle(grand)")[0], 1e-3);
}

TEST_F(GUITable, TheClickQueueAndTheHoverObject)
{
    mWorld.StartRenderer();
    // top lies over low, whose click_always puts it in the click queue.
    MoveTo(300, 500);
    ASSERT_EQ(Panel("top"), mWorld.mGUIMan->GetHoveredObject());
    ASSERT_TRUE(mWorld.mGUIMan->IsInClickQueue(Panel("low")));
    EXPECT_EQ("true,false,false",
              Value("gui.isUnderCursor(top), gui.isUnderCursor(low), gui.isUnderCursor(btn)"));

    EXPECT_EQ("ok", Try("gui.deleteFromClickQueue, low"));
    EXPECT_FALSE(mWorld.mGUIMan->IsInClickQueue(Panel("low")));
    MoveTo(300, 500);
    ASSERT_TRUE(mWorld.mGUIMan->IsInClickQueue(Panel("low")));
    EXPECT_EQ("gui.clearClickQueue: Invalid number of arguments", Try("gui.clearClickQueue, low"));
    EXPECT_TRUE(mWorld.mGUIMan->IsInClickQueue(Panel("low")));
    EXPECT_EQ("ok", Try("gui.clearClickQueue"));
    EXPECT_FALSE(mWorld.mGUIMan->IsInClickQueue(Panel("low")));

    // Nothing hovered: nothing is under the cursor.
    MoveTo(1000, 20);
    EXPECT_EQ("false", Value("gui.isUnderCursor(top)"));
}

TEST_F(GUITable, PolylineColoursAreClampedAndOpaque)
{
    EXPECT_EQ("10,20,30,100", Values({"gui.getPolylineColor(line)", "gui.getPolylineAlpha(line)"}));
    ASSERT_EQ("ok", Try("gui.setPolylineColor, line, 300, -5, 10"));
    EXPECT_EQ("255,0,10,255", Values({"gui.getPolylineColor(line)", "gui.getPolylineAlpha(line)"}));
    ASSERT_EQ("ok", Try("gui.setPolylineAlpha, line, 128"));
    EXPECT_EQ("255,0,10,128", Values({"gui.getPolylineColor(line)", "gui.getPolylineAlpha(line)"}));
    ASSERT_EQ("ok", Try("gui.setPolylineAlpha, line, 999"));
    EXPECT_EQ("255", Value("gui.getPolylineAlpha(line)"));
}

TEST_F(GUITable, PolylineVerticesAreStoredAsGivenAndIndicesPastTheEndNameNone)
{
    auto* line = dynamic_cast<CPolyline*>(Panel("line"));
    ASSERT_NE(nullptr, line);
    EXPECT_EQ("2,10,0", Value("gui.getVertexCount(line), gui.getVertex(line, 1)"));
    // The polyline stands at (50, 50): nothing is added to the point.
    ASSERT_EQ("ok", Try("gui.addVertex, line, 5, 6"));
    EXPECT_EQ("5,6", Value("gui.getVertex(line, 2)"));
    EXPECT_FLOAT_EQ(5.0f, line->GetVertex(2).x);

    struct TCase
    {
        const char* mCall;     // run first ("" for none)
        const char* mExpected; // then count and the vertices
    };
    const TCase cases[] = {
        {"", "3|0,0|10,0|5,6"},
        {"gui.setVertex(line, 9, 3, 3)", "3|0,0|10,0|5,6"},
        {"assert(gui.deleteVertex(line, 9) == false)", "3|0,0|10,0|5,6"},
        {"gui.insertVertex(line, 9, 7, 8)", "4|0,0|10,0|5,6|7,8"},
        {"gui.insertVertex(line, 0, 1, 1)", "5|1,1|0,0|10,0|5,6|7,8"},
        {"gui.setVertex(line, 'x', 2, 2)", "5|2,2|0,0|10,0|5,6|7,8"},
        {"assert(gui.deleteVertex(line, 0) == true)", "4|0,0|10,0|5,6|7,8"},
        {"gui.clearVertices(line)", "0"},
    };
    const std::string show =
        "local t = {gui.getVertexCount(line)} for i = 0, gui.getVertexCount(line) - 1 do "
        "local x, y = gui.getVertex(line, i) t[#t + 1] = x .. ',' .. y end "
        "shown = table.concat(t, '|')";
    for (const TCase& c : cases)
    {
        ASSERT_TRUE(mWorld.Run(std::string(c.mCall) + " " + show)) << c.mCall << ": " << mWorld.LastMessage();
        EXPECT_EQ(c.mExpected, mWorld.Global("shown")) << c.mCall;
    }
    EXPECT_EQ("0,0", Value("gui.getVertex(line, 0)"));
}

TEST_F(GUITable, MoveOnPathNeedsASplineObjectOfTheGUI)
{
    for (const char* path : {"holder", "none", "'x'"})
    {
        EXPECT_EQ("gui.moveOnPath failed: spline not found",
                  Try(std::string("gui.moveOnPath, btn, ") + path + ", 1"))
            << path;
        EXPECT_EQ("false", Value("gui.isAnimationPlaying(btn)")) << path;
    }
    EXPECT_EQ("gui.moveOnPath: Invalid number of arguments", Try("gui.moveOnPath, btn, path, 1, true"));
    EXPECT_EQ("ok", Try("gui.moveOnPath, btn, path, 1, true, 90, false"));
    EXPECT_EQ("true", Value("gui.isAnimationPlaying(btn)"));
}

TEST_F(GUITable, OnlyAnInputTakesTheFocus)
{
    EXPECT_EQ("gui.setFocus failed: Input not found", Try("gui.setFocus, btn"));
    EXPECT_EQ(nullptr, mWorld.mGUIMan->GetFocusObject());
    EXPECT_EQ("ok", Try("gui.setFocus, name"));
    EXPECT_EQ(Panel("name"), mWorld.mGUIMan->GetFocusObject());
    EXPECT_TRUE(Panel("name")->IsFocused());
    EXPECT_EQ("gui.resetFocus: Invalid number of arguments", Try("gui.resetFocus, name"));
    EXPECT_EQ("ok", Try("gui.resetFocus"));
    EXPECT_EQ(nullptr, mWorld.mGUIMan->GetFocusObject());
    EXPECT_FALSE(Panel("name")->IsFocused());
}

TEST_F(GUITable, ForwardingEntriesWorkOnTheGUIRegistrysObjects)
{
    ASSERT_EQ("ok", Try("gui.setPosition, btn, 10, 20"));
    ASSERT_EQ("ok", Try("gui.setColor, btn, 1, 2, 3"));
    ASSERT_EQ("ok", Try("gui.setLoopMode, ps, 2"));
    EXPECT_EQ("10,20,1,2,3,2,13,true",
              Values({"gui.getPosition(btn)", "gui.getColor(btn)",
                      "gui.getLoopMode(ps), gui.getType(btn), gui.checkClass(btn, 0x2000)"}));
    EXPECT_EQ("Panel/frame/child", Value("gui.getPath(child)"));
    EXPECT_EQ(Value("child"), Value("gui.getIDByPath('Panel/frame/child')"));
    // The space of a particle system: an ancestor of the GUI, or none.
    ASSERT_EQ("ok", Try("gui.setSpace, ps, holder"));
    EXPECT_EQ("Panel/holder", Value("gui.getSpacePath(ps)"));
    ASSERT_EQ("ok", Try("gui.setSpace, ps, none"));
    EXPECT_EQ("", Value("gui.getSpacePath(ps)"));
}

TEST_F(GUITable, AnObjectLinkedIntoAScrollableWindowKeepsItsIdsUnderItsNewPathAndGoesWithItsPack)
{
    const uint32_t before = mWorld.mGUIMan->GetObjectRegistry().GetCount();
    mWorld.WriteGUI("Scroller",
                    "<GUI><DESKTOP name=\"Scroller\" default_color=\"0;0;0;0\">"
                    "<SCROLLABLEWINDOW name=\"view\" size=\"100;100\" content_size=\"100;300\">"
                    "<INTERNAL><SCROLLBAR name=\"hscroll\"><INTERNAL/></SCROLLBAR>"
                    "<SCROLLBAR name=\"vscroll\"><INTERNAL/></SCROLLBAR><WINDOW name=\"content\"/>"
                    "</INTERNAL></SCROLLABLEWINDOW>"
                    "<LAYOUTWINDOW name=\"grid\" size=\"100;100\"><INTERNAL/></LAYOUTWINDOW>"
                    "<WINDOW name=\"box\" size=\"50;50\"><CONTROL name=\"inner\"/></WINDOW>"
                    "<CONTROL name=\"loose\"/>"
                    "</DESKTOP></GUI>");
    ASSERT_TRUE(mWorld.mGUIMan->OpenGUI("Scroller")) << mWorld.LastMessage();
    for (const char* name : {"view", "grid", "box", "inner", "loose"})
    {
        const std::string path =
            std::string(name) == "inner" ? "Scroller/box/inner" : std::string("Scroller/") + name;
        ASSERT_TRUE(mWorld.Run(std::string(name) + " = " + std::to_string(mWorld.GUIId(path))));
    }
    ASSERT_TRUE(mWorld.Run(
        "function At(path) return guiPack.getObjectIDByPath(guiPack.getIDByName('Scroller'), path) end"));

    // The box goes into the window's content with its child: both keep their IDs, which the paths through
    // the window give now, and the old paths no more.
    EXPECT_EQ("true", Value("gui.link(box, view)"));
    EXPECT_EQ(nullptr, mWorld.FindGUI("Scroller/box"));
    EXPECT_EQ("true,true,box,inner", Value("gui.isIDValid(box), gui.isIDValid(inner), gui.getName(box), "
                                           "gui.getName(inner)"));
    EXPECT_EQ("true,true", Value("At('view/box') == box, At('view/box/inner') == inner"));
    EXPECT_EQ("-1,-1", Value("gui.getIDByPath('Scroller/box'), gui.getIDByPath('Scroller/box/inner')"));
    EXPECT_EQ("true", Value("gui.getIDByPath(gui.getPath(inner)) == inner"));
    // It scrolls with the content.
    const std::string y = Value("select(2, gui.getWorldPosition(box))");
    ASSERT_EQ("ok", Try("scrollableWindow.setScrollPosition, view, 0, 40"));
    EXPECT_EQ(std::stod(y) + 40, std::stod(Value("select(2, gui.getWorldPosition(box))")));

    // A layout window's content holds clones under their sources' IDs, which no walk registers: an object
    // linked there leaves the registry.
    EXPECT_EQ("true", Value("gui.link(loose, grid)"));
    EXPECT_EQ("false", Value("gui.isIDValid(loose)"));

    // Closing the pack leaves no entry behind for the objects it destroys.
    EXPECT_EQ("ok", Try("guiPack.unload, guiPack.getIDByName('Scroller')"));
    mWorld.PostUpdate();
    EXPECT_EQ(before, mWorld.mGUIMan->GetObjectRegistry().GetCount());
    EXPECT_EQ("false,false", Value("gui.isIDValid(box), gui.isIDValid(inner)"));
    mWorld.mGUIMan->CloseAll();
}

TEST_F(GUITable, APacksRootIsAdoptedByNoOtherObject)
{
    mWorld.WriteGUI("Keeper", "<GUI><DESKTOP name=\"Keeper\" default_color=\"0;0;0;0\"/></GUI>");
    mWorld.WriteGUI("Taker", "<GUI><DESKTOP name=\"Taker\" default_color=\"0;0;0;0\">"
                             "<WINDOW name=\"box\" size=\"50;50\"/></DESKTOP></GUI>");
    ASSERT_TRUE(mWorld.mGUIMan->OpenGUI("Keeper")) << mWorld.LastMessage();
    ASSERT_TRUE(mWorld.mGUIMan->OpenGUI("Taker")) << mWorld.LastMessage();
    ASSERT_TRUE(mWorld.Run("keeper = " + std::to_string(mWorld.GUIId("Keeper")) +
                           " box = " + std::to_string(mWorld.GUIId("Taker/box"))));
    EXPECT_EQ("false", Value("gui.link(keeper, box)"));
    // The other pack goes without it.
    EXPECT_EQ("ok", Try("guiPack.unload, guiPack.getIDByName('Taker')"));
    mWorld.PostUpdate();
    ASSERT_NE(nullptr, mWorld.FindGUI("Keeper"));
    EXPECT_EQ("Keeper", Value("gui.getPath(keeper)"));
    mWorld.mGUIMan->CloseAll();
}

TEST_F(GUITable, PathsGoThroughAScrollableWindowsContentToRegisteredObjects)
{
    const uint32_t before = mWorld.mGUIMan->GetObjectRegistry().GetCount();
    mWorld.WriteGUI("Lister",
                    "<GUI><DESKTOP name=\"Lister\" default_color=\"0;0;0;0\">"
                    "<SCROLLABLEWINDOW name=\"view\" size=\"100;100\" content_size=\"100;300\">"
                    "<INTERNAL><SCROLLBAR name=\"hscroll\"><INTERNAL/></SCROLLBAR>"
                    "<SCROLLBAR name=\"vscroll\"><INTERNAL/></SCROLLBAR><WINDOW name=\"content\">"
                    "<WINDOW name=\"lines\" size=\"90;200\"><LABEL name=\"line\" size=\"80;20\"/></WINDOW>"
                    "</WINDOW></INTERNAL>"
                    "</SCROLLABLEWINDOW>"
                    "</DESKTOP></GUI>");
    ASSERT_TRUE(mWorld.mGUIMan->OpenGUI("Lister")) << mWorld.LastMessage();
    ASSERT_TRUE(mWorld.Run(
        "function At(path) return guiPack.getObjectIDByPath(guiPack.getIDByName('Lister'), path) end"));

    // The objects in the window's content: a path names them below the window itself.
    const struct
    {
        const char* mPath;
        const char* mName; // empty: no object there
    } cases[] = {
        {"view", "view"},  {"view/lines", "lines"}, {"view/lines/line", "line"}, {"lines", ""},
        {"view/line", ""}, {"view/nothing", ""},    {"view/content", ""}, // a built-in part, no object of the
                                                                          // pack's own
    };
    for (const auto& c : cases)
    {
        const std::string id = std::string("At('") + c.mPath + "')";
        if (*c.mName)
            EXPECT_EQ(std::string("true,") + c.mName,
                      Value("gui.isIDValid(" + id + "), gui.getName(" + id + ")"))
                << c.mPath;
        else
            EXPECT_EQ("false", Value("gui.isIDValid(" + id + ")")) << c.mPath;
    }
    // The ID is the object's: its text can be set through it.
    EXPECT_EQ("ok", Try("textControl.setText, At('view/lines/line'), 'x'"));
    EXPECT_EQ("x", Value("textControl.getText(At('view/lines/line'))"));

    // Closing the pack takes the content's objects out of the registry with the rest.
    EXPECT_EQ("ok", Try("guiPack.unload, guiPack.getIDByName('Lister')"));
    mWorld.PostUpdate();
    EXPECT_EQ(before, mWorld.mGUIMan->GetObjectRegistry().GetCount());
    mWorld.mGUIMan->CloseAll();
}

TEST_F(GUITable, AStoppedMoveIsReleasedByTheNextFrame)
{
    ASSERT_EQ("ok", Try("gui.move, btn, 0, 0, 100, 0, 10"));
    ASSERT_TRUE(mWorld.Run("move = gui.getAnimationByName(btn, 'tmp')"));
    Frame(1.0);
    ASSERT_EQ("true,10,0", Value("animation.isValid(move), gui.getPosition(btn)"));
    // Stopped, the move keeps its ID until the frame ends; then it is released.
    ASSERT_EQ("ok", Try("animation.stop, move"));
    EXPECT_EQ("true", Value("animation.isValid(move)"));
    Frame(1.0);
    EXPECT_EQ("false,10,0", Value("animation.isValid(move), gui.getPosition(btn)"));
    EXPECT_EQ("animation.resume failed: animation not found", Try("animation.resume, move"));
    EXPECT_EQ("animation.stop failed: animation not found", Try("animation.stop, move"));
}

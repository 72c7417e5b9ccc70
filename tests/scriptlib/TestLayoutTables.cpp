// The "layoutWindow" table with its item tables "layoutWindow.gui" and "layoutWindow.location", and the
// "scrollableWindow" table: the grid, items as clones named by their sources' IDs, children hung below
// items, animated scrolls over the game clock, the bars, and handlers that delete what they were called
// for.

#include "app/GUIMan.h"
#include "scene/GameObject.h"
#include "tests/scriptlib/GUITableTest.h"
#include "ui/GUILayoutWindow.h"
#include "ui/GUIScrollBar.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
class LayoutTables : public CGUITableTest
{
protected:
    void SetUp() override
    {
        CGUITableTest::SetUp();
        mInv = dynamic_cast<CGUILayoutWindow*>(Panel("inv"));
        ASSERT_NE(nullptr, mInv);
    }

    // One frame of iSeconds of game time: the GUI's visible objects found, then the frame's updates.
    void Frame(double iSeconds)
    {
        mWorld.mGUIMan->UpdateHover(false);
        mWorld.Advance(iSeconds);
    }
    // The mouse over the world point, then the frame's hover step.
    void MoveTo(int iX, int iY) { mWorld.MoveMouse(iX, 768 - iY); }

    // The layout window's scroll position, "x,y".
    std::string Scroll() { return Value("scrollableWindow.getScrollPosition(inv)"); }

    CGUILayoutWindow* mInv = nullptr;
};
} // namespace

TEST_F(LayoutTables, GridPropertiesGoThroughTheWindowsSetters)
{
    EXPECT_EQ("false,2,100,100,10,10,10,10",
              Values({"layoutWindow.getVerticalLayout(inv), layoutWindow.getRowSize(inv)",
                      "layoutWindow.getItemSize(inv)", "layoutWindow.getItemOffset(inv)",
                      "layoutWindow.getContentOffset(inv)"}));
    ASSERT_TRUE(
        mWorld.Run("layoutWindow.setVerticalLayout(inv, true) layoutWindow.setItemSize(inv, 50, 40) "
                   "layoutWindow.setItemOffset(inv, 5, 'x') layoutWindow.setContentOffset(inv, 1, 2)"));
    EXPECT_EQ("true,50,40,5,0,1,2",
              Values({"layoutWindow.getVerticalLayout(inv)", "layoutWindow.getItemSize(inv)",
                      "layoutWindow.getItemOffset(inv)", "layoutWindow.getContentOffset(inv)"}));
    // A string row size reads as 0; the window's hook keeps at least one.
    ASSERT_EQ("ok", Try("layoutWindow.setRowSize, inv, 'x'"));
    EXPECT_EQ("1", Value("layoutWindow.getRowSize(inv)"));
    ASSERT_EQ("ok", Try("layoutWindow.setRowSize, inv, 3"));
    EXPECT_EQ("3", Value("layoutWindow.getRowSize(inv)"));
}

TEST_F(LayoutTables, ItemsAreClonesNamedByTheirSourcesIDs)
{
    EXPECT_EQ("-1,false",
              Value("layoutWindow.gui.getItemIndex(inv, btn), layoutWindow.gui.isIDValid(inv, btn)"));
    ASSERT_EQ("ok", Try("layoutWindow.addItem, inv, btn"));
    ASSERT_EQ("ok", Try("layoutWindow.addItemLocation, inv, key"));
    EXPECT_EQ("0,true,1,-1,2",
              Value("layoutWindow.gui.getItemIndex(inv, btn), layoutWindow.gui.isIDValid(inv, btn), "
                    "layoutWindow.location.getItemIndex(inv, key), layoutWindow.gui.getItemIndex(inv, key), "
                    "layoutWindow.getItemsCount(inv)"));
    // Each clone is hidden in the window while its source stays visible.
    ASSERT_EQ("ok", Try("layoutWindow.gui.setVisible, inv, btn, false"));
    ASSERT_EQ("ok", Try("layoutWindow.location.setVisible, inv, key, false"));
    EXPECT_EQ("false,true,false,true",
              Value("layoutWindow.gui.getVisible(inv, btn), gui.getVisible(btn), "
                    "layoutWindow.location.getVisible(inv, key), object.getVisible(key)"));
    EXPECT_EQ("btn,key",
              Value("layoutWindow.gui.getName(inv, btn), layoutWindow.location.getName(inv, key)"));

    ASSERT_EQ("ok", Try("layoutWindow.deleteItem, inv, btn"));
    EXPECT_EQ("1,0,false",
              Value("layoutWindow.getItemsCount(inv), layoutWindow.location.getItemIndex(inv, key), "
                    "layoutWindow.gui.isIDValid(inv, btn)"));
    ASSERT_EQ("ok", Try("layoutWindow.clearItems, inv"));
    EXPECT_EQ("0", Value("layoutWindow.getItemsCount(inv)"));
    // The text entries are the GUI side's only.
    EXPECT_EQ("nil,function", Value("type(layoutWindow.location.setText), type(layoutWindow.gui.setText)"));
}

// A clone takes its source's properties as they stand when it is made, `visible` too: a source hidden first
// gives a hidden item, which setVisible shows.
TEST_F(LayoutTables, AnItemTakesItsSourcesVisibilityWhenMade)
{
    ASSERT_EQ("ok", Try("object.setVisible, key, false"));
    ASSERT_EQ("ok", Try("gui.setVisible, btn, false"));
    ASSERT_EQ("ok", Try("layoutWindow.addItemLocation, inv, key"));
    ASSERT_EQ("ok", Try("layoutWindow.addItem, inv, btn"));
    EXPECT_EQ("false,false",
              Value("layoutWindow.location.getVisible(inv, key), layoutWindow.gui.getVisible(inv, btn)"));
    ASSERT_EQ("ok", Try("layoutWindow.location.setVisible, inv, key, true"));
    EXPECT_EQ("true,false", Value("layoutWindow.location.getVisible(inv, key), object.getVisible(key)"));
}

TEST_F(LayoutTables, AMissingWindowShowsThePanicOnlyInTheForwardingEntries)
{
    ASSERT_EQ("ok", Try("layoutWindow.addItem, inv, btn"));
    EXPECT_EQ("layoutWindow.gui.getName failed: object not found",
              Try("layoutWindow.gui.getName, none, btn"));
    EXPECT_EQ(std::vector<std::string>{"Layout window not found"}, mWorld.mMessages.GetTexts());
    mWorld.mMessages.Clear();
    EXPECT_EQ("layoutWindow.location.getName failed: Item not found",
              Try("layoutWindow.location.getName, none, key"));
    EXPECT_EQ("layoutWindow.gui.getColor failed: Sprite not found",
              Try("layoutWindow.gui.getColor, btn, btn, 1"));
    EXPECT_EQ("layoutWindow.gui.setSpace failed: Particle system not found",
              Try("layoutWindow.gui.setSpace, none, ps, holder"));
    EXPECT_EQ(3u, mWorld.mMessages.GetCount());
    mWorld.mMessages.Clear();
    // The own entries fail without it.
    EXPECT_EQ("layoutWindow.gui.isIDValid failed: Layout window not found",
              Try("layoutWindow.gui.isIDValid, none, btn"));
    EXPECT_EQ("layoutWindow.gui.addItem failed: layoutWindow not found",
              Try("layoutWindow.addItem, none, btn"));
    EXPECT_EQ(0u, mWorld.mMessages.GetCount());
}

TEST_F(LayoutTables, ChildrenHungBelowItemsAndTheSpaceOfAClonedParticleSystem)
{
    ASSERT_EQ("ok", Try("layoutWindow.addItem, inv, holder"));
    // The particle system inside the item is reached by its own source ID; it is not an item.
    EXPECT_EQ("ps,false", Value("layoutWindow.gui.getName(inv, ps), layoutWindow.gui.isIDValid(inv, ps)"));
    ASSERT_EQ("ok", Try("layoutWindow.gui.setLoopMode, inv, ps, 2"));
    EXPECT_EQ("2,0", Value("layoutWindow.gui.getLoopMode(inv, ps), gui.getLoopMode(ps)"));
    ASSERT_EQ("ok", Try("layoutWindow.gui.setSpace, inv, ps, holder"));
    EXPECT_NE("", Value("layoutWindow.gui.getSpacePath(inv, ps)"));
    ASSERT_EQ("ok", Try("layoutWindow.gui.setSpace, inv, ps, btn"));
    EXPECT_EQ("", Value("layoutWindow.gui.getSpacePath(inv, ps)")) << "btn has no clone on the GUI side";

    ASSERT_EQ("ok", Try("layoutWindow.gui.addChildFromGUI, inv, holder, btn"));
    ASSERT_EQ("ok", Try("layoutWindow.gui.addChildFromLocation, inv, holder, key"));
    EXPECT_EQ("btn,key,1",
              Value("layoutWindow.gui.getName(inv, btn), layoutWindow.location.getName(inv, key), "
                    "layoutWindow.getItemsCount(inv)"));
    ASSERT_EQ("ok", Try("layoutWindow.gui.deleteChildGUI, inv, holder, btn"));
    EXPECT_EQ("layoutWindow.gui.getName failed: object not found", Try("layoutWindow.gui.getName, inv, btn"));
    ASSERT_EQ("ok", Try("layoutWindow.gui.clearChilds, inv, holder"));
    EXPECT_EQ("layoutWindow.location.getName failed: Item not found",
              Try("layoutWindow.location.getName, inv, key"));
    mWorld.PostUpdate();
    EXPECT_EQ("holder", Value("layoutWindow.gui.getName(inv, holder)"));
}

TEST_F(LayoutTables, ScrollToItemAnimatesTowardTheCellClampedToTheRange)
{
    // Content 230 x 700 in the window of 300 x 200: the range is (0, 500).
    ASSERT_EQ("ok", Try("scrollableWindow.setContentSize, inv, 230, 700"));
    ASSERT_EQ("0,500", Value("scrollableWindow.getScrollSize(inv)"));

    // Column 2, row 3: x = 2 * 110 + 10 is clamped to 0, y = 3 * 110 + 10.
    ASSERT_EQ("ok", Try("layoutWindow.scrollToItem, inv, 2, 3, 1"));
    Frame(0.5);
    EXPECT_EQ("0,170", Scroll());
    Frame(0.6);
    EXPECT_EQ("0,340", Scroll());

    struct TCase
    {
        const char* mArguments;
        const char* mEnd;
    };
    // A row past the end stops at the range, -1 at 0.
    const TCase cases[] = {{"0, 9, 0.5", "0,500"}, {"-1, -1, 0.5", "0,0"}};
    for (const TCase& c : cases)
    {
        ASSERT_EQ("ok", Try(std::string("layoutWindow.scrollToItem, inv, ") + c.mArguments));
        Frame(0.6);
        EXPECT_EQ(c.mEnd, Scroll()) << c.mArguments;
    }
    // A duration that is no number is 0: the scroll is over at the next frame (an animation without
    // duration stops at its start).
    ASSERT_EQ("ok", Try("layoutWindow.scrollToItem, inv, 1, 1, 'x'"));
    EXPECT_EQ("true", Value("gui.isAnimationPlaying(inv)"));
    Frame(0.01);
    EXPECT_EQ("false", Value("gui.isAnimationPlaying(inv)"));
    EXPECT_EQ("0,0", Scroll());

    // A second scroll starts from where the first has got to, and replaces it.
    ASSERT_EQ("ok", Try("layoutWindow.scrollToItem, inv, 0, 3, 1"));
    Frame(0.5);
    ASSERT_EQ("0,170", Scroll());
    ASSERT_EQ("ok", Try("layoutWindow.scrollToItem, inv, 0, 1, 1"));
    Frame(0.5);
    EXPECT_EQ("0,145", Scroll());
    Frame(0.6);
    EXPECT_EQ("0,120", Scroll());
    Frame(0.6);
    EXPECT_EQ("0,120", Scroll());
}

TEST_F(LayoutTables, ScrollableWindowScrollsClampOnlyTheEnd)
{
    // The scroller's content (100 x 50) is smaller than the window: no range, every scroll ends at 0.
    EXPECT_EQ("0,0", Value("scrollableWindow.getScrollSize(scroller)"));
    ASSERT_EQ("ok", Try("scrollableWindow.scroll, scroller, 0, 0, 50, 50, 0.5"));
    Frame(0.6);
    EXPECT_EQ("0,0", Value("scrollableWindow.getScrollPosition(scroller)"));

    // A layout window is a scrollable window too. The start is used as given, the end clamped.
    ASSERT_EQ("ok", Try("scrollableWindow.setContentSize, inv, 230, 700"));
    ASSERT_EQ("ok", Try("scrollableWindow.scroll, inv, 0, 900, -20, 800, 1"));
    Frame(0.5);
    EXPECT_EQ("0,700", Scroll());
    Frame(0.6);
    EXPECT_EQ("0,500", Scroll());

    // A second scroll replaces the first, from its own start.
    ASSERT_EQ("ok", Try("scrollableWindow.scroll, inv, 0, 0, 0, 400, 1"));
    Frame(0.5);
    ASSERT_EQ("0,200", Scroll());
    ASSERT_EQ("ok", Try("scrollableWindow.scroll, inv, 0, 100, 0, 300, 1"));
    Frame(0.5);
    EXPECT_EQ("0,200", Scroll());
    Frame(0.6);
    EXPECT_EQ("0,300", Scroll());
}

TEST_F(LayoutTables, TheBarsAndTheirSizes)
{
    EXPECT_EQ("true,true,10,10",
              Value("scrollableWindow.getShowScroll(inv, true), "
                    "scrollableWindow.getShowScroll(inv, false), "
                    "scrollableWindow.getScrollWidth(inv), scrollableWindow.getScrollBtnSize(inv)"));
    const float height = mInv->GetVisibleArea().y;
    // Only a real boolean true names the vertical bar.
    ASSERT_EQ("ok", Try("scrollableWindow.setShowScroll, inv, 1, false"));
    EXPECT_EQ("false,true",
              Value("scrollableWindow.getShowScroll(inv, 1), scrollableWindow.getShowScroll(inv, true)"));
    EXPECT_FALSE(mInv->GetHScroll()->IsVisible());
    EXPECT_FLOAT_EQ(height + 10.0f, mInv->GetVisibleArea().y) << "the window lays itself out again";
    ASSERT_EQ("ok", Try("scrollableWindow.setScrollWidth, inv, 14"));
    ASSERT_EQ("ok", Try("scrollableWindow.setScrollBtnSize, inv, 'x'"));
    EXPECT_EQ("14,10", Value("scrollableWindow.getScrollWidth(inv), scrollableWindow.getScrollBtnSize(inv)"));
    ASSERT_EQ("ok", Try("scrollableWindow.setScrollPosition, inv, 3, 4"));
    EXPECT_EQ("3,4", Scroll());
}

TEST_F(LayoutTables, AnItemClickDeletingItsOwnItemRunsClean)
{
    mWorld.StartRenderer();
    ASSERT_TRUE(
        mWorld.Run("function ItemClicked(name) clicked = name layoutWindow.deleteItem(inv, _G[name]) end"));
    ASSERT_EQ("ok", Try("layoutWindow.addItem, inv, btn"));
    CGameObject* clone = mInv->GetItems().at(0).mClone;
    // The first cell: x -140..-40, y 290 down to 190.
    MoveTo(-90, 240);
    ASSERT_EQ(clone, mWorld.mGUIMan->GetHoveredObject());
    mWorld.ClickLeft();
    EXPECT_EQ("btn", mWorld.Global("clicked"));
    EXPECT_EQ("0", Value("layoutWindow.getItemsCount(inv)"));
    EXPECT_TRUE(mWorld.mGUIMan->IsObjectQueued(clone));
    mWorld.PostUpdate();
    EXPECT_TRUE(mInv->GetContent()->GetChildren().IsEmpty());
    MoveTo(-90, 240);
    EXPECT_NE(clone, mWorld.mGUIMan->GetHoveredObject());
}

TEST_F(LayoutTables, AControlDeletingItselfFromItsMouseDownRunsClean)
{
    mWorld.StartRenderer();
    MoveTo(800, 100);
    ASSERT_EQ(Panel("doomed"), mWorld.mGUIMan->GetHoveredObject());
    mWorld.mInput->OnMouseDown(INPUT_BUTTON_LEFT);
    EXPECT_EQ("1,false", Value("downs, gui.isIDValid(doomed)"));
    EXPECT_EQ(nullptr, mWorld.mGUIMan->GetPressedObject());
    mWorld.mInput->OnMouseUp(INPUT_BUTTON_LEFT);
    mWorld.PostUpdate();
    EXPECT_EQ(nullptr, mWorld.FindGUI("Panel")->FindByPath("doomed"));
    MoveTo(800, 100);
    EXPECT_EQ(nullptr, mWorld.mGUIMan->GetHoveredObject());
}

TEST_F(LayoutTables, ATurnedItemKeepsItsAngleAndTurnsAboutItsCellsCorner)
{
    // The first cell's top left corner is at (-140, 290); the cell runs right to -40 and down to 190.
    ASSERT_EQ("ok", Try("gui.setAngle, btn, 90"));
    ASSERT_EQ("ok", Try("layoutWindow.addItem, inv, btn"));
    EXPECT_EQ("10,-10,90,100,100", Values({"layoutWindow.gui.getPosition(inv, btn)",
                                           "math.floor(layoutWindow.gui.getAngle(inv, btn) + 0.5)",
                                           "layoutWindow.gui.getSize(inv, btn)"}));
    CGameObject* clone = mInv->GetItems().at(0).mClone;
    // Turned a quarter counter-clockwise about the corner, the item lies right of it and above it.
    EXPECT_TRUE(clone->ContainsPoint(CVector2(-90.0f, 340.0f)));
    EXPECT_FALSE(clone->ContainsPoint(CVector2(-90.0f, 240.0f)));
}

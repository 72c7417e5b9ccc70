// The composite controls in open GUI packs, driven through the input state as the window drives it: the
// slider dragged with the mouse, list items selected on release, handlers that delete the list item or the
// layout item they were called for, packs closed under a pressed built-in child, and the input's focus.

#include "app/GUIPack.h"
#include "scene/GameObject.h"
#include "tests/level/LevelTestSupport.h"
#include "ui/GUIButton.h"
#include "ui/GUIInput.h"
#include "ui/GUILayoutWindow.h"
#include "ui/GUIListBox.h"
#include "ui/GUIScrollBar.h"
#include "ui/GUIScrollableWindow.h"

#include <gtest/gtest.h>
#include <lua.h>

#include <string>

namespace
{
CGUILayoutWindow* sLayout = nullptr; // the layout window dropById works on

// dropById(id): the layout window's item of that GUI source goes.
int DropById(lua_State* L)
{
    if (sLayout)
        sLayout->DeleteItem(int32_t(lua_tonumber(L, 1)), LayoutSideGUI);
    return 0;
}

// clearItems(): every item of the layout window goes.
int ClearAll(lua_State* L)
{
    if (sLayout)
        sLayout->ClearItems();
    return 0;
}

class CompositeControls : public ::testing::Test
{
protected:
    void SetUp() override { mWorld.StartRenderer(); }
    void TearDown() override { sLayout = nullptr; }

    // Writes and opens the pack "<iName>" with a clear desktop at the world's origin (positions inside it are
    // world points) holding iObjects.
    void Open(const std::string& iName, const std::string& iObjects)
    {
        mWorld.WriteGUI(iName, "<GUI><DESKTOP name=\"" + iName + "\" default_color=\"0;0;0;0\">" + iObjects +
                                   "</DESKTOP></GUI>");
        ASSERT_TRUE(mWorld.mGUIMan->OpenGUI(iName)) << mWorld.LastMessage();
    }
    // The mouse over the world point, then the frame's hover step.
    void MoveTo(int iX, int iY) { mWorld.MoveMouse(iX, 768 - iY); }
    std::string Hovered()
    {
        CGameObject* hover = mWorld.mGUIMan->GetHoveredObject();
        return hover ? hover->GetName() : "none";
    }
    // A frame's end: the hover step at the mouse, the post-update.
    void EndFrame()
    {
        mWorld.PostUpdate();
        mWorld.mGameMan->UpdateCursor();
    }

    CLevelWorld mWorld;
};

// A list box 200 x 100 at (300, 300): its items, 20 high, from the top edge at y 350 down; the bar's column
// is x 390..400.
std::string ListBox(const std::string& iHandler)
{
    return "<LISTBOX name=\"list\" position=\"300;300\" size=\"200;100\" item_height=\"20\" "
           "scroll_width=\"10\" "
           "scroll_btn_size=\"10\" on_selection_changed=\"" +
           iHandler + "\"><INTERNAL/></LISTBOX>";
}
} // namespace

TEST_F(CompositeControls, DraggingTheSliderWithTheMouseScrollsTheWindow)
{
    // The window spans x 200..400 and y 250..350; its content 400 high has a control 250 below its top.
    Open("Win",
         "<SCROLLABLEWINDOW name=\"win\" position=\"300;300\" size=\"200;100\" content_size=\"190;400\" "
         "scroll_width=\"10\" scroll_btn_size=\"10\"><INTERNAL><WINDOW name=\"content\">"
         "<CONTROL name=\"deep\" position=\"50;-250\" size=\"40;40\"/></WINDOW></INTERNAL>"
         "</SCROLLABLEWINDOW>");
    auto* window = dynamic_cast<CGUIScrollableWindow*>(mWorld.FindGUI("Win/win"));
    ASSERT_NE(nullptr, window);
    MoveTo(250, 300);
    EXPECT_EQ("content", Hovered());
    // The vertical slider (15.75 of a track of 70) hangs from y 340 down.
    MoveTo(395, 335);
    ASSERT_EQ(window->GetVScroll()->GetSlider(), mWorld.mGUIMan->GetHoveredObject());
    mWorld.mInput->OnMouseDown(INPUT_BUTTON_LEFT);
    // 35 units down are 200 of the range of 400.
    MoveTo(395, 300);
    mWorld.mInput->OnMouseMove();
    EXPECT_NEAR(200, window->GetScrollPosition().y, 0.1);
    // The mouse left the slider, which still follows it while pressed; beyond the end it stops at 310.
    MoveTo(600, 100);
    mWorld.mInput->OnMouseMove();
    EXPECT_NEAR(310, window->GetScrollPosition().y, 0.1);
    MoveTo(395, 300);
    mWorld.mInput->OnMouseMove();
    mWorld.mInput->OnMouseUp(INPUT_BUTTON_LEFT);
    EXPECT_NEAR(200, window->GetScrollPosition().y, 0.1);
    EXPECT_FALSE(window->GetVScroll()->IsDragging());
    // The control scrolled into the window is found there now.
    MoveTo(250, 300);
    EXPECT_EQ("deep", Hovered());
    // Released, the slider no longer follows.
    MoveTo(395, 260);
    mWorld.mInput->OnMouseMove();
    EXPECT_NEAR(200, window->GetScrollPosition().y, 0.1);
}

TEST_F(CompositeControls, AListItemIsSelectedWhenTheMouseIsReleasedOverIt)
{
    Open("Lst", ListBox("log = (log or '') .. listBox.getSelectedItemCount(list)"));
    ASSERT_TRUE(mWorld.Run("list = " + std::to_string(mWorld.GUIId("Lst/list")) +
                           " listBox.addItem(list, 'a') listBox.addItem(list, 'b')"));
    MoveTo(250, 320);
    EXPECT_EQ("item_0", Hovered());
    mWorld.mInput->OnMouseDown(INPUT_BUTTON_LEFT);
    EXPECT_EQ("0", mWorld.Run("n = listBox.getSelectedItemCount(list)") ? mWorld.Global("n") : "?");
    mWorld.mInput->OnMouseUp(INPUT_BUTTON_LEFT);
    EXPECT_EQ("true", mWorld.Run("s = listBox.isItemSelected(list, 1)") ? mWorld.Global("s") : "?");
    // Cleared first, then selected: the handler ran twice.
    EXPECT_EQ("01", mWorld.Global("log"));
}

TEST_F(CompositeControls, AHandlerDeletingTheReleasedListItemLeavesNothingDangling)
{
    // Whenever the selection changes, the selected items go.
    Open("Lst", ListBox("for i = listBox.getItemCount(list) - 1, 0, -1 do "
                        "if listBox.isItemSelected(list, i) then listBox.deleteItem(list, i) end end"));
    ASSERT_TRUE(mWorld.Run("list = " + std::to_string(mWorld.GUIId("Lst/list")) +
                           " for _, t in ipairs({'a', 'b', 'c'}) do listBox.addItem(list, t) end"));
    auto* list = dynamic_cast<CGUIListBox*>(mWorld.FindGUI("Lst/list"));
    ASSERT_NE(nullptr, list);
    CGameObject* first = list->GetItem(0);
    MoveTo(250, 340);
    ASSERT_EQ(first, mWorld.mGUIMan->GetHoveredObject());
    mWorld.mInput->OnMouseDown(INPUT_BUTTON_LEFT);
    mWorld.mInput->OnMouseUp(INPUT_BUTTON_LEFT);
    // Gone from the list at once, destroyed at the post-update.
    ASSERT_EQ(2u, list->GetItemCount());
    EXPECT_EQ(L"b", list->GetItem(0)->GetText());
    EXPECT_TRUE(mWorld.mGUIMan->IsObjectQueued(first));
    EXPECT_EQ(nullptr, first->GetParent());
    EndFrame();
    EXPECT_EQ(nullptr, mWorld.mGUIMan->GetPressedObject());
    EXPECT_EQ("item_0", Hovered());
    // The next item moved up under the mouse and goes the same way.
    mWorld.ClickLeft();
    EndFrame();
    EXPECT_EQ(1u, list->GetItemCount());
    EXPECT_EQ(L"c", list->GetItem(0)->GetText());
}

TEST_F(CompositeControls, AnItemHandlerDeletingItsOwnLayoutItemLeavesNothingDangling)
{
    // Two sources far off; the layout window spans x 100..500 and y 150..450, its first cell from (110, 440).
    Open("Inv", "<CONTROL name=\"key\" position=\"900;700\" size=\"10;10\"/>"
                "<CONTROL name=\"coin\" position=\"900;600\" size=\"10;10\"/>"
                "<LAYOUTWINDOW name=\"inv\" position=\"300;300\" size=\"400;300\" scroll_width=\"10\" "
                "scroll_btn_size=\"10\" row_size=\"3\" item_size=\"100;100\" item_offset=\"10;10\" "
                "content_offset=\"10;10\" on_item_click=\"dropItem({0})\"><INTERNAL/></LAYOUTWINDOW>");
    sLayout = dynamic_cast<CGUILayoutWindow*>(mWorld.FindGUI("Inv/inv"));
    ASSERT_NE(nullptr, sLayout);
    ASSERT_TRUE(sLayout->AddItem(mWorld.FindGUI("Inv/key"), LayoutSideGUI));
    ASSERT_TRUE(sLayout->AddItem(mWorld.FindGUI("Inv/coin"), LayoutSideGUI));
    lua_State* L = mWorld.mLuaMan->GetState();
    lua_register(L, "dropById", &DropById);
    lua_register(L, "clearAll", &ClearAll);
    ASSERT_TRUE(mWorld.Run("ids = {key = " + std::to_string(mWorld.GUIId("Inv/key")) +
                           ", coin = " + std::to_string(mWorld.GUIId("Inv/coin")) +
                           "} function dropItem(name) dropById(ids[name]) end"));
    CGameObject* key = sLayout->GetItems()[0].mClone;
    MoveTo(150, 400);
    ASSERT_EQ(key, mWorld.mGUIMan->GetHoveredObject());
    mWorld.ClickLeft();
    ASSERT_EQ(1u, sLayout->GetItems().size());
    EXPECT_EQ(nullptr, sLayout->GetObjectGUI(mWorld.GUIId("Inv/key")));
    EXPECT_EQ(nullptr, key->GetEventListener());
    EXPECT_TRUE(mWorld.mGUIMan->IsObjectQueued(key));
    EndFrame();
    // The coin moved into the first cell, under the mouse; clearing every item from its handler is safe too.
    EXPECT_EQ("coin", Hovered());
    ASSERT_TRUE(mWorld.Run("function dropItem(name) clearAll() end"));
    mWorld.ClickLeft();
    EXPECT_TRUE(sLayout->GetItems().empty());
    EndFrame();
    EXPECT_TRUE(sLayout->GetContent()->GetChildren().IsEmpty());
    EXPECT_NE("coin", Hovered());
}

TEST_F(CompositeControls, ClosingAPackUnderAPressedBuiltInChildThenReleasingTouchesNothingGone)
{
    struct TCase
    {
        const char* mName;
        int mX, mY;
    };
    // A list item, and the slider of the list's bar (it fills the track of a short list).
    const TCase cases[] = {{"a list item", 250, 340}, {"the slider", 395, 320}};
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.mName);
        Open("Lst", ListBox(""));
        ASSERT_TRUE(mWorld.Run("list = " + std::to_string(mWorld.GUIId("Lst/list")) +
                               " listBox.addItem(list, 'a') listBox.addItem(list, 'b')"));
        MoveTo(c.mX, c.mY);
        ASSERT_NE(nullptr, mWorld.mGUIMan->GetHoveredObject());
        EXPECT_EQ(-1, mWorld.mGUIMan->GetHoveredObject()->GetRegistryID());
        mWorld.mInput->OnMouseDown(INPUT_BUTTON_LEFT);
        ASSERT_NE(nullptr, mWorld.mGUIMan->GetPressedObject());
        ASSERT_TRUE(mWorld.Run("guiPack.unload(guiPack.getIDByName('Lst'))"));
        EndFrame();
        EXPECT_EQ(nullptr, mWorld.mGUIMan->GetPressedObject());
        mWorld.mInput->OnMouseMove();
        mWorld.mInput->OnMouseUp(INPUT_BUTTON_LEFT);
        EXPECT_EQ("none", Hovered());
    }
}

TEST_F(CompositeControls, AClickGivesTheInputTheFocusAndTheKeysEditIt)
{
    Open("Form", "<INPUT name=\"name\" position=\"300;300\" size=\"200;30\" text=\"abc\" maxlength=\"10\"/>");
    auto* input = dynamic_cast<CGUIInput*>(mWorld.FindGUI("Form/name"));
    ASSERT_NE(nullptr, input);
    MoveTo(300, 300);
    mWorld.ClickLeft();
    ASSERT_EQ(input, mWorld.mGUIMan->GetFocusObject());
    EXPECT_TRUE(input->IsFocused());
    // Without a font nothing is typed, but the keys work: Delete at the caret, Right, Backspace.
    mWorld.mInput->OnChar(L'x');
    mWorld.mInput->OnKeyDown(46);
    mWorld.mInput->OnKeyDown(39);
    mWorld.mInput->OnKeyDown(8);
    EXPECT_EQ(L"c", input->GetText());
}

TEST_F(CompositeControls, ALayoutItemDeletedByTheItemAboveItGetsNoClickThrough)
{
    // Cells overlap by half: "low" (clicked through) lies under "top"; a click on "top" drops "low".
    Open("Inv", "<CONTROL name=\"low\" position=\"900;700\" size=\"10;10\" click_always=\"1\" "
                "on_click=\"log = (log or '') .. 'low '\"/>"
                "<CONTROL name=\"top\" position=\"900;600\" size=\"10;10\"/>"
                "<LAYOUTWINDOW name=\"inv\" position=\"300;300\" size=\"400;300\" scroll_width=\"10\" "
                "scroll_btn_size=\"10\" row_size=\"3\" item_size=\"100;100\" item_offset=\"-50;10\" "
                "content_offset=\"10;10\" on_item_click=\"dropItem({0})\"><INTERNAL/></LAYOUTWINDOW>");
    sLayout = dynamic_cast<CGUILayoutWindow*>(mWorld.FindGUI("Inv/inv"));
    ASSERT_NE(nullptr, sLayout);
    ASSERT_TRUE(sLayout->AddItem(mWorld.FindGUI("Inv/low"), LayoutSideGUI));
    ASSERT_TRUE(sLayout->AddItem(mWorld.FindGUI("Inv/top"), LayoutSideGUI));
    lua_register(mWorld.mLuaMan->GetState(), "dropById", &DropById);
    ASSERT_TRUE(mWorld.Run("low = " + std::to_string(mWorld.GUIId("Inv/low")) +
                           " function dropItem(name) if name == 'top' then dropById(low) end end"));
    // The first cell spans x 110..210, the second 160..260.
    MoveTo(180, 400);
    ASSERT_EQ("top", Hovered());
    ASSERT_TRUE(mWorld.mGUIMan->IsInClickQueue(sLayout->GetItems()[0].mClone));
    mWorld.ClickLeft();
    EXPECT_EQ("nil", mWorld.Global("log"));
    EXPECT_EQ(1u, sLayout->GetItems().size());
    EndFrame();
    // Without the item above, the first cell is clicked as any control.
    EXPECT_EQ("top", Hovered());
}

TEST_F(CompositeControls, AScrollBarInALocationStepsByItsArrowsAndDragsByItsSlider)
{
    // Upright by its angle at (300, 300), `min` at the bottom: arrows 20 long at y 220..240 and 360..380, a
    // track of 120 for a range of 120, the slider 20 long from y 290 at the value 50.
    mWorld.WriteRoom("Cellar",
                     "<SCROLLBAR name=\"lever\" position=\"300;300\" angle=\"1.5707964\" "
                     "size=\"160;20\" max=\"120\" value=\"50\" large_change=\"20\" small_change=\"10\" "
                     "btn_size=\"20\" on_value_changed=\"log = (log or '') .. "
                     "scrollBarLocation.getValue({0}) .. ' '\"><INTERNAL/></SCROLLBAR>");
    ASSERT_TRUE(mWorld.mLevelMan->LoadLocationPack("Cellar"));
    ASSERT_TRUE(mWorld.mLevelMan->SetCurrentLocation(mWorld.mLevelMan->FindLocationPack("Cellar")));
    auto* bar = dynamic_cast<CGUIScrollBar*>(mWorld.Find("Cellar/L/lever"));
    ASSERT_NE(nullptr, bar);
    auto hovered = [this]() { return mWorld.mLevelMan->GetHoveredObject(); };

    // The arrows step on their clicks, the upper one towards `max`.
    MoveTo(300, 370);
    ASSERT_EQ(bar->GetRightButton(), hovered());
    mWorld.ClickLeft();
    MoveTo(300, 230);
    ASSERT_EQ(bar->GetLeftButton(), hovered());
    mWorld.ClickLeft();
    mWorld.ClickLeft();
    EXPECT_EQ("60 50 40 ", mWorld.Global("log"));
    // The track around the slider is the bar itself, which a click leaves as it is.
    MoveTo(300, 340);
    EXPECT_EQ(bar, hovered());
    mWorld.ClickLeft();
    EXPECT_FLOAT_EQ(40, bar->GetValue());

    // The slider (y 280..300 now) follows the mouse up and down while it is held, up to max - page.
    MoveTo(300, 290);
    ASSERT_EQ(bar->GetSlider(), hovered());
    mWorld.mInput->OnMouseDown(INPUT_BUTTON_LEFT);
    MoveTo(300, 320);
    mWorld.mInput->OnMouseMove();
    EXPECT_NEAR(70, bar->GetValue(), 0.01);
    MoveTo(600, 700);
    mWorld.mInput->OnMouseMove();
    EXPECT_NEAR(100, bar->GetValue(), 0.01);
    MoveTo(300, 250);
    mWorld.mInput->OnMouseMove();
    mWorld.mInput->OnMouseUp(INPUT_BUTTON_LEFT);
    EXPECT_NEAR(0, bar->GetValue(), 0.01);
    EXPECT_FALSE(bar->IsDragging());
}

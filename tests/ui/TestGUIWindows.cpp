// Scrollable and layout windows: the size and bar rules, the visible area and the bars' places, scrolling,
// content that only counts inside the window, the grid of cells, items cloned from sources with their maps,
// `on_item_click`, and the binary forms.

#include "core/MemoryStream.h"
#include "core/Stream.h"
#include "scene/GameObjectFactory.h"
#include "scene/GameObjectTypes.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/GUIButton.h"
#include "ui/GUILayoutWindow.h"
#include "ui/GUIListBox.h"
#include "ui/GUIProgressBar.h"
#include "ui/GUIScrollBar.h"
#include "ui/GUIScrollableWindow.h"
#include "ui/GUIWindow.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
// A window 200 x 100 at the origin with bars 10 thick (its box spans -100..100 and -50..50).
const std::string kWindow = "size=\"200;100\" scroll_width=\"10\" scroll_btn_size=\"10\" ";

class GUIWindows : public UiTest
{
protected:
    std::unique_ptr<CGUIScrollableWindow> MakeScrollable(const std::string& iMore,
                                                         const std::string& iContent = std::string())
    {
        return LoadAs<CGUIScrollableWindow>("<SCROLLABLEWINDOW " + kWindow + iMore +
                                            "><INTERNAL><WINDOW name=\"content\">" + iContent +
                                            "</WINDOW></INTERNAL></SCROLLABLEWINDOW>");
    }
    // A layout window with rows of 3 cells 100 x 100, gaps and margins of 10.
    std::unique_ptr<CGUILayoutWindow> MakeLayout(const std::string& iMore = std::string())
    {
        return LoadAs<CGUILayoutWindow>(
            "<LAYOUTWINDOW " + kWindow +
            "row_size=\"3\" item_size=\"100;100\" item_offset=\"10;10\" content_offset=\"10;10\" " + iMore +
            "><INTERNAL/></LAYOUTWINDOW>");
    }
};

// Sources for layout items: controls with registry IDs 100, 101, ... (not registered anywhere; clones carry
// the IDs).
std::vector<std::unique_ptr<CGameObject>> MakeSources(int iCount, int32_t iFirstId = 100)
{
    std::vector<std::unique_ptr<CGameObject>> sources;
    for (int i = 0; i < iCount; ++i)
    {
        sources.emplace_back(CreateGameObject(GameObjectTypeControl, "s" + std::to_string(i)));
        sources.back()->SetRegistryID(iFirstId + i);
    }
    return sources;
}

// The object's top-left corner in its parent's space.
CVector2 TopLeft(const CGameObject& iObject)
{
    return CVector2(iObject.GetPosition().x - iObject.GetPivot().x - iObject.GetSize().x / 2.0f,
                    iObject.GetPosition().y - iObject.GetPivot().y + iObject.GetSize().y / 2.0f);
}

std::vector<std::string> ContentNames(CGUIScrollableWindow& iWindow)
{
    std::vector<std::string> names;
    for (CGameObject* object : iWindow.GetContent()->GetChildren())
        names.push_back(object->GetName());
    return names;
}
} // namespace

TEST_F(GUIWindows, SizeAndBarThicknessHaveTheirLimits)
{
    std::unique_ptr<CGUIScrollableWindow> window = MakeScrollable("");
    window->SetScrollWidth(30);
    EXPECT_FLOAT_EQ(30, window->GetScrollWidth());
    window->SetScrollWidth(80);
    EXPECT_FLOAT_EQ(50, window->GetScrollWidth());
    window->SetScrollWidth(2);
    EXPECT_FLOAT_EQ(10, window->GetScrollWidth());
    window->SetScrollWidth(30);
    window->SetSize(CVector2(10, 300));
    EXPECT_EQ(CVector2(20, 300), window->GetSize());
    EXPECT_FLOAT_EQ(10, window->GetScrollWidth());
    // The new rectangle is in place for the layout: the vertical bar stands at the new right edge.
    EXPECT_FLOAT_EQ(0, window->GetVScroll()->GetPosition().x);
    EXPECT_FLOAT_EQ(150, window->GetVScroll()->GetPosition().y);
    window->SetSize(CVector2(300, 5));
    EXPECT_EQ(CVector2(300, 20), window->GetSize());
}

TEST_F(GUIWindows, TheVisibleAreaLeavesRoomForTheVisibleBarsAlongTheirEdges)
{
    std::unique_ptr<CGUIScrollableWindow> window = MakeScrollable("content_size=\"400;300\"");
    EXPECT_EQ(CVector2(190, 90), window->GetVisibleArea());
    EXPECT_EQ(CVector2(200, 200), window->GetScrollSize());
    CGUIScrollBar& h = *window->GetHScroll();
    CGUIScrollBar& v = *window->GetVScroll();
    EXPECT_FLOAT_EQ(400, h.GetMax());
    EXPECT_FLOAT_EQ(300, v.GetMax());
    EXPECT_FLOAT_EQ(190, h.GetLargeChange());
    EXPECT_FLOAT_EQ(90, v.GetLargeChange());
    // The horizontal bar along the bottom from the left edge; the vertical one turned, from the top down.
    EXPECT_EQ(CVector2(-100, -50), h.GetPosition());
    EXPECT_EQ(CVector2(190, 10), h.GetSize());
    EXPECT_EQ(CVector2(90, 50), v.GetPosition());
    EXPECT_EQ(CVector2(90, 10), v.GetSize());
    EXPECT_FLOAT_EQ(-1.5707964f, v.GetAngle());
    EXPECT_TRUE(window->ContainsPointInBox(CVector2(0, 0)));
    // Its `min` end, with the left button, is at the top; the slider (21 of a track of 70) below it.
    EXPECT_EQ(v.GetLeftButton(), window->FindObjectAt(CVector2(95, 45)));
    EXPECT_EQ(v.GetSlider(), window->FindObjectAt(CVector2(95, 30)));
    EXPECT_EQ(h.GetRightButton(), window->FindObjectAt(CVector2(85, -45)));
    // Only the horizontal bar shown: the full width.
    v.SetVisible(false);
    window->Layout();
    EXPECT_EQ(CVector2(200, 90), window->GetVisibleArea());
    EXPECT_EQ(CVector2(200, 10), h.GetSize());
    // A small content: nothing to scroll.
    window->SetContentSize(CVector2(50, 50));
    EXPECT_EQ(CVector2(0, 0), window->GetScrollSize());
}

TEST_F(GUIWindows, TheBarsScrollTheContentOnReleaseAndMove)
{
    std::unique_ptr<CGUIScrollableWindow> window = MakeScrollable("content_size=\"400;300\"");
    CGUIWindow& content = *window->GetContent();
    // At 0;0 the content's top-left corner is the window's.
    EXPECT_EQ(CVector2(-100, 50), content.GetPosition());
    window->SetScrollPosition(CVector2(30, 40));
    EXPECT_EQ(CVector2(-130, 90), content.GetPosition());
    // The stored position is not clamped; the bars' values are.
    window->SetScrollPosition(CVector2(1000, -5));
    EXPECT_EQ(CVector2(1000, -5), window->GetScrollPosition());
    EXPECT_FLOAT_EQ(400, window->GetHScroll()->GetValue());
    EXPECT_FLOAT_EQ(0, window->GetVScroll()->GetValue());
    // A step button steps its bar at once; the content follows the release.
    window->SetScrollPosition(CVector2(0, 0));
    CGUIScrollBar& v = *window->GetVScroll();
    v.GetRightButton()->OnMouseDown(INPUT_BUTTON_LEFT);
    v.GetRightButton()->OnClick(INPUT_BUTTON_LEFT);
    EXPECT_FLOAT_EQ(1, v.GetValue());
    EXPECT_EQ(CVector2(-100, 50), content.GetPosition());
    v.GetRightButton()->OnMouseUp(INPUT_BUTTON_LEFT);
    EXPECT_EQ(CVector2(0, 1), window->GetScrollPosition());
    EXPECT_EQ(CVector2(-100, 51), content.GetPosition());
    // Moves over a bar scroll too; enters do not.
    v.SetValue(20);
    v.GetSlider()->OnMouseEnter();
    EXPECT_EQ(CVector2(0, 1), window->GetScrollPosition());
    v.GetSlider()->OnMouseMove();
    EXPECT_EQ(CVector2(0, 20), window->GetScrollPosition());
}

TEST_F(GUIWindows, ContentCountsOnlyInsideTheWindowAndChildrenGoIntoIt)
{
    std::unique_ptr<CGUIScrollableWindow> window = MakeScrollable(
        "content_size=\"400;300\"", "<CONTROL name=\"near\" position=\"50;-30\" size=\"40;40\"/>"
                                    "<CONTROL name=\"far\" position=\"350;-30\" size=\"40;40\"/>");
    ASSERT_EQ((std::vector<std::string>{"near", "far"}), ContentNames(*window));
    // The content's origin is the window's top-left corner (-100, 50).
    EXPECT_EQ("near", window->FindObjectAt(CVector2(-50, 20))->GetName());
    // "far" lies at x 250, outside the window: neither found nor collected there.
    EXPECT_EQ(nullptr, window->FindObjectAt(CVector2(250, 20)));
    std::vector<CGameObject*> hits;
    window->CollectObjectsAt(CVector2(250, 20), hits);
    EXPECT_TRUE(hits.empty());
    // Scrolled 300 to the right it is inside.
    window->SetScrollPosition(CVector2(300, 0));
    EXPECT_EQ("far", window->FindObjectAt(CVector2(-50, 20))->GetName());
    // A child added to the window goes into the content, where it stood in the world.
    CGameObject* added = CreateGameObject(GameObjectTypeControl, "added");
    added->SetPosition(CVector2(10, 10));
    ASSERT_TRUE(window->AddChild(added));
    EXPECT_EQ(window->GetContent(), added->GetParent());
    EXPECT_EQ(CVector2(10, 10), CVector2(added->GetWorldMatrix().m[6], added->GetWorldMatrix().m[7]));
    EXPECT_TRUE(window->GetChildren().IsEmpty());
    // The content's objects are updated with the window.
    CHandlerLog handlers;
    auto* onUpdate =
        dynamic_cast<CSimpleProperty<std::string>*>(added->GetProperties().FindByName("on_update"));
    ASSERT_NE(nullptr, onUpdate);
    onUpdate->Set("tick()");
    window->Update();
    EXPECT_EQ(std::vector<std::string>{"tick()"}, handlers.Texts());
}

// What the XML lists inside INTERNAL's "content" element scrolls with the bars; the window's own child
// elements are the window's children and stay where they are (a caption over the content).
TEST_F(GUIWindows, TheContentMovesWithTheVerticalBarAndTheWindowsOwnChildrenStay)
{
    std::unique_ptr<CGUIScrollableWindow> window = LoadAs<CGUIScrollableWindow>(
        "<SCROLLABLEWINDOW " + kWindow +
        "content_size=\"190;300\"><INTERNAL><WINDOW name=\"content\">"
        "<LABEL name=\"last\" position=\"50;-280\" size=\"40;10\"/></WINDOW></INTERNAL>"
        "<CONTROL name=\"caption\" position=\"0;40\" size=\"50;10\"/></SCROLLABLEWINDOW>");
    CGameObject* last = window->GetContent()->GetChildren().FindByName("last");
    CGameObject* caption = window->GetChildren().FindByName("caption");
    ASSERT_NE(nullptr, last);
    ASSERT_NE(nullptr, caption);
    auto worldY = [](const CGameObject* iObject) { return iObject->GetWorldMatrix().m[7]; };
    // The content's corner at the window's (-100, 50): the last line lies 280 below, out of the window.
    EXPECT_FLOAT_EQ(-230, worldY(last));
    EXPECT_NE(last, window->FindObjectAt(CVector2(-50, -30)));

    // The vertical bar moved to 200 (its slider reports the move): the content goes up 200.
    CGUIScrollBar& v = *window->GetVScroll();
    v.SetValue(200);
    v.GetSlider()->OnMouseMove();
    EXPECT_EQ(CVector2(0, 200), window->GetScrollPosition());
    EXPECT_FLOAT_EQ(-30, worldY(last));
    EXPECT_EQ(last, window->FindObjectAt(CVector2(-50, -30)));
    EXPECT_FLOAT_EQ(40, worldY(caption));
    // Back by a step of the upper arrow, on its release.
    v.SetSmallChange(50);
    v.GetLeftButton()->OnClick(INPUT_BUTTON_LEFT);
    v.GetLeftButton()->OnMouseUp(INPUT_BUTTON_LEFT);
    EXPECT_FLOAT_EQ(-80, worldY(last));
    EXPECT_FLOAT_EQ(40, worldY(caption));
}

TEST_F(GUIWindows, TheButtonSizeIsAtLeastTenAndTheFirstBarLimitsBoth)
{
    std::unique_ptr<CGUIScrollableWindow> window = MakeScrollable("content_size=\"400;300\"");
    window->SetScrollBtnSize(5);
    EXPECT_FLOAT_EQ(10, window->GetScrollBtnSize());
    EXPECT_FLOAT_EQ(10, window->GetHScroll()->GetBtnSize());
    EXPECT_FLOAT_EQ(10, window->GetVScroll()->GetBtnSize());
    // The horizontal bar (190) is longer than the vertical one is thick: the vertical one (90 long) is
    // first and allows (90 - 5) / 2.
    window->SetScrollBtnSize(60);
    EXPECT_FLOAT_EQ(42.5f, window->GetScrollBtnSize());
    EXPECT_FLOAT_EQ(42.5f, window->GetHScroll()->GetBtnSize());
    EXPECT_FLOAT_EQ(42.5f, window->GetVScroll()->GetBtnSize());
}

TEST_F(GUIWindows, EnabledPassesOnToTheBars)
{
    std::unique_ptr<CGUIScrollableWindow> window = MakeScrollable("");
    window->SetEnabled(false);
    EXPECT_FALSE(window->IsEnabled());
    EXPECT_FALSE(window->GetHScroll()->IsEnabled());
    EXPECT_FALSE(window->GetVScroll()->IsEnabled());
    // The bars pass it to their buttons at their Init only.
    window->SetEnabled(true);
    EXPECT_TRUE(window->GetVScroll()->IsEnabled());
}

TEST_F(GUIWindows, AScrollableWindowComesBackFromItsBinaryForm)
{
    std::unique_ptr<CGUIScrollableWindow> window =
        MakeScrollable("content_size=\"400;300\" scroll_position=\"20;30\"",
                       "<CONTROL name=\"a\" position=\"50;-30\" size=\"40;40\"/>");
    CMemoryStream stream;
    ASSERT_TRUE(window->Serialize(stream));
    stream.Seek(0, CStream::SeekSet);
    std::unique_ptr<CGameObject> object(CreateGameObject(GameObjectTypeScrollableWindow, ""));
    ASSERT_TRUE(object->Deserialize(stream));
    EXPECT_EQ(0u, stream.GetRemaining());
    auto* copy = dynamic_cast<CGUIScrollableWindow*>(object.get());
    EXPECT_EQ(CVector2(400, 300), copy->GetContentSize());
    EXPECT_EQ(CVector2(20, 30), copy->GetScrollPosition());
    EXPECT_FLOAT_EQ(30, copy->GetVScroll()->GetValue());
    EXPECT_EQ(std::vector<std::string>{"a"}, ContentNames(*copy));
    EXPECT_EQ(window->GetContent()->GetPosition(), copy->GetContent()->GetPosition());
}

TEST_F(GUIWindows, SevenCellsInRowsOrColumnsOfThree)
{
    struct TCase
    {
        bool mVertical;
        CVector2 mSeventh, mSecond;
    };
    const TCase cases[] = {{false, CVector2(10, -230), CVector2(120, -10)},
                           {true, CVector2(230, -10), CVector2(10, -120)}};
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.mVertical);
        std::unique_ptr<CGUILayoutWindow> layout = MakeLayout(c.mVertical ? "vertical=\"1\"" : "");
        std::vector<std::unique_ptr<CGameObject>> sources = MakeSources(7);
        for (auto& source : sources)
            ASSERT_TRUE(layout->AddItem(source.get(), LayoutSideGUI));
        EXPECT_EQ(CVector2(340, 340), layout->GetContentSize());
        const std::vector<TLayoutItem>& items = layout->GetItems();
        ASSERT_EQ(7u, items.size());
        EXPECT_EQ(c.mSeventh, TopLeft(*items[6].mClone));
        EXPECT_EQ(c.mSecond, TopLeft(*items[1].mClone));
        EXPECT_EQ(CVector2(100, 100), items[6].mClone->GetSize());
        EXPECT_EQ(6, items[6].mIndex);
    }
    // One cell still takes one full line.
    std::unique_ptr<CGUILayoutWindow> layout = MakeLayout();
    EXPECT_EQ(CVector2(340, 120), layout->GetContentSize());
}

TEST_F(GUIWindows, ARowSizeBelowOneIsOne)
{
    std::unique_ptr<CGUILayoutWindow> layout = MakeLayout();
    for (int size : {0, -3})
    {
        layout->SetRowSize(size);
        EXPECT_EQ(1, layout->GetRowSize()) << size;
    }
    // Loaded without the setter, a 0 is made 1 by the layout.
    std::unique_ptr<CGUILayoutWindow> loaded =
        LoadAs<CGUILayoutWindow>("<LAYOUTWINDOW row_size=\"0\"><INTERNAL/></LAYOUTWINDOW>");
    EXPECT_EQ(1, loaded->GetRowSize());
}

TEST_F(GUIWindows, ARowSizeAtTheIntLimitLaysEveryCellOnOneLine)
{
    std::unique_ptr<CGUILayoutWindow> layout = MakeLayout();
    std::vector<std::unique_ptr<CGameObject>> sources = MakeSources(7);
    for (auto& source : sources)
        ASSERT_TRUE(layout->AddItem(source.get(), LayoutSideGUI));
    layout->SetRowSize(std::numeric_limits<int>::max());
    EXPECT_FLOAT_EQ(120, layout->GetContentSize().y);
    EXPECT_EQ(CVector2(670, -10), TopLeft(*layout->GetItems()[6].mClone));
}

TEST_F(GUIWindows, ItemsAreClonesOfSourcesWithIdsAndAReplacedSourceGoesLast)
{
    std::unique_ptr<CGUILayoutWindow> layout = MakeLayout();
    std::vector<std::unique_ptr<CGameObject>> sources = MakeSources(3);
    std::unique_ptr<CGameObject> unregistered(CreateGameObject(GameObjectTypeControl, "u"));
    EXPECT_FALSE(layout->AddItem(nullptr, LayoutSideGUI));
    EXPECT_FALSE(layout->AddItem(unregistered.get(), LayoutSideGUI));
    for (auto& source : sources)
        ASSERT_TRUE(layout->AddItem(source.get(), LayoutSideLocation));
    EXPECT_EQ((std::vector<std::string>{"s0", "s1", "s2"}), ContentNames(*layout));
    // Again for s0: the old clone goes, the new one is last.
    sources[0]->SetPosition(CVector2(1, 1));
    ASSERT_TRUE(layout->AddItem(sources[0].get(), LayoutSideLocation));
    EXPECT_EQ((std::vector<std::string>{"s1", "s2", "s0"}), ContentNames(*layout));
    ASSERT_NE(nullptr, layout->GetItemIndexLocation(100));
    EXPECT_EQ(2, layout->GetItemIndexLocation(100)->mIndex);
    EXPECT_EQ(0, layout->GetItemIndexLocation(101)->mIndex);
    EXPECT_EQ(nullptr, layout->GetItemIndexGUI(100));
    EXPECT_EQ(layout->GetItems()[2].mClone, layout->GetObjectLocation(100));
    EXPECT_EQ(nullptr, layout->GetObjectGUI(100));
    // The same source on the other side is another item, but the content holds one object per name.
    EXPECT_FALSE(layout->AddItem(sources[1].get(), LayoutSideGUI));
    EXPECT_TRUE(layout->DeleteItem(101, LayoutSideLocation));
    ASSERT_TRUE(layout->AddItem(sources[1].get(), LayoutSideGUI));
    EXPECT_EQ(3u, layout->GetItems().size());
    EXPECT_FALSE(layout->DeleteItem(101, LayoutSideLocation));
    EXPECT_FALSE(layout->DeleteItem(-1, LayoutSideGUI));
    // Clearing leaves content objects that are no items.
    CGameObject* plain = CreateGameObject(GameObjectTypeControl, "plain");
    ASSERT_TRUE(layout->AddChild(plain));
    layout->ClearItems();
    EXPECT_EQ(std::vector<std::string>{"plain"}, ContentNames(*layout));
    EXPECT_TRUE(layout->GetItems().empty());
    EXPECT_EQ(nullptr, layout->GetObjectGUI(101));
}

TEST_F(GUIWindows, ClonesHangBelowClonesAndLeaveOnlyAsTheirParentsChildren)
{
    std::unique_ptr<CGUILayoutWindow> layout = MakeLayout();
    std::vector<std::unique_ptr<CGameObject>> sources = MakeSources(2);
    std::vector<std::unique_ptr<CGameObject>> extras = MakeSources(2, 200);
    ASSERT_TRUE(layout->AddItem(sources[0].get(), LayoutSideGUI));
    ASSERT_TRUE(layout->AddItem(sources[1].get(), LayoutSideGUI));
    EXPECT_FALSE(layout->AddChild(999, extras[0].get(), LayoutSideGUI, LayoutSideLocation));
    EXPECT_FALSE(layout->AddChild(100, nullptr, LayoutSideGUI, LayoutSideLocation));
    ASSERT_TRUE(layout->AddChild(100, extras[0].get(), LayoutSideGUI, LayoutSideLocation));
    ASSERT_TRUE(layout->AddChild(100, extras[1].get(), LayoutSideGUI, LayoutSideGUI));
    CGameObject* first = layout->GetObjectGUI(100);
    CGameObject* hung = layout->GetObjectLocation(200);
    ASSERT_NE(nullptr, hung);
    EXPECT_EQ(first, hung->GetParent());
    // Refused, changing nothing: an item's clone, a clone below another parent, unknown IDs.
    EXPECT_FALSE(layout->DeleteChild(100, 101, LayoutSideGUI, LayoutSideGUI));
    EXPECT_FALSE(layout->DeleteChild(101, 200, LayoutSideGUI, LayoutSideLocation));
    EXPECT_FALSE(layout->DeleteChild(100, 200, LayoutSideGUI, LayoutSideGUI));
    EXPECT_FALSE(layout->DeleteChild(-1, 200, LayoutSideGUI, LayoutSideLocation));
    EXPECT_EQ(2u, first->GetChildren().GetCount());
    EXPECT_EQ(2u, layout->GetItems().size());
    EXPECT_TRUE(layout->DeleteChild(100, 200, LayoutSideGUI, LayoutSideLocation));
    EXPECT_EQ(nullptr, layout->GetObjectLocation(200));
    EXPECT_EQ(1u, first->GetChildren().GetCount());
    // Clearing the children keeps the clone itself.
    EXPECT_FALSE(layout->ClearChilds(555, LayoutSideGUI));
    EXPECT_TRUE(layout->ClearChilds(100, LayoutSideGUI));
    EXPECT_TRUE(first->GetChildren().IsEmpty());
    EXPECT_EQ(nullptr, layout->GetObjectGUI(201));
    EXPECT_EQ(first, layout->GetObjectGUI(100));
}

TEST_F(GUIWindows, AClickOnACellRunsTheItemHandlerWithTheQuotedName)
{
    std::unique_ptr<CGUILayoutWindow> layout =
        MakeLayout("lua_handlers_enabled=\"0\" on_item_click=\"pick({0}, '{0}')\" on_click=\"own({0})\"");
    std::vector<std::unique_ptr<CGameObject>> sources = MakeSources(2);
    sources[1]->SetName("say \"hi\"\\\n");
    for (auto& source : sources)
        ASSERT_TRUE(layout->AddItem(source.get(), LayoutSideGUI));
    CHandlerLog handlers;
    layout->GetItems()[0].mClone->OnClick(INPUT_BUTTON_LEFT);
    layout->GetItems()[1].mClone->OnClick(INPUT_BUTTON_LEFT);
    // Presses, releases and the bars' events run nothing.
    layout->GetItems()[0].mClone->OnMouseDown(INPUT_BUTTON_LEFT);
    layout->GetItems()[0].mClone->OnMouseUp(INPUT_BUTTON_LEFT);
    layout->GetHScroll()->OnClick(INPUT_BUTTON_LEFT);
    EXPECT_EQ((std::vector<std::string>{"pick(\"s0\", '{0}')", "pick(\"say \\\"hi\\\"\\\\\\n\", '{0}')"}),
              handlers.Texts());
}

TEST_F(GUIWindows, ContentObjectsFromTheXmlAreLaidOutAndClickedButAreNoItems)
{
    std::unique_ptr<CGUILayoutWindow> layout = LoadAs<CGUILayoutWindow>(
        "<LAYOUTWINDOW " + kWindow +
        "row_size=\"2\" item_size=\"50;50\" item_offset=\"0;0\" content_offset=\"0;0\" "
        "on_item_click=\"pick({0})\"><INTERNAL><WINDOW name=\"content\"><CONTROL name=\"a\"/>"
        "<CONTROL name=\"b\"/><CONTROL name=\"c\"/></WINDOW></INTERNAL></LAYOUTWINDOW>");
    EXPECT_TRUE(layout->GetItems().empty());
    EXPECT_EQ(CVector2(100, 100), layout->GetContentSize());
    CGameObject* c = layout->GetContent()->GetChildren().FindByName("c");
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(CVector2(0, -50), TopLeft(*c));
    CHandlerLog handlers;
    c->OnClick(INPUT_BUTTON_LEFT);
    EXPECT_EQ(std::vector<std::string>{"pick(\"c\")"}, handlers.Texts());
}

TEST_F(GUIWindows, ALayoutWindowComesBackFromItsBinaryFormWithItsMaps)
{
    std::unique_ptr<CGUILayoutWindow> layout = MakeLayout();
    std::vector<std::unique_ptr<CGameObject>> sources = MakeSources(2);
    std::vector<std::unique_ptr<CGameObject>> extras = MakeSources(1, 300);
    ASSERT_TRUE(layout->AddItem(sources[0].get(), LayoutSideGUI));
    ASSERT_TRUE(layout->AddItem(sources[1].get(), LayoutSideLocation));
    ASSERT_TRUE(layout->AddChild(101, extras[0].get(), LayoutSideLocation, LayoutSideGUI));
    CMemoryStream stream;
    ASSERT_TRUE(layout->Serialize(stream));
    const std::string bytes(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize());

    std::unique_ptr<CGameObject> object(CreateGameObject(GameObjectTypeLayoutWindow, ""));
    CMemoryStream in(bytes.data(), uint32_t(bytes.size()));
    ASSERT_TRUE(object->Deserialize(in));
    auto* copy = dynamic_cast<CGUILayoutWindow*>(object.get());
    ASSERT_EQ(2u, copy->GetItems().size());
    EXPECT_EQ(100, copy->GetItems()[0].mGUISourceId);
    EXPECT_EQ(101, copy->GetItems()[1].mLocationSourceId);
    EXPECT_EQ(copy->GetItems()[1].mClone, copy->GetObjectLocation(101));
    ASSERT_NE(nullptr, copy->GetObjectGUI(300));
    EXPECT_EQ(copy->GetItems()[1].mClone, copy->GetObjectGUI(300)->GetParent());
    // The clones report their clicks to the copy.
    CHandlerLog handlers;
    auto* onItemClick =
        dynamic_cast<CSimpleProperty<std::string>*>(copy->GetProperties().FindByName("on_item_click"));
    onItemClick->Set("got({0})");
    copy->GetItems()[0].mClone->OnClick(INPUT_BUTTON_LEFT);
    EXPECT_EQ(std::vector<std::string>{"got(\"s0\")"}, handlers.Texts());

    // A path that leads nowhere, or to an object with another ID, fails the load.
    struct TDamage
    {
        std::string mFrom, mTo;
    };
    const TDamage damages[] = {{"/s1/s0", "/s1/sX"}, {"/s0", "/s9"}};
    for (const TDamage& damage : damages)
    {
        std::string bad = bytes;
        const size_t at = bad.find(damage.mFrom);
        ASSERT_NE(std::string::npos, at) << damage.mFrom;
        bad.replace(at, damage.mTo.size(), damage.mTo);
        std::unique_ptr<CGameObject> broken(CreateGameObject(GameObjectTypeLayoutWindow, ""));
        CMemoryStream badStream(bad.data(), uint32_t(bad.size()));
        CMessageRecorder messages;
        EXPECT_FALSE(broken->Deserialize(badStream)) << damage.mFrom;
    }
}

TEST_F(GUIWindows, TheLimitsTheSettersKeepHoldForTheValuesOfAFile)
{
    struct TCase
    {
        const char* mXml;
        std::function<float(CGameObject&)> mRead;
        float mExpected;
    };
    auto bar = [](CGameObject& iObject) -> CGUIScrollBar& { return dynamic_cast<CGUIScrollBar&>(iObject); };
    auto list = [](CGameObject& iObject) -> CGUIListBox& { return dynamic_cast<CGUIListBox&>(iObject); };
    auto window = [](CGameObject& iObject) -> CGUIScrollableWindow& {
        return dynamic_cast<CGUIScrollableWindow&>(iObject);
    };
    const std::vector<TCase> cases = {
        // A bar 100 long: buttons of at most (100 - 5) / 2, their own size too.
        {"<SCROLLBAR size=\"100;10\" max=\"100\" btn_size=\"80\"><INTERNAL/></SCROLLBAR>",
         [&](CGameObject& o) { return bar(o).GetBtnSize(); }, 47.5f},
        {"<SCROLLBAR size=\"100;10\" max=\"100\" btn_size=\"80\"><INTERNAL/></SCROLLBAR>",
         [&](CGameObject& o) { return bar(o).GetLeftButton()->GetSize().x; }, 47.5f},
        // A bar too short for 5 units of track has buttons of no length, never of a negative one.
        {"<SCROLLBAR size=\"3;10\" max=\"100\" btn_size=\"8\"><INTERNAL/></SCROLLBAR>",
         [&](CGameObject& o) { return bar(o).GetBtnSize(); }, 0.0f},
        {"<SCROLLBAR size=\"3;10\" max=\"100\"><INTERNAL/></SCROLLBAR>",
         [&](CGameObject& o) { return bar(o).GetBtnSize(); }, 0.0f},
        // max below min is raised to min; the value and the page stay inside the range.
        {"<SCROLLBAR size=\"100;10\" min=\"20\" max=\"5\"><INTERNAL/></SCROLLBAR>",
         [&](CGameObject& o) { return bar(o).GetMax(); }, 20.0f},
        {"<SCROLLBAR size=\"100;10\" max=\"100\" value=\"150\"><INTERNAL/></SCROLLBAR>",
         [&](CGameObject& o) { return bar(o).GetValue(); }, 100.0f},
        {"<SCROLLBAR size=\"100;10\" max=\"100\" large_change=\"500\"><INTERNAL/></SCROLLBAR>",
         [&](CGameObject& o) { return bar(o).GetLargeChange(); }, 100.0f},
        {"<SCROLLBAR size=\"100;10\" max=\"100\" large_change=\"0.5\"><INTERNAL/></SCROLLBAR>",
         [&](CGameObject& o) { return bar(o).GetLargeChange(); }, 1.0f},
        // A list box: its bar at least 10 thick, at most half its width; the list at least 20 wide.
        {"<LISTBOX size=\"100;100\"><INTERNAL/></LISTBOX>", [&](CGameObject& o) { return list(o).GetScrollWidth(); },
         10.0f},
        {"<LISTBOX size=\"100;100\"><INTERNAL/></LISTBOX>",
         [&](CGameObject& o) { return list(o).GetScroll()->GetSize().y; }, 10.0f},
        {"<LISTBOX size=\"100;100\" scroll_width=\"80\"><INTERNAL/></LISTBOX>",
         [&](CGameObject& o) { return list(o).GetScrollWidth(); }, 50.0f},
        {"<LISTBOX size=\"5;100\" scroll_width=\"10\"><INTERNAL/></LISTBOX>",
         [&](CGameObject& o) { return list(o).GetSize().x; }, 20.0f},
        {"<LISTBOX size=\"100;100\" scroll_btn_size=\"3\"><INTERNAL/></LISTBOX>",
         [&](CGameObject& o) { return list(o).GetScroll()->GetBtnSize(); }, 10.0f},
        // A scrollable window: the same bar width, on its smaller side; both bars' buttons at least 10.
        {"<SCROLLABLEWINDOW size=\"200;100\"><INTERNAL/></SCROLLABLEWINDOW>",
         [&](CGameObject& o) { return window(o).GetScrollWidth(); }, 10.0f},
        {"<SCROLLABLEWINDOW size=\"200;100\"><INTERNAL/></SCROLLABLEWINDOW>",
         [&](CGameObject& o) { return window(o).GetHScroll()->GetSize().y; }, 10.0f},
        {"<SCROLLABLEWINDOW size=\"200;100\" scroll_width=\"80\"><INTERNAL/></SCROLLABLEWINDOW>",
         [&](CGameObject& o) { return window(o).GetScrollWidth(); }, 50.0f},
        {"<SCROLLABLEWINDOW size=\"10;100\" scroll_width=\"10\"><INTERNAL/></SCROLLABLEWINDOW>",
         [&](CGameObject& o) { return window(o).GetSize().x; }, 20.0f},
        {"<SCROLLABLEWINDOW size=\"200;100\" scroll_width=\"10\"><INTERNAL/></SCROLLABLEWINDOW>",
         [&](CGameObject& o) { return window(o).GetScrollBtnSize(); }, 10.0f},
        {"<SCROLLABLEWINDOW size=\"200;100\" scroll_width=\"10\" scroll_btn_size=\"3\"><INTERNAL/>"
         "</SCROLLABLEWINDOW>",
         [&](CGameObject& o) { return window(o).GetVScroll()->GetBtnSize(); }, 10.0f},
        {"<LAYOUTWINDOW size=\"200;100\" scroll_width=\"90\"><INTERNAL/></LAYOUTWINDOW>",
         [&](CGameObject& o) { return window(o).GetScrollWidth(); }, 50.0f},
        // A progress bar: max at least min, the progress inside the range.
        {"<PROGRESSBAR min=\"10\" max=\"5\"/>",
         [](CGameObject& o) { return dynamic_cast<CGUIProgressBar&>(o).GetMax(); }, 10.0f},
        {"<PROGRESSBAR max=\"100\" progress=\"150\"/>",
         [](CGameObject& o) { return dynamic_cast<CGUIProgressBar&>(o).GetProgress(); }, 100.0f},
    };
    for (const TCase& c : cases)
    {
        std::unique_ptr<CGameObject> object = Load(c.mXml);
        ASSERT_NE(nullptr, object) << c.mXml;
        EXPECT_FLOAT_EQ(c.mExpected, c.mRead(*object)) << c.mXml;
    }
}

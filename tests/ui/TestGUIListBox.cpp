// The list box: items named and placed, the scroll bar's range and page, selection with its handler counts,
// styles, the size rule, the XML with labels in the content, and the binary form with the selection.

#include "core/MemoryStream.h"
#include "core/Stream.h"
#include "render/Material.h"
#include "scene/GameObjectFactory.h"
#include "scene/GameObjectTypes.h"
#include "tests/support/CpuTime.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/GUIButton.h"
#include "ui/GUILabel.h"
#include "ui/GUIListBox.h"
#include "ui/GUIScrollBar.h"
#include "ui/GUIWindow.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
class GUIListBox : public UiTest
{
protected:
    // A list 100 x 100 at the origin with items 20 high, a bar 10 thick; the given attributes and items.
    std::unique_ptr<CGUIListBox> Make(const std::string& iMore = std::string(),
                                      const std::vector<std::wstring>& iItems = {})
    {
        std::unique_ptr<CGUIListBox> list = LoadAs<CGUIListBox>(
            "<LISTBOX size=\"100;100\" item_height=\"20\" scroll_width=\"10\" scroll_btn_size=\"10\" "
            "on_selection_changed=\"changed()\" item_text_color=\"255;1;1;1\" "
            "selitem_text_color=\"255;2;2;2\" "
            "item_material_color=\"255;10;0;0\" selitem_material_color=\"255;20;0;0\" " +
            iMore + "><INTERNAL/></LISTBOX>");
        for (const std::wstring& item : iItems)
            list->AddItem(item);
        return list;
    }
    // The number of handler runs while iChange runs.
    size_t Runs(const std::function<void()>& iChange)
    {
        CHandlerLog handlers;
        iChange();
        return handlers.Texts().size();
    }
};

std::vector<std::string> Names(const CGUIListBox& iList)
{
    std::vector<std::string> names;
    for (uint32_t i = 0; i < iList.GetItemCount(); ++i)
        names.push_back(iList.GetItem(i)->GetName());
    return names;
}

uint8_t MaterialRed(CGUILabel* iItem)
{
    return iItem->GetDefaultMaterialProperty().GetMaterial()->GetColor().red;
}
} // namespace

TEST_F(GUIListBox, ItemsAreNamedPlacedAndCountedInTheScrollRange)
{
    std::unique_ptr<CGUIListBox> list = Make("", {L"one", L"two", L"three"});
    EXPECT_EQ((std::vector<std::string>{"item", "item_0", "item_1"}), Names(*list));
    EXPECT_EQ(L"two", list->GetItem(1)->GetText());
    EXPECT_EQ(nullptr, list->GetItem(3));
    // Content 60 high: the bar's range is 0..60 and its page limited to 60, so stepping cannot move it.
    EXPECT_FLOAT_EQ(60, list->GetContent()->GetSize().y);
    EXPECT_FLOAT_EQ(90, list->GetContent()->GetSize().x);
    CGUIScrollBar& bar = *list->GetScroll();
    EXPECT_FLOAT_EQ(60, bar.GetMax());
    EXPECT_FLOAT_EQ(60, bar.GetLargeChange());
    EXPECT_FLOAT_EQ(20, bar.GetSmallChange());
    bar.GetRightButton()->OnClick(INPUT_BUTTON_LEFT);
    EXPECT_FLOAT_EQ(0, bar.GetValue());
    // Items from the top down, the full width; the bar along the right edge from the top.
    EXPECT_EQ(CVector2(0, -20), list->GetItem(1)->GetPosition());
    EXPECT_EQ(CVector2(100, 20), list->GetItem(1)->GetSize());
    EXPECT_TRUE(list->GetItem(1)->IsBoxBoundary());
    EXPECT_EQ(CVector2(-50, 50), list->GetContent()->GetPosition());
    EXPECT_EQ(CVector2(40, 50), bar.GetPosition());
    EXPECT_EQ(CVector2(100, 10), bar.GetSize());
    // The first item is found where it is drawn, within the list's box only.
    EXPECT_EQ(list->GetItem(0), list->FindObjectAt(CVector2(-20, 45)));
    list->SetScrollPosition(-200);
    EXPECT_FLOAT_EQ(-200, list->GetScrollPosition());
    EXPECT_FLOAT_EQ(0, bar.GetValue());
    EXPECT_EQ(list.get(), list->FindObjectAt(CVector2(-20, -45)));
}

TEST_F(GUIListBox, SelectionChangesRunTheHandlerAsTheRulesSay)
{
    std::unique_ptr<CGUIListBox> list = Make("", {L"a", L"b", L"c"});
    // Single selection: clearing, then selecting, twice also for the selected item.
    EXPECT_EQ(2u, Runs([&] { list->SelectItem(1); }));
    EXPECT_EQ(2u, Runs([&] { EXPECT_TRUE(list->SelectItem(1)); }));
    EXPECT_EQ(1u, list->GetSelectedCount());
    EXPECT_TRUE(list->IsItemSelected(1));
    EXPECT_EQ(0u, Runs([&] { EXPECT_FALSE(list->SelectItem(7)); }));
    EXPECT_EQ(0u, Runs([&] { EXPECT_FALSE(list->DeselectItem(0)); }));
    EXPECT_EQ(1u, Runs([&] { EXPECT_TRUE(list->DeselectItem(1)); }));
    // Clearing an empty selection still runs it.
    EXPECT_EQ(1u, Runs([&] { EXPECT_TRUE(list->ClearSelection()); }));
    // Deleting a selected item runs it once, an unselected one never.
    list->SelectItem(2);
    EXPECT_EQ(1u, Runs([&] { EXPECT_TRUE(list->DeleteItem(2)); }));
    EXPECT_EQ(0u, Runs([&] { EXPECT_TRUE(list->DeleteItem(0)); }));
    EXPECT_EQ(0u, Runs([&] { EXPECT_FALSE(list->DeleteItem(5)); }));
    EXPECT_EQ(std::vector<std::string>{"item_0"}, Names(*list));
    EXPECT_EQ(0u, list->GetSelectedCount());
    EXPECT_EQ(1u, Runs([&] { list->ClearItems(); }));
    EXPECT_EQ(0u, list->GetItemCount());
    EXPECT_TRUE(list->GetContent()->GetChildren().IsEmpty());
}

TEST_F(GUIListBox, AReleaseOnAnItemSelectsItOrTogglesItWithMultiselect)
{
    std::unique_ptr<CGUIListBox> list = Make("", {L"a", L"b", L"c"});
    list->GetItem(0)->OnMouseDown(INPUT_BUTTON_LEFT);
    EXPECT_EQ(0u, list->GetSelectedCount());
    list->GetItem(0)->OnMouseUp(INPUT_BUTTON_LEFT);
    EXPECT_TRUE(list->IsItemSelected(0));
    list->GetItem(2)->OnMouseUp(INPUT_BUTTON_LEFT);
    EXPECT_FALSE(list->IsItemSelected(0));
    EXPECT_TRUE(list->IsItemSelected(2));
    list->SetMultiselect(true);
    list->GetItem(0)->OnMouseUp(INPUT_BUTTON_LEFT);
    EXPECT_EQ(2u, list->GetSelectedCount());
    EXPECT_EQ(1u, Runs([&] { list->GetItem(2)->OnMouseUp(INPUT_BUTTON_LEFT); }));
    EXPECT_FALSE(list->IsItemSelected(2));
    list->GetItem(1)->OnMouseUp(INPUT_BUTTON_LEFT);
    // Off with two selected: cleared; with one, kept.
    EXPECT_EQ(1u, Runs([&] { list->SetMultiselect(false); }));
    EXPECT_EQ(0u, list->GetSelectedCount());
    list->SelectItem(1);
    list->SetMultiselect(true);
    EXPECT_EQ(0u, Runs([&] { list->SetMultiselect(false); }));
    EXPECT_TRUE(list->IsItemSelected(1));
}

TEST_F(GUIListBox, StylesFollowTheSelectionAlsoWithHandlersOff)
{
    std::unique_ptr<CGUIListBox> list = Make("lua_handlers_enabled=\"0\"", {L"a", L"b"});
    EXPECT_EQ(10, MaterialRed(list->GetItem(0)));
    EXPECT_EQ(CRGBA(1, 1, 1, 255), list->GetItem(0)->GetTextColor());
    EXPECT_EQ(0u, Runs([&] { list->SelectItem(0); }));
    EXPECT_EQ(20, MaterialRed(list->GetItem(0)));
    EXPECT_EQ(CRGBA(2, 2, 2, 255), list->GetItem(0)->GetTextColor());
    EXPECT_EQ(10, MaterialRed(list->GetItem(1)));
    // Each item has a material of its own.
    EXPECT_NE(list->GetItem(0)->GetDefaultMaterialProperty().GetMaterial(),
              list->GetItem(1)->GetDefaultMaterialProperty().GetMaterial());
    // A style change reaches the items of its kind.
    auto* font =
        dynamic_cast<CSimpleProperty<std::string>*>(list->GetProperties().FindByName("selitem_font"));
    ASSERT_NE(nullptr, font);
    font->Set("bold");
    EXPECT_EQ("bold", list->GetItem(0)->GetFontId());
    EXPECT_EQ("", list->GetItem(1)->GetFontId());
    list->DeselectItem(0);
    EXPECT_EQ(10, MaterialRed(list->GetItem(0)));
    EXPECT_EQ("", list->GetItem(0)->GetFontId());
}

TEST_F(GUIListBox, TheSizeAndTheBarHaveTheirLimits)
{
    std::unique_ptr<CGUIListBox> list = Make("", {L"a"});
    list->SetSize(CVector2(10, 200));
    EXPECT_EQ(CVector2(20, 200), list->GetSize());
    EXPECT_FLOAT_EQ(10, list->GetScrollWidth());
    EXPECT_FLOAT_EQ(200, list->GetScroll()->GetSize().x);
    list->SetSize(CVector2(100, 5));
    EXPECT_EQ(CVector2(100, 5), list->GetSize());
    list->SetScrollWidth(80);
    EXPECT_FLOAT_EQ(50, list->GetScrollWidth());
    list->SetScrollWidth(1);
    EXPECT_FLOAT_EQ(10, list->GetScrollWidth());
    list->SetSize(CVector2(100, 100));
    list->SetScrollBtnSize(3);
    EXPECT_FLOAT_EQ(10, list->GetScrollBtnSize());
    list->SetScrollBtnSize(70);
    EXPECT_FLOAT_EQ(47.5f, list->GetScrollBtnSize());
    EXPECT_FLOAT_EQ(47.5f, list->GetScroll()->GetBtnSize());
    list->SetEnabled(false);
    EXPECT_FALSE(list->GetScroll()->IsEnabled());
}

TEST_F(GUIListBox, MovingTheBarScrollsTheList)
{
    std::vector<std::wstring> items(10, L"x");
    std::unique_ptr<CGUIListBox> list = Make("", items);
    CGUIScrollBar& bar = *list->GetScroll();
    EXPECT_FLOAT_EQ(200, bar.GetMax());
    bar.GetRightButton()->OnClick(INPUT_BUTTON_LEFT);
    EXPECT_FLOAT_EQ(0, list->GetScrollPosition());
    bar.GetRightButton()->OnMouseUp(INPUT_BUTTON_LEFT);
    EXPECT_FLOAT_EQ(20, list->GetScrollPosition());
    EXPECT_EQ(CVector2(-50, 70), list->GetContent()->GetPosition());
    bar.SetValue(60);
    bar.GetSlider()->OnMouseMove();
    EXPECT_FLOAT_EQ(60, list->GetScrollPosition());
}

TEST_F(GUIListBox, LabelsInTheContentBecomeItemsWithTheNormalStyle)
{
    std::unique_ptr<CGUIListBox> list = LoadAs<CGUIListBox>(
        "<LISTBOX size=\"100;100\" item_height=\"20\" scroll_width=\"10\" item_material_color=\"255;10;0;0\">"
        "<INTERNAL><SCROLLBAR name=\"scroll\" default_color=\"255;7;7;7\"><INTERNAL/></SCROLLBAR>"
        "<WINDOW name=\"content\"><LABEL name=\"first\" text=\"1\"/><CONTROL name=\"deco\"/>"
        "<INPUT name=\"second\"/></WINDOW></INTERNAL></LISTBOX>");
    EXPECT_EQ((std::vector<std::string>{"first", "second"}), Names(*list));
    EXPECT_EQ(3u, list->GetContent()->GetChildren().GetCount());
    EXPECT_EQ(10, MaterialRed(list->GetItem(1)));
    EXPECT_EQ(7, list->GetScroll()->GetDefaultMaterialProperty().GetMaterial()->GetColor().red);
    EXPECT_EQ(CVector2(0, -20), list->GetItem(1)->GetPosition());
    // A new item takes the first free name.
    list->AddItem(L"n");
    EXPECT_EQ("item", list->GetItem(2)->GetName());
}

TEST_F(GUIListBox, AListBoxComesBackFromItsBinaryFormWithItsSelection)
{
    std::unique_ptr<CGUIListBox> list = Make("multiselect=\"1\"", {L"a", L"b", L"c"});
    list->SelectItem(2);
    list->SelectItem(0);
    CMemoryStream stream;
    ASSERT_TRUE(list->Serialize(stream));
    const std::string bytes(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize());
    // The record ends with the selected names in list order, whatever the order of selection.
    const std::string tail = std::string("\x02\0\0\0\x04\0\0\0item\x06\0\0\0item_1", 22);
    ASSERT_GT(bytes.size(), tail.size());
    EXPECT_EQ(tail, bytes.substr(bytes.size() - tail.size()));

    std::unique_ptr<CGameObject> object(CreateGameObject(GameObjectTypeListBox, ""));
    CMemoryStream in(bytes.data(), uint32_t(bytes.size()));
    ASSERT_TRUE(object->Deserialize(in));
    auto* copy = dynamic_cast<CGUIListBox*>(object.get());
    EXPECT_EQ((std::vector<std::string>{"item", "item_0", "item_1"}), Names(*copy));
    EXPECT_TRUE(copy->IsItemSelected(0));
    EXPECT_FALSE(copy->IsItemSelected(1));
    EXPECT_TRUE(copy->IsItemSelected(2));
    EXPECT_EQ(L"c", copy->GetItem(2)->GetText());
    copy->GetItem(1)->OnMouseUp(INPUT_BUTTON_LEFT);
    EXPECT_EQ(3u, copy->GetSelectedCount());

    // A selected name that names no label of the content fails the load.
    std::string bad = bytes;
    bad.replace(bad.rfind("item_1"), 6, "item_9");
    std::unique_ptr<CGameObject> broken(CreateGameObject(GameObjectTypeListBox, ""));
    CMemoryStream badStream(bad.data(), uint32_t(bad.size()));
    CMessageRecorder messages;
    EXPECT_FALSE(broken->Deserialize(badStream));

    // So does a content holding anything but labels.
    std::unique_ptr<CGUIListBox> mixed = Make("", {L"a"});
    mixed->GetContent()->GetChildren().Add(CreateGameObject(GameObjectTypeControl, "deco"));
    CMemoryStream mixedStream;
    ASSERT_TRUE(mixed->Serialize(mixedStream));
    mixedStream.Seek(0, CStream::SeekSet);
    std::unique_ptr<CGameObject> refused(CreateGameObject(GameObjectTypeListBox, ""));
    EXPECT_FALSE(refused->Deserialize(mixedStream));
}

TEST_F(GUIListBox, ItemNamesHaveNoLimitAndFreedNamesAreGivenAgain)
{
    // Past the 10,000 suffixes a unique name of the collection may have: 10,500 items, each its own name.
    std::unique_ptr<CGUIListBox> list = Make();
    CMessageRecorder messages;
    for (int i = 0; i < 10500; ++i)
        list->AddItem(L"line");
    EXPECT_TRUE(messages.GetTexts().empty());
    ASSERT_EQ(10500u, list->GetItemCount());
    EXPECT_EQ("item", list->GetItem(0)->GetName());
    EXPECT_EQ("item_10498", list->GetItem(10499)->GetName());
    EXPECT_EQ(10500u, list->GetContent()->GetChildren().GetCount());
    EXPECT_EQ(CVector2(0, -10499 * 20), list->GetItem(10499)->GetPosition());
    EXPECT_FLOAT_EQ(10500 * 20, list->GetScroll()->GetMax());

    // The first free name, as the collection's MakeUniqueName gives it: a deleted item's, also when another
    // object came into the content meanwhile.
    list->DeleteItem(5);
    list->AddItem(L"again");
    EXPECT_EQ("item_4", list->GetItem(10499)->GetName());
    ASSERT_EQ("item_8", list->GetItem(8)->GetName());
    list->DeleteItem(8);
    ASSERT_TRUE(list->GetContent()->GetChildren().Add(CreateGameObject(GameObjectTypeLabel, "odd")));
    list->AddItem(L"once more");
    EXPECT_EQ("item_8", list->GetItem(10499)->GetName());
    EXPECT_EQ(CVector2(0, -10499 * 20), list->GetItem(10499)->GetPosition());
}

TEST_F(GUIListBox, AddingItemsCostsInProportionToTheirNumber)
{
    // Ten times the items may cost ten times as much, far from the hundred times of a cost that grows with
    // the square of the count. Processor time of this thread only, the fastest of three runs.
    double seconds[2] = {};
    for (int scale : {0, 1})
    {
        const int count = scale == 0 ? 250 : 2500;
        seconds[scale] = FastestRun(
            [&]
            {
                std::unique_ptr<CGUIListBox> list = Make();
                for (int i = 0; i < count; ++i)
                    list->AddItem(L"line");
                ASSERT_EQ(size_t(count), list->GetItemCount());
            });
    }
    EXPECT_LT(seconds[1], 30.0 * seconds[0])
        << seconds[0] << " s for 250 items, " << seconds[1] << " s for 2,500";
}

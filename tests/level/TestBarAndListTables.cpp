// The "listBox", "progressBar", "progressBarLocation", "scrollBar" and "scrollBarLocation" tables over a GUI
// pack and a location holding list boxes and bars: their entries and counts, the registry each searches and
// its class test, and the edge cases of their values.

#include "render/TextureMan.h"
#include "scriptlib/ScriptTables.h"
#include "tests/level/ScriptTableTest.h"
#include "tests/support/ImageEncoder.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace
{
// The GUI pack "Panel" (globals list, bar, scroll) and the location "Room" (globals roomList, roomBar,
// roomScroll), with the same kinds of objects.
class BarAndListTables : public CScriptTableTest
{
protected:
    // Builds the same three controls twice, in a location and in an open GUI pack, and drives both
    // sets from Lua to show which ones each table accepts and how values are limited. One XML text
    // with a placeholder makes both sets, and the IDs end up in Lua globals named after the
    // controls. The tests mostly set a value and read it back through the same table, so they see
    // what the control kept, not what was passed. OpenRoom comes first because it defines the Lua
    // helpers behind Try and Value.
    void SetUp() override
    {
        // Each "%s" is replaced by a name prefix. Both scroll bars count their handler's runs in
        // the one Lua global changed, and the material colour has its alpha first: 77 is read back
        // as the alpha and 1, 2, 3 as the colour.
        const std::string objects =
            "<LISTBOX name=\"%sList\" size=\"100;100\" item_height=\"20\" scroll_width=\"10\"><INTERNAL/>"
            "</LISTBOX>"
            "<PROGRESSBAR name=\"%sBar\" size=\"100;10\" max=\"100\" progress=\"20\" "
            "progressmat_color=\"77;1;2;3\"/>"
            "<SCROLLBAR name=\"%sScroll\" size=\"100;10\" max=\"100\" large_change=\"10\" small_change=\"1\" "
            "btn_size=\"10\" on_value_changed=\"changed = (changed or 0) + 1\"><INTERNAL/></SCROLLBAR>";
        OpenRoom(Named(objects, "room"), {"roomList", "roomBar", "roomScroll"});
        // An empty prefix just removes the placeholders, so "%sList" becomes "List".
        mWorld.WriteGUI("Panel", "<GUI><DESKTOP name=\"Panel\">" + Named(objects, "") + "</DESKTOP></GUI>");
        ASSERT_TRUE(mWorld.mGUIMan->OpenGUI("Panel"));
        for (const char* name : {"List", "Bar", "Scroll"})
        {
            const int32_t id = mWorld.GUIId(std::string("Panel/") + name);
            ASSERT_NE(-1, id) << name;
            std::string global(name);
            // Lowers the first letter, "List" to "list", for the Lua global. This works for A to Z
            // only, and the sum is an int, hence the cast.
            global[0] = char(global[0] - 'A' + 'a');
            ASSERT_TRUE(mWorld.Run(global + " = " + std::to_string(id)));
        }
    }
    // Works on its own copy of the text. The prefix must not contain "%s" itself: the search
    // starts from the front again after each replacement and would never end.
    static std::string Named(std::string iText, const std::string& iPrefix)
    {
        for (size_t at = iText.find("%s"); at != std::string::npos; at = iText.find("%s"))
            iText.replace(at, 2, iPrefix);
        return iText;
    }
};
} // namespace

TEST_F(BarAndListTables, EntriesInOrderWithTheirArgumentCounts)
{
    // The counts include the control's ID, so getItem with an index has 2 and setItem with an
    // index and a text has 3.
    const std::vector<std::pair<std::string, int>> listBox = {
        {"getItemHeight", 1},     {"setItemHeight", 2},
        {"getScrollPosition", 1}, {"setScrollPosition", 2},
        {"getScrollVisible", 1},  {"setScrollVisible", 2},
        {"getMultiselect", 1},    {"setMultiselect", 2},
        {"getItemCount", 1},      {"getItemIndex", 2},
        {"getItem", 2},           {"setItem", 3},
        {"addItem", 2},           {"deleteItem", 2},
        {"clearItems", 1},        {"getSelectedItemCount", 1},
        {"isItemSelected", 2},    {"selectItem", 2},
        {"deselectItem", 2},      {"clearSelection", 1}};
    const std::vector<std::pair<std::string, int>> progressValues = {
        {"getMin", 1},      {"setMin", 2},      {"getMax", 1},      {"setMax", 2},     {"getProgress", 1},
        {"setProgress", 2}, {"getVertical", 1}, {"setVertical", 2}, {"getStretch", 1}, {"setStretch", 2}};
    // The GUI table begins with the ten entries of the location table and adds eight for the
    // material, in this order; the names are compared by position.
    std::vector<std::pair<std::string, int>> progress = progressValues;
    progress.insert(progress.end(), {{"getProgressTexture", 1},
                                     {"setProgressTexture", 2},
                                     {"getProgressTexRect", 1},
                                     {"setProgressTexRect", 5},
                                     {"getProgressColor", 1},
                                     {"setProgressColor", 4},
                                     {"getProgressAlpha", 1},
                                     {"setProgressAlpha", 2}});
    const std::vector<std::pair<std::string, int>> scroll = {
        {"getMin", 1},         {"setMin", 2},         {"getMax", 1},         {"setMax", 2},
        {"getValue", 1},       {"setValue", 2},       {"getLargeChange", 1}, {"setLargeChange", 2},
        {"getSmallChange", 1}, {"setSmallChange", 2}, {"getBtnSize", 1},     {"setBtnSize", 2}};
    struct TTable
    {
        const char* mName;
        const CScriptEntry* mEntries;
        // A reference, so the vectors above have to outlive the array.
        const std::vector<std::pair<std::string, int>>& mCounts;
        // The name of the Lua global with the ID, not the ID itself; it is pasted into the call
        // text.
        const char* mId;
    };
    // The two scroll bar tables share one list, so an entry added to one of them must be added to
    // the other.
    const TTable tables[] = {
        {"listBox", CListBoxLib::kEntries, listBox, "list"},
        {"progressBar", CProgressBarLib::kEntries, progress, "bar"},
        {"progressBarLocation", CProgressBarLocationLib::kEntries, progressValues, "roomBar"},
        {"scrollBar", CScrollBarLib::kEntries, scroll, "scroll"},
        {"scrollBarLocation", CScrollBarLocationLib::kEntries, scroll, "roomScroll"}};
    for (const TTable& table : tables)
    {
        SCOPED_TRACE(table.mName);
        std::vector<std::string> names;
        for (const auto& entry : table.mCounts)
            names.push_back(entry.first);
        // Compares the whole list at once, so an entry the table has beyond the expected ones
        // fails too.
        EXPECT_EQ(names, EntryNames(table.mEntries));
        ExpectCounts(table.mName, table.mCounts, table.mId);
    }
}

TEST_F(BarAndListTables, EachTableFindsOnlyItsOwnClassInItsOwnRegistry)
{
    struct TCase
    {
        const char* mCall;
        const char* mError;
    };
    // The tables are tried with the right class from the other registry and with a wrong class
    // from their own. Both fail with the same text as an ID that is no number, so a script cannot
    // tell the cases apart.
    const TCase cases[] = {
        {"listBox.getItemCount, roomList", "listBox.getItemCount failed: Listbox not found"},
        {"listBox.getItemCount, bar", "listBox.getItemCount failed: Listbox not found"},
        {"listBox.getItemCount, 'x'", "listBox.getItemCount failed: Listbox not found"},
        {"progressBar.getMin, roomBar", "progressBar.getMin failed: Progressbar not found"},
        {"progressBar.getMin, list", "progressBar.getMin failed: Progressbar not found"},
        {"progressBar.getProgressAlpha, scroll",
         "progressBar.getProgressAlpha failed: Progressbar not found"},
        {"progressBarLocation.getMin, bar", "progressBarLocation.getMin failed: Progressbar not found"},
        {"progressBarLocation.setProgress, roomList, 1",
         "progressBarLocation.setProgress failed: Progressbar not found"},
        {"scrollBar.getValue, roomScroll", "scrollBar.getValue failed: Scrollbar not found"},
        {"scrollBar.setValue, bar, 1", "scrollBar.setValue failed: Scrollbar not found"},
        {"scrollBarLocation.getValue, scroll", "scrollBarLocation.getValue failed: Scrollbar not found"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(c.mError, Try(c.mCall)) << c.mCall;
    // The same functions succeed with the right IDs, so the errors above come from the lookup. The
    // 20 is the progress given in the XML.
    EXPECT_EQ("0", Value("listBox.getItemCount(list)"));
    EXPECT_EQ("20", Value("progressBarLocation.getProgress(roomBar)"));
    EXPECT_EQ("0", Value("scrollBarLocation.getValue(roomScroll)"));
    // The location table has no entries for the material: calling one is calling nil.
    EXPECT_NE(std::string::npos, Try("progressBarLocation.getProgressColor, roomBar").find("nil"))
        << Value("1");
}

TEST_F(BarAndListTables, ListItemsByTextIndexAndSelection)
{
    // "one" is added twice to have a duplicate, and the last item is UTF-8 text outside ASCII,
    // which must come back byte for byte.
    ASSERT_TRUE(mWorld.Run("listBox.addItem(list, 'one') listBox.addItem(list, 'two') "
                           "listBox.addItem(list, 'one') listBox.addItem(list, '\xc3\xa9t\xc3\xa9')"));
    EXPECT_EQ("4", Value("listBox.getItemCount(list)"));
    // A search gives the first match, 0 and not 2 for "one"; it respects case, and -1 means not
    // found.
    EXPECT_EQ("0,1,-1,3",
              Value("listBox.getItemIndex(list, 'one'), listBox.getItemIndex(list, 'two'), "
                    "listBox.getItemIndex(list, 'One'), listBox.getItemIndex(list, '\xc3\xa9t\xc3\xa9')"));
    // Indexes start at 0, unlike in Lua's own tables. With four items 0 to 3 are valid, and 4 and
    // -1 give nil instead of an error.
    EXPECT_EQ("two,nil,nil,\xc3\xa9t\xc3\xa9", Value("listBox.getItem(list, 1), listBox.getItem(list, 4), "
                                                     "listBox.getItem(list, -1), listBox.getItem(list, 3)"));
    EXPECT_EQ("ok", Try("listBox.setItem, list, 1, 'deux'"));
    // An index past the end is ignored without an error, as it is for deleteItem below; a missing
    // argument is still refused.
    EXPECT_EQ("ok", Try("listBox.setItem, list, 9, 'none'"));
    EXPECT_EQ("deux", Value("listBox.getItem(list, 1)"));
    EXPECT_EQ("listBox.setItem: Invalid number of arguments", Try("listBox.setItem, list, 1"));
    EXPECT_EQ("ok", Try("listBox.deleteItem, list, 7"));
    EXPECT_EQ("4", Value("listBox.getItemCount(list)"));

    // Multiple selection comes first so that the second item can join the first. Items 0 and 2
    // have the same text, so the selection goes by index; the index 'x' leaves the count at two.
    ASSERT_TRUE(mWorld.Run("listBox.setMultiselect(list, true) listBox.selectItem(list, 0) "
                           "listBox.selectItem(list, 2) listBox.selectItem(list, 'x')"));
    EXPECT_EQ("true,2,true,false,false",
              Value("listBox.getMultiselect(list), listBox.getSelectedItemCount(list), "
                    "listBox.isItemSelected(list, 2), listBox.isItemSelected(list, 1), "
                    "listBox.isItemSelected(list, 99)"));
    ASSERT_TRUE(mWorld.Run("listBox.deselectItem(list, 2)"));
    EXPECT_EQ("1", Value("listBox.getSelectedItemCount(list)"));
    // Clearing the selection keeps all four items.
    ASSERT_TRUE(mWorld.Run("listBox.clearSelection(list)"));
    EXPECT_EQ("0,4", Value("listBox.getSelectedItemCount(list), listBox.getItemCount(list)"));
    // Selects an item first, so that clearing the list has a selection to drop.
    ASSERT_TRUE(mWorld.Run("listBox.selectItem(list, 1) listBox.clearItems(list)"));
    EXPECT_EQ("0,0", Value("listBox.getSelectedItemCount(list), listBox.getItemCount(list)"));
}

TEST_F(BarAndListTables, ListSettingsGoThroughTheListsSetters)
{
    // The height comes from the XML; the other two are what the list has when the XML does not set
    // them.
    EXPECT_EQ("20,0,true", Value("listBox.getItemHeight(list), listBox.getScrollPosition(list), "
                                 "listBox.getScrollVisible(list)"));
    // The list is empty here and 45 is no multiple of the height 30, yet the position is kept as
    // given.
    ASSERT_TRUE(mWorld.Run("listBox.setItemHeight(list, 30) listBox.setScrollPosition(list, 45)"));
    EXPECT_EQ("30,45", Value("listBox.getItemHeight(list), listBox.getScrollPosition(list)"));
    // Only a real boolean counts as true.
    ASSERT_TRUE(mWorld.Run("listBox.setScrollVisible(list, 1)"));
    EXPECT_EQ("false", Value("listBox.getScrollVisible(list)"));
    ASSERT_TRUE(mWorld.Run("listBox.setScrollVisible(list, true) listBox.setMultiselect(list, 'yes')"));
    EXPECT_EQ("true,false", Value("listBox.getScrollVisible(list), listBox.getMultiselect(list)"));
}

TEST_F(BarAndListTables, ProgressValuesAreClampedByTheBar)
{
    for (const char* table : {"progressBar", "progressBarLocation"})
    {
        SCOPED_TRACE(table);
        // The ID has to match the table, since each searches its own registry.
        const std::string id = std::string(table) == "progressBar" ? "bar" : "roomBar";
        const std::string t = std::string(table) + ".";
        // The maximum from the XML is 100, so 250 is cut to that.
        ASSERT_TRUE(mWorld.Run(t + "setProgress(" + id + ", 250)"));
        EXPECT_EQ("100", Value(t + "getProgress(" + id + ")"));
        // Lowering the maximum to 50 pulls the progress of 100 down with it, and a text given as
        // the minimum counts as 0.
        ASSERT_TRUE(mWorld.Run(t + "setMax(" + id + ", 50) " + t + "setMin(" + id + ", 'low')"));
        EXPECT_EQ("0,50,50", Value(t + "getMin(" + id + "), " + t + "getMax(" + id + "), " + t +
                                   "getProgress(" + id + ")"));
        // The number 1 is no boolean, so stretch reads false while vertical, given a real true,
        // reads true.
        ASSERT_TRUE(mWorld.Run(t + "setVertical(" + id + ", true) " + t + "setStretch(" + id + ", 1)"));
        EXPECT_EQ("true,false", Value(t + "getVertical(" + id + "), " + t + "getStretch(" + id + ")"));
    }
}

TEST_F(BarAndListTables, TheProgressMaterialsColourAlphaRectangleAndTexture)
{
    // Asks in two steps because Lua cuts a call that is not last in an argument list to its first
    // result: in one list the colour would lose two of its three values.
    auto ColorAndAlpha = [this]
    { return Value("progressBar.getProgressColor(bar)") + "," + Value("progressBar.getProgressAlpha(bar)"); };
    EXPECT_EQ("1,2,3,77", ColorAndAlpha());
    // Each channel is limited to 0..255 by itself, 300 to 255 and -5 to 0, and the alpha of 77
    // stays.
    ASSERT_TRUE(mWorld.Run("progressBar.setProgressColor(bar, 300, -5, 128)"));
    EXPECT_EQ("255,0,128,77", ColorAndAlpha());
    // A text counts as 0 for its channel only; the alpha has the same upper limit of 255.
    ASSERT_TRUE(
        mWorld.Run("progressBar.setProgressColor(bar, 'red', 7, 8) progressBar.setProgressAlpha(bar, 1000)"));
    EXPECT_EQ("0,7,8,255", ColorAndAlpha());
    ASSERT_TRUE(mWorld.Run("progressBar.setProgressAlpha(bar, -3)"));
    EXPECT_EQ("0,7,8,0", ColorAndAlpha());
    EXPECT_EQ("0,0,1,1", Value("progressBar.getProgressTexRect(bar)"));
    // These fractions are exact in binary, so they can be compared as text.
    ASSERT_TRUE(mWorld.Run("progressBar.setProgressTexRect(bar, 0.25, 0, 0.75, 0.5)"));
    EXPECT_EQ("0.25,0,0.75,0.5", Value("progressBar.getProgressTexRect(bar)"));

    // Textures by resource ID through the texture manager.
    EXPECT_EQ("nil", Value("progressBar.getProgressTexture(bar)"));
    TPngSpec image;
    image.mWidth = 2;
    image.mHeight = 2;
    // Two rows of two pixels with four bytes each, 16 bytes of the same value.
    image.mRows.assign(2 * 2 * 4, 200);
    const std::vector<uint8_t> png = EncodePng(image);
    mWorld.WriteAsset("Textures/fill.png", std::string(png.begin(), png.end()));
    mWorld.WriteAsset("textures.xml",
                      "<TEXTURES><TEXTURE ID=\"fill\" path=\"Textures/fill.png\"/></TEXTURES>");
    mWorld.StartRenderer();
    // The image, the list that ties the ID "fill" to its path, and the renderer are all in place
    // before the manager's Init.
    CTextureMan textures;
    SetTextureMan(&textures);
    ASSERT_TRUE(textures.Init());
    ASSERT_TRUE(mWorld.Run("progressBar.setProgressTexture(bar, 'fill')"));
    EXPECT_EQ("fill", Value("progressBar.getProgressTexture(bar)"));
    // An unknown ID raises no error and takes away the texture set before.
    ASSERT_TRUE(mWorld.Run("progressBar.setProgressTexture(bar, 'nosuch')"));
    EXPECT_EQ("nil", Value("progressBar.getProgressTexture(bar)"));
    // The manager is a local of this test, so the global pointer must be cleared before it goes.
    SetTextureMan(nullptr);
}

TEST_F(BarAndListTables, ScrollValuesGoThroughTheBarsSetters)
{
    for (const char* table : {"scrollBar", "scrollBarLocation"})
    {
        SCOPED_TRACE(table);
        const std::string id = std::string(table) == "scrollBar" ? "scroll" : "roomScroll";
        const std::string t = std::string(table) + ".";
        // The counter is set to 0 for each table because both bars add to it. The value is cut to
        // 100 and the handler runs once.
        ASSERT_TRUE(mWorld.Run("changed = 0 " + t + "setValue(" + id + ", 250)"));
        EXPECT_EQ("100,1", Value(t + "getValue(" + id + "), changed"));
        // A text sets the value to 0, which is a change and runs the handler a second time. A
        // large change of 0 is raised to 1, and a button size of 90 is held to 47.5 on a bar 100
        // long.
        ASSERT_TRUE(mWorld.Run(t + "setValue(" + id + ", 'high') " + t + "setLargeChange(" + id + ", 0) " +
                               t + "setSmallChange(" + id + ", 5) " + t + "setBtnSize(" + id + ", 90)"));
        EXPECT_EQ("0,1,5,47.5,2",
                  Value(t + "getValue(" + id + "), " + t + "getLargeChange(" + id + "), " + t +
                        "getSmallChange(" + id + "), " + t + "getBtnSize(" + id + "), changed"));
        // Moving the range moves the value without running the handler.
        ASSERT_TRUE(mWorld.Run(t + "setMin(" + id + ", 20) " + t + "setMax(" + id + ", 10)"));
        // The maximum of 10 is below the minimum of 20 just set, so it takes the minimum down with
        // it. The range is left with the single value 10.
        EXPECT_EQ("10,10,10,2", Value(t + "getMin(" + id + "), " + t + "getMax(" + id + "), " + t +
                                      "getValue(" + id + "), changed"));
    }
}

// The nine GUI script tables as the scripts see them: every entry's name in registration order and the
// argument counts each accepts, and the reason each table gives for an ID that names nothing it serves.

#include "scriptlib/ScriptTables.h"
#include "tests/scriptlib/GUITableTest.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace
{
using TCounts = std::vector<std::pair<std::string, std::vector<int>>>;

// Adds nothing to its base; it gives the tests below a suite name of their own, apart from the
// GUITable suite. GoogleTest builds a new fixture object for each test, so the image deleted at
// the end of the first test is not missing from the second.
class GUITableEntries : public CGUITableTest
{
};

// "gui", without "delete", which reads argument 1 whatever follows; it is registered before "unlink".
const TCounts kGUI = {
    {"getType", {1}},
    {"getName", {1}},
    {"getPosition", {1}},
    {"getWorldPosition", {1}},
    {"getAngle", {1}},
    {"getScale", {1}},
    {"getSize", {1}},
    {"getVisible", {1}},
    {"getNearThanParent", {1}},
    {"getClickAlways", {1}},
    {"getOnClick", {1}},
    {"getOnRightClick", {1}},
    {"getOnMouseDown", {1}},
    {"getOnMouseUp", {1}},
    {"getOnMouseEnter", {1}},
    {"getOnMouseLeave", {1}},
    {"getOnUpdate", {1}},
    {"isLuaHandlersEnabled", {1}},
    {"getHintText", {1}},
    {"getHintTextID", {1}},
    {"getCursor", {1}},
    {"isAnimationPlaying", {1}},
    {"abortAllAnimations", {1}},
    {"checkClass", {2}},
    {"setAngle", {2}},
    {"setVisible", {2}},
    {"setNearThanParent", {2}},
    {"setClickAlways", {2}},
    {"setOnClick", {2}},
    {"setOnRightClick", {2}},
    {"setOnMouseDown", {2}},
    {"setOnMouseUp", {2}},
    {"setOnMouseEnter", {2}},
    {"setOnMouseLeave", {2}},
    {"setOnUpdate", {2}},
    {"setLuaHandlersEnabled", {2}},
    {"setHintText", {2}},
    {"setHintTextID", {2}},
    {"setCursor", {2}},
    {"getAnimationByName", {2}},
    {"playGlobalAnimation", {2}},
    {"setPosition", {3}},
    {"setWorldPosition", {3}},
    {"setScale", {3}},
    {"setSize", {3}},
    {"containsPoint", {3}},
    {"containsPointInBox", {3}},
    {"worldToLocal", {3}},
    {"localToWorld", {3}},
    {"screenToLocal", {3}},
    {"localToScreen", {3}},
    {"rotate", {4}},
    {"move", {6}},
    {"scale", {6}},
    {"size", {6}},
    {"containsObject", {2}},
    {"intersectsObject", {2}},
    {"moveOnPath", {3, 6}},
    {"getIDByPath", {1}},
    {"isIDValid", {1}},
    {"link", {2}},
    {"bringToFront", {1}},
    {"sendToBack", {1}},
    {"setDepth", {2}},
    {"getParentID", {1}},
    {"getChildID", {2}},
    {"getChilds", {1}},
    {"getPath", {1}},
    {"getTexture", {1, 2}},
    {"getTextureRect", {1, 2}},
    {"getColor", {1, 2}},
    {"getAlpha", {1, 2}},
    {"setTexture", {2, 3}},
    {"setAlpha", {2, 3}},
    {"setColor", {4, 5}},
    {"setTextureRect", {5, 6}},
    {"getChangeMaterialWhenAnimation", {1}},
    {"setChangeMaterialWhenAnimation", {2}},
    {"animateTexture", {4}},
    {"animateColor", {10}},
    {"animateTexRect", {10}},
    {"start", {1}},
    {"stop", {1}},
    {"isPlaying", {1}},
    {"getInterrupt", {1}},
    {"getUseRandomDelay", {1}},
    {"getRandomDelayMin", {1}},
    {"getRandomDelayMax", {1}},
    {"getSpacePath", {1}},
    {"getParticleSystem", {1}},
    {"getEmitter", {1}},
    {"getEmitterScale", {1}},
    {"getMoveParticlesTogether", {1}},
    {"getRotateParticlesTogether", {1}},
    {"getProgress", {1}},
    {"getInterval1", {1}},
    {"getInterval2", {1}},
    {"getRandom", {1}},
    {"getLoopMode", {1}},
    {"getColorMode", {1}},
    {"getTint", {1}},
    {"getTintStrength", {1}},
    {"setInterrupt", {2}},
    {"setUseRandomDelay", {2}},
    {"setRandomDelayMin", {2}},
    {"setRandomDelayMax", {2}},
    {"setSpacePath", {2}},
    {"setParticleSystem", {2}},
    {"setEmitter", {2}},
    {"setEmitterScale", {2}},
    {"setMoveParticlesTogether", {2}},
    {"setRotateParticlesTogether", {2}},
    {"setProgress", {2}},
    {"setInterval1", {2}},
    {"setInterval2", {2}},
    {"setRandom", {2}},
    {"setLoopMode", {2}},
    {"setColorMode", {2}},
    {"setTintStrength", {2}},
    {"setTint", {4}},
    {"setSpace", {2}},
    {"unlink", {1}},
    {"clearClickQueue", {0}},
    {"deleteFromClickQueue", {1}},
    {"isUnderCursor", {1}},
    {"getPolylineColor", {1}},
    {"setPolylineColor", {4}},
    {"getPolylineAlpha", {1}},
    {"setPolylineAlpha", {2}},
    {"clearVertices", {1}},
    {"addVertex", {3}},
    {"insertVertex", {4}},
    {"deleteVertex", {2}},
    {"getVertex", {2}},
    {"setVertex", {4}},
    {"getVertexCount", {1}},
    {"resetFocus", {0}},
    {"setFocus", {1}},
};

// The entries "layoutWindow.location" and "layoutWindow.gui" share; the GUI side then adds its text entries.
const TCounts kLayoutItems = {
    {"getItemIndex", {2}},
    {"isIDValid", {2}},
    {"addItem", {2}},
    {"deleteItem", {2}},
    {"addChildFromLocation", {3}},
    {"addChildFromGUI", {3}},
    {"deleteChildLocation", {3}},
    {"deleteChildGUI", {3}},
    {"clearChilds", {2}},
    {"getName", {2}},
    {"getPosition", {2}},
    {"getAngle", {2}},
    {"getScale", {2}},
    {"getSize", {2}},
    {"getVisible", {2}},
    {"getClickAlways", {2}},
    {"getOnClick", {2}},
    {"getOnRightClick", {2}},
    {"getOnMouseDown", {2}},
    {"getOnMouseUp", {2}},
    {"getOnMouseEnter", {2}},
    {"getOnMouseLeave", {2}},
    {"getOnUpdate", {2}},
    {"isLuaHandlersEnabled", {2}},
    {"getHintText", {2}},
    {"getHintTextID", {2}},
    {"isAnimationPlaying", {2}},
    {"setAngle", {3}},
    {"setVisible", {3}},
    {"setClickAlways", {3}},
    {"setOnClick", {3}},
    {"setOnRightClick", {3}},
    {"setOnMouseDown", {3}},
    {"setOnMouseUp", {3}},
    {"setOnMouseEnter", {3}},
    {"setOnMouseLeave", {3}},
    {"setOnUpdate", {3}},
    {"setLuaHandlersEnabled", {3}},
    {"setHintText", {3}},
    {"setHintTextID", {3}},
    {"getAnimationByName", {3}},
    {"playGlobalAnimation", {3}},
    {"setPosition", {4}},
    {"setScale", {4}},
    {"setSize", {4}},
    {"rotate", {5}},
    {"move", {7}},
    {"scale", {7}},
    {"size", {7}},
    {"getTexture", {2, 3}},
    {"getTextureRect", {2, 3}},
    {"getColor", {2, 3}},
    {"getAlpha", {2, 3}},
    {"setTexture", {3, 4}},
    {"setAlpha", {3, 4}},
    {"setColor", {5, 6}},
    {"setTextureRect", {6, 7}},
    {"animateTexture", {5}},
    {"animateColor", {11}},
    {"animateTexRect", {11}},
    {"start", {2}},
    {"stop", {2}},
    {"isPlaying", {2}},
    {"getInterrupt", {2}},
    {"getSpacePath", {2}},
    {"getParticleSystem", {2}},
    {"getEmitter", {2}},
    {"getEmitterScale", {2}},
    {"getMoveParticlesTogether", {2}},
    {"getRotateParticlesTogether", {2}},
    {"getProgress", {2}},
    {"getInterval1", {2}},
    {"getInterval2", {2}},
    {"getRandom", {2}},
    {"getLoopMode", {2}},
    {"getColorMode", {2}},
    {"getTint", {2}},
    {"getTintStrength", {2}},
    {"setInterrupt", {3}},
    {"setSpacePath", {3}},
    {"setParticleSystem", {3}},
    {"setEmitter", {3}},
    {"setEmitterScale", {3}},
    {"setMoveParticlesTogether", {3}},
    {"setRotateParticlesTogether", {3}},
    {"setProgress", {3}},
    {"setInterval1", {3}},
    {"setInterval2", {3}},
    {"setRandom", {3}},
    {"setLoopMode", {3}},
    {"setColorMode", {3}},
    {"setTintStrength", {3}},
    {"setTint", {5}},
    {"setSpace", {3}},
};
// These counts include the window and the item ahead of the entry's own arguments, so they are one
// higher than for the same names in kTextControl: setTextColor takes 5 here (window, item and
// three more) and 4 there. The getters come first here instead of alternating with the setters,
// which is why the list cannot be derived from kTextControl by adding one to each count.
const TCounts kLayoutText = {
    {"getFont", {2}},
    {"getText", {2}},
    {"getTextID", {2}},
    {"getTextColor", {2}},
    {"getTextColorDisabled", {2}},
    {"getAligment", {2}},
    {"getWrap", {2}},
    {"setFont", {3}},
    {"setText", {3}},
    {"setTextID", {3}},
    {"setAligment", {3}},
    {"setWrap", {3}},
    {"applyStyle", {3}},
    {"setTextColor", {5}},
    {"setTextColorDisabled", {5}},
};

// Entries of the window as a whole, where argument 1 is the window and no item follows unless the
// entry works on one: getRowSize takes 1, addItem takes 2 (window and item). addItem and
// addItemLocation report their errors under layoutWindow.gui.addItem and
// layoutWindow.location.addItem, as the error cases further down show.
const TCounts kLayoutWindow = {
    {"getVerticalLayout", {1}}, {"setVerticalLayout", {2}},  {"getRowSize", {1}},    {"setRowSize", {2}},
    {"getItemSize", {1}},       {"setItemSize", {3}},        {"getItemOffset", {1}}, {"setItemOffset", {3}},
    {"getContentOffset", {1}},  {"setContentOffset", {3}},   {"addItem", {2}},       {"deleteItem", {2}},
    {"addItemLocation", {2}},   {"deleteItemLocation", {2}}, {"clearItems", {1}},    {"getItemsCount", {1}},
    {"scrollToItem", {4}}};

// "textControl" registers applyStyle before the wrap entries, "text" last.
const TCounts kTextControl = {{"getFont", {1}},
                              {"setFont", {2}},
                              {"getText", {1}},
                              {"setText", {2}},
                              {"getTextID", {1}},
                              {"setTextID", {2}},
                              {"getCurrentText", {1}},
                              {"getTextColor", {1}},
                              {"setTextColor", {4}},
                              {"getTextColorDisabled", {1}},
                              {"setTextColorDisabled", {4}},
                              {"getAligment", {1}},
                              {"setAligment", {2}},
                              {"applyStyle", {2}},
                              {"getWrap", {1}},
                              {"setWrap", {2}}};
// Holds the same 16 names and counts as kTextControl but stays a separate list, because the names
// are compared position by position: applyStyle is the 14th entry there and the 16th here. A new
// text entry has to be added to both lists, each at its own place.
const TCounts kText = {{"getFont", {1}},
                       {"setFont", {2}},
                       {"getText", {1}},
                       {"setText", {2}},
                       {"getTextID", {1}},
                       {"setTextID", {2}},
                       {"getCurrentText", {1}},
                       {"getTextColor", {1}},
                       {"setTextColor", {4}},
                       {"getTextColorDisabled", {1}},
                       {"setTextColorDisabled", {4}},
                       {"getAligment", {1}},
                       {"setAligment", {2}},
                       {"getWrap", {1}},
                       {"setWrap", {2}},
                       {"applyStyle", {2}}};

// The object's ID is part of the count, so a getter takes 1 and its setter 2, the ID and the new
// value.
const TCounts kControl = {{"getEnabled", {1}}, {"setEnabled", {2}}};
// The counts match those of kControl, but the objects served differ: btn is the sample object for
// "control", while checkBox.getChecked refuses it with "Checkbox not found".
const TCounts kCheckBox = {{"getChecked", {1}}, {"setChecked", {2}}};
// getShowScroll is the one getter here that needs a second argument besides the window, and its
// setter therefore takes 3. The setters for content size and scroll position also take 3, the
// window and two numbers, as in setScrollPosition(view, 0, 40).
const TCounts kScrollableWindow = {
    {"getContentSize", {1}},    {"setContentSize", {3}},   {"getScrollPosition", {1}},
    {"setScrollPosition", {3}}, {"getScrollSize", {1}},    {"getShowScroll", {2}},
    {"setShowScroll", {3}},     {"getScrollWidth", {1}},   {"setScrollWidth", {2}},
    {"getScrollBtnSize", {1}},  {"setScrollBtnSize", {2}}, {"scroll", {6}}};

// Keeps the list's order and any repeated name, since the result is compared element by element
// with the registered names; sorting or removing duplicates here would hide a wrong registration
// order.
std::vector<std::string> Names(const TCounts& iCounts)
{
    std::vector<std::string> names;
    for (const auto& entry : iCounts)
        names.push_back(entry.first);
    return names;
}

// iFirst is taken by value, so the caller's list stays as it was. That matters for kLayoutItems,
// which also serves unextended as the list of "layoutWindow.location".
TCounts Joined(TCounts iFirst, const TCounts& iSecond)
{
    iFirst.insert(iFirst.end(), iSecond.begin(), iSecond.end());
    return iFirst;
}
} // namespace

// Checks each table in three steps: the number of names, the names in registration order, and the
// argument counts. Adding an entry to a script table means adding it at the same position in its
// list above and raising the size in its row below.
TEST_F(GUITableEntries, NamesInOrderAndTheArgumentCountsEachEntryAccepts)
{
    // A copy, so that "delete" can be added to the names while kGUI, which supplies the argument
    // counts, stays without it.
    std::vector<std::string> guiNames = Names(kGUI);
    // insert places the name before the position found, so "delete" becomes the 122nd name and
    // "unlink" moves to the 123rd. This brings the 138 names of kGUI to the 139 expected below. If
    // "unlink" were gone from kGUI, find would return end and "delete" would land last.
    guiNames.insert(std::find(guiNames.begin(), guiNames.end(), "unlink"), "delete");
    // Given a name because its row uses it twice, for the names and for the counts. The row keeps
    // a reference to it, so it has to live as long as the table array does.
    const TCounts layoutGUI = Joined(kLayoutItems, kLayoutText);
    struct TTable
    {
        const char* mName;
        const CScriptEntry* mEntries;
        // Matches the names in mCounts except in the "gui" row, where it also holds "delete".
        std::vector<std::string> mNames;
        // Refers to the list instead of copying it; the rows point at the constants above or at
        // layoutGUI.
        const TCounts& mCounts;
        const char* mId; // the first argument of every call
        // Written as a plain number and not computed from the list, so that an entry dropped from
        // both the script table and its list is still noticed; the comparison of names alone would
        // pass then.
        size_t mSize;
    };
    // The three layout rows share the window inv. The sizes of the nested tables follow from the
    // lists: kLayoutItems has 94 entries, and the 15 of kLayoutText bring "layoutWindow.gui" to
    // 109.
    const TTable tables[] = {
        {"gui", CGUILib::kEntries, guiNames, kGUI, "btn", 139},
        {"layoutWindow", CLayoutWindowLib::kEntries, Names(kLayoutWindow), kLayoutWindow, "inv", 17},
        {"layoutWindow.location", CLayoutWindowLocationLib::kEntries, Names(kLayoutItems), kLayoutItems,
         "inv", 94},
        {"layoutWindow.gui", CLayoutWindowGUILib::kEntries, Names(layoutGUI), layoutGUI, "inv", 109},
        {"textControl", CTextControlLib::kEntries, Names(kTextControl), kTextControl, "label", 16},
        {"text", CTextLib::kEntries, Names(kText), kText, "sign", 16},
        {"control", CControlLib::kEntries, Names(kControl), kControl, "btn", 2},
        {"checkBox", CCheckBoxLib::kEntries, Names(kCheckBox), kCheckBox, "check", 2},
        {"scrollableWindow", CScrollableWindowLib::kEntries, Names(kScrollableWindow), kScrollableWindow,
         "scroller", 12}};
    for (const TTable& table : tables)
    {
        // Adds the table's name to each failure reported during this pass, including those from
        // inside the helper, which would otherwise not show which row was being checked.
        SCOPED_TRACE(table.mName);
        // An expectation and not an assertion, so a wrong size in one table still lets its names,
        // its counts and the remaining tables be checked.
        EXPECT_EQ(table.mSize, table.mNames.size());
        EXPECT_EQ(table.mNames, EntryNames(table.mEntries));
        ExpectAcceptedCounts(table.mName, table.mCounts, table.mId);
    }
    // Without a count check, gui.delete deletes the object of argument 1 whatever follows.
    EXPECT_EQ("ok", Try("gui.delete, image, 'more', 3"));
    // An "ok" alone would only show that the extra arguments raised no error; this shows that the
    // deletion took place. The ID is invalid at once, with no post-update run in between.
    EXPECT_EQ("false", Value("gui.isIDValid(image)"));
}

// The messages are compared in full, so wording and capitals count: gui.getTexture says "sprite
// not found" while gui.setColor says "Sprite not found". The name in a message can also differ
// from the one called, as gui.delete reports itself as gui.delete_.
TEST_F(GUITableEntries, EachTableFailsWithItsOwnReasonForWhatItDoesNotServe)
{
    // none names no object of either registry. (IDs of the two registries may coincide, so the cases
    // across registries are left to the tables' own tests.)
    struct TCase
    {
        // The entry, then its arguments, separated by commas as Try expects. The number of
        // arguments has to be one the entry accepts, or the call would fail over the count before
        // reaching the reason under test.
        const char* mCall;
        const char* mError;
    };
    // The bad argument takes several forms: none, a string such as 'x', an object of the wrong
    // kind (btn for gui.start, which wants a particle system), and a key that is no item of inv.
    // For a missing item the reason depends on the entry: with inv and btn, layoutWindow.gui gives
    // "object not found" for getName, "text control not found" for getText and "Sprite not found"
    // for getColor. The nested tables say "Layout window not found" where layoutWindow itself says
    // "layoutWindow not found".
    const TCase cases[] = {
        {"gui.getName, none", "gui.getName failed: object not found"},
        {"gui.setPosition, 'x', 1, 2", "gui.setPosition failed: object not found"},
        {"gui.getTexture, none", "gui.getTexture failed: sprite not found"},
        {"gui.setColor, path, 1, 2, 3", "gui.setColor failed: Sprite not found"},
        {"gui.start, btn", "gui.start failed: Particle system not found"},
        {"gui.delete, none", "gui.delete_ failed: Object not found"},
        {"gui.unlink, none", "gui.unlink failed: object not found"},
        {"gui.deleteFromClickQueue, none", "gui.deleteFromClickQueue failed: object not found"},
        {"gui.isUnderCursor, none", "gui.isUnderCursor failed: object not found"},
        {"gui.getVertexCount, btn", "gui.getVertexCount failed: Polyline not found"},
        {"gui.setPolylineColor, none, 1, 2, 3", "gui.setPolylineColor failed: Polyline not found"},
        {"gui.setFocus, none", "gui.setFocus failed: Input not found"},
        {"layoutWindow.getRowSize, scroller", "layoutWindow.getRowSize failed: layoutWindow not found"},
        {"layoutWindow.scrollToItem, none, 0, 0, 1",
         "layoutWindow.scrollToItem failed: layoutWindow not found"},
        {"layoutWindow.addItem, none, btn", "layoutWindow.gui.addItem failed: layoutWindow not found"},
        {"layoutWindow.deleteItemLocation, none, key",
         "layoutWindow.location.deleteItem failed: layoutWindow not found"},
        {"layoutWindow.addItem, inv, none", "layoutWindow.gui.addItem failed: item not found"},
        {"layoutWindow.addItemLocation, inv, none", "layoutWindow.location.addItem failed: item not found"},
        {"layoutWindow.gui.getItemIndex, none, btn",
         "layoutWindow.gui.getItemIndex failed: Layout window not found"},
        {"layoutWindow.location.clearChilds, none, key",
         "layoutWindow.location.clearChilds failed: Layout window not found"},
        {"layoutWindow.gui.addChildFromGUI, inv, btn, none",
         "layoutWindow.gui.addChildFromGUI failed: Child not found"},
        {"layoutWindow.gui.addChildFromLocation, inv, btn, none",
         "layoutWindow.gui.addChildFromLocation failed: Child not found"},
        {"layoutWindow.gui.getName, inv, btn", "layoutWindow.gui.getName failed: object not found"},
        {"layoutWindow.location.getName, inv, key", "layoutWindow.location.getName failed: Item not found"},
        {"layoutWindow.location.move, inv, key, 0, 0, 1, 1, 1",
         "layoutWindow.location.move failed: Item not found"},
        {"layoutWindow.location.getOnClick, inv, key",
         "layoutWindow.location.getOnClick failed: object not found"},
        {"layoutWindow.gui.getText, inv, btn", "layoutWindow.gui.getText failed: text control not found"},
        {"layoutWindow.gui.getColor, inv, btn", "layoutWindow.gui.getColor failed: Sprite not found"},
        {"layoutWindow.location.getProgress, inv, key",
         "layoutWindow.location.getProgress failed: Particle system not found"},
        {"textControl.getText, image", "textControl.getText failed: text control not found"},
        {"text.getText, none", "text.getText failed: text control not found"},
        {"text.getText, key", "text.getText failed: text control not found"},
        {"control.getEnabled, none", "control.getEnabled failed: control not found"},
        {"control.setEnabled, path, true", "control.setEnabled failed: control not found"},
        {"checkBox.getChecked, btn", "checkBox.getChecked failed: Checkbox not found"},
        {"checkBox.setChecked, 'x', true", "checkBox.setChecked failed: Checkbox not found"},
        {"scrollableWindow.getScrollSize, btn",
         "scrollableWindow.getScrollSize failed: Scrollable window not found"},
        {"scrollableWindow.scroll, none, 0, 0, 1, 1, 1",
         "scrollableWindow.scroll failed: Scrollable window not found"},
    };
    // No trace is set in this loop, so the call is streamed into the failure message to show which
    // case went wrong; the cases after it still run.
    for (const TCase& c : cases)
        EXPECT_EQ(c.mError, Try(c.mCall)) << c.mCall;
}

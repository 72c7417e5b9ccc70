/*
 * Gives Lua scripts control of GUI list boxes: item height, scrolling, the items' texts and the
 * selection. The entries check their argument count, resolve argument 1 to a list box through
 * ListArg, which raises an error on failure, and then call the control directly. Items are
 * addressed by zero-based index, and their texts are UTF-8 on the script side and wide strings in
 * the control, so they are converted on the way in and out. A missing list box is an error,
 * whereas a missing item is not one in the entries that test for it.
 */
#include "app/GUIMan.h"
#include "core/StringUtils.h"
#include "scene/GameObjectTypes.h"
#include "scripting/ScriptArgs.h"
#include "scriptlib/ScriptTables.h"
#include "ui/GUILabel.h"
#include "ui/GUIListBox.h"
#include "ui/GUIScrollBar.h"

#include <lua.h>

#include <string>

namespace
{
const char* const kLibrary = "listBox";
const char* const kNotFound = "Listbox not found";

// The list box of argument 1 in the GUI manager's object registry; raises "Listbox not found" (naming the
// entry) when there is none.
CGUIListBox* ListArg(lua_State* L, const char* iFunction)
{
    CGUIMan* guiMan = SGUIMan();
    // A missing GUI manager becomes a null registry instead of an early exit, so the single test
    // below decides about failure in either case.
    CGUIListBox* list = GetObjectArg<CGUIListBox>(L, guiMan ? &guiMan->GetObjectRegistry() : nullptr, 1,
                                                  GameObjectClassListBox);
    // The entries call methods on the result without testing it, so they rely on the raised error
    // leaving this function before the return.
    if (!list)
        RaiseFailure(L, kLibrary, iFunction, kNotFound);
    return list;
}

// An item index (GetUIntArg, default -1: no item).
uint32_t IndexArg(lua_State* L, int iIndex)
{
    return GetUIntArg(L, iIndex, 0xFFFFFFFFu);
}

std::wstring TextArg(lua_State* L, int iIndex)
{
    // Starts empty, so an empty text is passed on if the read stores nothing.
    std::string text;
    ReadStringArg(L, iIndex, text);
    return Utf8ToWide(text);
}

int getItemHeight(lua_State* L)
{
    CheckArgCount(L, 1);
    lua_pushnumber(L, ListArg(L, "CListBoxLib::getItemHeight")->GetItemHeight());
    return 1;
}

int setItemHeight(lua_State* L)
{
    CheckArgCount(L, 2);
    ListArg(L, "CListBoxLib::setItemHeight")->SetItemHeight(GetFloatArg(L, 2, 0.0f));
    return 0;
}

int getScrollPosition(lua_State* L)
{
    CheckArgCount(L, 1);
    lua_pushnumber(L, ListArg(L, "CListBoxLib::getScrollPosition")->GetScrollPosition());
    return 1;
}

int setScrollPosition(lua_State* L)
{
    CheckArgCount(L, 2);
    ListArg(L, "CListBoxLib::setScrollPosition")->SetScrollPosition(GetFloatArg(L, 2, 0.0f));
    return 0;
}

int getScrollVisible(lua_State* L)
{
    CheckArgCount(L, 1);
    // Visibility belongs to the scroll bar, a control of its own inside the list box, so the list
    // box's own visibility is not what is reported. The scroll bar must exist, as the pointer is
    // used untested.
    lua_pushboolean(L, ListArg(L, "CListBoxLib::getScrollVisible")->GetScroll()->IsVisible());
    return 1;
}

int setScrollVisible(lua_State* L)
{
    CheckArgCount(L, 2);
    ListArg(L, "CListBoxLib::setScrollVisible")->GetScroll()->SetVisible(GetBoolArg(L, 2, false));
    return 0;
}

int getMultiselect(lua_State* L)
{
    CheckArgCount(L, 1);
    lua_pushboolean(L, ListArg(L, "CListBoxLib::getMultiselect")->IsMultiselect());
    return 1;
}

int setMultiselect(lua_State* L)
{
    CheckArgCount(L, 2);
    ListArg(L, "CListBoxLib::setMultiselect")->SetMultiselect(GetBoolArg(L, 2, false));
    return 0;
}

int getItemCount(lua_State* L)
{
    CheckArgCount(L, 1);
    lua_pushnumber(L, static_cast<uint32_t>(ListArg(L, "CListBoxLib::getItemCount")->GetItemCount()));
    return 1;
}

// Finds the first item whose text equals argument 2 exactly, by linear search, and returns -1 when
// there is none. With items "a", "b", "b" and the text "b", i = 0 does not match, i = 1 sets index
// to 1, and the loop stops there, so the second "b" is not reported.
int getItemIndex(lua_State* L)
{
    CheckArgCount(L, 2);
    CGUIListBox* list = ListArg(L, "CListBoxLib::getItemIndex");
    const std::wstring text = TextArg(L, 2);
    int index = -1;
    // The index test ends the loop after the first match; without it a later duplicate would
    // overwrite the result. Since i stays below the item count, GetItem is used here without a
    // null test.
    for (uint32_t i = 0; i < list->GetItemCount() && index < 0; ++i)
        if (list->GetItem(i)->GetText() == text)
            index = int(i);
    lua_pushnumber(L, index);
    return 1;
}

int getItem(lua_State* L)
{
    CheckArgCount(L, 2);
    CGUILabel* item = ListArg(L, "CListBoxLib::getItem")->GetItem(IndexArg(L, 2));
    // Nil marks a missing item, which lets a script tell it from an item whose text is empty.
    if (!item)
    {
        lua_pushnil(L);
        return 1;
    }
    const std::string text = WideToUtf8(item->GetText());
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

int setItem(lua_State* L)
{
    CheckArgCount(L, 3);
    CGUILabel* item = ListArg(L, "CListBoxLib::setItem")->GetItem(IndexArg(L, 2));
    // A missing item leaves everything unchanged and raises nothing; the new text is read and
    // converted only when there is an item to take it.
    if (item)
        item->SetText(TextArg(L, 3));
    return 0;
}

int addItem(lua_State* L)
{
    CheckArgCount(L, 2);
    // Nothing is returned, so a script that needs the new item's index has to ask for it
    // separately.
    ListArg(L, "CListBoxLib::addItem")->AddItem(TextArg(L, 2));
    return 0;
}

int deleteItem(lua_State* L)
{
    CheckArgCount(L, 2);
    // The index is handed on as read, so range handling belongs to the list box; the selection
    // entries below work the same way.
    ListArg(L, "CListBoxLib::deleteItem")->DeleteItem(IndexArg(L, 2));
    return 0;
}

int clearItems(lua_State* L)
{
    CheckArgCount(L, 1);
    ListArg(L, "CListBoxLib::clearItems")->ClearItems();
    return 0;
}

int getSelectedItemCount(lua_State* L)
{
    CheckArgCount(L, 1);
    lua_pushnumber(
        L, static_cast<uint32_t>(ListArg(L, "CListBoxLib::getSelectedItemCount")->GetSelectedCount()));
    return 1;
}

int isItemSelected(lua_State* L)
{
    CheckArgCount(L, 2);
    lua_pushboolean(L, ListArg(L, "CListBoxLib::isItemSelected")->IsItemSelected(IndexArg(L, 2)));
    return 1;
}

int selectItem(lua_State* L)
{
    CheckArgCount(L, 2);
    ListArg(L, "CListBoxLib::selectItem")->SelectItem(IndexArg(L, 2));
    return 0;
}

int deselectItem(lua_State* L)
{
    CheckArgCount(L, 2);
    ListArg(L, "CListBoxLib::deselectItem")->DeselectItem(IndexArg(L, 2));
    return 0;
}

int clearSelection(lua_State* L)
{
    CheckArgCount(L, 1);
    ListArg(L, "CListBoxLib::clearSelection")->ClearSelection();
    return 0;
}
} // namespace

// The "listBox" table.
const CScriptEntry CListBoxLib::kEntries[] = {
    ScriptEntry<getItemHeight>("getItemHeight"),
    ScriptEntry<setItemHeight>("setItemHeight"),
    ScriptEntry<getScrollPosition>("getScrollPosition"),
    ScriptEntry<setScrollPosition>("setScrollPosition"),
    ScriptEntry<getScrollVisible>("getScrollVisible"),
    ScriptEntry<setScrollVisible>("setScrollVisible"),
    ScriptEntry<getMultiselect>("getMultiselect"),
    ScriptEntry<setMultiselect>("setMultiselect"),
    ScriptEntry<getItemCount>("getItemCount"),
    ScriptEntry<getItemIndex>("getItemIndex"),
    ScriptEntry<getItem>("getItem"),
    ScriptEntry<setItem>("setItem"),
    ScriptEntry<addItem>("addItem"),
    ScriptEntry<deleteItem>("deleteItem"),
    ScriptEntry<clearItems>("clearItems"),
    ScriptEntry<getSelectedItemCount>("getSelectedItemCount"),
    ScriptEntry<isItemSelected>("isItemSelected"),
    ScriptEntry<selectItem>("selectItem"),
    ScriptEntry<deselectItem>("deselectItem"),
    ScriptEntry<clearSelection>("clearSelection"),
    kEndOfTable,
};

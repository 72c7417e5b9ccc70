/*
 * Lets Lua scripts read and change the grid settings of a layout window, add and remove items and
 * start a scroll to a cell. Getters and setters use the result of RequireWindow at once, so they
 * depend on its failure not returning to them. Adding and deleting items is handed to
 * CLayoutItemLib with a side and a library name. GetLayoutWindow is the window lookup that the
 * item entries use as well.
 */
#include "scriptlib/LayoutWindowLib.h"

#include "core/MathUtils.h"
#include "core/Vector2.h"
#include "scene/GameObjectTypes.h"
#include "scene/anim/Animation.h"
#include "scripting/ScriptArgs.h"
#include "scriptlib/LayoutItemLib.h"
#include "scriptlib/ObjectLib.h"
#include "scriptlib/ScriptTables.h"
#include "scriptlib/TemporaryAnimation.h"

#include <lua.h>

// The "layoutWindow" table: the grid of a layout window, its items and a smooth scroll to one of them. The
// items themselves are reached through its fields "gui" and "location".
namespace
{
const char* const kLibrary = "layoutWindow";

// The window of argument 1 after the count check; raises "layoutWindow not found" for iFunction when there
// is none.
CGUILayoutWindow* RequireWindow(lua_State* L, int iCount, const char* iFunction)
{
    CheckArgCount(L, iCount);
    CGUILayoutWindow* window = CLayoutWindowLib::GetLayoutWindow(L, 1);
    if (!window)
        RaiseFailure(L, kLibrary, iFunction, "layoutWindow not found");
    return window;
}

int PushVector(lua_State* L, const CVector2& iValue)
{
    lua_pushnumber(L, iValue.x);
    lua_pushnumber(L, iValue.y);
    // Two results, x first, so a script can use a getter's call as the last argument of the
    // matching setter.
    return 2;
}

CVector2 ReadVector(lua_State* L, int iIndex)
{
    // Takes two neighbouring arguments: with iIndex 2 the x comes from argument 2 and the y from
    // argument 3. The setters that use it therefore ask for a count of 3.
    return CVector2(GetFloatArg(L, iIndex, 0.0f), GetFloatArg(L, iIndex + 1, 0.0f));
}

int getVerticalLayout(lua_State* L)
{
    lua_pushboolean(L, RequireWindow(L, 1, "CLayoutWindowLib::getVerticalLayout")->IsVertical() ? 1 : 0);
    return 1;
}

int setVerticalLayout(lua_State* L)
{
    RequireWindow(L, 2, "CLayoutWindowLib::setVerticalLayout")->SetVertical(GetBoolArg(L, 2, false));
    return 0;
}

int getRowSize(lua_State* L)
{
    lua_pushnumber(L, RequireWindow(L, 1, "CLayoutWindowLib::getRowSize")->GetRowSize());
    return 1;
}

int setRowSize(lua_State* L)
{
    RequireWindow(L, 2, "CLayoutWindowLib::setRowSize")->SetRowSize(GetIntArg(L, 2, 0));
    return 0;
}

int getItemSize(lua_State* L)
{
    return PushVector(L, RequireWindow(L, 1, "CLayoutWindowLib::getItemSize")->GetItemSize());
}

int setItemSize(lua_State* L)
{
    RequireWindow(L, 3, "CLayoutWindowLib::setItemSize")->SetItemSize(ReadVector(L, 2));
    return 0;
}

int getItemOffset(lua_State* L)
{
    return PushVector(L, RequireWindow(L, 1, "CLayoutWindowLib::getItemOffset")->GetItemOffset());
}

int setItemOffset(lua_State* L)
{
    RequireWindow(L, 3, "CLayoutWindowLib::setItemOffset")->SetItemOffset(ReadVector(L, 2));
    return 0;
}

int getContentOffset(lua_State* L)
{
    return PushVector(L, RequireWindow(L, 1, "CLayoutWindowLib::getContentOffset")->GetContentOffset());
}

int setContentOffset(lua_State* L)
{
    RequireWindow(L, 3, "CLayoutWindowLib::setContentOffset")->SetContentOffset(ReadVector(L, 2));
    return 0;
}

// The item entries are those of the item tables, whose library words their failures carry.
int addItem(lua_State* L)
{
    // RequireWindow is not called here, because the shared entry checks the count and the window
    // itself.
    return CLayoutItemLib::addItem(L, "layoutWindow.gui", LayoutSideGUI);
}

int deleteItem(lua_State* L)
{
    return CLayoutItemLib::deleteItem(L, "layoutWindow.gui", LayoutSideGUI);
}

int addItemLocation(lua_State* L)
{
    // Unlike in addItem, the source ID is looked up in the level's registry, while the window
    // itself still comes from the GUI's.
    return CLayoutItemLib::addItem(L, "layoutWindow.location", LayoutSideLocation);
}

int deleteItemLocation(lua_State* L)
{
    return CLayoutItemLib::deleteItem(L, "layoutWindow.location", LayoutSideLocation);
}

int clearItems(lua_State* L)
{
    RequireWindow(L, 1, "CLayoutWindowLib::clearItems")->ClearItems();
    return 0;
}

int getItemsCount(lua_State* L)
{
    lua_pushnumber(L, double(RequireWindow(L, 1, "CLayoutWindowLib::getItemsCount")->GetItems().size()));
    return 1;
}

// (window, column, row, duration): `scroll_position` from where it is now to the cell's corner, clamped to
// the scroll range, over the duration (seconds of the game clock).
int scrollToItem(lua_State* L)
{
    CGUILayoutWindow* window = RequireWindow(L, 4, "CLayoutWindowLib::scrollToItem");
    // The locals start at 0, so an argument that a read leaves untouched means column 0, row 0 or
    // a duration of 0.
    int32_t column = 0;
    int32_t row = 0;
    float duration = 0.0f;
    ReadIntArg(L, 2, column);
    ReadIntArg(L, 3, row);
    ReadFloatArg(L, 4, duration);
    const CVector2& cell = window->GetItemSize();
    const CVector2& gap = window->GetItemOffset();
    const CVector2& margin = window->GetContentOffset();
    const CVector2 range = window->GetScrollSize();
    // One step is a cell plus its gap, and the margin is added once. With cell.x 100, gap.x 10 and
    // margin.x 20, column 3 gives 3 * 110 + 20 = 350, which a scroll range of 300 cuts to 300;
    // column -1 gives -90, which becomes 0.
    const CVector2 target(Clamp(float(column) * (cell.x + gap.x) + margin.x, 0.0f, range.x),
                          Clamp(float(row) * (cell.y + gap.y) + margin.y, 0.0f, range.y));
    AnimatePropertyTemporarily(static_cast<CGameObject*>(window), AnimationTypeVector2, "scroll_position",
                               window->GetScrollPosition(), target, duration);
    return 0;
}
} // namespace

CGUILayoutWindow* CLayoutWindowLib::GetLayoutWindow(lua_State* L, int iIndex)
{
    // The window is searched in the GUI registry, whichever side's items the caller works on. A
    // null result is passed up, and each caller decides how to fail.
    return GetObjectArg<CGUILayoutWindow>(L, CObjectLib::GetGUIRegistry(), iIndex,
                                          GameObjectClassLayoutWindow);
}

// kEndOfTable has to stay last. The quoted names are what scripts call, so renaming a C++ function
// leaves scripts alone as long as its string is kept.
const CScriptEntry CLayoutWindowLib::kEntries[] = {
    ScriptEntry<getVerticalLayout>("getVerticalLayout"),
    ScriptEntry<setVerticalLayout>("setVerticalLayout"),
    ScriptEntry<getRowSize>("getRowSize"),
    ScriptEntry<setRowSize>("setRowSize"),
    ScriptEntry<getItemSize>("getItemSize"),
    ScriptEntry<setItemSize>("setItemSize"),
    ScriptEntry<getItemOffset>("getItemOffset"),
    ScriptEntry<setItemOffset>("setItemOffset"),
    ScriptEntry<getContentOffset>("getContentOffset"),
    ScriptEntry<setContentOffset>("setContentOffset"),
    ScriptEntry<addItem>("addItem"),
    ScriptEntry<deleteItem>("deleteItem"),
    ScriptEntry<addItemLocation>("addItemLocation"),
    ScriptEntry<deleteItemLocation>("deleteItemLocation"),
    ScriptEntry<clearItems>("clearItems"),
    ScriptEntry<getItemsCount>("getItemsCount"),
    ScriptEntry<scrollToItem>("scrollToItem"),
    kEndOfTable,
};

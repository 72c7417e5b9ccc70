#pragma once

#include "ui/GUILayoutWindow.h"

struct lua_State;
class CGameObject;

// The layout window of the "layoutWindow" table and its two item tables.
namespace CLayoutWindowLib
{
// The layout window (class flag 0x400000) of the GUI registry under the ID at iIndex, or null. Layout
// windows are GUI controls only: the level registry is never searched.
CGUILayoutWindow* GetLayoutWindow(lua_State* L, int iIndex);
} // namespace CLayoutWindowLib

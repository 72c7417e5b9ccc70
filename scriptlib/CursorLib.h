#pragma once

struct lua_State;

// The "cursor" entries that the "system" table shares (the same functions under both tables).
namespace CCursorLib
{
// No argument; pushes whether the primary cursor slot shows the system cursor (false without a GUI
// manager).
int isUseSystemCursor(lua_State* L);
// One argument, a boolean (anything else reads as false): the primary cursor slot shows the system cursor
// or the game's. The player's settings are not written.
int setUseSystemCursor(lua_State* L);
} // namespace CCursorLib

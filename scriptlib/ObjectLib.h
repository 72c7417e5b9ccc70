#pragma once

struct lua_State;
class CGameObject;
class CRegistry;

// The "object" table's lookup, shared with the level table's transitions, and the registry of the GUI's
// objects for the tables that look in either.
namespace CObjectLib
{
// The object of the level registry under the ID argument at iIndex (GetUIntArg, default 0xFFFFFFFF), of any
// class; null when there is none or no level registry exists.
CGameObject* GetObject(lua_State* L, int iIndex);
// The GUI manager's object registry, in which the GUI variants of the entries ("camera.moveOnPath" with its
// GUI flag, "lightMask.setObjectGUI", ...) find objects by ID; null without a GUI manager.
CRegistry* GetGUIRegistry();
} // namespace CObjectLib

#pragma once

struct lua_State;
class CGameObject;

// The "object" table's lookup, shared with the level table's transitions.
namespace CObjectLib
{
// The object of the level registry under the ID argument at iIndex (GetUIntArg, default 0xFFFFFFFF), of any
// class; null when there is none or no level registry exists.
CGameObject* GetObject(lua_State* L, int iIndex);
} // namespace CObjectLib

#pragma once

#include "scripting/LuaChunk.h"

#include <cstdint>
#include <utility>
#include <vector>

struct lua_State;

// Lua functions joined by shared upvalue cells, directly or through others: a saved state writes them
// together, so that the loader can make them sharing again (CClosureLinker).
struct TUpvalueGroup
{
    std::vector<int> mMembers;     // the functions' numbers, in the order the linker makes them
    CClosureLinker::TCells mCells; // each member's upvalue cells
    uint32_t mCellCount = 0;
    std::vector<std::pair<size_t, int>> mCellOwners; // each cell: the first member and its upvalue number
};

// Sorts the Lua functions at 1..iCount of the table at iFunctions into groups. oGroupOf[f] is the group of
// function f (1 to iCount), counted from 1, or 0 for a function that shares no cell. False, with no groups,
// when no two upvalues are one cell. Lua 5.1's API cannot tell whether two upvalues are one cell: where the
// closures are read (LuaClosureLayout.h), each cell is its address; elsewhere a value set through one shows
// through the other, so marks are set and looked for, and every cell has its value back before anything can
// raise. May raise for lack of memory, with the values as they were.
bool FindUpvalueGroups(lua_State* L, int iFunctions, int iCount, std::vector<TUpvalueGroup>& oGroups,
                       std::vector<int>& oGroupOf);

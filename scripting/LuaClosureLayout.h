#pragma once

struct lua_State;

// What Lua 5.1's API does not tell of a Lua function, read from its closure: its prototype (its code, which
// the closures of one function share) and the cells of its upvalues (which closures that share an upvalue
// share). lua_topointer gives a function's closure; in Lua 5.1 a Lua closure is laid out as `GCObject *next;
// lu_byte tt, marked, isC, nupvalues; GCObject *gclist; Table *env; Proto *p; UpVal *upvals[n]`, so the
// prototype lies at four pointers from its start, inside even a closure of no upvalues, and the cells after
// it. That layout is checked once for each process on functions whose prototypes and cells are known, in a
// Lua state of its own; a Lua built otherwise tells nothing here, and the callers find the same by slower
// means (the dumped code, marks set through lua_setupvalue).

// Whether closures are read in this process: the layout check passed, and tests did not turn it off.
bool LuaClosureLayoutKnown();

// The prototype of the Lua function at iIndex, the same for all closures of one function and alive as long
// as one of them is; nullptr for a C function, or when the layout is not known.
const void* LuaFunctionPrototype(lua_State* L, int iIndex);

// The cell of upvalue iNumber (from 1) of the Lua function at iIndex, the same for all closures that share
// it and alive as long as one of them is; nullptr for a C function, a number past its upvalues, or when the
// layout is not known.
const void* LuaUpvalueCell(lua_State* L, int iIndex, int iNumber);

// The number of upvalues of the Lua function at iIndex; -1 for a C function, or when the layout is not known.
int LuaUpvalueCount(lua_State* L, int iIndex);

// Turns the reading of closures off (true) or on again, for tests of what the callers do without it.
void SetLuaClosureLayoutIgnored(bool iIgnored);

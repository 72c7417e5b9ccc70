#pragma once

#include <string>

struct lua_State;

// The work any writer of a saved script state must do, done plainly with the Lua API, for the tests to hold
// the writer to: every table's metatable and pairs walked with lua_next, each string, table, function,
// coroutine and userdata looked up in a reference table (value -> index) and added to it when new, and a tag
// and the bytes of each value appended to a growing buffer (a function's code as lua_dump gives it, with its
// upvalues and environment). It refuses nothing and calls no __persist function.

// Appends the value at iIndex, and all it reaches, to ioBuffer.
void PlainWalk(lua_State* L, int iIndex, std::string& ioBuffer);

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct lua_State;

// The blob of a saved script state, as the writer (LuaPersistWriter.cpp) writes it and the reader
// (LuaPersistReader.cpp) and the scan (LuaPersistScan.cpp) read it; docs/script-state.md tells it to game
// authors. Every integer is little-endian; a u32 is 4 bytes.
//
// The blob is the magic, the version as a u32, then one value, the root: the table of the globals. A value
// is a tag byte and what the tag says (EPersistTag). Strings, tables, functions, coroutines, userdata and
// permanents get the next index, counting from 0, when they are first met, before anything inside them is
// written: a function right after its source name (or the reference to its code), a group's functions
// (TagClosures) in their order after the last one's cells, a value its __persist function stood for
// (TagMade) before that function. A second meeting writes a reference to the index.

// "Vellomire Lua state", then the version. Version 1 has no tags above TagThread, version 2 none above
// TagUserdata; their blobs still load.
constexpr char kPersistMagic[4] = {'V', 'L', 'S', 'T'};
constexpr uint32_t kPersistVersion = 3;
constexpr uint32_t kPersistFirstVersion = 1;

// A function's code, wherever it stands below: its source name as a value (a string, or nil for none), then
// a u32 length and the bytecode as lua_dump writes it, but with an empty source name (LuaChunk.h). For a
// handler or a script the source name is the whole text that defined the function, which so is written once
// for all the functions of that text. Each code written so gets the next code number, counting from 0 (apart
// from the values' indices); from version 3 on, the same code of the same source name (closures of one
// function) is written once, and where it stands again is TagCodeReference and the u32 code number.
enum EPersistTag : uint8_t
{
    TagNil = 0,       // nothing; also ends a table's pairs
    TagFalse = 1,     // nothing
    TagTrue = 2,      // nothing
    TagNumber = 3,    // 8 bytes, the double as it lies in memory
    TagString = 4,    // u32 length, the bytes
    TagReference = 5, // u32 index of a value met before
    TagPermanent = 6, // u32 length, the name of a value of the state that loads (LuaPersist.h)
    TagTable = 7,     // its metatable as a value (nil for none), key and value pairs as values, TagNil
    TagFunction = 8,  // its code; u8 upvalue count, each upvalue's value; its environment as a value
    TagThread = 9,    // u8 0 for a finished coroutine; 1 for one never resumed, then its function as a value
    // From version 2 on.
    // Lua functions sharing upvalue cells, written together when one of them is met: u32 function count n,
    // u32 cell count m, u32 which function stands where the group was met (0..n-1); each function's code,
    // u8 upvalue count and each upvalue's cell as a u32 (0..m-1); each cell's value; each function's
    // environment.
    TagClosures = 10,
    // A table or userdata its __persist function stood for: the function that function gave, as a value,
    // which the load calls to make it.
    TagMade = 11,
    // A userdata as it is: u32 length, its bytes; its metatable as a value (nil only in what checks handed
    // on before their writer took only what a save could hold, which the reader refuses).
    TagUserdata = 12,
    // From version 3 on, only where a function's code stands: u32 number of a code written before.
    TagCodeReference = 13,
};

// What the writer and the reader share (LuaPersist.cpp).

// The absolute stack index of iIndex; pseudo-indices stay as they are.
int PersistAbsoluteIndex(lua_State* L, int iIndex);
// The text as a message quotes it: at most 64 bytes, "..." after a longer one's first 64.
std::string PersistQuoted(const char* iText, size_t iLength);
// A string key and a number key as steps of a path (PersistKeyText, LuaPersist.h).
std::string PersistStringKeyText(const char* iText, size_t iLength);
std::string PersistNumberKeyText(double iKey);

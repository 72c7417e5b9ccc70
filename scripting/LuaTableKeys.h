#pragma once

#include <cstddef>
#include <cstdint>

// Where Lua 5.1 puts the keys of a table (ltable.c): a positive integer key in the array part when enough of
// the integers below it are keys too, any other key in the hash part at its main position, where a chain
// holds the keys of that position. A table made at the size its keys call for (lua_createtable) is filled
// without a rehash, each insert walking the chain of its key's position: keys that Lua hashes alike, which a
// saved state can hold on purpose, make a table whose every insert, lookup and step of lua_next walks them
// all, so the loader judges a table's keys before it reads them.

// A key as its place depends on it.
struct TLuaTableKey
{
    enum EKind : uint8_t
    {
        Number, // mHash is the sum of the double's two 32-bit halves, its main position mHash modulo the node
                // count - 1 | 1
        Masked, // mHash is a string's hash, a boolean's value, or 0 for the number 0: its low bits are the
                // main position
        Placed, // a table, function, userdata or coroutine, which Lua places by its address, or a value made
                // on load: it takes a place, which no blob chooses
    };
    EKind mKind;
    uint32_t mHash;
    uint32_t mArrayIndex; // the place in the array part it may take, from 1; 0 for none
};

TLuaTableKey LuaNumberKey(double iKey);
// The hash Lua gives the string's bytes when it makes it (lstring.c), which skips bytes of long ones.
TLuaTableKey LuaStringKey(const char* iText, size_t iLength);
TLuaTableKey LuaBooleanKey(bool iKey);
TLuaTableKey LuaPlacedKey();

// The sizes lua_createtable takes for a table of these keys, as Lua sizes a table when it rehashes
// (computesizes): the array part, the largest power of two n of which more than n / 2 of 1..n are keys, and
// the count of the other keys, which the hash part holds.
struct TLuaTableSize
{
    uint32_t mArray;
    uint32_t mHash;
};
TLuaTableSize LuaTableSize(const TLuaTableKey* iKeys, size_t iCount);

// The nodes that inserting the keys walks in a table of that size, in whatever order they come: summed over
// the main positions of its hash part, c (c + 1) / 2 for c keys of one position. Keys spread at random cost
// about 1.5 each; Placed keys are not counted. Linear in the keys and the size.
uint64_t LuaTableFillCost(const TLuaTableKey* iKeys, size_t iCount, TLuaTableSize iSize);

// Whether a table of that size whose fill costs iCost is beyond anything a script builds in play, as Lua
// builds it in well under a second: more than kFillCostPerKey nodes walked per key of its hash part and
// kFillCostSlack in all (docs/script-state.md gives what ordinary tables cost), or more keys in its hash part
// than a Lua table holds.
bool IsTooCostlyToFill(uint64_t iCost, TLuaTableSize iSize);
constexpr uint64_t kFillCostPerKey = 64;
constexpr uint64_t kFillCostSlack = uint64_t(1) << 26;
// Whether a table of these keys, made at the size they call for (oSize), is too costly to fill. Cheap for a
// table of too few keys to be: even in one chain they cost no more than the bound.
bool IsTooCostlyToFill(const TLuaTableKey* iKeys, size_t iCount, TLuaTableSize& oSize);
// Whether a table of iCount keys can be too costly to fill at all.
bool CanBeTooCostlyToFill(size_t iCount);

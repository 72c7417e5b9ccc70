#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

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
        Masked, // mHash is a boolean's value, or 0 for the number 0: its low bits are the main position
        String, // mHash is the string's hash, as Masked (what making the string costs is counted apart:
                // LuaStringTableCost.h)
        Placed, // a table, function, userdata or coroutine, which Lua places by its address, or a value made
                // on load: it takes a place, which no blob chooses
    };
    EKind mKind;
    uint32_t mHash;
    uint32_t mArrayIndex; // the place in the array part it may take, from 1; 0 for none
};

TLuaTableKey LuaNumberKey(double iKey);
// The hash Lua gives the string's bytes when it makes it (lstring.c), which skips bytes of long ones.
uint32_t LuaStringHash(const char* iText, size_t iLength);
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

// Whether the loader sets the pairs of a table of that size grouped by the main positions of their keys
// (LuaTableFillOrder) rather than in the blob's order. Lua takes the free nodes a chain's keys go to one
// after another, so that the keys of a chain set together lie together, and a lookup that walks the chain
// reads memory in turn: a million Unix times that a game set in a shuffled order, and saved as its table
// holds them, took 23 s to set in that order and 0.6 s grouped, for the same nodes walked. Tables whose hash
// part fits in a processor's cache gain nothing from it.
constexpr uint32_t kFillGroupedFrom = 2048;
inline bool LuaTableFillsGrouped(TLuaTableSize iSize)
{
    return iSize.mHash >= kFillGroupedFrom;
}
// The order the loader sets the keys of a table of that size in, as indices into iKeys: the blob's order, or
// for a table filled grouped, the keys of its array part, then those of its hash part by main position (in
// the blob's order within one), then the keys Lua places by address. Linear in the keys and the size.
void LuaTableFillOrder(const TLuaTableKey* iKeys, size_t iCount, TLuaTableSize iSize,
                       std::vector<uint32_t>& oOrder);

// The work Lua does inserting the keys, in the loader's order (LuaTableFillOrder), into a table made at that
// size (lua_createtable, then lua_rawset of each pair as the loader sets them), following where ltable.c puts
// each key: the nodes its lookup walks from the key's main position, and when that node holds a key of
// another position, the walk along that key's chain to relink it as Lua moves it to a free node; and the
// nodes Lua passes looking for a free one. Keys of the array part cost nothing; Placed keys take positions
// spread as addresses spread. Keys spread at random cost about 2 each. Linear in the keys and the size, and
// stops once the work passes iStop.
uint64_t LuaTableFillCost(const TLuaTableKey* iKeys, size_t iCount, TLuaTableSize iSize,
                          uint64_t iStop = UINT64_MAX);
// The same, with ioWork and ioOrder for the buffers it needs, kept by a caller that counts many tables.
uint64_t LuaTableFillCost(const TLuaTableKey* iKeys, size_t iCount, TLuaTableSize iSize, uint64_t iStop,
                          std::vector<uint32_t>& ioWork, std::vector<uint32_t>& ioOrder);

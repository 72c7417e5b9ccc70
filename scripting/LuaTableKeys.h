#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Where Lua 5.1 puts the keys of a table it builds by inserts (ltable.c): a positive integer key in the
// array part when enough of the integers below it are keys too, any other key in the hash part at its main
// position. Keys of one main position form a chain that each insert, lookup and step of lua_next walks, so
// keys that Lua hashes alike make a table whose every use costs its size squared; a saved state can hold
// such keys on purpose, which the loader refuses before it inserts them.

// A key as its main position depends on it.
struct TLuaTableKey
{
    enum EKind : uint8_t
    {
        Number,  // mNumber; the main position is the sum of its two 32-bit halves modulo the node count - 1 |
                 // 1
        Masked,  // a string's hash or a boolean's value, whose low bits are the main position
        Pointer, // a table, function, userdata or coroutine: its address modulo the node count - 1 | 1
    };
    EKind mKind;
    uint32_t mHash; // the hash Masked and Pointer keys are placed by
    double mNumber;
};

TLuaTableKey LuaNumberKey(double iKey);
// The hash Lua gives the string's bytes when it makes it (lstring.c), which skips bytes of long ones.
TLuaTableKey LuaStringKey(const char* iText, size_t iLength);
TLuaTableKey LuaBooleanKey(bool iKey);
TLuaTableKey LuaPointerKey(const void* iKey);

// Whether inserting the keys, in their order, into a fresh table costs far more than keys spread at random
// do: at any node count the hash part passes through, 1, 2, 4, ..., the keys it then holds (the first that
// many of those the array part does not take) cost, summed over main positions, c (c + 1) / 2 for c keys of
// one position, beyond 4 per key and 1024 in all. Random keys cost about 1.5 per key. Linear in the keys.
bool AreHashedAlike(const TLuaTableKey* iKeys, size_t iCount);

/*
 * Reads Lua 5.1's tables and strings straight from memory at fixed byte offsets, since the C API
 * shows neither nodes nor buckets. CLuaHashPart turns nodes into keys and chain links, and the
 * string functions follow bucket chains from the global state. LuaStateLayoutIsKnown compares such
 * reads with values it made itself, so its answer comes before reliance on the rest. SplicedKeys
 * builds a table in a state of its own and uses CLuaHashPart to find where Lua put a key before it
 * chooses the next ones.
 */
#include "tests/support/LuaStateLayout.h"

#include <lauxlib.h>
#include <lua.h>

#include <cstring>

namespace
{
// Lua 5.1's structures on x86-64 (LuaStateLayout.h).
constexpr size_t kTableSizeNodeAt = 11;
constexpr size_t kTableNodeAt = 32;
constexpr size_t kTableLastFreeAt = 40;
constexpr size_t kNodeSize = 40;
constexpr size_t kNodeValueTypeAt = 8;
constexpr size_t kNodeKeyAt = 16;
constexpr size_t kNodeKeyTypeAt = 24;
constexpr size_t kNodeNextAt = 32;
constexpr size_t kStringHashAt = 12;
constexpr size_t kStringLengthAt = 16;
constexpr size_t kStringBytesAt = 24;
constexpr size_t kStateGlobalAt = 4 * sizeof(void*);
constexpr size_t kStringTableUsedAt = 8;
constexpr size_t kStringTableSizeAt = 12;

template <typename T> T Read(const void* iObject, size_t iAt)
{
    T value;
    std::memcpy(&value, static_cast<const uint8_t*>(iObject) + iAt, sizeof(value));
    return value;
}

const uint8_t* StringObject(const char* iBytes)
{
    return reinterpret_cast<const uint8_t*>(iBytes) - kStringBytesAt;
}

// The view points into Lua's own memory, so it holds only while the string is alive in the state.
TLuaString StringOf(const uint8_t* iObject)
{
    return {{reinterpret_cast<const char*>(iObject + kStringBytesAt), Read<size_t>(iObject, kStringLengthAt)},
            Read<uint32_t>(iObject, kStringHashAt)};
}

const uint8_t* const* StringTable(lua_State* L, uint32_t& oBuckets, uint32_t& oUsed)
{
    const void* global = Read<const void*>(L, kStateGlobalAt);
    oUsed = Read<uint32_t>(global, kStringTableUsedAt);
    oBuckets = static_cast<uint32_t>(Read<int>(global, kStringTableSizeAt));
    return Read<const uint8_t* const*>(global, 0);
}
} // namespace

bool LuaStateLayoutIsKnown()
{
    lua_State* L = luaL_newstate();
    if (!L)
        return false;
    lua_createtable(L, 0, 4);
    lua_pushnumber(L, 1.5);
    lua_pushboolean(L, 1);
    lua_rawset(L, 1);
    const CLuaHashPart part(L, 1);
    // The lone key finds its main position free, so Lua does not search for a free node and the
    // last-free pointer stays one past the end, at 4.
    bool known = part.GetCount() == 4 && part.GetLastFree() == 4;
    int held = 0;
    for (size_t i = 0; i < part.GetCount(); ++i)
    {
        const CLuaHashPart::TNode node = part.GetNode(i);
        if (node.mKey.mType == LUA_TNIL)
            continue;
        const double number = 1.5;
        known = known && node.mKey == TLuaKeyBits{LUA_TNUMBER, Read<uint64_t>(&number, 0)} &&
                !node.mValueNil && node.mNext == -1;
        ++held;
    }
    // A string made lies in the bucket of its hash, with its length and bytes.
    lua_pushliteral(L, "a string of the layout check");
    const TLuaString made = LuaStringAt(L, -1);
    uint32_t buckets = 0;
    uint32_t used = 0;
    StringTable(L, buckets, used);
    // Lua doubles the string table once it holds more strings than buckets, so used stays at most
    // buckets, and the size stays a power of two.
    known = known && held == 1 && made.mText == "a string of the layout check" && used > 0 &&
            used <= buckets && (buckets & (buckets - 1)) == 0;
    bool found = false;
    for (const TLuaString& string : LuaStringBucket(L, made.mHash, buckets))
        found = found || string.mText.data() == made.mText.data();
    lua_close(L);
    return known && found;
}

TLuaKeyBits LuaKeyBits(lua_State* L, int iIndex)
{
    const int type = lua_type(L, iIndex);
    switch (type)
    {
    case LUA_TNUMBER:
    {
        const double number = lua_tonumber(L, iIndex);
        return {type, Read<uint64_t>(&number, 0)};
    }
    case LUA_TBOOLEAN:
        return {type, static_cast<uint64_t>(lua_toboolean(L, iIndex))};
    case LUA_TSTRING:
        return {type, reinterpret_cast<uint64_t>(StringObject(lua_tostring(L, iIndex)))};
    default:
        return {type, reinterpret_cast<uint64_t>(lua_topointer(L, iIndex))};
    }
}

// Keeps the table's address rather than its index, so the table must stay alive, and takes the
// node count once: a rehash makes it stale. The stored byte is a base-2 logarithm, so 3 means 8
// nodes.
CLuaHashPart::CLuaHashPart(lua_State* L, int iIndex)
    : mTable(lua_topointer(L, iIndex)), mCount(size_t(1) << Read<uint8_t>(mTable, kTableSizeNodeAt))
{
}

CLuaHashPart::TNode CLuaHashPart::GetNode(size_t iNode) const
{
    const uint8_t* nodes = Read<const uint8_t*>(mTable, kTableNodeAt);
    const uint8_t* node = nodes + iNode * kNodeSize;
    const uint8_t* next = Read<const uint8_t*>(node, kNodeNextAt);
    const int keyType = Read<int>(node, kNodeKeyTypeAt);
    // A boolean is an int in the value's union.
    const uint64_t bits = keyType == LUA_TNIL       ? 0
                          : keyType == LUA_TBOOLEAN ? uint64_t(Read<int>(node, kNodeKeyAt))
                                                    : Read<uint64_t>(node, kNodeKeyAt);
    // The link is an address; its byte distance from the first node over 40 gives the index, so
    // 120 bytes is node 3.
    return {{keyType, bits},
            Read<int>(node, kNodeValueTypeAt) == LUA_TNIL,
            next ? static_cast<int>((next - nodes) / kNodeSize) : -1};
}

size_t CLuaHashPart::GetLastFree() const
{
    const uint8_t* nodes = Read<const uint8_t*>(mTable, kTableNodeAt);
    return static_cast<size_t>(Read<const uint8_t*>(mTable, kTableLastFreeAt) - nodes) / kNodeSize;
}

TLuaString LuaStringAt(lua_State* L, int iIndex)
{
    return StringOf(StringObject(lua_tostring(L, iIndex)));
}

uint32_t LuaStringBuckets(lua_State* L)
{
    uint32_t buckets = 0;
    uint32_t used = 0;
    StringTable(L, buckets, used);
    return buckets;
}

std::vector<TLuaString> LuaStringBucket(lua_State* L, uint32_t iHash, uint32_t iBuckets)
{
    uint32_t buckets = 0;
    uint32_t used = 0;
    const uint8_t* const* table = StringTable(L, buckets, used);
    std::vector<TLuaString> strings;
    // A smaller table folds several of the real buckets into one. With 128 buckets, iBuckets 32
    // and hash 37, the walk starts at 5 and goes on through 37, 69 and 101.
    for (uint32_t bucket = iHash & (iBuckets - 1); bucket < buckets; bucket += iBuckets)
    {
        for (const uint8_t* string = table[bucket]; string; string = Read<const uint8_t*>(string, 0))
            strings.push_back(StringOf(string));
    }
    return strings;
}

namespace
{
// The number 2^52 + iHigh * 2^32 + iLow, whose main position in a hash part of iNodes nodes is iPosition:
// Lua puts a number at the sum of its two 32-bit halves modulo iNodes - 1.
double NumberAt(uint32_t iPosition, uint32_t iNodes, uint32_t iHigh)
{
    const uint32_t modulus = iNodes - 1;
    // 0x43300000 + iHigh is the double's upper half while iHigh is below 2^20, and low makes up
    // the rest. For position 0 of 8 nodes with iHigh 0, the upper half leaves 2 modulo 7, so low
    // is 5 and the sum leaves 0. Adding modulus first keeps the subtraction from going below zero.
    const uint32_t low = (iPosition + modulus - (0x43300000u + iHigh) % modulus) % modulus;
    return 4503599627370496.0 + double(iHigh) * 4294967296.0 + double(low);
}
} // namespace

TSplicedKeys SplicedKeys(uint32_t iCount, uint32_t iNodes, uint32_t iPerLayer)
{
    TSplicedKeys spliced;
    lua_State* L = luaL_newstate();
    lua_createtable(L, 0, static_cast<int>(iNodes));
    const CLuaHashPart part(L, 1);
    uint32_t high = 0;
    auto set = [&](uint32_t iPosition, bool iNil)
    {
        const double key = NumberAt(iPosition, iNodes, high++);
        lua_pushnumber(L, key);
        if (iNil)
            lua_pushnil(L);
        else
            lua_pushboolean(L, 1);
        lua_rawset(L, 1);
        spliced.mKeys.push_back(key);
        spliced.mNil.push_back(iNil);
        return key;
    };
    auto nodeOf = [&](double iKey)
    {
        const uint64_t bits = Read<uint64_t>(&iKey, 0);
        for (size_t node = 0; node < part.GetCount(); ++node)
        {
            if (part.GetNode(node).mKey == TLuaKeyBits{LUA_TNUMBER, bits})
                return static_cast<uint32_t>(node);
        }
        return 0u;
    };
    uint32_t head = 0;
    set(head, false);
    // A layer takes 2 + iPerLayer keys and is added only whole: with iCount 10 and iPerLayer 2 the
    // count goes 1, 5, 9 and stops.
    while (spliced.mKeys.size() + 2 + iPerLayer <= iCount)
    {
        // The head's node is taken, so this key goes to a free node of Lua's choosing, which
        // nodeOf finds. The first key set there then takes that node over, and the others collide
        // with it.
        const uint32_t joined = nodeOf(set(head, true));
        for (uint32_t i = 0; i < 1 + iPerLayer; ++i)
            set(joined, false);
        head = joined;
    }
    lua_close(L);
    return spliced;
}

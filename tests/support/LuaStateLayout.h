#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

struct lua_State;

// What Lua 5.1 keeps in a table's hash part and in its string table, read from its structures as the
// system's liblua5.1 lays them out on x86-64, for the tests that hold a count of what Lua walks to what it
// does. LuaStateLayoutIsKnown checks that layout on values it knows first.
//
// A table (lua_topointer) is `GCObject *next; lu_byte tt, marked, flags, lsizenode; Table *metatable; TValue
// *array; Node *node; Node *lastfree; ...`, a node `TValue i_val; { Value; int tt; Node *next; } i_key` (40
// bytes), a string `GCObject *next; lu_byte tt, marked, reserved; unsigned hash; size_t len;` then its bytes;
// a state holds its global state at four pointers from its start, which begins with the string table
// `GCObject **hash; lu_int32 nuse; int size`.

bool LuaStateLayoutIsKnown();

// A key as a node holds it: its type and the bits of its value (a number's, a boolean's, an object's
// address).
struct TLuaKeyBits
{
    int mType;
    uint64_t mBits;
    bool operator==(const TLuaKeyBits& iOther) const
    {
        return mType == iOther.mType && mBits == iOther.mBits;
    }
};
// The key at iIndex as a node would hold it.
TLuaKeyBits LuaKeyBits(lua_State* L, int iIndex);

// The hash part of the table at iIndex, read node by node as it is when asked.
class CLuaHashPart
{
public:
    CLuaHashPart(lua_State* L, int iIndex);

    struct TNode
    {
        TLuaKeyBits mKey; // type LUA_TNIL for a free node
        bool mValueNil;
        int mNext; // the next node of its chain, -1 for none
    };
    size_t GetCount() const { return mCount; }
    TNode GetNode(size_t iNode) const;
    // getfreepos looks below this node.
    size_t GetLastFree() const;

private:
    const void* mTable;
    size_t mCount;
};

// A string of the state's string table: its bytes (where Lua keeps them) and its hash.
struct TLuaString
{
    std::string_view mText;
    uint32_t mHash;
};
// The string at iIndex as Lua keeps it.
TLuaString LuaStringAt(lua_State* L, int iIndex);
// The buckets of the state's string table.
uint32_t LuaStringBuckets(lua_State* L);
// The strings that a table of iBuckets buckets (a power of two at most LuaStringBuckets) would hold in the
// bucket of iHash, as the state's table holds them now: those of its buckets whose number agrees with iHash
// modulo iBuckets, each from its head as Lua walks it.
std::vector<TLuaString> LuaStringBucket(lua_State* L, uint32_t iHash, uint32_t iBuckets);

// Number keys, some of nil value, crafted so that, set in their order into a table of iNodes nodes (a power
// of two) with their values, as Lua sets a pair whose value is nil (the key takes a node), they splice Lua's
// chains through nodes of nil value: Lua takes such a node for free when a key's main position is there, and
// keeps its link, so that the key's chain goes on along the chain the node was in. Layer after layer, a key
// of nil value joins the chain the last layer headed (Lua links it after the head), a key lands on its node,
// and iPerLayer more keys join that key's chain: each layer's chain is its own keys and all the layers'
// before, which every insert walks, while taken apart each chain is a few keys. Lua itself tells where each
// lands.
struct TSplicedKeys
{
    std::vector<double> mKeys;
    std::vector<bool> mNil;
};
TSplicedKeys SplicedKeys(uint32_t iCount, uint32_t iNodes, uint32_t iPerLayer);

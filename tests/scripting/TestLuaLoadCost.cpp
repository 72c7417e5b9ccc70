#include "scripting/LuaLoadCost.h"
#include "scripting/LuaStringTableCost.h"
#include "scripting/LuaTableKeys.h"
#include "tests/support/CpuTime.h"
#include "tests/support/LuaStateLayout.h"

#include <gtest/gtest.h>
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

// The count of what a load spends, held to what Lua itself does: its tables filled through liblua5.1, their
// nodes read back after each insert, and its strings made through it, its string table read back before
// each.

namespace
{
// The path of frame i of an animation: long keys that share Lua's hashes by the hundred.
const char* const kFramePath =
    "'Assets/Textures/Characters/Hero/Animations/Walk/Frames/frame_' .. string.format('%06d', i) .. '.png'";

// A fresh Lua state with its libraries, as a load's is.
class CLuaState
{
public:
    CLuaState() : mL(luaL_newstate()) { luaL_openlibs(mL); }
    ~CLuaState() { lua_close(mL); }
    CLuaState(const CLuaState&) = delete;
    CLuaState& operator=(const CLuaState&) = delete;

    operator lua_State*() const { return mL; }

private:
    lua_State* mL;
};

TLuaTableKey ModelKey(lua_State* L, int iIndex)
{
    switch (lua_type(L, iIndex))
    {
    case LUA_TNUMBER:
        return LuaNumberKey(lua_tonumber(L, iIndex));
    case LUA_TBOOLEAN:
        return LuaBooleanKey(lua_toboolean(L, iIndex) != 0);
    case LUA_TSTRING:
    {
        size_t length = 0;
        const char* text = lua_tolstring(L, iIndex, &length);
        return LuaStringKey(text, length);
    }
    default:
        return LuaPlacedKey();
    }
}

uint64_t KeyId(const TLuaKeyBits& iKey)
{
    return iKey.mBits * 31 + static_cast<uint64_t>(iKey.mType);
}

// Where Lua puts each key of the array at iKeys (1..n) in a table made at iSize when it is alone there, its
// main position; -1 for a key of the array part. Each is set in an empty table of that size and looked for.
std::map<uint64_t, int> MainPositions(lua_State* L, int iKeys, size_t iCount, TLuaTableSize iSize)
{
    std::map<uint64_t, int> positions;
    lua_createtable(L, static_cast<int>(iSize.mArray), static_cast<int>(iSize.mHash)); // ... table
    const int table = lua_gettop(L);
    const CLuaHashPart part(L, table);
    for (size_t i = 1; i <= iCount; ++i)
    {
        lua_rawgeti(L, iKeys, static_cast<int>(i)); // ... table key
        const TLuaKeyBits key = LuaKeyBits(L, -1);
        lua_pushvalue(L, -1);  // ... table key key
        lua_pushboolean(L, 1); // ... table key key true
        lua_rawset(L, table);  // ... table key
        int position = -1;
        for (size_t node = 0; node < part.GetCount() && position < 0; ++node)
        {
            if (part.GetNode(node).mKey == key && !part.GetNode(node).mValueNil)
                position = static_cast<int>(node);
        }
        positions[KeyId(key)] = position;
        // Its node keeps the key, its value nil: Lua takes such a node as free.
        lua_pushnil(L);       // ... table key nil
        lua_rawset(L, table); // ... table
    }
    lua_pop(L, 1); // ...
    return positions;
}

// The nodes Lua walks setting the keys of the array at iKeys (1..n) in the order given, the value true or,
// for those iNil marks, nil, into a table made at iSize, read from the table's nodes around each insert: its
// lookup from the key's main position to the chain's end; where that node's value is not nil, the nodes
// getfreepos passes (its last free node before and after), and when the key there lies out of its own main
// position, Lua's walk along that key's chain to it, which it moves. Leaves the table on top.
uint64_t LuaFillWalk(lua_State* L, int iKeys, const std::vector<uint32_t>& iOrder,
                     const std::vector<bool>& iNil, TLuaTableSize iSize)
{
    const std::map<uint64_t, int> positions = MainPositions(L, iKeys, iNil.size(), iSize);
    lua_createtable(L, static_cast<int>(iSize.mArray), static_cast<int>(iSize.mHash)); // ... table
    const int table = lua_gettop(L);
    const CLuaHashPart part(L, table);
    uint64_t walked = 0;
    for (uint32_t i : iOrder)
    {
        lua_rawgeti(L, iKeys, static_cast<int>(i + 1)); // ... table key
        const int position = positions.at(KeyId(LuaKeyBits(L, -1)));
        if (iNil[i])
            lua_pushnil(L); // ... table key nil
        else
            lua_pushboolean(L, 1); // ... table key true
        if (position < 0)
        {
            lua_rawset(L, table); // ... table
            continue;
        }
        for (int node = position; node >= 0; node = part.GetNode(static_cast<size_t>(node)).mNext)
            ++walked;
        const CLuaHashPart::TNode held = part.GetNode(static_cast<size_t>(position));
        if (held.mKey.mType == LUA_TNIL || held.mValueNil)
        {
            lua_rawset(L, table); // ... table
            continue;
        }
        const int heldPosition = positions.at(KeyId(held.mKey));
        if (heldPosition != position)
        {
            for (int node = heldPosition; part.GetNode(static_cast<size_t>(node)).mNext != position;
                 node = part.GetNode(static_cast<size_t>(node)).mNext)
                ++walked;
            ++walked;
        }
        const size_t lastFree = part.GetLastFree();
        lua_rawset(L, table); // ... table
        walked += lastFree - part.GetLastFree();
    }
    return walked;
}

// Pushes an array of the keys the Lua expression of i gives for i = 1..iCount.
void PushKeys(lua_State* L, const std::string& iKey, int iCount)
{
    const std::string code =
        "local keys = {} for i = 1, " + std::to_string(iCount) + " do keys[i] = " + iKey + " end return keys";
    ASSERT_EQ(0, luaL_loadstring(L, code.c_str()));
    ASSERT_EQ(0, lua_pcall(L, 0, 1, 0));
}

// The count of a table of the keys at iKeys (1..n, iModel their models), all set true, against what Lua walks
// filling it at the size and in the order the loader does.
void ExpectCountIsLuasWalk(lua_State* L, int iKeys, const std::vector<TLuaTableKey>& iModel)
{
    const TLuaTableSize size = LuaTableSize(iModel.data(), iModel.size());
    std::vector<uint32_t> order;
    LuaTableFillOrder(iModel.data(), iModel.size(), size, order);
    const uint64_t walked = LuaFillWalk(L, iKeys, order, std::vector<bool>(iModel.size(), false), size);
    EXPECT_EQ(walked, LuaTableFillCost(iModel.data(), iModel.size(), size));
}

// The number 2^52 + iHigh * 2^32 + iLow, whose halves add up to 0x43300000 + iHigh + iLow.
double NumberOfHalves(uint32_t iHigh, uint32_t iLow)
{
    return 4503599627370496.0 + double(iHigh) * 4294967296.0 + double(iLow);
}
} // namespace

TEST(LuaLoadCost, TheLayoutOfLuasStructuresIsKnown)
{
    ASSERT_TRUE(LuaStateLayoutIsKnown());
}

// Each table's count is what Lua walks filling it, node by node, at the size the loader makes it and in the
// order it sets the keys (chain by chain for a large table): numbers, strings and booleans spread or of few
// positions, strings of shared hashes, keys crafted to be moved along another chain at each insert, in tables
// filled as they come and grouped.
TEST(LuaLoadCost, ATablesCountIsWhatLuaWalksFillingIt)
{
    ASSERT_TRUE(LuaStateLayoutIsKnown());
    const struct
    {
        const char* mName;
        const char* mKey; // of i
        int mCount;
    } cases[] = {
        {"integers and halves", "i % 3 == 0 and i or i + 0.5", 1500},
        {"numbers of few positions", "2^52 + i * 2^32 + (20000 - i + i % 7)", 600},
        {"names", "'obj' .. i", 1500},
        {"frame paths, which share hashes", kFramePath, 1500},
        {"names after a counter, which share hashes", "i .. string.rep('s', 200)", 1200},
        {"booleans and numbers", "i == 1 and true or i == 2 and false or -i", 300},
        {"frame paths set chain by chain", kFramePath, 3000},
        {"Unix times set chain by chain", "1.7e9 + 60 * ((i * 7919) % 3000)", 3000},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mName);
        CLuaState L;
        PushKeys(L, c.mKey, c.mCount);
        const int keys = lua_gettop(L);
        std::vector<TLuaTableKey> modelKeys;
        for (int i = 1; i <= c.mCount; ++i)
        {
            lua_rawgeti(L, keys, i);
            modelKeys.push_back(ModelKey(L, -1));
            lua_pop(L, 1);
        }
        ExpectCountIsLuasWalk(L, keys, modelKeys);
    }
}

// Keys crafted so that, set in the order the blob holds them, Lua would move a key of a long chain at each
// insert: counted as Lua walks them, and set chain by chain in a large table, where none moves.
TEST(LuaLoadCost, KeysCraftedToBeMovedCostWhatLuaWalks)
{
    ASSERT_TRUE(LuaStateLayoutIsKnown());
    for (uint32_t moving : {500u, 3000u})
    {
        SCOPED_TRACE(moving);
        const uint32_t chain = 300;
        uint32_t nodes = 1;
        while (nodes < chain + moving)
            nodes *= 2;
        const uint32_t modulus = nodes - 1;
        // The chain's keys at position 1, then keys landing where its keys lie: from the top node down.
        CLuaState L;
        lua_createtable(L, static_cast<int>(chain + moving), 0);
        const int keys = lua_gettop(L);
        std::vector<TLuaTableKey> modelKeys;
        for (uint32_t i = 0; i < chain + moving; ++i)
        {
            const uint32_t position = i < chain ? 1 : i == chain ? nodes - 2 : nodes - (i - chain) - 1;
            const uint32_t high = i;
            const double key =
                NumberOfHalves(high, (position + modulus - (0x43300000u + high) % modulus) % modulus);
            lua_pushnumber(L, key);
            lua_rawseti(L, keys, static_cast<int>(i + 1));
            modelKeys.push_back(LuaNumberKey(key));
        }
        ExpectCountIsLuasWalk(L, keys, modelKeys);
    }
}

namespace
{
uint32_t Agreeing(const std::string& iA, std::string_view iB)
{
    const size_t length = std::min(iA.size(), iB.size());
    return static_cast<uint32_t>(std::mismatch(iA.data(), iA.data() + length, iB.data()).first - iA.data());
}

// What Lua compares making each string in turn through liblua5.1, read from its string table before each is
// made: the strings of its bucket up to the one it finds (all of them for a new one), a step each, and for
// one of its length a step for each kBytesPerStep bytes they agree in. Only the strings made here count, not
// those the state had before. Each string made is kept.
std::vector<uint64_t> LuaMakeWalks(lua_State* L, const std::vector<std::string>& iStrings)
{
    std::vector<uint64_t> walks;
    std::set<const char*> made;
    lua_createtable(L, static_cast<int>(iStrings.size()), 0); // ... kept
    for (const std::string& text : iStrings)
    {
        const uint32_t buckets = LuaStringBuckets(L);
        lua_pushlstring(L, text.data(), text.size()); // ... kept string
        const TLuaString string = LuaStringAt(L, -1);
        lua_rawseti(L, -2, static_cast<int>(lua_objlen(L, -2) + 1)); // ... kept
        const bool found = !made.insert(string.mText.data()).second;
        uint64_t walk = 0;
        for (const TLuaString& other : LuaStringBucket(L, string.mHash, buckets))
        {
            const bool same = other.mText.data() == string.mText.data();
            if ((same && !found) || made.count(other.mText.data()) == 0)
                continue;
            walk += 1;
            if (other.mText.size() == text.size())
                walk += Agreeing(text, other.mText) / CLuaStringTableCost::kBytesPerStep;
            if (same)
                break;
        }
        walks.push_back(walk);
    }
    lua_pop(L, 1); // ...
    return walks;
}

// Strings of iLength bytes whose hashes differ but agree in their low iBits bits: bytes alike but the last
// three Lua's hash reads, so that they agree up to there.
std::vector<std::string> StringsOfOneBucket(size_t iLength, int iBits, size_t iCount)
{
    std::vector<std::string> strings;
    std::string text(iLength, 'x');
    std::set<uint32_t> hashes;
    uint32_t wanted = 0;
    const size_t step = (iLength >> 5) + 1;
    for (uint32_t n = 0; strings.size() < iCount && n < 90u * 90u * 90u; ++n)
    {
        text[iLength - 1] = static_cast<char>(33 + n % 90);
        text[iLength - 1 - step] = static_cast<char>(33 + n / 90 % 90);
        text[iLength - 1 - 2 * step] = static_cast<char>(33 + n / 8100);
        const uint32_t hash = LuaStringHash(text.data(), text.size());
        if (strings.empty())
            wanted = hash & ((1u << iBits) - 1);
        if ((hash & ((1u << iBits) - 1)) == wanted && hashes.insert(hash).second)
            strings.push_back(text);
    }
    return strings;
}
// iCount strings of lengths from 1000 on, each of its own, whose hashes agree in their low iBits bits: Lua
// passes each of another length in a step, comparing none of its bytes.
std::vector<std::string> StringsOfManyLengths(int iBits, size_t iCount)
{
    std::vector<std::string> strings;
    uint32_t wanted = 0;
    for (uint32_t length = 1000; strings.size() < iCount && length < 1000 + (iCount << 4); ++length)
    {
        std::string text(length, 'x');
        for (uint32_t n = 0; n < 90u * 90u; ++n)
        {
            text[length - 1] = static_cast<char>(33 + n % 90);
            text[length - 1 - ((length >> 5) + 1)] = static_cast<char>(33 + n / 90);
            const uint32_t hash = LuaStringHash(text.data(), text.size());
            if (strings.empty())
                wanted = hash & ((1u << iBits) - 1);
            if ((hash & ((1u << iBits) - 1)) == wanted)
            {
                strings.push_back(text);
                break;
            }
        }
    }
    return strings;
}
} // namespace

// The count of a string is never less than what Lua compares making it, and not far more: strings of shared
// hashes (frame paths, names after a counter, long strings that differ late), strings whose hashes differ but
// share a bucket while Lua's table is small, of their length or of others, strings made again (which Lua
// finds). Each is held to the strings Lua walks and the bytes its
// compares run, read from its string table.
TEST(LuaLoadCost, AStringsCountIsNoLessThanWhatLuaComparesMakingIt)
{
    ASSERT_TRUE(LuaStateLayoutIsKnown());
    auto keys = [](const char* iKey, int iCount)
    {
        CLuaState L;
        PushKeys(L, iKey, iCount);
        std::vector<std::string> strings;
        for (int i = 1; i <= iCount; ++i)
        {
            lua_rawgeti(L, -1, i);
            strings.emplace_back(lua_tostring(L, -1), lua_objlen(L, -1));
            lua_pop(L, 1);
        }
        return strings;
    };
    std::vector<std::string> twice = keys("'name_' .. i", 2000);
    twice.insert(twice.end(), twice.begin(), twice.end());
    const struct
    {
        const char* mName;
        std::vector<std::string> mStrings;
        double mMost; // the most the count may be, times what Lua compares
    } cases[] = {
        {"frame paths", keys(kFramePath, 4000), 2},
        {"names after a counter", keys("i .. string.rep('s', 200)", 2500), 1.2},
        {"long strings that differ late", keys("string.rep('a', 4090) .. string.format('%05d', i) .. 'a'", 300),
         1.2},
        {"strings of one bucket while Lua's table is small", StringsOfOneBucket(1004, 10, 400), 3},
        {"strings of other lengths in one bucket", StringsOfManyLengths(9, 400), 1.5},
        {"names made twice", twice, 3},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mName);
        CLuaState L;
        // Lua's table holds at least as many buckets as the count takes at first.
        ASSERT_GE(LuaStringBuckets(L), CLuaStringTableCost::kFirstBuckets);
        const std::vector<uint64_t> walks = LuaMakeWalks(L, c.mStrings);
        CLuaStringTableCost count;
        uint64_t counted = 0;
        uint64_t walked = 0;
        size_t under = 0;
        for (size_t i = 0; i < c.mStrings.size(); ++i)
        {
            const uint64_t cost = count.Make(c.mStrings[i].data(), static_cast<uint32_t>(c.mStrings[i].size()));
            under += cost < walks[i] ? 1 : 0;
            counted += cost;
            walked += walks[i];
        }
        EXPECT_EQ(0u, under);
        EXPECT_GT(walked, 0u);
        EXPECT_LE(counted, c.mMost * walked) << counted << " counted, " << walked << " walked";
    }
}

// A pair whose value is nil takes a node with its key in Lua, which Lua then takes for free: a key whose main
// position is there keeps that node's link and its chain goes on along the one the node was in, which the
// count of the keys cannot follow. Keys crafted so (SplicedKeys) cost Lua, set with their nil values, many
// times what their count says; the loader sets no such pair, and the keys it sets cost what it counts.
TEST(LuaLoadCost, PairsOfNilValuesWouldSpliceChainsTheCountDoesNotFollow)
{
    ASSERT_TRUE(LuaStateLayoutIsKnown());
    const TSplicedKeys spliced = SplicedKeys(1982, 2048, 5);
    CLuaState L;
    lua_createtable(L, static_cast<int>(spliced.mKeys.size()), 0);
    const int keys = lua_gettop(L);
    std::vector<TLuaTableKey> all;
    std::vector<TLuaTableKey> set;
    std::vector<uint32_t> setAt;
    for (uint32_t i = 0; i < spliced.mKeys.size(); ++i)
    {
        lua_pushnumber(L, spliced.mKeys[i]);
        lua_rawseti(L, keys, static_cast<int>(i + 1));
        all.push_back(LuaNumberKey(spliced.mKeys[i]));
        if (!spliced.mNil[i])
        {
            set.push_back(all.back());
            setAt.push_back(i);
        }
    }
    // With their nil values, in the blob's order, at the size of all the pairs.
    const TLuaTableSize allSize = LuaTableSize(all.data(), all.size());
    std::vector<uint32_t> blobOrder(all.size());
    for (uint32_t i = 0; i < blobOrder.size(); ++i)
        blobOrder[i] = i;
    const uint64_t counted = LuaTableFillCost(all.data(), all.size(), allSize);
    EXPECT_GT(LuaFillWalk(L, keys, blobOrder, spliced.mNil, allSize), 10 * counted);
    lua_pop(L, 1);
    // As the loader sets them: the pairs whose value is not nil, at the size they call for.
    const TLuaTableSize size = LuaTableSize(set.data(), set.size());
    std::vector<uint32_t> order;
    LuaTableFillOrder(set.data(), set.size(), size, order);
    for (uint32_t& at : order)
        at = setAt[at];
    EXPECT_EQ(LuaTableFillCost(set.data(), set.size(), size),
              LuaFillWalk(L, keys, order, spliced.mNil, size));
}

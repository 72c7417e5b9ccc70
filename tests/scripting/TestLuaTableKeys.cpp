#include "scripting/LuaLoadCost.h"
#include "scripting/LuaTableKeys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <vector>

namespace
{
// Lua 5.1's hash part as ltable.c keeps it, node by node with their next links, for keys that are all unlike:
// what each insert walks, counted node by node (luaH_get's lookup, getfreepos, newkey's walk to the moved
// key's predecessor).
class CPlainLuaNodes
{
public:
    explicit CPlainLuaNodes(uint32_t iHashKeys)
    {
        uint32_t nodes = 1;
        while (nodes < iHashKeys)
            nodes *= 2;
        mKey.assign(nodes, kNone);
        mNext.assign(nodes, kNone);
        mLastFree = nodes;
    }

    uint32_t Nodes() const { return static_cast<uint32_t>(mKey.size()); }

    // Inserts key iOrdinal of iKey's kind and hash; gives the work.
    uint64_t Insert(const TLuaTableKey& iKey, uint32_t iOrdinal)
    {
        uint64_t visits = 0;
        mMain.resize(std::max<size_t>(mMain.size(), iOrdinal + 1));
        mMain[iOrdinal] = MainPosition(iKey);
        const uint32_t main = mMain[iOrdinal];
        // The lookup, which never finds it.
        for (uint32_t node = main; node != kNone; node = mNext[node])
        {
            ++visits;
            if (mKey[node] == kNone)
                break;
        }
        if (mKey[main] == kNone)
        {
            mKey[main] = iOrdinal;
            return visits;
        }
        uint32_t free = kNone;
        while (mLastFree > 0)
        {
            --mLastFree;
            ++visits;
            if (mKey[mLastFree] == kNone)
            {
                free = mLastFree;
                break;
            }
        }
        if (free == kNone)
            return visits;
        const uint32_t other = mMain[mKey[main]];
        if (other != main)
        {
            // The key there moves to the free node: its chain is relinked through it.
            uint32_t previous = other;
            ++visits;
            while (mNext[previous] != main)
            {
                previous = mNext[previous];
                ++visits;
            }
            mNext[previous] = free;
            mKey[free] = mKey[main];
            mNext[free] = mNext[main];
            mNext[main] = kNone;
            mKey[main] = iOrdinal;
        }
        else
        {
            mNext[free] = mNext[main];
            mNext[main] = free;
            mKey[free] = iOrdinal;
        }
        return visits;
    }

    static constexpr uint32_t kNone = UINT32_MAX;

private:
    uint32_t MainPosition(const TLuaTableKey& iKey) const
    {
        if (iKey.mKind == TLuaTableKey::Number)
            return iKey.mHash % ((Nodes() - 1) | 1);
        return iKey.mHash & (Nodes() - 1);
    }

    std::vector<uint32_t> mKey; // the ordinal of each node's key
    std::vector<uint32_t> mNext;
    std::vector<uint32_t> mMain; // each key's main position
    uint32_t mLastFree;
};

// The keys in the order the loader sets them in a table of iNodes nodes: as they come in a small table, and
// chain by chain, each chain's keys as they come, in a large one.
std::vector<uint32_t> LoaderOrder(const std::vector<TLuaTableKey>& iKeys, uint32_t iNodes)
{
    std::vector<uint32_t> order(iKeys.size());
    for (uint32_t i = 0; i < iKeys.size(); ++i)
        order[i] = i;
    if (iKeys.size() < kFillGroupedFrom)
        return order;
    auto position = [&](uint32_t i)
    {
        const TLuaTableKey& key = iKeys[i];
        return key.mKind == TLuaTableKey::Number ? key.mHash % ((iNodes - 1) | 1) : key.mHash & (iNodes - 1);
    };
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return position(a) < position(b); });
    return order;
}

uint64_t PlainFillCost(const std::vector<TLuaTableKey>& iKeys)
{
    CPlainLuaNodes nodes(static_cast<uint32_t>(iKeys.size()));
    uint64_t visits = 0;
    for (uint32_t i : LoaderOrder(iKeys, nodes.Nodes()))
        visits += nodes.Insert(iKeys[i], i);
    return visits;
}

// The number 2^52 + iHigh * 2^32 + iLow, whose halves add up to 0x43300000 + iHigh + iLow.
double NumberOfHalves(uint32_t iHigh, uint32_t iLow)
{
    return 4503599627370496.0 + double(iHigh) * 4294967296.0 + double(iLow);
}

// A number key of a main position among iNodes nodes, told apart from the others of that position by iHigh.
TLuaTableKey NumberAt(uint32_t iPosition, uint32_t iNodes, uint32_t iHigh)
{
    const uint32_t modulus = (iNodes - 1) | 1;
    const uint32_t base = (0x43300000u + iHigh) % modulus;
    return LuaNumberKey(NumberOfHalves(iHigh, (iPosition + modulus - base) % modulus));
}

// Keys crafted so that Lua moves a key of a long chain at each insert: iChain keys of one main position, then
// iMoving keys, each landing on the node where the chain's last key but one lies (its last lies at the top
// node, where no number's main position is), which Lua moves to the next free node, walking the chain up to
// it. Lua takes free nodes from the top down: the chain's keys after its head lie at the top, and each key
// moved takes the node below the one the key before it was moved to.
std::vector<TLuaTableKey> MovedKeys(uint32_t iChain, uint32_t iMoving)
{
    uint32_t nodes = 1;
    while (nodes < iChain + iMoving)
        nodes *= 2;
    std::vector<TLuaTableKey> keys;
    for (uint32_t i = 0; i < iChain; ++i)
        keys.push_back(NumberAt(1, nodes, i));
    for (uint32_t i = 0; i < iMoving; ++i)
        keys.push_back(NumberAt(i == 0 ? nodes - 2 : nodes - iChain - i + 1, nodes, iChain + i));
    return keys;
}
} // namespace

// The count follows Lua's placement node by node: for keys spread and keys of few positions, numbers,
// strings of shared hashes and booleans, in any order, and keys crafted to be moved along another chain at
// each insert, it is what a plain model of ltable.c walks, key by key.
TEST(LuaTableKeys, TheFillCostIsWhatLuaWalks)
{
    std::mt19937 random(11);
    std::vector<std::vector<TLuaTableKey>> sequences;
    for (uint32_t positions : {1u, 3u, 17u, 200u, 5000u})
    {
        for (uint32_t count : {1u, 2u, 7u, 64u, 300u, 1000u})
        {
            std::vector<TLuaTableKey> keys;
            for (uint32_t i = 0; i < count; ++i)
            {
                const uint32_t hash = random() % positions;
                switch (random() % 3)
                {
                case 0:
                    keys.push_back(LuaNumberKey(NumberOfHalves(i, hash)));
                    break;
                case 1:
                    keys.push_back({TLuaTableKey::String, hash, 0});
                    break;
                default:
                    keys.push_back({TLuaTableKey::Masked, hash * 7919u + i * 1024u, 0});
                    break;
                }
            }
            sequences.push_back(keys);
        }
    }
    for (uint32_t chain : {3u, 40u, 300u})
    {
        sequences.push_back(MovedKeys(chain, 340 - chain));
        // Each moved key costs the chain's length, past its keys' own.
        const std::vector<TLuaTableKey>& keys = sequences.back();
        EXPECT_GE(PlainFillCost(keys), uint64_t(chain) * (340 - chain));
    }
    // Tables the loader fills chain by chain: keys of few positions and keys crafted to be moved.
    for (uint32_t positions : {7u, 900u})
    {
        std::vector<TLuaTableKey> keys;
        for (uint32_t i = 0; i < 5000; ++i)
            keys.push_back(i % 2 ? LuaNumberKey(NumberOfHalves(i, random() % positions))
                                 : TLuaTableKey{TLuaTableKey::String, uint32_t(random() % positions), 0});
        sequences.push_back(keys);
    }
    sequences.push_back(MovedKeys(300, 3000));
    for (const std::vector<TLuaTableKey>& keys : sequences)
    {
        SCOPED_TRACE(keys.size());
        const TLuaTableSize size = {0, static_cast<uint32_t>(keys.size())};
        EXPECT_EQ(PlainFillCost(keys), LuaTableFillCost(keys.data(), keys.size(), size));
    }
}

// Keys crafted so that, set in the blob's order, each insert moves a key of a long chain (16,300 keys of one
// chain and a million landing on its last key, 1.6e10 nodes walked; 11,000 and 200,000, 2.2e9) move none
// where the loader sets them, chain by chain: they cost what their chain's own keys do, as the plain model
// of Lua's placement walks them in that order.
TEST(LuaTableKeys, KeysCraftedToBeMovedAreSetWhereNoneMoves)
{
    const struct
    {
        uint32_t mChain;
        uint32_t mMoving;
    } cases[] = {{16300, 1000000}, {11000, 200000}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mMoving);
        const std::vector<TLuaTableKey> keys = MovedKeys(c.mChain, c.mMoving);
        const TLuaTableSize size = LuaTableSize(keys.data(), keys.size());
        ASSERT_TRUE(LuaTableFillsGrouped(size));
        const uint64_t cost = LuaTableFillCost(keys.data(), keys.size(), size);
        EXPECT_LT(cost, uint64_t(c.mChain) * c.mChain / 2 + 4 * keys.size());
        if (c.mMoving < 500000)
        {
            EXPECT_EQ(PlainFillCost(keys), cost);
        }
    }
}

// What one load may spend is shared by its tables: tables each within it are refused once together they pass
// it, and tables of ordinary keys, which cost no more than they may each, take none of it.
TEST(LuaTableKeys, TheTablesOfOneLoadShareItsBound)
{
    // Numbers of one chain costing over half the bound.
    const uint32_t count = static_cast<uint32_t>(std::sqrt(double(CLuaLoadCost::kBound) * 1.2));
    uint32_t nodes = 1;
    while (nodes < count)
        nodes *= 2;
    std::vector<TLuaTableKey> chained;
    for (uint32_t i = 0; i < count; ++i)
        chained.push_back(NumberAt(5, nodes, i));
    std::vector<TLuaTableKey> spread;
    for (uint32_t i = 0; i < 100000; ++i)
        spread.push_back(LuaNumberKey(i + 0.5));

    CLuaLoadCost cost;
    TLuaTableSize size = {};
    for (int i = 0; i < 100; ++i)
        EXPECT_TRUE(cost.TakeTable(spread.data(), spread.size(), size));
    EXPECT_EQ(0u, cost.GetSpent());
    EXPECT_TRUE(cost.TakeTable(chained.data(), chained.size(), size));
    EXPECT_EQ(count, size.mHash);
    EXPECT_FALSE(cost.TakeTable(chained.data(), chained.size(), size));
}

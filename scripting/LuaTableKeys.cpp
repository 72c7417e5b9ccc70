#include "scripting/LuaTableKeys.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// Lua's array part, and its hash part, hold at most 2^26 entries (MAXBITS).
constexpr int kMaxBits = 26;

// ceil(log2(iValue)) for iValue >= 1.
int CeilLog2(uint32_t iValue)
{
    int bits = 0;
    while ((1u << bits) < iValue)
        ++bits;
    return bits;
}

// The main position of a Number or Masked key in a hash part of iNodes nodes (ltable.c's mainposition).
uint32_t MainPosition(const TLuaTableKey& iKey, uint32_t iNodes)
{
    if (iKey.mKind == TLuaTableKey::Number)
        return iKey.mHash % ((iNodes - 1) | 1);
    return iKey.mHash & (iNodes - 1);
}

bool InArray(const TLuaTableKey& iKey, TLuaTableSize iSize)
{
    return iKey.mArrayIndex != 0 && iKey.mArrayIndex <= iSize.mArray;
}

// Where Lua places a key it places by address: spread over the nodes as addresses are, by the key's place in
// the table's list.
uint32_t PlacedPosition(size_t iOrdinal, uint32_t iNodes)
{
    uint64_t mixed = (iOrdinal + 1) * 0x9E3779B97F4A7C15ull;
    mixed ^= mixed >> 29;
    return static_cast<uint32_t>(mixed) & (iNodes - 1);
}

constexpr uint32_t kFree = UINT32_MAX;

// The nodes Lua walks inserting the keys in their order (LuaTableFillCost), with ioWork for the main position
// of the key each node holds. Lua keeps each chain whole and headed by a key at its own main position, so
// that the node at a key's main position tells what inserting it costs: free, one node; the head of its own
// chain, the chain; a key of another chain, that chain (the lookup walks it from that key on, and Lua walks
// it up to that key to relink it where Lua moves it). Where no node is free (keys alike in a damaged blob),
// the key takes none.
uint64_t FillCost(const TLuaTableKey* iKeys, size_t iCount, TLuaTableSize iSize, uint64_t iStop,
                  std::vector<uint32_t>& ioWork, std::vector<uint32_t>& ioOrder)
{
    if (iSize.mHash == 0 || iSize.mHash > (1u << kMaxBits))
        return 0;
    uint64_t cost = 0;
    const uint32_t nodes = 1u << CeilLog2(iSize.mHash);
    LuaTableFillOrder(iKeys, iCount, iSize, ioOrder);
    // The main position of each node's key, then each chain's length.
    ioWork.assign(2 * size_t(nodes), kFree);
    uint32_t* const heldBy = ioWork.data();
    uint32_t* const chains = heldBy + nodes;
    uint32_t lastFree = nodes; // Lua looks for a free node downwards from here
    for (size_t next = 0; next < iCount && cost <= iStop; ++next)
    {
        const size_t i = ioOrder[next];
        const TLuaTableKey& key = iKeys[i];
        if (InArray(key, iSize))
            continue;
        const uint32_t position =
            key.mKind == TLuaTableKey::Placed ? PlacedPosition(i, nodes) : MainPosition(key, nodes);
        const uint32_t held = heldBy[position];
        if (held == kFree)
        {
            cost += 1;
            heldBy[position] = position;
            chains[position] = 1;
            continue;
        }
        cost += chains[held];
        while (lastFree > 0 && heldBy[lastFree - 1] != kFree)
        {
            --lastFree;
            ++cost;
        }
        if (lastFree == 0)
            continue;
        ++cost;
        --lastFree;
        // The key joins its chain after the head, or the key held moves to the free node.
        heldBy[lastFree] = held;
        if (held == position)
        {
            ++chains[position];
        }
        else
        {
            heldBy[position] = position;
            chains[position] = 1;
        }
    }
    return cost;
}
} // namespace

TLuaTableKey LuaNumberKey(double iKey)
{
    if (iKey == 0.0)
        return {TLuaTableKey::Masked, 0, 0};
    // Not a key: the loader refuses it.
    if (iKey != iKey)
        return LuaPlacedKey();
    uint32_t halves[2];
    std::memcpy(halves, &iKey, sizeof(halves));
    const bool index = iKey >= 1.0 && iKey <= static_cast<double>(1u << kMaxBits) && std::floor(iKey) == iKey;
    return {TLuaTableKey::Number, halves[0] + halves[1], index ? static_cast<uint32_t>(iKey) : 0};
}

uint32_t LuaStringHash(const char* iText, size_t iLength)
{
    uint32_t hash = static_cast<uint32_t>(iLength);
    const size_t step = (iLength >> 5) + 1;
    for (size_t left = iLength; left >= step; left -= step)
        hash ^= (hash << 5) + (hash >> 2) + static_cast<unsigned char>(iText[left - 1]);
    return hash;
}

TLuaTableKey LuaStringKey(const char* iText, size_t iLength)
{
    return {TLuaTableKey::String, LuaStringHash(iText, iLength), 0};
}

TLuaTableKey LuaBooleanKey(bool iKey)
{
    return {TLuaTableKey::Masked, iKey ? 1u : 0u, 0};
}

TLuaTableKey LuaPlacedKey()
{
    return {TLuaTableKey::Placed, 0, 0};
}

TLuaTableSize LuaTableSize(const TLuaTableKey* iKeys, size_t iCount)
{
    // Keys by the power of two above them: nums[b] counts those in 2^(b-1)+1..2^b.
    size_t nums[kMaxBits + 1] = {};
    size_t total = 0;
    for (size_t i = 0; i < iCount; ++i)
    {
        if (iKeys[i].mArrayIndex != 0)
        {
            ++nums[CeilLog2(iKeys[i].mArrayIndex)];
            ++total;
        }
    }
    size_t below = 0;
    size_t inArray = 0;
    uint32_t array = 0;
    for (int bits = 0; bits <= kMaxBits && (size_t(1) << bits) / 2 < total; ++bits)
    {
        below += nums[bits];
        if (below > (size_t(1) << bits) / 2)
        {
            array = 1u << bits;
            inArray = below;
        }
        if (below == total)
            break;
    }
    const size_t hash = iCount - inArray;
    return {array, hash > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(hash)};
}

void LuaTableFillOrder(const TLuaTableKey* iKeys, size_t iCount, TLuaTableSize iSize,
                       std::vector<uint32_t>& oOrder)
{
    oOrder.resize(iCount);
    if (!LuaTableFillsGrouped(iSize) || iSize.mHash > (1u << kMaxBits))
    {
        for (size_t i = 0; i < iCount; ++i)
            oOrder[i] = static_cast<uint32_t>(i);
        return;
    }
    // A counting sort: slot 0 the array part's keys, 1 + p those of main position p, then the placed ones.
    const uint32_t nodes = 1u << CeilLog2(iSize.mHash);
    auto slot = [&](size_t i) -> size_t
    {
        const TLuaTableKey& key = iKeys[i];
        if (InArray(key, iSize))
            return 0;
        return key.mKind == TLuaTableKey::Placed ? size_t(nodes) + 1 : size_t(MainPosition(key, nodes)) + 1;
    };
    std::vector<uint32_t> starts(size_t(nodes) + 3, 0);
    for (size_t i = 0; i < iCount; ++i)
        ++starts[slot(i) + 1];
    for (size_t s = 1; s < starts.size(); ++s)
        starts[s] += starts[s - 1];
    for (size_t i = 0; i < iCount; ++i)
        oOrder[starts[slot(i)]++] = static_cast<uint32_t>(i);
}

uint64_t LuaTableFillCost(const TLuaTableKey* iKeys, size_t iCount, TLuaTableSize iSize, uint64_t iStop)
{
    std::vector<uint32_t> work;
    std::vector<uint32_t> order;
    return FillCost(iKeys, iCount, iSize, iStop, work, order);
}

uint64_t LuaTableFillCost(const TLuaTableKey* iKeys, size_t iCount, TLuaTableSize iSize, uint64_t iStop,
                          std::vector<uint32_t>& ioWork, std::vector<uint32_t>& ioOrder)
{
    return FillCost(iKeys, iCount, iSize, iStop, ioWork, ioOrder);
}

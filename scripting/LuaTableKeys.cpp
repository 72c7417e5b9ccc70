#include "scripting/LuaTableKeys.h"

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

TLuaTableKey LuaStringKey(const char* iText, size_t iLength)
{
    uint32_t hash = static_cast<uint32_t>(iLength);
    const size_t step = (iLength >> 5) + 1;
    for (size_t left = iLength; left >= step; left -= step)
        hash ^= (hash << 5) + (hash >> 2) + static_cast<unsigned char>(iText[left - 1]);
    return {TLuaTableKey::Masked, hash, 0};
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

uint64_t LuaTableFillCost(const TLuaTableKey* iKeys, size_t iCount, TLuaTableSize iSize)
{
    if (iSize.mHash == 0 || iSize.mHash > (1u << kMaxBits))
        return 0;
    const uint32_t nodes = 1u << CeilLog2(iSize.mHash);
    std::vector<uint32_t> chains(nodes, 0);
    uint64_t cost = 0;
    for (size_t i = 0; i < iCount; ++i)
    {
        const TLuaTableKey& key = iKeys[i];
        if (key.mKind != TLuaTableKey::Placed && !InArray(key, iSize))
            cost += ++chains[MainPosition(key, nodes)];
    }
    return cost;
}

bool IsTooCostlyToFill(uint64_t iCost, TLuaTableSize iSize)
{
    return iSize.mHash > (1u << kMaxBits) || iCost > kFillCostPerKey * iSize.mHash + kFillCostSlack;
}

bool CanBeTooCostlyToFill(size_t iCount)
{
    // All in one chain, n keys cost n (n + 1) / 2.
    const uint64_t keys = iCount;
    return keys > (uint64_t(1) << kMaxBits) || keys * (keys + 1) / 2 > kFillCostPerKey * keys + kFillCostSlack;
}

bool IsTooCostlyToFill(const TLuaTableKey* iKeys, size_t iCount, TLuaTableSize& oSize)
{
    oSize = LuaTableSize(iKeys, iCount);
    return CanBeTooCostlyToFill(oSize.mHash) &&
           IsTooCostlyToFill(LuaTableFillCost(iKeys, iCount, oSize), oSize);
}

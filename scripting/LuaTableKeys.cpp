#include "scripting/LuaTableKeys.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// The array part holds at most 2^26 entries.
constexpr int kMaxArrayBits = 26;

// The key as an index of the array part, from 1; 0 for none.
uint32_t ArrayIndex(const TLuaTableKey& iKey)
{
    if (iKey.mKind != TLuaTableKey::Number || !(iKey.mNumber >= 1.0) ||
        iKey.mNumber > static_cast<double>(1u << kMaxArrayBits) || std::floor(iKey.mNumber) != iKey.mNumber)
        return 0;
    return static_cast<uint32_t>(iKey.mNumber);
}

// ceil(log2(iValue)) for iValue >= 1.
int CeilLog2(uint32_t iValue)
{
    int bits = 0;
    while ((1u << bits) < iValue)
        ++bits;
    return bits;
}

// The size of the array part Lua gives the integer keys (computesizes): the largest power of two n such that
// more than n / 2 of 1..n are keys.
uint32_t ArraySize(const TLuaTableKey* iKeys, size_t iCount)
{
    size_t counts[kMaxArrayBits + 1] = {};
    size_t total = 0;
    for (size_t i = 0; i < iCount; ++i)
    {
        const uint32_t index = ArrayIndex(iKeys[i]);
        if (index != 0)
        {
            ++counts[CeilLog2(index)];
            ++total;
        }
    }
    size_t below = 0;
    uint32_t size = 0;
    for (int bits = 0; bits <= kMaxArrayBits && (1u << bits) / 2 < total; ++bits)
    {
        below += counts[bits];
        if (below > (1u << bits) / 2)
            size = 1u << bits;
        if (below == total)
            break;
    }
    return size;
}

// The main position of the key in a hash part of iNodes nodes (ltable.c's mainposition).
uint32_t MainPosition(const TLuaTableKey& iKey, uint32_t iNodes)
{
    switch (iKey.mKind)
    {
    case TLuaTableKey::Number:
    {
        if (iKey.mNumber == 0.0)
            return 0;
        uint32_t halves[2];
        std::memcpy(halves, &iKey.mNumber, sizeof(halves));
        return (halves[0] + halves[1]) % ((iNodes - 1) | 1);
    }
    case TLuaTableKey::Masked:
        return iKey.mHash & (iNodes - 1);
    default:
        return iKey.mHash % ((iNodes - 1) | 1);
    }
}
} // namespace

TLuaTableKey LuaNumberKey(double iKey)
{
    return {TLuaTableKey::Number, 0, iKey};
}

TLuaTableKey LuaStringKey(const char* iText, size_t iLength)
{
    uint32_t hash = static_cast<uint32_t>(iLength);
    const size_t step = (iLength >> 5) + 1;
    for (size_t left = iLength; left >= step; left -= step)
        hash ^= (hash << 5) + (hash >> 2) + static_cast<unsigned char>(iText[left - 1]);
    return {TLuaTableKey::Masked, hash, 0.0};
}

TLuaTableKey LuaBooleanKey(bool iKey)
{
    return {TLuaTableKey::Masked, iKey ? 1u : 0u, 0.0};
}

TLuaTableKey LuaPointerKey(const void* iKey)
{
    return {TLuaTableKey::Pointer, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(iKey)), 0.0};
}

bool AreHashedAlike(const TLuaTableKey* iKeys, size_t iCount)
{
    const uint32_t arraySize = ArraySize(iKeys, iCount);
    std::vector<const TLuaTableKey*> hashed;
    for (size_t i = 0; i < iCount; ++i)
    {
        const uint32_t index = ArrayIndex(iKeys[i]);
        if (index == 0 || index > arraySize)
            hashed.push_back(&iKeys[i]);
    }
    std::vector<uint32_t> chains;
    for (size_t nodes = 1; nodes / 2 < hashed.size(); nodes *= 2)
    {
        const size_t keys = std::min(nodes, hashed.size());
        chains.assign(nodes, 0);
        size_t cost = 0;
        for (size_t i = 0; i < keys; ++i)
            cost += ++chains[MainPosition(*hashed[i], static_cast<uint32_t>(nodes))];
        if (cost > 4 * keys + 1024)
            return true;
    }
    return false;
}

/*
 * Keeps one load's account of steps. Table and string costs both end in Spend, which adds the full
 * cost to mWalked and only the part above the item's allowance to mSpent. Once mSpent passes
 * mBound, the Take calls for tables and strings return false. Linker bytes have a separate total
 * and limit.
 */
#include "scripting/LuaLoadCost.h"

#include <algorithm>

namespace
{
// Lua's hash part holds at most 2^26 nodes (MAXBITS).
constexpr uint64_t kMostHashKeys = uint64_t(1) << 26;

// What a string may cost: what Lua pays for two strings of its bucket of its length.
uint64_t StringAllowance(uint32_t iLength)
{
    return 2 * (1 + iLength / CLuaStringTableCost::kBytesPerStep);
}
} // namespace

CLuaLoadCost::CLuaLoadCost(uint64_t iBound) : mBound(iBound), mStrings(new CLuaStringTableCost())
{
}

bool CLuaLoadCost::CanExceed(size_t iCount)
{
    const uint64_t keys = iCount;
    // The first test keeps the square from overflowing. 14 keys give 224 against 224 and pass
    // unjudged; 15 give 255 against 240.
    return keys > kMostHashKeys || keys * keys + 2 * keys > kStepsPerKey * keys;
}

bool CLuaLoadCost::TakeTable(const TLuaTableKey* iKeys, size_t iCount, TLuaTableSize& oSize)
{
    oSize = LuaTableSize(iKeys, iCount);
    if (!CanExceed(oSize.mHash))
        return !IsPassed();
    if (oSize.mHash > kMostHashKeys)
    {
        mSpent = std::max(mSpent, mBound + 1);
        return false;
    }
    const uint64_t allowed = kStepsPerKey * oSize.mHash;
    // Zero once the bound is passed, as the unsigned subtraction would wrap.
    const uint64_t left = IsPassed() ? 0 : mBound - mSpent;
    return Spend(LuaTableFillCost(iKeys, iCount, oSize, allowed + left, mWork, mOrder), allowed);
}

bool CLuaLoadCost::TakeString(const char* iText, uint32_t iLength, EStringBytes iBytes)
{
    return TakeString(iText, iLength, LuaStringHash(iText, iLength), iBytes);
}

bool CLuaLoadCost::TakeString(const char* iText, uint32_t iLength, uint32_t iHash, EStringBytes iBytes)
{
    // After EndStrings nothing more is charged.
    if (!mStrings)
        return !IsPassed();
    if (iBytes == EStringBytes::Own)
        return Spend(mStrings->Make(iText, iLength, iHash, false), StringAllowance(iLength));
    // Made again from bytes Lua copies first.
    return Spend(mStrings->Make(iText, iLength, iHash, true) + iLength / CLuaStringTableCost::kBytesPerStep, 0);
}

void CLuaLoadCost::StartStrings()
{
    // A second call before AddTables would lose the tables' sum. mWalked runs on.
    mTablesSpent = mSpent;
    mSpent = 0;
}

bool CLuaLoadCost::AddTables()
{
    mSpent = std::min(mSpent + mTablesSpent, UINT64_MAX / 2);
    mTablesSpent = 0;
    return !IsPassed();
}

bool CLuaLoadCost::TakeLinkerBytes(size_t iBytes)
{
    mLinkerBytes += iBytes;
    // Without SetBlobSize first, only kLinkerBytes is allowed.
    return mLinkerBytes <= 2 * size_t(mBlobSize) + kLinkerBytes;
}

bool CLuaLoadCost::Spend(uint64_t iSteps, uint64_t iAllowed)
{
    mWalked = std::min(mWalked + std::min(iSteps, UINT64_MAX / 4), UINT64_MAX / 2);
    // 20 steps against 16 allowed add 4; unused allowance is not carried over.
    if (iSteps > iAllowed)
        mSpent += std::min(iSteps - iAllowed, UINT64_MAX / 4);
    mSpent = std::min(mSpent, UINT64_MAX / 2);
    return !IsPassed();
}

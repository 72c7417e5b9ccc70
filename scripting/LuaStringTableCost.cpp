#include "scripting/LuaStringTableCost.h"

#include "scripting/LuaTableKeys.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <random>

namespace
{
uint64_t ProcessSeed()
{
    static const uint64_t seed = []
    {
        std::random_device device;
        return (uint64_t(device()) << 32) | device();
    }();
    return seed;
}

// How many bytes two strings agree in from the start.
uint32_t Agreeing(std::string_view iA, std::string_view iB)
{
    const size_t length = std::min(iA.size(), iB.size());
    size_t at = 0;
    while (at + 8 <= length && std::memcmp(iA.data() + at, iB.data() + at, 8) == 0)
        at += 8;
    while (at < length && iA[at] == iB[at])
        ++at;
    return static_cast<uint32_t>(at);
}
} // namespace

// Seeded, so that no save chooses which keys share a slot of the maps.
size_t CLuaStringTableCost::TKeyHash::operator()(uint64_t iKey) const
{
    uint64_t mixed = (iKey ^ mSeed) * 0x9E3779B97F4A7C15ull;
    mixed ^= mixed >> 31;
    mixed *= 0xBF58476D1CE4E5B9ull;
    return static_cast<size_t>(mixed ^ (mixed >> 29));
}

CLuaStringTableCost::CLuaStringTableCost()
    : mBuckets(kFirstBuckets, TBucket{0, 0}), mClasses(0, TKeyHash{ProcessSeed()}),
      mLengths(0, TKeyHash{ProcessSeed()}), mSorted(0, TKeyHash{ProcessSeed()})
{
}

uint64_t CLuaStringTableCost::Make(const char* iText, uint32_t iLength, bool iKnown)
{
    return Make(iText, iLength, LuaStringHash(iText, iLength), iKnown);
}

uint64_t CLuaStringTableCost::Make(const char* iText, uint32_t iLength, uint32_t iHash, bool iKnown)
{
    const uint32_t index = iHash & (mBuckets.size() - 1);
    const TBucket bucket = mBuckets[index];
    const uint64_t steps = iLength / kBytesPerStep;
    const uint64_t mates = bucket.mStrings;
    if (mates == 0)
    {
        if (!iKnown)
            Add(iText, iHash, iLength);
        return 0;
    }
    uint32_t one = 0;
    uint32_t sameLength = 0;
    const uint64_t alike = Alike(bucket, index, iHash, iLength, one, sameLength);
    // One made before from the same bytes agrees with it to its end.
    uint32_t agreed = iKnown ? iLength : 0;
    const bool made = iKnown || (alike != 0 && FindOrAdd(KeyOf(iHash, iLength), one, {iText, iLength}, agreed));
    // Lua passes a string of another length at its length; it compares one of this length as far as they
    // agree: those of its hash as far as the furthest agrees, the others to its end at most.
    const uint64_t cost = mates + alike * (agreed / kBytesPerStep) + (sameLength - alike) * steps;
    if (!made)
        Add(iText, iHash, iLength);
    return cost;
}

uint32_t CLuaStringTableCost::Alike(const TBucket& iBucket, uint32_t iIndex, uint32_t iHash, uint32_t iLength,
                                    uint32_t& oOne, uint32_t& oSameLength) const
{
    if (iBucket.mStrings > kWalked)
    {
        const auto lengths = mLengths.find(KeyOf(iIndex, iLength));
        oSameLength = lengths == mLengths.end() ? 0 : lengths->second;
        const auto found = mClasses.find(KeyOf(iHash, iLength));
        if (found == mClasses.end())
            return 0;
        oOne = found->second.mOne;
        return found->second.mStrings;
    }
    uint32_t alike = 0;
    for (uint32_t at = iBucket.mFirst; at != 0; at = StringAt(at).mNext)
    {
        const TString& string = StringAt(at);
        if (string.mLength != iLength)
            continue;
        ++oSameLength;
        if (string.mHash == iHash)
        {
            ++alike;
            oOne = at;
        }
    }
    return alike;
}

bool CLuaStringTableCost::FindOrAdd(uint64_t iKey, uint32_t iOne, std::string_view iText, uint32_t& oAgreed)
{
    std::set<std::string_view>& sorted = mSorted[iKey];
    if (sorted.empty())
        sorted.insert({StringAt(iOne).mText, iText.size()});
    // The string that agrees furthest with it lies beside it in order.
    const auto next = sorted.lower_bound(iText);
    if (next != sorted.end())
        oAgreed = Agreeing(iText, *next);
    if (next != sorted.begin())
        oAgreed = std::max(oAgreed, Agreeing(iText, *std::prev(next)));
    if (next != sorted.end() && *next == iText)
        return true;
    sorted.insert(next, iText);
    return false;
}

void CLuaStringTableCost::Add(const char* iText, uint32_t iHash, uint32_t iLength)
{
    if ((mCount & (kBlockStrings - 1)) == 0)
        mBlocks.emplace_back(new TString[kBlockStrings]);
    const uint32_t index = iHash & (mBuckets.size() - 1);
    TBucket& bucket = mBuckets[index];
    const uint32_t at = ++mCount;
    StringAt(at) = {iText, iHash, iLength, bucket.mFirst};
    bucket.mFirst = at;
    if (++bucket.mStrings > kWalked)
    {
        if (bucket.mStrings == kWalked + 1)
        {
            CountClasses(index, at);
        }
        else
        {
            ++mClasses[KeyOf(iHash, iLength)].mStrings;
            ++mLengths[KeyOf(index, iLength)];
        }
        mClasses[KeyOf(iHash, iLength)].mOne = at;
    }
    if (mCount > mBuckets.size())
        Rebucket();
}

// Counts the strings of each hash and length, and of each length, of bucket iIndex, grown past kWalked.
void CLuaStringTableCost::CountClasses(uint32_t iIndex, uint32_t iFirst)
{
    for (uint32_t at = iFirst; at != 0; at = StringAt(at).mNext)
    {
        mClasses[KeyOf(StringAt(at).mHash, StringAt(at).mLength)] = {0, at};
        mLengths[KeyOf(iIndex, StringAt(at).mLength)] = 0;
    }
    for (uint32_t at = iFirst; at != 0; at = StringAt(at).mNext)
    {
        ++mClasses[KeyOf(StringAt(at).mHash, StringAt(at).mLength)].mStrings;
        ++mLengths[KeyOf(iIndex, StringAt(at).mLength)];
    }
}

// Lua doubles its table once it holds more strings than buckets: the strings are put in the buckets of the
// next string's table.
void CLuaStringTableCost::Rebucket()
{
    mBuckets.assign(2 * mBuckets.size(), TBucket{0, 0});
    mLengths.clear();
    const size_t mask = mBuckets.size() - 1;
    for (uint32_t at = 1; at <= mCount; ++at)
    {
        TString& string = StringAt(at);
        TBucket& bucket = mBuckets[string.mHash & mask];
        string.mNext = bucket.mFirst;
        bucket.mFirst = at;
        ++bucket.mStrings;
    }
    for (uint32_t index = 0; index < mBuckets.size(); ++index)
    {
        if (mBuckets[index].mStrings > kWalked)
            CountClasses(index, mBuckets[index].mFirst);
    }
}

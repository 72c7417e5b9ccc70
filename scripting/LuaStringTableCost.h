#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string_view>
#include <unordered_map>
#include <vector>

// What Lua 5.1 pays to make the strings of one load (lstring.c). Lua keeps one string of each content in its
// string table, a power of two of buckets at least as many as the strings it holds: a string made is looked
// up in the bucket of its hash (a hash of at most 32 of its bytes) modulo that count, walking the strings
// there, comparing the length of each and, where it is the same, the bytes as far as they agree (memcmp), and
// is kept there when none is the same. Strings of one hash share a bucket whatever the table's size, and
// strings whose hashes agree in their low bits share one while it is small: each costs those of its bucket
// made before it.
//
// The count is an upper bound, for the strings made in the order it is given them. A string costs a step for
// each string of its bucket made before it, and a step for each kBytesPerStep bytes that a compare runs: with a
// string of its hash and length, as far as it agrees with the one of them that agrees with it furthest; with
// any other of its length, to its end; with one of another length, none (Lua passes it at its length). Its
// buckets are those of a table for as many strings as were made before it, which Lua's table holds at least,
// so that each holds the strings of one of Lua's and more. Linear in the strings' count and in their bytes
// times the logarithm of the strings of one hash and length.
class CLuaStringTableCost
{
public:
    // memcmp runs 64 bytes in about the time a walk of one node takes (3 to 6 ns on the machine the tests run
    // on), reading both strings from memory.
    static constexpr uint32_t kBytesPerStep = 64;
    // The buckets of the smallest table counted: a fresh state holds more strings (the names of its libraries'
    // functions).
    static constexpr uint32_t kFirstBuckets = 256;

    CLuaStringTableCost();

    // The steps Lua takes to make the string of these bytes, which must live as long as this; a string of the
    // same bytes made before is found, at the same cost at most, and is not made again. iKnown: the bytes are
    // those of a string made before (the same address), which Lua makes again.
    uint64_t Make(const char* iText, uint32_t iLength, bool iKnown = false);
    // The same, with the string's hash (LuaStringHash) worked out already.
    uint64_t Make(const char* iText, uint32_t iLength, uint32_t iHash, bool iKnown);
    // The strings made.
    uint32_t GetCount() const { return mCount; }

private:
    struct TString
    {
        const char* mText;
        uint32_t mHash;
        uint32_t mLength;
        uint32_t mNext; // the next string of its bucket, from 1; 0 for none
    };
    struct TBucket
    {
        uint32_t mFirst; // from 1; 0 for none
        uint32_t mStrings;
    };
    // The strings lie in blocks of kBlockStrings, which never move.
    static constexpr uint32_t kBlockBits = 12;
    static constexpr uint32_t kBlockStrings = 1u << kBlockBits;
    TString& StringAt(uint32_t iAt)
    {
        return mBlocks[(iAt - 1) >> kBlockBits][(iAt - 1) & (kBlockStrings - 1)];
    }
    const TString& StringAt(uint32_t iAt) const
    {
        return mBlocks[(iAt - 1) >> kBlockBits][(iAt - 1) & (kBlockStrings - 1)];
    }
    // The strings of one hash and length in a bucket of more than kWalked strings: how many, and one of them.
    struct TClass
    {
        uint32_t mStrings;
        uint32_t mOne;
    };
    struct TKeyHash
    {
        uint64_t mSeed;
        size_t operator()(uint64_t iKey) const;
    };
    // A bucket of at most this many strings is walked to find the strings of a hash and length; a larger one
    // (strings of one hash, which a save may hold by the thousand) keeps them in mClasses.
    static constexpr uint32_t kWalked = 16;

    static uint64_t KeyOf(uint32_t iHash, uint32_t iLength) { return (uint64_t(iHash) << 32) | iLength; }
    // The strings of that hash and length made before, and one of them (from 1); oSameLength: the strings of
    // that length in bucket iIndex, whatever their hash.
    uint32_t Alike(const TBucket& iBucket, uint32_t iIndex, uint32_t iHash, uint32_t iLength, uint32_t& oOne,
                   uint32_t& oSameLength) const;
    // Whether the string is one of those of its hash and length; else adds it to them. oAgreed: the most
    // bytes it agrees with one of them.
    bool FindOrAdd(uint64_t iKey, uint32_t iOne, std::string_view iText, uint32_t& oAgreed);
    void Add(const char* iText, uint32_t iHash, uint32_t iLength);
    void CountClasses(uint32_t iIndex, uint32_t iFirst);
    void Rebucket();

    std::vector<std::unique_ptr<TString[]>> mBlocks;
    uint32_t mCount = 0;
    std::vector<TBucket> mBuckets; // as many as the strings call for, and at least kFirstBuckets
    std::unordered_map<uint64_t, TClass, TKeyHash> mClasses;
    std::unordered_map<uint64_t, uint32_t, TKeyHash> mLengths; // by bucket and length, in those of mClasses
    std::unordered_map<uint64_t, std::set<std::string_view>, TKeyHash> mSorted; // of those of more than one
};

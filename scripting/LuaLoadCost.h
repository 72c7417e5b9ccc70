#pragma once

#include "scripting/LuaStringTableCost.h"
#include "scripting/LuaTableKeys.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// What one load may spend beyond what its size pays for, charged where Lua pays it, once. In steps of about
// a walk of one of Lua's nodes: inserting the keys of its tables, each made at the size its keys call for
// (LuaTableKeys.h), and making its strings, in the whole state, whatever holds them: keys and values, source
// names, the strings of functions' code (LuaStringTableCost.h). A table may cost kStepsPerKey for each key of
// its hash part, as ordinary keys do, and a string what two strings of its bucket cost it, as strings spread
// at random do; what any costs beyond that comes out of kBound for the whole load. In bytes, beside it: what
// Lua reads of the code and source names of the functions that share upvalues, which it loads up front.
//
// The count is the one verdict on what a save holds, at saving as at loading: a load has kStepSeconds for each
// step it walks beside the time of its size, so that what the count lets through loads on a busy machine too;
// docs/script-state.md gives what was measured.
enum class EStringBytes
{
    Own,
    Again,
};

class CLuaLoadCost
{
public:
    static constexpr uint64_t kStepsPerKey = 16;
    static constexpr uint64_t kBound = 1000000000;
    // What a step may cost a load in processor time. A load makes the strings of one hash one after another
    // before any value (TPersistBlobScan::mStrings) and a state takes its small blocks from a heap of its own
    // (CLuaStateHeap), so that a walk along a bucket reads strings that lie together whatever the save's
    // order: a step costs a load 4 to 13 ns on the machine the tests run on, all its work included, 20 ns
    // with six busy processes beside it; this is more than seven times that. A load has this for each step
    // it walks beside its time for its size: what the count lets through loads.
    static constexpr double kStepSeconds = 150e-9;
    // What Lua may read of the code of functions that share upvalues, beyond twice the blob's size.
    static constexpr size_t kLinkerBytes = size_t(1) << 20;

    explicit CLuaLoadCost(uint64_t iBound = kBound);

    // Whether a table of iCount keys can cost more than it may at all: at most iCount lookups of iCount
    // nodes, and all the nodes passed. Those that cannot are not judged.
    static bool CanExceed(size_t iCount);
    // A table of these keys (those of its pairs whose value is not nil), made at the size they call for
    // (oSize). False once the load has spent more than its bound, and for more keys than a Lua table holds.
    bool TakeTable(const TLuaTableKey* iKeys, size_t iCount, TLuaTableSize& oSize);
    // A string Lua makes in the load, in the order it makes them: Own where the blob holds it, so that its bytes
    // pay for what a string may cost, else (Again: a source name or a string of a function's code that Lua reads
    // again, which it made before from the same bytes) not. Its bytes must live as long as the counting of
    // strings.
    bool TakeString(const char* iText, uint32_t iLength, EStringBytes iBytes);
    // The same, with the string's hash (LuaStringHash) worked out already.
    bool TakeString(const char* iText, uint32_t iLength, uint32_t iHash, EStringBytes iBytes);
    // Drops what the counting of strings keeps, once the blob's strings are all counted.
    void EndStrings() { mStrings.reset(); }
    // The load makes its strings before it fills any table: counted after the tables, the strings are counted
    // as if before them. StartStrings sets what the tables spent aside, and the strings' count starts from
    // nothing; AddTables adds it back, false when the whole passes the bound.
    void StartStrings();
    bool AddTables();

    // The blob's size, for the bytes of code Lua may read.
    void SetBlobSize(uint32_t iSize) { mBlobSize = iSize; }
    // iBytes more of the code and source names of functions that share upvalues: false once they pass twice
    // the blob's size and kLinkerBytes.
    bool TakeLinkerBytes(size_t iBytes);

    uint64_t GetSpent() const { return mSpent; }
    uint64_t GetBound() const { return mBound; }
    // Every step counted, those the allowances pay for too: what the load walks, which its time must cover.
    uint64_t GetWalked() const { return mWalked; }
    bool IsPassed() const { return mSpent > mBound; }

private:
    bool Spend(uint64_t iSteps, uint64_t iAllowed);

    uint64_t mBound;
    uint64_t mSpent = 0;
    uint64_t mTablesSpent = 0; // set aside while the strings are counted
    uint64_t mWalked = 0;
    std::unique_ptr<CLuaStringTableCost> mStrings;
    std::vector<uint32_t> mWork;
    std::vector<uint32_t> mOrder;
    uint32_t mBlobSize = 0;
    size_t mLinkerBytes = 0;
};

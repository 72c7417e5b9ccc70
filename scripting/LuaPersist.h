#pragma once

#include "scripting/LuaLoadCost.h"
#include "scripting/LuaTableKeys.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct lua_State;

// Saving and restoring Lua values for saved games: a blob that starts with a magic and a version, then one
// tagged value (docs/script-state.md gives the format and its limits). Tables keep their identity, cycles and
// metatables; Lua functions keep their code, upvalue values and environment, and closures that shared an
// upvalue share it again; permanents (the standard libraries, the script tables and their C functions, the
// constants) are written by name and bound on load to the values of the same names in the state that loads.
// A metatable's __persist field says how to save a table or userdata: false refuses it, a function is called
// with it at save time and the function it gives is saved in its place and called on load to make it again,
// and true saves a userdata's bytes and metatable as they are.
//
// Both directions are lua_CFunctions meant for CLuaMan::PCall: every failure is a Lua error there, so the
// caller gets the panic and false, and neither direction changes anything the scripts can see.

struct TPersistBlobScan;

// The blob as the loader reads it.
struct TPersistBlob
{
    const uint8_t* mData = nullptr;
    uint32_t mSize = 0;
    // The blob's scan with its tables' sizes (ScanPersistBlob), when the caller made it already, which the loader
    // takes (it is left empty) instead of scanning the blob again, if it is of these bytes where they lie; null
    // otherwise.
    TPersistBlobScan* mScan = nullptr;
    // Whether the functions __persist gave may run: a blob where none may is refused as damaged when it
    // holds one, and its load is bounded by its count alone, not by its time (CSavedCodeGuard::SetLoadTimed).
    bool mRunsCode = true;
    // Set by the loader once it has called one.
    bool mRanCode = false;
};

// Arguments: 1 the inverted permanents (value -> name), 2 the value to save (the root), 3 a light userdata
// pointing at the CMemoryStream the blob is appended to (each pass of the writer starts again where the
// stream ended; a failure leaves it as it was), 4 (optional) whether the values are saved as they are: no
// __persist function is called, and every table and every userdata whose __persist is true or a Lua function
// is saved as it is, with its metatable (what a load made, handed on as plain values, which later saves of
// the game save as they save anything). No results. A root that is the globals table is saved as a table of
// the globals' pairs (elsewhere it is the permanent "_G"), as they are after the __persist functions ran.
// Raises, naming the path from the root that leads to it, on userdata that __persist does not make savable, a
// value whose __persist is false (or, saved as it is, a C function), a suspended or running coroutine, a C
// function that is no permanent, a Lua function of stripped code that has upvalues, __persist functions that
// add values whose own __persist functions add more, pass after pass, and on nesting deeper than
// kMaxPersistDepth; an error of a __persist function goes through. The values are left as they were, but for
// what __persist functions changed.
int PersistLuaValue(lua_State* L);

// What becomes of a state a blob is loaded into.
enum class ELoadedStateUse
{
    Kept,       // the game's
    ThrownAway, // a check's: no finalizer of the save's code is left in it to run when it is closed
    HandedOn,   // the check process's: what the load made and kept keeps its finalizers, to be written out;
                // the collector stays stopped, and the state is never closed
};

// Arguments: 1 the permanents (name -> value), 2 a light userdata pointing at a TPersistBlob, 3 the
// ELoadedStateUse as a number (the refusals for time of a check's say "to check"). Pushes the saved value;
// calls the functions that __persist gave, kept by a CSavedCodeGuard to making values: a call that reaches
// anything else, code that runs too long or allocates too much, or a table shared with the state that is not
// as it was at the end raises the guard's refusal ("Script state not loaded: its code calls os.remove while
// it makes saved.x"), and an error the code raises its own ("... its code raises an error while it makes
// saved.x: \"...\"").
// Reads every version, 1 to the current one. Every count and length is checked against the bytes that
// remain before it is used; a damaged or foreign blob, an unknown permanent, function code that Lua's
// compiler could not have made (IsSoundChunk) or without the names of its upvalues, a userdata whose
// metatable is a table of the state's, a made value that is nil or NaN where it is a table key, or nesting
// deeper than kMaxPersistDepth raises "Script state not loaded: ..."; so do a table whose keys would take far
// too long to insert, before any of its pairs is read ("... it holds a table whose keys would take too long
// to insert, at saved.x"), what no later save could save ("... it holds what the game cannot save again: a
// table whose __persist is false at saved.x": a userdata without a metatable or whose __persist is neither
// true nor a Lua function, a table or userdata whose __persist is false or a C function), and a load that
// takes more than the guard's processor time ("... it takes more than 5 seconds of processor time to load,
// at saved.x"). Each table is made at the size its keys call for (ScanPersistBlob). After a failure, and
// after any load of a state thrown away, no finalizer of the saved code is left to run when the state is
// closed; after a load that is kept, what the value does not reach has been collected without its
// finalizers.
int UnpersistLuaValue(lua_State* L);

// What the scan of a blob finds, walking its structure once without a Lua state and without making any value,
// in time linear in its size and nesting no deeper than the loader takes: whether it reads whole, as one
// table written as a table (the globals'), what it holds, the size each table calls for, and what the load
// would spend (CLuaLoadCost).
struct TPersistBlobScan
{
    // The blob scanned, where it lies.
    const uint8_t* mData = nullptr;
    uint32_t mSize = 0;
    // Whether the whole blob reads as one value whose tag is a table's.
    bool mWhole = false;
    // Where the scan stopped: the blob's size when it read whole.
    uint32_t mEnd = 0;
    // Whether it holds a value made on load (what a __persist function gave, which only a check runs).
    bool mMade = false;
    // For each table, in the order of their tags in the blob, the sizes Lua gives its keys (LuaTableKeys.h;
    // of those read up to mEnd for a table the scan stopped in). Empty unless asked for.
    std::vector<TLuaTableSize> mTables;
    // What the load would spend, counted as the loader would pay it, up to where the scan stopped; and what
    // it stopped at when that passed the bound: a table whose keys would take too long to insert, or strings
    // that would take too long to make, at the path told (PersistPathText). Counted only where the sizes are.
    CLuaLoadCost mCost;
    enum ECostly
    {
        NotCostly,
        CostlyTable,
        CostlyStrings,
    };
    ECostly mCostly = NotCostly;
    std::string mCostlyPath;
    // The strings the loader makes before any value, in the order it makes them: every string the blob holds
    // as a value, and every string of the code of its functions written in full, which Lua then finds when it
    // loads the code. The strings of one hash come one after another where the first of them lies, in the
    // order the blob holds them, so that they lie together in the state's heap (LuaStateHeap.h) and Lua's walks
    // along its buckets read memory in turn, whatever lies between them in the blob; the others come in the
    // blob's order, so that the tables that hold them read them in turn. What the load spends is counted in
    // this order. mTextAt:
    // where its bytes lie; mIndex: the index of its value, kCodeString for a string of code; mAt: where the tag
    // of its value or of its function lies. Empty unless asked for; mValueCount, the values the blob indexes.
    struct TString
    {
        uint32_t mTextAt;
        uint32_t mLength;
        uint32_t mIndex;
        uint32_t mAt;
    };
    static constexpr uint32_t kCodeString = UINT32_MAX;
    std::vector<TString> mStrings;
    uint32_t mValueCount = 0;
    // For each table filled grouped (LuaTableFillsGrouped) in an order other than the blob's, by its number
    // in mTables, where its order lies in mFillOrders: the number of its keys, then the place of each key
    // among its pairs in the order the loader sets them (LuaTableFillOrder).
    std::map<size_t, size_t> mFillOrderAt;
    std::vector<uint32_t> mFillOrders;

    // Where the functions' code and the groups of functions sharing cells (TagClosures) lie, so that the
    // loader makes every group's closures up front with each distinct code loaded once. Empty unless asked
    // for, as the tables' sizes are.
    // Each code written in full, by code number: where its source name's string lies (its u32 length; 0 for
    // nil, kUnknownSource for a value the scan cannot tell a string) and where its bytecode's u32 length
    // lies.
    // mLoneRank: for a code of lone functions (from version 3 on), its place among the lone codes of its
    // source name (mLoneOfSource); kNotLone for another.
    struct TCode
    {
        uint32_t mSourceAt;
        uint32_t mCodeAt;
        uint32_t mLoneRank;
    };
    static constexpr uint32_t kUnknownSource = UINT32_MAX;
    static constexpr uint32_t kNotLone = UINT32_MAX;
    std::vector<TCode> mCodes;
    // The codes of lone functions of each source name (by mSourceAt), in the order the loader first meets
    // them: it loads the makers of their closures together, so that Lua reads the source name once for many.
    std::map<uint32_t, std::vector<uint32_t>> mLoneOfSource;
    // Each group, in the order of their tags: where its u32 function count lies, and its functions' entries
    // in mMembers (none for a group the scan did not read whole).
    struct TGroup
    {
        uint32_t mAt;
        uint32_t mFirstMember;
        uint32_t mMemberCount;
    };
    std::vector<TGroup> mGroups;
    // Each function of a group: its code number, and where its u8 upvalue count lies.
    struct TMember
    {
        uint32_t mCode;
        uint32_t mCellsAt;
    };
    std::vector<TMember> mMembers;
};
// Scans the blob; with iSizeTables, works out the sizes of its tables and what its load would spend too. The
// scan keeps a few bytes for each value the blob indexes and each table, the keys of the tables it is in, and
// some tens of bytes for each string.
void ScanPersistBlob(const uint8_t* iData, uint32_t iSize, bool iSizeTables, TPersistBlobScan& oScan);
// How many times this process has called ScanPersistBlob: a blob is scanned once on its way to a load.
uint64_t CountPersistBlobScans();
// Counts what the load of the blob would spend, as the scan does, keeping no sizes: what a saver checks of
// the blob it wrote (mCostly, mCostlyPath).
void CountPersistBlobCost(const uint8_t* iData, uint32_t iSize, TPersistBlobScan& oScan);

// The loader's refusal of a blob whose scan passed the bound (mCostly), naming where ("Script state not
// loaded: it holds strings that would take too long to make, at saved.x[1253]"); "" for one within it.
std::string PersistCostlyRefusal(const TPersistBlobScan& iScan);

// The path of the value whose tag lies at iAt in the blob (PersistPathText), as a scan that keeps the path to
// the value it reads finds it.
std::string PersistPathAt(const uint8_t* iData, uint32_t iSize, uint32_t iAt);

// Whether the blob reads whole (the scan above) and holds a value made on load: the loader takes a blob that
// reads whole only, and runs code for it only where it holds one.
bool PersistBlobHoldsCode(const uint8_t* iData, uint32_t iSize);

// A table key as a step of a path: "name", "[3]", "[\"two words\"]", "[table]". Converts nothing in place.
std::string PersistKeyText(lua_State* L, int iKey);
// The steps joined into a path ("saved.x[2]"; "the globals" for none); a path longer than 160 characters
// is told by its first and last steps with "..." between them.
std::string PersistPathText(const std::vector<std::string>& iSteps);

// Adds to the permanents table at iIndex (name -> value, a copy of the globals) the C functions found in
// its tables, named by their path ("math.floor"), and the tables named by iNestedTables ("cursor.primary")
// with their C functions ("cursor.primary.getPosition"). A value that already has a name keeps it. May raise
// on lack of memory, so it runs inside a protected call.
void AddPermanentPaths(lua_State* L, int iIndex, const std::vector<std::string>& iNestedTables);

// Raises Lua's own lack of memory (LUA_ERRMEM, "not enough memory") in a C function Lua called, as when an
// allocation of Lua's fails. Does not return.
int RaiseLuaLackOfMemory(lua_State* L);
// Runs the C function iFunction for Lua, an allocation of its own C++ that fails raising Lua's lack of
// memory: Lua's C++ build catches any exception at its protected call, where one not its own is an error of
// no kind and no message ("Unknown error"). Lua's own errors go through.
int RunNamingLackOfMemory(lua_State* L, int (*iFunction)(lua_State*));

// How deep tables, functions and coroutines may nest inside each other in a saved state.
constexpr int kMaxPersistDepth = 1000;

#pragma once

#include "platform/os/ThreadCpuClock.h"
#include "scripting/LuaLoadCost.h"

#include <cstddef>
#include <initializer_list>
#include <string>
#include <unordered_set>
#include <vector>

struct lua_State;
struct lua_Debug;

// How long and how much one load of a script state may run a saved game's code. The time is the processor
// time of the thread that loads: what a busy machine's other work, or a stop of the game, adds is not the
// load's.
struct TSavedCodeLimits
{
    double mSeconds = 5.0;
    // A blob larger than this takes mSeconds once more for each such size: what the saved values cost to load
    // grows with the save's size. 0 when mSeconds is the blob's already.
    size_t mBytesPerSeconds = size_t(20) << 20;
    // What the save's code may run in one load, in all, whatever the blob's size: what it may do does not
    // grow with what the blob holds beside it. 0 for mSeconds (that of a blob of mBytesPerSeconds or fewer).
    double mCodeSeconds = 0.0;
    // What the save's code may allocate in one load, what it makes and its garbage included; the saved values
    // the loader makes do not count.
    size_t mBytes = size_t(256) << 20;
    // When above 0, the thread's processor seconds at which every load ends, in place of mSeconds from its
    // start: the check process counts its whole work from its start.
    double mDeadline = 0.0;
    // Seconds of the wall clock the check process may make no progress while it could run (stopped,
    // blocked) before the game ends it.
    double mStallSeconds = 10.0;
    // What one load may spend beyond what its size pays for, counted before it makes any value: steps of
    // about a walk of one of Lua's nodes (CLuaLoadCost).
    uint64_t mLoadSteps = CLuaLoadCost::kBound;
    // Processor seconds a load may take for each step its count says it walks (CLuaLoadCost::GetWalked),
    // beyond mSeconds: the count decides what a save holds, so its load has the time the count lets it walk
    // at the slowest step. 0 where mSeconds holds them already (a check's, which the game counted).
    double mStepSeconds = CLuaLoadCost::kStepSeconds;
};

// The limits loads use from now on (tests lower them), and those in use.
void SetSavedCodeLimits(const TSavedCodeLimits& iLimits);
TSavedCodeLimits GetSavedCodeLimits();
// The limits of the load of a blob of iBlobSize bytes: mSeconds for a blob of mBytesPerSeconds or fewer, else
// in proportion to its size (rounded up to a tenth of a second), and mBytesPerSeconds 0; mCodeSeconds that of
// the smaller blob.
TSavedCodeLimits SavedCodeLimitsForBlob(const TSavedCodeLimits& iLimits, size_t iBlobSize);

// iLimits with the time of iSteps counted steps (mStepSeconds each, to the nearest tenth of a second) added
// to mSeconds, and mStepSeconds 0.
TSavedCodeLimits SavedCodeLimitsForSteps(const TSavedCodeLimits& iLimits, uint64_t iSteps);

// The start of the refusals of what a save's code does: "Script state not loaded: its code calls os.remove
// while it makes saved.x".
extern const char* const kSavedCodeRefusal;
// The start of the refusals of the load itself: "Script state not loaded: it takes more than 5 seconds of
// processor time to load, at saved.x".
extern const char* const kSavedStateRefusal;
// What a load error says the save did ("calls os.remove while it makes saved.x", "takes more than 5 seconds
// of processor time to load, at saved.x"); "" for another error.
std::string SavedCodeRefusalOf(const std::string& iLoadError);
// The refusal of a load that took more than iSeconds of processor time: to check a save, or to load it.
// iWhere (", at saved.x") may be empty.
std::string LateLoadRefusal(double iSeconds, bool iChecking, const std::string& iWhere);

// Told the path of each value a save's code makes, as it starts to make it (the check process passes it on,
// so that a check ended from outside can say where it was). Null for none.
using SavedCodeMakingObserver = void (*)(const std::string& iPath);
void SetSavedCodeMakingObserver(SavedCodeMakingObserver iObserver);

// Keeps a saved game's code to making values while a script state is loaded: the code a save holds runs
// then (the functions __persist gave, and the coroutines they resume), and may call Lua functions and the C
// functions of the standard library that only make or read values, nothing else; those whose work one call
// does out of the hook's sight (string.rep, table.sort without a comparison function, table.insert and
// table.remove at a position) only as far as the load's bounds allow; it is bounded in time, the load that
// runs it too (the code's own time is fixed, the load's grows with the blob), and in what it allocates (the
// saved values the loader makes are the save's size, and do not count); and the tables it shares with the
// state (those reached from the permanents) must be as they were when it ends. A refusal raises a Lua error
// that names what the code did and the value being made, and is final: every later hook raises again. It is
// raised as a lack of memory, for which Lua calls no error handler, so that no handler of the code runs where
// hooks are off. Lua 5.1 runs no hook in finalizers either, so the collector is stopped meanwhile, and what
// the load made and did not keep is finalized by nothing. Main thread only; one per state at a time.
class CSavedCodeGuard
{
public:
    // iPermanents: the stack index of the state's permanents (name -> value), as a fresh state has them.
    CSavedCodeGuard(lua_State* L, int iPermanents);
    // Stops the guard if it still runs.
    ~CSavedCodeGuard();
    CSavedCodeGuard(const CSavedCodeGuard&) = delete;
    CSavedCodeGuard& operator=(const CSavedCodeGuard&) = delete;

    // Learns the allowed C functions and the names of the others, and pushes a copy of the shared tables.
    // May raise on lack of memory.
    void Prepare();
    // Stops the collector, wraps the allocator and sets the hook (threads made meanwhile inherit it): from
    // here the code is guarded. Called in the protected call that runs the code, as the call hook would
    // refuse the C function that makes that call.
    void Start();
    // Puts the allocator back and takes the hook off the state's main thread; a thread made meanwhile
    // takes it off itself at its next hook. Raises nothing; the collector stays stopped.
    void Stop();

    // The path of the value the code makes, named by refusals, as the code starts to make it; and that it is
    // made. Only in between is memory counted against the code.
    void SetMaking(const std::string& iPath);
    void DoneMaking();
    // Whether the state is thrown away after the load (the check's): its refusals for time say "to check".
    void SetChecking(bool iChecking) { mChecking = iChecking; }
    // Whether the load itself is bounded in time, as it is where a save's code may run (the check's). A load
    // that runs no code (the game's own, of what its check accepted) is bounded by its count alone: its time
    // in the game follows where the game's heap puts its values after play, not what the save holds. Before
    // Start.
    void SetLoadTimed(bool iTimed) { mLoadTimed = iTimed; }
    // Raises the refusal, when there was one.
    void RaiseIfRefused();
    // After a call of the code: when the code or the load has run past its time, the code that was running
    // is refused for it (RaiseIfRefused raises it). One instruction or call of it may have taken the time.
    void NoteLate();
    // The refusal's message; "" while there is none.
    const std::string& GetRefusal() const { return mRefusal; }
    // Gives the load the time of the steps its count says it walks, once counted (SavedCodeLimitsForSteps).
    void AllowSteps(uint64_t iSteps);
    // Whether the load has run past its time; the loader looks between the values it reads.
    bool IsLate() const;
    // The refusal of a load that is late, at the path of the value it reads.
    std::string GetLateRefusal(const std::string& iPath) const;

    // Whether the table at iIndex is one the state shared before the load: no userdata the load makes may
    // take it as its metatable.
    bool IsShared(int iIndex);
    // Notes the table at iIndex as the metatable of a userdata the load made.
    void NoteMetatable(int iIndex);

    // After Stop: the refusal's message when a shared table differs from its copy (naming the table and the
    // key), "" when none does.
    std::string FindSharedChange();
    // After Stop, on a state that is thrown away: no finalizer of the code runs when it is closed. The
    // metatables of the userdata the load made (those the loader set and those newproxy made) lose their
    // __gc.
    void DisarmFinalizers();
    // After Stop, on a state that is kept, with nothing on the stack but what the load keeps: a full
    // collection in which the userdata the load made and did not keep are finalized by nothing, while those
    // it kept keep their finalizers. Costs nothing when no metatable of them has a __gc.
    void DisarmGarbage();
    // Starts the collector again.
    void RestartCollector();
    // Drops what the guard keeps in the registry.
    void Forget();

private:
    using TCFunction = int (*)(lua_State*);

    static void Hook(lua_State* L, lua_Debug* ioFrame);
    static void* Allocate(void* iGuard, void* iBlock, size_t iOldSize, size_t iNewSize);
    void OnHook(lua_State* L, lua_Debug* ioFrame);
    // The call hook: refuses a C function not allowed, and the work of one call beyond the load's bounds.
    void CheckCall(lua_State* L, lua_Debug* ioFrame);
    // The arguments of string.rep, table.sort and table.insert or table.remove, at 1..iArguments on L's
    // stack.
    void CheckRepeat(lua_State* L, int iArguments);
    void CheckSort(lua_State* L, int iArguments);
    void CheckMove(lua_State* L, int iArguments, bool iInsert);
    // The code's own time, and whether it has run past it (only while it runs).
    double CodeSeconds() const;
    bool IsCodeLate() const;
    // The refusal of the code that runs when it or the load has run past its time: the code's own time when
    // that is out (or is the load's), else the load's, which the loader's work took most of.
    std::string LateCodeRefusal() const;
    // Raise.
    void Refuse(lua_State* L, const std::string& iWhat);
    void RaiseRefusal(lua_State* L);
    // Pushes a table whose keys are the metatables of the userdata the load made.
    void PushMadeMetatables();
    // Sets each key of the table at iFrom that is a table to true in the table at iTo.
    void CopyKeys(int iFrom, int iTo);
    // Pushes the permanent iName, or the field iName of the permanent table iTable; nil when there is none.
    void PushPermanent(const char* iTable, const char* iName);
    // That value when it is a C function; null otherwise.
    TCFunction PermanentFunction(const char* iTable, const char* iName);

    void AllowFunctions();
    void Allow(const char* iName);
    void AllowTable(const char* iName, std::initializer_list<const char*> iExcept);
    // The C function of what the factory (a global, or a field of the global table iTable) gives for the
    // arguments iPushArguments pushes (it gives their count).
    void AllowMade(const char* iTable, const char* iFactory, int (*iPushArguments)(lua_State*));
    // The name of the function at iFunction on L's stack: the C functions of the game's tables share one
    // lua_CFunction, so they are told apart by their values.
    std::string NameOf(lua_State* L, int iFunction) const;
    void NameFunction(int iFunction, const std::string& iName);
    void CopySharedTables();
    void AddShared(int iTable, const std::string& iName);

    lua_State* mL;
    int mPermanents;
    int mCopies = 0; // stack index: number -> {table, copy of its pairs, metatable or false}
    int mCopyCount = 0;
    std::vector<std::string> mTableNames; // by number from 1, less one
    std::unordered_set<TCFunction> mAllowed;
    TCFunction mRepeat = nullptr; // string.rep
    TCFunction mSort = nullptr;   // table.sort
    TCFunction mInsert = nullptr; // table.insert
    TCFunction mRemove = nullptr; // table.remove
    // LUA_NOREF (-2) or in the registry: function -> name; shared table -> true; noted metatable -> true.
    int mNamesRef = -2;
    int mSharedRef = -2;
    int mMetatablesRef = -2;
    bool mFailNextAllocation = false;
    bool mStarted = false;
    void* mAllocatorData = nullptr;
    void* (*mAllocator)(void*, void*, size_t, size_t) = nullptr;
    long long mAdded = 0;    // what the code allocated, less what it freed
    bool mCodeRuns = false;  // between SetMaking and DoneMaking
    double mCodeStart = 0.0; // the thread's processor seconds at SetMaking
    double mCodeUsed = 0.0;  // what the code ran before, in processor seconds
    TSavedCodeLimits mLimits;
    double mDeadline = 0.0; // in the thread's processor seconds
    // Looked at for each call of the code: most looks cost no system call.
    mutable CThreadCpuClock mClock;
    bool mChecking = false;
    bool mLoadTimed = true;
    std::string mMaking;
    std::string mRefusal;
};

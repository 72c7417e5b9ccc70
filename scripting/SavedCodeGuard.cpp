#include "scripting/SavedCodeGuard.h"

#include "core/StringUtils.h"
#include "platform/os/Process.h"
#include "scripting/LuaPersist.h"

#include <lauxlib.h>
#include <lua.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

const char* const kSavedCodeRefusal = "Script state not loaded: its code ";
const char* const kSavedStateRefusal = "Script state not loaded: it ";

namespace
{
TSavedCodeLimits sLimits;
SavedCodeMakingObserver sMakingObserver = nullptr;

constexpr int kHookMask = LUA_MASKCALL | LUA_MASKCOUNT;
// Instructions between two looks at the clock.
constexpr int kHookCount = 1000;
// table.sort without a comparison function compares inside one call, out of the hook's sight, up to the
// square of the values' count times, each comparison of two strings as long as the shorter: so few values
// and bytes that the worst order sorts in a few hundredths of a second.
constexpr size_t kMaxSortedValues = 2000;
constexpr size_t kMaxSortedBytes = size_t(64) << 10;
// table.insert and table.remove at a position move the values after it one by one, as many as the table's
// border says, which a table of a few keys can set to a billion (and a position can be far below 1).
constexpr int64_t kMaxMovedValues = int64_t(1) << 22;

// What a finalizer the load disarmed for a collection runs.
int NoFinalizer(lua_State*)
{
    return 0;
}

// The functions of the base library that only make or read values. newproxy makes a userdata whose
// finalizer a thrown-away state never runs (DisarmFinalizers).
const char* const kAllowedBase[] = {"assert", "error",        "ipairs",       "next",     "pairs",
                                    "pcall",  "xpcall",       "rawequal",     "rawget",   "rawset",
                                    "select", "setmetatable", "getmetatable", "tonumber", "tostring",
                                    "type",   "unpack",       "newproxy"};

// The name of a table's key as the next step of the path iName.
std::string JoinKey(lua_State* L, const std::string& iName, int iKey)
{
    return PersistPathText({iName, PersistKeyText(L, iKey)});
}

bool SameValue(lua_State* L, int iOne, int iOther)
{
    if (lua_rawequal(L, iOne, iOther))
        return true;
    // NaN is no key, but may be a value.
    return lua_type(L, iOne) == LUA_TNUMBER && lua_type(L, iOther) == LUA_TNUMBER &&
           lua_tonumber(L, iOne) != lua_tonumber(L, iOne) &&
           lua_tonumber(L, iOther) != lua_tonumber(L, iOther);
}
} // namespace

void SetSavedCodeLimits(const TSavedCodeLimits& iLimits)
{
    sLimits = iLimits;
}

TSavedCodeLimits GetSavedCodeLimits()
{
    return sLimits;
}

TSavedCodeLimits SavedCodeLimitsForBlob(const TSavedCodeLimits& iLimits, size_t iBlobSize)
{
    TSavedCodeLimits limits = iLimits;
    if (limits.mCodeSeconds <= 0.0)
        limits.mCodeSeconds = iLimits.mSeconds;
    if (limits.mBytesPerSeconds > 0 && iBlobSize > limits.mBytesPerSeconds)
    {
        const double seconds =
            limits.mSeconds * static_cast<double>(iBlobSize) / static_cast<double>(limits.mBytesPerSeconds);
        limits.mSeconds = std::ceil(seconds * 10.0) / 10.0;
    }
    limits.mBytesPerSeconds = 0;
    return limits;
}

TSavedCodeLimits SavedCodeLimitsForSteps(const TSavedCodeLimits& iLimits, uint64_t iSteps)
{
    TSavedCodeLimits limits = iLimits;
    // To the nearest tenth: the steps of an ordinary save add nothing, and the time of a step has room for
    // it.
    if (limits.mStepSeconds > 0.0)
        limits.mSeconds += std::round(static_cast<double>(iSteps) * limits.mStepSeconds * 10.0) / 10.0;
    limits.mStepSeconds = 0.0;
    return limits;
}

void SetSavedCodeMakingObserver(SavedCodeMakingObserver iObserver)
{
    sMakingObserver = iObserver;
}

std::string LateLoadRefusal(double iSeconds, bool iChecking, const std::string& iWhere)
{
    return kSavedStateRefusal +
           FormatString("takes more than %g seconds of processor time to %s", iSeconds,
                        iChecking ? "check" : "load") +
           iWhere;
}

std::string SavedCodeRefusalOf(const std::string& iLoadError)
{
    for (const char* start : {kSavedCodeRefusal, kSavedStateRefusal})
    {
        const size_t prefix = std::strlen(start);
        if (iLoadError.compare(0, prefix, start) == 0)
            return iLoadError.substr(prefix);
    }
    return std::string();
}

CSavedCodeGuard::CSavedCodeGuard(lua_State* L, int iPermanents)
    : mL(L), mPermanents(iPermanents < 0 ? lua_gettop(L) + iPermanents + 1 : iPermanents)
{
}

CSavedCodeGuard::~CSavedCodeGuard()
{
    Stop();
}

void CSavedCodeGuard::Prepare()
{
    mLimits = GetSavedCodeLimits();
    AllowFunctions();
    CopySharedTables();
}

void CSavedCodeGuard::Start()
{
    lua_gc(mL, LUA_GCSTOP, 0);
    mAllocator = lua_getallocf(mL, &mAllocatorData);
    lua_setallocf(mL, &CSavedCodeGuard::Allocate, this);
    if (!mLoadTimed)
        mDeadline = std::numeric_limits<double>::infinity();
    else
        mDeadline = mLimits.mDeadline > 0.0 ? mLimits.mDeadline : GetThreadCpuSeconds() + mLimits.mSeconds;
    lua_sethook(mL, &CSavedCodeGuard::Hook, kHookMask, kHookCount);
    mStarted = true;
}

void CSavedCodeGuard::Stop()
{
    if (!mStarted)
        return;
    // The hook of any thread whose state has another allocator takes itself off.
    lua_setallocf(mL, mAllocator, mAllocatorData);
    lua_sethook(mL, nullptr, 0, 0);
    mStarted = false;
}

void CSavedCodeGuard::SetMaking(const std::string& iPath)
{
    mMaking = iPath;
    mCodeRuns = true;
    mCodeStart = GetThreadCpuSeconds();
    if (sMakingObserver)
        sMakingObserver(iPath);
}

void CSavedCodeGuard::DoneMaking()
{
    if (mCodeRuns)
        mCodeUsed += GetThreadCpuSeconds() - mCodeStart;
    mCodeRuns = false;
    if (sMakingObserver)
        sMakingObserver(std::string());
}

void CSavedCodeGuard::NoteLate()
{
    if (mRefusal.empty() && (IsLate() || IsCodeLate()))
        mRefusal = LateCodeRefusal();
}

void CSavedCodeGuard::RaiseIfRefused()
{
    if (mRefusal.empty())
        return;
    lua_pushlstring(mL, mRefusal.data(), mRefusal.size());
    lua_error(mL);
}

void CSavedCodeGuard::AllowSteps(uint64_t iSteps)
{
    const double seconds = mLimits.mSeconds;
    mLimits = SavedCodeLimitsForSteps(mLimits, iSteps);
    mDeadline += mLimits.mSeconds - seconds;
}

bool CSavedCodeGuard::IsLate() const
{
    return mClock.IsPast(mDeadline);
}

std::string CSavedCodeGuard::GetLateRefusal(const std::string& iPath) const
{
    return LateLoadRefusal(mLimits.mSeconds, mChecking, ", at " + iPath);
}

double CSavedCodeGuard::CodeSeconds() const
{
    return mLimits.mCodeSeconds > 0.0 ? mLimits.mCodeSeconds : mLimits.mSeconds;
}

bool CSavedCodeGuard::IsCodeLate() const
{
    return mCodeRuns && mClock.IsPast(mCodeStart + (CodeSeconds() - mCodeUsed));
}

std::string CSavedCodeGuard::LateCodeRefusal() const
{
    if (!mCodeRuns)
        return LateLoadRefusal(mLimits.mSeconds, mChecking, std::string());
    if (IsCodeLate() || mLimits.mSeconds <= CodeSeconds())
        return kSavedCodeRefusal +
               FormatString("runs for more than %g seconds of processor time while it makes ",
                            CodeSeconds()) +
               mMaking;
    return LateLoadRefusal(mLimits.mSeconds, mChecking, ", while its code makes " + mMaking);
}

bool CSavedCodeGuard::IsShared(int iIndex)
{
    lua_rawgeti(mL, LUA_REGISTRYINDEX, mSharedRef);      // ... shared
    lua_pushvalue(mL, iIndex < 0 ? iIndex - 1 : iIndex); // ... shared table
    lua_rawget(mL, -2);                                  // ... shared known?
    const bool shared = lua_toboolean(mL, -1) != 0;
    lua_pop(mL, 2); // ...
    return shared;
}

void CSavedCodeGuard::NoteMetatable(int iIndex)
{
    lua_rawgeti(mL, LUA_REGISTRYINDEX, mMetatablesRef);  // ... noted
    lua_pushvalue(mL, iIndex < 0 ? iIndex - 1 : iIndex); // ... noted metatable
    lua_pushboolean(mL, 1);                              // ... noted metatable true
    lua_rawset(mL, -3);                                  // ... noted
    lua_pop(mL, 1);                                      // ...
}

void CSavedCodeGuard::Hook(lua_State* L, lua_Debug* ioFrame)
{
    void* guard = nullptr;
    if (lua_getallocf(L, &guard) != &CSavedCodeGuard::Allocate)
    {
        // A thread the code made, run after the load.
        lua_sethook(L, nullptr, 0, 0);
        return;
    }
    // A hook is a C function Lua calls: what it lacks of memory is Lua's lack.
    bool lacksMemory = false;
    try
    {
        static_cast<CSavedCodeGuard*>(guard)->OnHook(L, ioFrame);
    }
    catch (const std::bad_alloc&)
    {
        lacksMemory = true;
    }
    if (lacksMemory)
        RaiseLuaLackOfMemory(L);
}

void* CSavedCodeGuard::Allocate(void* iGuard, void* iBlock, size_t iOldSize, size_t iNewSize)
{
    CSavedCodeGuard* guard = static_cast<CSavedCodeGuard*>(iGuard);
    if (iNewSize > iOldSize && guard->mFailNextAllocation)
    {
        guard->mFailNextAllocation = false;
        return nullptr;
    }
    // What the saved values take is the save's size, not the code's doing: only what the code allocates
    // counts.
    if (!guard->mCodeRuns)
        return guard->mAllocator(guard->mAllocatorData, iBlock, iOldSize, iNewSize);
    if (iNewSize > iOldSize && guard->mAdded + static_cast<long long>(iNewSize - iOldSize) >
                                   static_cast<long long>(guard->mLimits.mBytes))
    {
        // Lua raises its memory error; the refusal follows at the next hook, or when the load ends. Nothing
        // may be thrown here, inside Lua's allocation.
        try
        {
            if (guard->mRefusal.empty())
                guard->mRefusal =
                    kSavedCodeRefusal +
                    FormatString("allocates more than %zu MB while it makes ", guard->mLimits.mBytes >> 20) +
                    guard->mMaking;
        }
        catch (const std::bad_alloc&)
        {
        }
        return nullptr;
    }
    void* block = guard->mAllocator(guard->mAllocatorData, iBlock, iOldSize, iNewSize);
    if (block || iNewSize == 0)
        guard->mAdded += static_cast<long long>(iNewSize) - static_cast<long long>(iOldSize);
    return block;
}

void CSavedCodeGuard::OnHook(lua_State* L, lua_Debug* ioFrame)
{
    if (!mRefusal.empty())
        RaiseRefusal(L);
    if (ioFrame->event == LUA_HOOKCALL)
        CheckCall(L, ioFrame);
    if (IsLate() || IsCodeLate())
    {
        if (mRefusal.empty())
            mRefusal = LateCodeRefusal();
        RaiseRefusal(L);
    }
}

void CSavedCodeGuard::CheckCall(lua_State* L, lua_Debug* ioFrame)
{
    // A C function's frame is in place when its call hook runs: its arguments are at 1..top.
    const int arguments = lua_gettop(L);
    if (!lua_getinfo(L, "f", ioFrame)) // ... function
        return;
    const TCFunction function = lua_iscfunction(L, -1) ? lua_tocfunction(L, -1) : nullptr;
    if (function && mAllowed.count(function) == 0)
        Refuse(L, "calls " + NameOf(L, -1));
    lua_pop(L, 1); // ...
    if (function && function == mRepeat)
        CheckRepeat(L, arguments);
    else if (function && function == mSort)
        CheckSort(L, arguments);
    else if (function && (function == mInsert || function == mRemove))
        CheckMove(L, arguments, function == mInsert);
}

// string.rep adds the string count times inside one call, also an empty one: a repeat counts a byte at least.
void CSavedCodeGuard::CheckRepeat(lua_State* L, int iArguments)
{
    if (iArguments < 2)
        return;
    const double length = lua_type(L, 1) == LUA_TSTRING ? std::max<double>(1.0, lua_objlen(L, 1)) : 1.0;
    if (lua_tonumber(L, 2) * length > static_cast<double>(mLimits.mBytes))
        Refuse(L, FormatString("asks string.rep for more than %zu MB", mLimits.mBytes >> 20));
}

// With a comparison function, each comparison is a call the hook sees.
void CSavedCodeGuard::CheckSort(lua_State* L, int iArguments)
{
    if ((iArguments >= 2 && !lua_isnil(L, 2)) || !lua_istable(L, 1))
        return;
    const size_t count = lua_objlen(L, 1);
    if (count > kMaxSortedValues)
        Refuse(L, FormatString("sorts more than %zu values without a comparison function", kMaxSortedValues));
    size_t bytes = 0;
    for (int i = 1; i <= static_cast<int>(count); ++i)
    {
        lua_rawgeti(L, 1, i); // ... value
        if (lua_type(L, -1) == LUA_TSTRING)
            bytes += lua_objlen(L, -1);
        lua_pop(L, 1); // ...
    }
    if (bytes > kMaxSortedBytes)
        Refuse(L, FormatString("sorts strings of more than %zu KB without a comparison function",
                               kMaxSortedBytes >> 10));
}

// The values table.insert(t, pos, v) or table.remove(t, pos) moves, as they count them.
void CSavedCodeGuard::CheckMove(lua_State* L, int iArguments, bool iInsert)
{
    if (!lua_istable(L, 1) || iArguments < (iInsert ? 3 : 2) || (!iInsert && lua_isnil(L, 2)))
        return;
    const int64_t border = static_cast<int>(lua_objlen(L, 1));
    const int64_t position = static_cast<int>(lua_tointeger(L, 2));
    int64_t moved = 0;
    if (iInsert)
        moved = std::max<int64_t>(0, border + 1 - position);
    else if (position >= 1 && position <= border)
        moved = border - position;
    if (moved > kMaxMovedValues)
        Refuse(L, FormatString("moves more than %lld values in one table.%s",
                               static_cast<long long>(kMaxMovedValues), iInsert ? "insert" : "remove"));
}

void CSavedCodeGuard::Refuse(lua_State* L, const std::string& iWhat)
{
    if (mRefusal.empty())
        mRefusal = kSavedCodeRefusal + iWhat + " while it makes " + mMaking;
    RaiseRefusal(L);
}

void CSavedCodeGuard::RaiseRefusal(lua_State* L)
{
    // From here every instruction of this thread and of the main one raises again.
    lua_sethook(L, &CSavedCodeGuard::Hook, kHookMask, 1);
    if (L != mL)
        lua_sethook(mL, &CSavedCodeGuard::Hook, kHookMask, 1);
    // A lack of memory: Lua raises it without calling the running error handler, which would run here, where
    // no hook runs. The message is kept in mRefusal.
    mFailNextAllocation = true;
    lua_newuserdata(L, 1);
}

void CSavedCodeGuard::AllowFunctions()
{
    for (const char* name : kAllowedBase)
        Allow(name);
    // Pattern matching backtracks inside one C call, out of the hook's reach, without bound in time and in C
    // stack (a long pattern of optional items): the pattern functions are left out.
    AllowTable("string", {"find", "match", "gmatch", "gfind", "gsub"});
    AllowTable("table", {});
    AllowTable("math", {"randomseed"});
    AllowTable("coroutine", {});
    mRepeat = PermanentFunction("string", "rep");
    mSort = PermanentFunction("table", "sort");
    mInsert = PermanentFunction("table", "insert");
    mRemove = PermanentFunction("table", "remove");
    // The C closures these make: ipairs' iterator and the function coroutine.wrap gives.
    AllowMade(nullptr, "ipairs",
              [](lua_State* L)
              {
                  lua_newtable(L);
                  return 1;
              });
    AllowMade("coroutine", "wrap", [](lua_State* L) { return luaL_loadstring(L, "") == 0 ? 1 : 0; });
}

void CSavedCodeGuard::Allow(const char* iName)
{
    if (const TCFunction function = PermanentFunction(nullptr, iName))
        mAllowed.insert(function);
}

void CSavedCodeGuard::AllowTable(const char* iName, std::initializer_list<const char*> iExcept)
{
    lua_getfield(mL, mPermanents, iName); // ... table?
    if (lua_istable(mL, -1))
    {
        lua_pushnil(mL); // ... table nil
        while (lua_next(mL, -2) != 0)
        {
            // ... table key value
            const char* key = lua_type(mL, -2) == LUA_TSTRING ? lua_tostring(mL, -2) : "";
            const bool left = std::any_of(iExcept.begin(), iExcept.end(),
                                          [key](const char* iName) { return std::strcmp(key, iName) == 0; });
            if (lua_iscfunction(mL, -1) && !left)
                mAllowed.insert(lua_tocfunction(mL, -1));
            lua_pop(mL, 1); // ... table key
        }
    }
    lua_pop(mL, 1); // ...
}

void CSavedCodeGuard::PushPermanent(const char* iTable, const char* iName)
{
    if (!iTable)
    {
        lua_getfield(mL, mPermanents, iName); // ... value?
        return;
    }
    lua_getfield(mL, mPermanents, iTable); // ... table?
    if (lua_istable(mL, -1))
        lua_getfield(mL, -1, iName); // ... table value?
    else
        lua_pushnil(mL); // ... table nil
    lua_remove(mL, -2);  // ... value?
}

CSavedCodeGuard::TCFunction CSavedCodeGuard::PermanentFunction(const char* iTable, const char* iName)
{
    PushPermanent(iTable, iName); // ... function?
    const TCFunction function = lua_iscfunction(mL, -1) ? lua_tocfunction(mL, -1) : nullptr;
    lua_pop(mL, 1); // ...
    return function;
}

void CSavedCodeGuard::AllowMade(const char* iTable, const char* iFactory, int (*iPushArguments)(lua_State*))
{
    PushPermanent(iTable, iFactory); // ... factory?
    if (!lua_iscfunction(mL, -1))
    {
        lua_pop(mL, 1); // ...
        return;
    }
    lua_call(mL, iPushArguments(mL), 1); // ... made
    if (lua_iscfunction(mL, -1))
        mAllowed.insert(lua_tocfunction(mL, -1));
    lua_pop(mL, 1); // ...
}

std::string CSavedCodeGuard::NameOf(lua_State* L, int iFunction) const
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, mNamesRef);                // ... names
    lua_pushvalue(L, iFunction < 0 ? iFunction - 1 : iFunction); // ... names function
    lua_rawget(L, -2);                                           // ... names name?
    std::string name =
        lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "a C function that is no permanent";
    lua_pop(L, 2); // ...
    return name;
}

// Stack: ... copies names seen ... with the function at iFunction; a function named before keeps its name.
void CSavedCodeGuard::NameFunction(int iFunction, const std::string& iName)
{
    const int names = mCopies + 1;
    lua_pushvalue(mL, iFunction); // ... function
    lua_rawget(mL, names);        // ... name?
    const bool known = !lua_isnil(mL, -1);
    lua_pop(mL, 1); // ...
    if (known)
        return;
    lua_pushvalue(mL, iFunction);      // ... function
    lua_pushstring(mL, iName.c_str()); // ... function name
    lua_rawset(mL, names);             // ...
}

void CSavedCodeGuard::CopySharedTables()
{
    lua_newtable(mL); // ... copies
    mCopies = lua_gettop(mL);
    lua_newtable(mL); // ... copies names
    lua_newtable(mL); // ... copies names seen
    // The permanents name their tables and C functions first; the tables reached from them take the path.
    lua_pushnil(mL); // ... copies names seen nil
    while (lua_next(mL, mPermanents) != 0)
    {
        // ... copies names seen name value
        if (lua_type(mL, -2) == LUA_TSTRING && lua_iscfunction(mL, -1))
            NameFunction(lua_gettop(mL), lua_tostring(mL, -2));
        else if (lua_type(mL, -2) == LUA_TSTRING && lua_istable(mL, -1))
            AddShared(lua_gettop(mL), lua_tostring(mL, -2));
        lua_pop(mL, 1); // ... copies seen name
    }
    lua_pushliteral(mL, "");      // ... copies seen ""
    if (lua_getmetatable(mL, -1)) // ... copies seen "" metatable
    {
        AddShared(lua_gettop(mL), "<string metatable>");
        lua_pop(mL, 1); // ... copies seen ""
    }
    lua_pop(mL, 1); // ... copies seen
    for (int number = 1; number <= mCopyCount; ++number)
    {
        const std::string name = mTableNames[number - 1];
        lua_rawgeti(mL, mCopies, number); // ... copies seen entry
        lua_rawgeti(mL, -1, 1);           // ... copies seen entry table
        const int table = lua_gettop(mL);
        lua_newtable(mL); // ... copies seen entry table copy
        lua_pushnil(mL);  // ... copies seen entry table copy nil
        while (lua_next(mL, table) != 0)
        {
            // ... entry table copy key value
            lua_pushvalue(mL, -2);     // ... copy key value key
            lua_pushvalue(mL, -2);     // ... copy key value key value
            lua_rawset(mL, table + 1); // ... copy key value
            const int value = lua_gettop(mL);
            if (lua_istable(mL, value))
                AddShared(value, JoinKey(mL, name, value - 1));
            else if (lua_iscfunction(mL, value))
                NameFunction(value, JoinKey(mL, name, value - 1));
            else if (lua_type(mL, value) == LUA_TUSERDATA &&
                     lua_getmetatable(mL, value)) // ... value metatable
            {
                AddShared(lua_gettop(mL), JoinKey(mL, name, value - 1) + ".<metatable>");
                lua_pop(mL, 1); // ... copy key value
            }
            lua_pop(mL, 1); // ... copy key
        }
        lua_rawseti(mL, -3, 2);          // ... copies seen entry table
        if (lua_getmetatable(mL, table)) // ... entry table metatable
            AddShared(lua_gettop(mL), name + ".<metatable>");
        else
            lua_pushboolean(mL, 0); // ... entry table false
        lua_rawseti(mL, -3, 3);     // ... entry table
        lua_pop(mL, 2);             // ... copies names seen
    }
    mSharedRef = luaL_ref(mL, LUA_REGISTRYINDEX);     // ... copies names
    mNamesRef = luaL_ref(mL, LUA_REGISTRYINDEX);      // ... copies
    lua_newtable(mL);                                 // ... copies noted
    mMetatablesRef = luaL_ref(mL, LUA_REGISTRYINDEX); // ... copies
}

void CSavedCodeGuard::Forget()
{
    for (int* ref : {&mNamesRef, &mSharedRef, &mMetatablesRef})
    {
        luaL_unref(mL, LUA_REGISTRYINDEX, *ref);
        *ref = LUA_NOREF;
    }
}

// Stack: ... copies names seen ... with the table at iTable; a table met before keeps its first name.
void CSavedCodeGuard::AddShared(int iTable, const std::string& iName)
{
    const int seen = mCopies + 2;
    lua_pushvalue(mL, iTable); // ... table
    lua_rawget(mL, seen);      // ... seen?
    const bool known = lua_toboolean(mL, -1) != 0;
    lua_pop(mL, 1); // ...
    if (known)
        return;
    lua_pushvalue(mL, iTable);              // ... table
    lua_pushboolean(mL, 1);                 // ... table true
    lua_rawset(mL, seen);                   // ...
    lua_createtable(mL, 3, 0);              // ... entry
    lua_pushvalue(mL, iTable);              // ... entry table
    lua_rawseti(mL, -2, 1);                 // ... entry
    lua_rawseti(mL, mCopies, ++mCopyCount); // ...
    mTableNames.push_back(iName);
}

std::string CSavedCodeGuard::FindSharedChange()
{
    const int top = lua_gettop(mL);
    std::string change;
    for (int number = 1; number <= mCopyCount && change.empty(); ++number)
    {
        const std::string& name = mTableNames[number - 1];
        lua_settop(mL, top);
        lua_rawgeti(mL, mCopies, number); // entry
        lua_rawgeti(mL, top + 1, 1);      // entry table
        lua_rawgeti(mL, top + 1, 2);      // entry table copy
        lua_rawgeti(mL, top + 1, 3);      // entry table copy metatable
        const int table = top + 2;
        const int copy = top + 3;
        if (!lua_getmetatable(mL, table)) // entry table copy metatable metatable?
            lua_pushboolean(mL, 0);
        if (!lua_rawequal(mL, -1, -2))
        {
            change = "changes the metatable of " + name;
            break;
        }
        lua_settop(mL, copy);
        // The pairs of the table are those of its copy: each one there, and none missing.
        lua_pushnil(mL); // ... nil
        while (change.empty() && lua_next(mL, table) != 0)
        {
            // ... key value
            lua_pushvalue(mL, -2); // ... key value key
            lua_rawget(mL, copy);  // ... key value copied
            if (!SameValue(mL, -1, -2))
                change = "changes " + JoinKey(mL, name, -3);
            lua_pop(mL, 2); // ... key
        }
        lua_pushnil(mL); // ... nil
        while (change.empty() && lua_next(mL, copy) != 0)
        {
            // ... key value
            lua_pushvalue(mL, -2); // ... key value key
            lua_rawget(mL, table); // ... key value now
            if (lua_isnil(mL, -1))
                change = "changes " + JoinKey(mL, name, -3);
            lua_pop(mL, 2); // ... key
        }
    }
    lua_settop(mL, top);
    return change.empty() ? change : kSavedCodeRefusal + change;
}

void CSavedCodeGuard::PushMadeMetatables()
{
    lua_newtable(mL); // ... made
    const int made = lua_gettop(mL);
    lua_rawgeti(mL, LUA_REGISTRYINDEX, mMetatablesRef); // ... made noted?
    if (lua_istable(mL, -1))
        CopyKeys(made + 1, made);
    lua_settop(mL, made);
    // newproxy keeps the metatables it made as the keys of a weak table, its upvalue.
    PushPermanent(nullptr, "newproxy");                                              // ... made newproxy?
    if (lua_iscfunction(mL, -1) && lua_getupvalue(mL, -1, 1) && lua_istable(mL, -1)) // ... made newproxy made
        CopyKeys(made + 2, made);
    lua_settop(mL, made);
}

void CSavedCodeGuard::CopyKeys(int iFrom, int iTo)
{
    lua_pushnil(mL); // ... nil
    while (lua_next(mL, iFrom) != 0)
    {
        // ... key value
        lua_pop(mL, 1); // ... key
        if (!lua_istable(mL, -1))
            continue;
        lua_pushvalue(mL, -1);  // ... key key
        lua_pushboolean(mL, 1); // ... key key true
        lua_rawset(mL, iTo);    // ... key
    }
}

void CSavedCodeGuard::DisarmFinalizers()
{
    const int top = lua_gettop(mL);
    PushMadeMetatables(); // ... made
    lua_pushnil(mL);      // ... made nil
    while (lua_next(mL, top + 1) != 0)
    {
        // ... made metatable true
        lua_pop(mL, 1);              // ... made metatable
        lua_pushliteral(mL, "__gc"); // ... made metatable "__gc"
        lua_pushnil(mL);             // ... made metatable "__gc" nil
        lua_rawset(mL, -3);          // ... made metatable
    }
    lua_settop(mL, top);
}

void CSavedCodeGuard::DisarmGarbage()
{
    const int top = lua_gettop(mL);
    PushMadeMetatables(); // ... made
    lua_newtable(mL);     // ... made finalizers
    const int finalizers = top + 2;
    bool armed = false;
    lua_pushnil(mL); // ... made finalizers nil
    while (lua_next(mL, top + 1) != 0)
    {
        // ... made finalizers metatable true
        lua_pop(mL, 1);              // ... made finalizers metatable
        lua_pushliteral(mL, "__gc"); // ... metatable "__gc"
        lua_rawget(mL, -2);          // ... metatable finalizer?
        if (lua_isnil(mL, -1))
        {
            lua_pop(mL, 1); // ... made finalizers metatable
            continue;
        }
        armed = true;
        lua_pushvalue(mL, -2);               // ... metatable finalizer metatable
        lua_insert(mL, -2);                  // ... metatable metatable finalizer
        lua_rawset(mL, finalizers);          // ... metatable
        lua_pushliteral(mL, "__gc");         // ... metatable "__gc"
        lua_pushcfunction(mL, &NoFinalizer); // ... metatable "__gc" none
        lua_rawset(mL, -3);                  // ... metatable
    }
    if (armed)
    {
        // What nothing reaches now is finalized by nothing; the finalizers come back for what is kept.
        lua_gc(mL, LUA_GCCOLLECT, 0);
        lua_pushnil(mL); // ... made finalizers nil
        while (lua_next(mL, finalizers) != 0)
        {
            // ... made finalizers metatable finalizer
            lua_pushliteral(mL, "__gc"); // ... metatable finalizer "__gc"
            lua_insert(mL, -2);          // ... metatable "__gc" finalizer
            lua_rawset(mL, -3);          // ... metatable
        }
    }
    lua_settop(mL, top);
}

void CSavedCodeGuard::RestartCollector()
{
    lua_gc(mL, LUA_GCRESTART, 0);
}

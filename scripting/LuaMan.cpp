#include "scripting/LuaMan.h"

#include "core/MemoryStream.h"
#include "core/Panic.h"
#include "core/ScriptRunner.h"
#include "core/Stream.h"
#include "core/StringUtils.h"
#include "core/TimeMan.h"
#include "platform/os/ProcessWatch.h"
#include "scripting/LuaPersist.h"
#include "scripting/LuaStateHeap.h"
#include "scripting/SavedCodeGuard.h"
#include "scripting/ScriptConstants.h"
#include "scripting/ScriptTable.h"

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <cstdio>
#include <cstring>
#include <new>

namespace
{
// Core's way into the shared manager (see core/ScriptRunner.h).
bool RunOnSharedLuaMan(const std::string& iCode)
{
    CLuaMan* luaMan = SLuaMan();
    return luaMan ? luaMan->RunString(iCode) : false;
}

// A stack index that stays put while values are pushed (pseudo-indices are already absolute).
int AbsoluteIndex(lua_State* L, int iIndex)
{
    return iIndex < 0 && iIndex > LUA_REGISTRYINDEX ? lua_gettop(L) + iIndex + 1 : iIndex;
}

// A Lua error outside any protected call, told on stderr as luaL_newstate's states do before Lua exits.
int TellLuaPanic(lua_State* L)
{
    std::fprintf(stderr, "PANIC: unprotected error in call to Lua API (%s)\n", lua_tostring(L, -1));
    return 0;
}

// The limits of the load of a blob of a size while it lives (SavedCodeLimitsForBlob).
class CBlobLimits
{
public:
    explicit CBlobLimits(size_t iBlobSize) : mSaved(GetSavedCodeLimits())
    {
        SetSavedCodeLimits(SavedCodeLimitsForBlob(mSaved, iBlobSize));
    }
    ~CBlobLimits() { SetSavedCodeLimits(mSaved); }
    CBlobLimits(const CBlobLimits&) = delete;
    CBlobLimits& operator=(const CBlobLimits&) = delete;

private:
    TSavedCodeLimits mSaved;
};

// What a save that lacks memory says, as the writer's own places do.
const char* const kSaveLacksMemory = "Script state not saved: not enough memory";

// Each string takes at least its 4-byte length, each scheduled command 9 bytes: a count that cannot fit in
// what remains is damaged, whatever it says.
constexpr uint32_t kMinStringBytes = 4;
constexpr uint32_t kMinScheduledBytes = 9;

bool WriteCount(CStream& iStream, size_t iCount)
{
    return iCount <= UINT32_MAX && iStream.WriteValue(static_cast<uint32_t>(iCount));
}

bool ReadCount(CStream& iStream, uint32_t iMinBytes, uint32_t& oCount)
{
    return iStream.ReadValue(oCount) && oCount <= iStream.GetRemaining() / iMinBytes;
}

template <class TStrings> bool WriteStrings(CStream& iStream, const TStrings& iStrings)
{
    if (!WriteCount(iStream, iStrings.size()))
        return false;
    for (const std::string& text : iStrings)
    {
        if (!iStream.WriteString(text))
            return false;
    }
    return true;
}

bool ReadStrings(CStream& iStream, std::vector<std::string>& oStrings)
{
    uint32_t count = 0;
    if (!ReadCount(iStream, kMinStringBytes, count))
        return false;
    oStrings.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        std::string text;
        if (!iStream.ReadString(text))
            return false;
        oStrings.push_back(std::move(text));
    }
    return true;
}

bool ReadStrings(CStream& iStream, std::set<std::string>& oStrings)
{
    std::vector<std::string> strings;
    if (!ReadStrings(iStream, strings))
        return false;
    oStrings.insert(strings.begin(), strings.end());
    return true;
}

bool ReadLists(CStream& iStream, TScriptStateRecord& oLists)
{
    if (!ReadStrings(iStream, oLists.mCommands) || !ReadStrings(iStream, oLists.mCancelledCommands) ||
        !iStream.ReadValue(oLists.mClearCommands))
        return false;
    uint32_t count = 0;
    if (!ReadCount(iStream, kMinScheduledBytes, count))
        return false;
    for (uint32_t i = 0; i < count; ++i)
    {
        CScheduledCommand command;
        if (!iStream.ReadValue(command.mTime) || !iStream.ReadString(command.mCode) ||
            !iStream.ReadValue(command.mKeepOnLoad))
            return false;
        // Only what the game asked to keep comes back, at its saved due time.
        if (command.mKeepOnLoad)
            oLists.mSchedule.push_back(std::move(command));
    }
    return ReadStrings(iStream, oLists.mCancelledScheduled) && iStream.ReadValue(oLists.mClearScheduled);
}

// Before a load's values are handed on: the metatables newproxy made (the keys of its weak table, its
// upvalue) that have no __persist get a __persist of true, so that the userdata the save's code made are
// handed on as they are, and later saves keep them so. A load function sees the globals of a fresh state, not
// the game's: one that makes its userdata as the game does (newproxy(true), its metatable's __persist a
// global function of the game) leaves that __persist nil. Such a userdata holds no bytes: nothing of it is
// lost.
void MarkMadeProxies(lua_State* L)
{
    lua_getfield(L, LUA_REGISTRYINDEX, "__perm"); // ... perm
    if (!lua_istable(L, -1))
        return;
    lua_getfield(L, -1, "newproxy"); // ... perm newproxy
    // What it pushes stays: the caller empties the stack.
    if (!lua_iscfunction(L, -1) || !lua_getupvalue(L, -1, 1) || !lua_istable(L, -1)) // ... newproxy made?
        return;
    lua_pushnil(L); // ... made nil
    while (lua_next(L, -2) != 0)
    {
        // ... made metatable true (the table is its own metatable: "__mode" is among its keys)
        lua_pop(L, 1); // ... made metatable
        if (!lua_istable(L, -1))
            continue;
        lua_pushliteral(L, "__persist");
        lua_rawget(L, -2); // ... made metatable persist
        const bool none = lua_isnil(L, -1);
        lua_pop(L, 1); // ... made metatable
        if (none)
        {
            lua_pushliteral(L, "__persist"); // ... made metatable "__persist"
            lua_pushboolean(L, 1);           // ... made metatable "__persist" true
            lua_rawset(L, -3);               // ... made metatable
        }
    }
}

// Save's steps on the state, protected: arguments 1 the manager, 2 the stream the blob goes to, 3 whether the
// values are written as they are (PersistLuaValue; the metatables newproxy made are marked first,
// MarkMadeProxies). Builds the inverted permanents (1) and puts the globals as the root (2; the blob holds a
// copy of them, taken as they are after the __persist functions ran), and writes the blob. Pushes whether it
// got as far as writing.
int SaveStateSteps(lua_State* L)
{
    void* blob = lua_touserdata(L, 2);
    const bool asMade = lua_toboolean(L, 3) != 0;
    if (asMade)
        MarkMadeProxies(L);
    lua_settop(L, 0);
    lua_newtable(L);                              // inverted
    lua_getfield(L, LUA_REGISTRYINDEX, "__perm"); // inverted perm
    if (lua_istable(L, 2))
    {
        lua_pushnil(L); // inverted perm nil
        while (lua_next(L, 2) != 0)
        {
            // inverted perm name value
            const int type = lua_type(L, -1);
            if (type == LUA_TTABLE || type == LUA_TFUNCTION || type == LUA_TUSERDATA || type == LUA_TTHREAD)
            {
                lua_pushvalue(L, -1); // inverted perm name value value
                lua_pushvalue(L, -3); // inverted perm name value value name
                lua_rawset(L, 1);     // inverted perm name value
            }
            lua_pop(L, 1); // inverted perm name
        }
    }
    lua_pop(L, 1);                      // inverted
    lua_pushvalue(L, LUA_GLOBALSINDEX); // inverted globals
    if (lua_gettop(L) != 2)
    {
        Panic("LuaMan", 391, "LUA stack size invalid");
        lua_pushboolean(L, 0);
        return 1;
    }
    lua_pushlightuserdata(L, blob); // inverted root blob
    lua_pushboolean(L, asMade);     // inverted root blob asMade
    PersistLuaValue(L);
    lua_pushboolean(L, 1);
    return 1;
}

// Load's steps on the fresh state, protected: arguments 1 the manager, 2 the TPersistBlob, 3 what becomes of
// the state (ELoadedStateUse). The saved globals overwrite the fresh ones; the others keep their fresh
// values.
int LoadStateSteps(lua_State* L)
{
    CLuaMan* luaMan = static_cast<CLuaMan*>(lua_touserdata(L, 1));
    void* blob = lua_touserdata(L, 2);
    const lua_Integer use = lua_tointeger(L, 3);
    lua_settop(L, 0);
    lua_newtable(L);                              // perm
    lua_getfield(L, LUA_REGISTRYINDEX, "__perm"); // perm snapshot
    if (lua_istable(L, 2))
        luaMan->CopyTable(1, 2);
    lua_pop(L, 1);                  // perm
    lua_pushlightuserdata(L, blob); // perm blob
    lua_pushinteger(L, use);        // perm blob use
    UnpersistLuaValue(L);           // perm blob ... root
    luaMan->CopyTable(LUA_GLOBALSINDEX, -1);
    lua_settop(L, 0);
    return 0;
}

// The steps, where a container of ours that lacks memory is Lua's lack of memory, with its message.
int SaveState(lua_State* L)
{
    return RunNamingLackOfMemory(L, &SaveStateSteps);
}

int LoadState(lua_State* L)
{
    return RunNamingLackOfMemory(L, &LoadStateSteps);
}
} // namespace

CLuaMan::CLuaMan(const std::vector<TScriptTable>& iTables)
{
    mScriptTables.reserve(iTables.size());
    for (const TScriptTable& table : iTables)
        mScriptTables.emplace_back(table.mName ? table.mName : "", table.mEntries);
}

CLuaMan::CLuaMan() = default;

CLuaMan::~CLuaMan()
{
    Close();
}

bool CLuaMan::Init()
{
    Close();
    return CreateState() && CSingleton::Init();
}

bool CLuaMan::CreateState()
{
    std::unique_ptr<CLuaStateHeap> heap(new (std::nothrow) CLuaStateHeap());
    if (!heap || !heap->IsMade())
        return false;
    mState = lua_newstate(&CLuaStateHeap::Allocate, heap.get());
    if (!mState)
        return false;
    mHeap = std::move(heap);
    lua_atpanic(mState, &TellLuaPanic);
    // Its containers that lack memory are Lua's lack of memory.
    lua_pushcfunction(mState, [](lua_State* L) { return RunNamingLackOfMemory(L, &CLuaMan::InitState); });
    lua_pushlightuserdata(mState, this); // InitState manager
    if (!PCall(1, 0))
    {
        Close();
        return false;
    }
    return true;
}

int CLuaMan::InitState(lua_State* L)
{
    CLuaMan* luaMan = static_cast<CLuaMan*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    luaL_openlibs(L);
    lua_settop(L, 0);
    luaMan->RegisterConstants();
    luaMan->RegisterLibraries();
    lua_settop(L, 0);
    // The globals as they are now (libraries, tables, constants) are the permanent objects of saved states.
    lua_newtable(L); // perm
    luaMan->CopyTable(1, LUA_GLOBALSINDEX);
    // Saved states also name the C functions of these tables and the tables under dotted names.
    std::vector<std::string> nestedTables;
    for (const auto& table : luaMan->mScriptTables)
    {
        if (table.first.find('.') != std::string::npos)
            nestedTables.push_back(table.first);
    }
    AddPermanentPaths(L, 1, nestedTables);
    lua_setfield(L, LUA_REGISTRYINDEX, "__perm"); //
    return 0;
}

void CLuaMan::Close()
{
    if (!mState)
        return;
    lua_close(mState);
    mState = nullptr;
    mHeap.reset();
}

void CLuaMan::RegisterConstants()
{
    for (const TScriptConstant& constant : kScriptConstants)
    {
        lua_pushnumber(mState, constant.mValue);                // ... value
        lua_setfield(mState, LUA_GLOBALSINDEX, constant.mName); // ...
    }
}

void CLuaMan::RegisterLibraries()
{
    const int top = lua_gettop(mState);
    for (const auto& [name, entries] : mScriptTables)
    {
        RegisterScriptTable(mState, name.c_str(), entries); // ... table
        lua_pop(mState, 1);                                 // ...
    }
    if (lua_gettop(mState) != top)
    {
        PANIC("Invald stack size");
        lua_settop(mState, top);
    }
}

void CLuaMan::CopyTable(int iTarget, int iSource)
{
    const int target = AbsoluteIndex(mState, iTarget);
    const int source = AbsoluteIndex(mState, iSource);
    const int top = lua_gettop(mState);
    lua_pushnil(mState); // ... nil
    while (lua_next(mState, source) != 0)
    {
        // ... key value
        lua_pushvalue(mState, -2);  // ... key value key
        lua_insert(mState, -2);     // ... key key value
        lua_rawset(mState, target); // ... key
    }
    if (lua_gettop(mState) != top)
        Panic("LuaMan", 532, "Invald stack size");
}

bool CLuaMan::RunString(const std::string& iCode, const std::string& iChunkName)
{
    if (iCode.empty())
        return true;
    if (!mState)
        return false;
    const int top = lua_gettop(mState);
    // Without a name of its own the chunk is named by its text, so Lua's messages quote the code that failed.
    const char* name = iChunkName.empty() ? iCode.c_str() : iChunkName.c_str();
    if (luaL_loadbuffer(mState, iCode.data(), iCode.size(), name) != 0)
    {
        ReportError();
        return false;
    }
    const bool ok = PCall(0, LUA_MULTRET);
    lua_settop(mState, top);
    return ok;
}

bool CLuaMan::RunScripts(const TScriptList& iScripts)
{
    for (const TScriptFile& script : iScripts)
    {
        // The name goes into every message of the chunk: on one line.
        if (!RunString(script.mText, "@" + MessageName(script.mPath.empty() ? script.mName : script.mPath)))
        {
            Panic("LuaMan", 258, FormatString("Error in %s file", MessageName(script.mName).c_str()));
            return false;
        }
    }
    return true;
}

bool CLuaMan::PCall(int iArgCount, int iResultCount)
{
    if (lua_pcall(mState, iArgCount, iResultCount, 0) != 0)
    {
        ReportError();
        return false;
    }
    return true;
}

float CLuaMan::Now()
{
    CTimeMan* timeMan = STimeMan();
    return timeMan ? static_cast<float>(timeMan->GetGameTime()) : 0.0f;
}

void CLuaMan::AppendCommand(const std::string& iCode)
{
    mCommands.push_back(iCode);
}

void CLuaMan::DeleteCommand(const std::string& iCode)
{
    mCancelledCommands.insert(iCode);
}

void CLuaMan::ClearCommands()
{
    mClearCommands = true;
}

void CLuaMan::ScheduleCommand(float iDelay, const std::string& iCode, bool iKeepOnLoad)
{
    CScheduledCommand command;
    command.mTime = Now() + iDelay;
    command.mCode = iCode;
    command.mKeepOnLoad = iKeepOnLoad;
    auto later = mSchedule.begin();
    while (later != mSchedule.end() && later->mTime <= command.mTime)
        ++later;
    mSchedule.insert(later, std::move(command));
}

void CLuaMan::DeleteScheduledCommand(const std::string& iCode)
{
    mCancelledScheduled.insert(iCode);
}

void CLuaMan::ClearScheduledCommands()
{
    mClearScheduled = true;
}

void CLuaMan::TidyHeap()
{
    if (mHeap)
        mHeap->Tidy(MonotonicSeconds());
}

void CLuaMan::ProcessCommands()
{
    // The length is read again at every step: commands appended by a running command run in this pass.
    for (size_t i = 0; i < mCommands.size(); ++i)
    {
        if (mCancelledCommands.count(mCommands[i]) == 0)
        {
            // A copy: the command may append to the queue, which moves its texts.
            const std::string code = mCommands[i];
            RunString(code);
        }
        if (mClearCommands)
            break;
    }
    mCommands.clear();
    mClearCommands = false;
    mCancelledCommands.clear();

    const float now = Now();
    while (!mSchedule.empty() && mSchedule.front().mTime < now)
    {
        // The entry is removed by its position: the command may schedule others before it.
        const auto entry = mSchedule.begin();
        const std::string code = entry->mCode;
        if (mCancelledScheduled.count(code) == 0)
            RunString(code);
        if (mClearScheduled)
            break;
        mCancelledScheduled.erase(code);
        mSchedule.erase(entry);
    }
    if (mClearScheduled)
    {
        mSchedule.clear();
        mClearScheduled = false;
        mCancelledScheduled.clear();
    }
}

bool CLuaMan::Save(CStream& iStream)
{
    mSaveLackedMemory = false;
    if (!mState || !SaveBlob(iStream))
        return false;
    if (!WriteStrings(iStream, mCommands) || !WriteStrings(iStream, mCancelledCommands) ||
        !iStream.WriteValue(mClearCommands) || !WriteCount(iStream, mSchedule.size()))
        return false;
    for (const CScheduledCommand& command : mSchedule)
    {
        if (!iStream.WriteValue(command.mTime) || !iStream.WriteString(command.mCode) ||
            !iStream.WriteValue(command.mKeepOnLoad))
            return false;
    }
    return WriteStrings(iStream, mCancelledScheduled) && iStream.WriteValue(mClearScheduled);
}

bool CLuaMan::SaveBlob(CStream& iStream)
{
    CMemoryStream* memory = dynamic_cast<CMemoryStream*>(&iStream);
    if (memory && !dynamic_cast<CBindableMemoryStream*>(memory) && memory->GetPosition() == memory->GetSize())
    {
        // Straight into the stream, the length filled in after it: a large blob is not copied.
        const uint32_t lengthAt = memory->GetSize();
        if (!memory->WriteValue<uint32_t>(0) || !WriteBlob(*memory, false))
        {
            memory->Truncate(lengthAt);
            return false;
        }
        const uint32_t size = memory->GetSize() - lengthAt - sizeof(uint32_t);
        std::memcpy(memory->GetData() + lengthAt, &size, sizeof(size));
        return true;
    }
    CMemoryStream blob(nullptr, 0, 0x200000);
    return WriteBlob(blob, false) && iStream.WriteValue(blob.GetSize()) &&
           iStream.Write(blob.GetData(), blob.GetSize());
}

bool CLuaMan::Load(CStream& iStream)
{
    TScriptStateRecord record;
    return ReadRecord(iStream, record) && LoadRecord(record, true);
}

bool CLuaMan::ReadRecord(CStream& iStream, TScriptStateRecord& oRecord)
{
    uint32_t size = 0;
    if (!iStream.ReadValue(size) || size > iStream.GetRemaining())
        return false;
    oRecord.mBlob.clear();
    oRecord.mBlobData = nullptr;
    oRecord.mBlobSize = 0;
    if (CMemoryStream* memory = dynamic_cast<CMemoryStream*>(&iStream))
    {
        // The blob stays where it lies: a large one is not copied.
        oRecord.mBlobData = memory->GetData() + memory->GetPosition();
        oRecord.mBlobSize = size;
        memory->Seek(static_cast<int32_t>(size), CStream::SeekCur);
        return ReadLists(iStream, oRecord);
    }
    oRecord.mBlob.resize(size);
    return (size == 0 || iStream.Read(&oRecord.mBlob[0], size)) && ReadLists(iStream, oRecord);
}

bool CLuaMan::LoadRecord(const TScriptStateRecord& iRecord, bool iRunsCode, TPersistBlobScan* ioScan)
{
    const CBlobLimits limits(iRecord.GetBlobSize());
    // The fresh state is built beside the running one, which stays untouched until the fresh one is whole.
    lua_State* running = mState;
    std::unique_ptr<CLuaStateHeap> runningHeap = std::move(mHeap);
    mState = nullptr;
    mLoadError.clear();
    mLoadRanCode = false;
    bool loaded = CreateState();
    // A fresh state fails only for lack of memory.
    if (!loaded)
        mLoadError = "not enough memory";
    if (loaded)
    {
        TPersistBlob data;
        data.mData = iRecord.GetBlobData();
        data.mSize = iRecord.GetBlobSize();
        data.mRunsCode = iRunsCode;
        data.mScan = ioScan;
        lua_pushcfunction(mState, &LoadState);                // LoadState
        lua_pushlightuserdata(mState, this);                  // LoadState manager
        lua_pushlightuserdata(mState, &data);                 // LoadState manager blob
        lua_pushinteger(mState, static_cast<int>(mStateUse)); // LoadState manager blob use
        loaded = lua_pcall(mState, 3, 0, 0) == 0;
        mLoadRanCode = data.mRanCode;
        if (!loaded)
        {
            const char* text = lua_tostring(mState, -1);
            mLoadError = text ? text : "Unknown error";
            ReportError();
        }
    }
    if (!loaded)
    {
        Close();
        mState = running;
        mHeap = std::move(runningHeap);
        return false;
    }
    lua_settop(mState, 0);
    if (running)
        lua_close(running);
    runningHeap.reset();
    mCommands = iRecord.mCommands;
    mCancelledCommands = iRecord.mCancelledCommands;
    mClearCommands = iRecord.mClearCommands;
    mSchedule = iRecord.mSchedule;
    mCancelledScheduled = iRecord.mCancelledScheduled;
    mClearScheduled = iRecord.mClearScheduled;
    return true;
}

bool CLuaMan::SaveValuesAsMade(CMemoryStream& oBlob)
{
    return mState && WriteBlob(oBlob, true);
}

bool CLuaMan::WriteBlob(CMemoryStream& ioBlob, bool iAsMade)
{
    lua_settop(mState, 0);
    lua_pushcfunction(mState, &SaveState);  // SaveState
    lua_pushlightuserdata(mState, this);    // SaveState manager
    lua_pushlightuserdata(mState, &ioBlob); // SaveState manager blob
    lua_pushboolean(mState, iAsMade);       // SaveState manager blob asMade
    const int status = lua_pcall(mState, 3, 1, 0);
    // The game's save says it lacked memory in the writer's words, whichever allocation failed: the text
    // is Panic's, as Lua may have no room for another. A check handing on what a load made keeps Lua's own
    // words, which it takes for its own lack of memory.
    if (status == LUA_ERRMEM && !iAsMade)
        Panic("LuaMan", 282, kSaveLacksMemory);
    else if (status != 0)
        ReportError();
    // A blob that closed could not grow: the writer said so.
    mSaveLackedMemory = !iAsMade && status != 0 && (status == LUA_ERRMEM || !ioBlob.IsOpen());
    const bool written = status == 0 && lua_toboolean(mState, -1);
    lua_settop(mState, 0);
    return written && ioBlob.IsOpen();
}

void CLuaMan::ReportError()
{
    if (lua_isstring(mState, -1))
    {
        size_t length = 0;
        const char* text = lua_tolstring(mState, -1, &length);
        Panic("LuaMan", 282, std::string(text, length));
    }
    else
    {
        Panic("LuaMan", 287, "Unknown error");
    }
    lua_pop(mState, 1);
}

void SetLuaMan(CLuaMan* iLuaMan)
{
    CSingletonSlot<CLuaMan>::Set(iLuaMan);
    SetScriptRunner(iLuaMan ? &RunOnSharedLuaMan : nullptr);
}

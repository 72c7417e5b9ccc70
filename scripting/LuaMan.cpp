#include "scripting/LuaMan.h"

#include "core/Panic.h"
#include "core/ScriptRunner.h"
#include "core/StringUtils.h"
#include "scripting/ScriptConstants.h"
#include "scripting/ScriptTable.h"

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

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
    mState = luaL_newstate();
    if (!mState)
        return false;
    lua_pushcfunction(mState, &CLuaMan::InitState); // InitState
    lua_pushlightuserdata(mState, this);            // InitState manager
    if (!PCall(1, 0))
    {
        Close();
        return false;
    }
    return CSingleton::Init();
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
    lua_setfield(L, LUA_REGISTRYINDEX, "__perm"); //
    return 0;
}

void CLuaMan::Close()
{
    if (!mState)
        return;
    lua_close(mState);
    mState = nullptr;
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

bool CLuaMan::RunString(const std::string& iCode)
{
    if (iCode.empty())
        return true;
    if (!mState)
        return false;
    const int top = lua_gettop(mState);
    // The chunk is named by its own text, so Lua's messages quote the code that failed.
    if (luaL_loadbuffer(mState, iCode.data(), iCode.size(), iCode.c_str()) != 0)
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
        if (!RunString(script.mText))
        {
            Panic("LuaMan", 258, FormatString("Error in %s file", script.mName.c_str()));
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

void CLuaMan::ProcessCommands()
{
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

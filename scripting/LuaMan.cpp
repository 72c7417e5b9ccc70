#include "scripting/LuaMan.h"

#include "core/Panic.h"
#include "core/ScriptRunner.h"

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
} // namespace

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
    luaL_openlibs(mState);
    lua_settop(mState, 0);
    return CSingleton::Init();
}

void CLuaMan::Close()
{
    if (!mState)
        return;
    lua_close(mState);
    mState = nullptr;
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

bool CLuaMan::PCall(int iArgCount, int iResultCount)
{
    if (lua_pcall(mState, iArgCount, iResultCount, 0) != 0)
    {
        ReportError();
        return false;
    }
    return true;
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

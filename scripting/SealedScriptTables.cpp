#include "scripting/SealedScriptTables.h"

#include <lauxlib.h>
#include <lua.h>

namespace
{
// The tables whose calls are noted now.
CSealedScriptTables* sNoting = nullptr;

// The path the permanents give the function running at level 0 ("level.load"); empty when it has none.
std::string RunningFunctionPath(lua_State* L)
{
    std::string path;
    lua_Debug frame;
    if (!lua_getstack(L, 0, &frame) || !lua_getinfo(L, "f", &frame)) // function
        return path;
    lua_getfield(L, LUA_REGISTRYINDEX, "__perm"); // function perm
    if (lua_istable(L, -1))
    {
        // All sealed entries share one C function, but registration makes a separate closure for
        // each, so raw equality tells them apart. The key's type is tested before lua_tostring,
        // which would turn a number key into a string in place and confuse lua_next.
        lua_pushnil(L); // function perm nil
        while (lua_next(L, -2) != 0)
        {
            // function perm name value
            if (lua_rawequal(L, -1, -4) && lua_type(L, -2) == LUA_TSTRING)
                path = lua_tostring(L, -2);
            lua_pop(L, 1); // function perm name
        }
    }
    lua_pop(L, 2); //
    return path;
}
} // namespace

CSealedScriptTables::CSealedScriptTables(const TTableNames& iTables)
{
    mNames.reserve(iTables.size());
    mEntryNames.reserve(iTables.size());
    mEntries.reserve(iTables.size());
    for (const auto& [name, entries] : iTables)
    {
        mNames.push_back(name);
        mEntryNames.push_back(entries);
        mEntries.emplace_back();
        for (const std::string& entry : mEntryNames.back())
            mEntries.back().push_back(ScriptEntry<&CSealedScriptTables::Refuse>(entry.c_str()));
        mEntries.back().push_back(kEndOfTable);
    }
    // Pointers are taken only now, because adding entries can move the arrays they point into.
    for (size_t i = 0; i < mNames.size(); ++i)
        mTables.push_back(TScriptTable{mNames[i].c_str(), mEntries[i].data()});
    sNoting = this;
}

CSealedScriptTables::TTableNames CSealedScriptTables::NamesOf(const TTableList& iTables)
{
    TTableNames names;
    for (const auto& [name, entries] : iTables)
    {
        names.emplace_back(name, std::vector<std::string>());
        for (const CScriptEntry* entry = entries; entry && entry->GetFunction(); ++entry)
            names.back().second.push_back(entry->GetName());
    }
    return names;
}

CSealedScriptTables::~CSealedScriptTables()
{
    // A newer instance may have taken over the noting; destroying an older one must leave it in
    // place.
    if (sNoting == this)
        sNoting = nullptr;
}

int CSealedScriptTables::Refuse(lua_State* L)
{
    std::string path = RunningFunctionPath(L);
    if (path.empty())
        path = "a function of the game's tables";
    if (sNoting && sNoting->mFirstCall.empty())
        sNoting->mFirstCall = path;
    return luaL_error(L, "%s", (path + " cannot be called while a saved game is checked").c_str());
}

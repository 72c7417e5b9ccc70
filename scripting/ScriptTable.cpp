#include "scripting/ScriptTable.h"

#include "scripting/ScriptArgs.h"

#include <lauxlib.h>

#include <string>

namespace
{
// luaL_register with no functions: only finds or creates the table.
const luaL_Reg kNoFunctions[] = {{nullptr, nullptr}};
} // namespace

void RegisterScriptTable(lua_State* L, const char* iName, const CScriptEntry* iEntries)
{
    luaL_register(L, iName, kNoFunctions); // ... table
    for (const CScriptEntry* entry = iEntries; entry && entry->GetName(); ++entry)
    {
        // The entry's name under this table, for its error messages (GetEntryName); a function shared by
        // several tables thus names the one it was called through.
        lua_pushfstring(L, "%s.%s", iName, entry->GetName()); // ... table name
        lua_pushcclosure(L, entry->GetFunction(), 1);         // ... table function
        lua_setfield(L, -2, entry->GetName());                // ... table
    }
}

int RaiseStrayException(lua_State* L, const char* iWhat)
{
    const std::string entry = GetEntryName(L);
    return RaiseError(L, entry.empty() ? std::string(iWhat) : entry + " failed: " + iWhat);
}

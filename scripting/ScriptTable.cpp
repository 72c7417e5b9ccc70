#include "scripting/ScriptTable.h"

#include <lauxlib.h>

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
        lua_pushcfunction(L, entry->GetFunction()); // ... table function
        lua_setfield(L, -2, entry->GetName());      // ... table
    }
}

#pragma once

#include <lauxlib.h>
#include <lua.h>

#include <cstdio>
#include <exception>

// Raises the failure of the running entry with the text of an exception that escaped it:
// "<table>.<entry> failed: <text>" (the text alone outside a registered entry). Does not return.
int RaiseStrayException(lua_State* L, const char* iWhat);

// The error boundary of every script-table entry. The entry runs unchanged; a std::exception that escapes it
// becomes a Lua error of the calling chunk, the entry's failure with the exception's text. Lua's own errors
// are not std::exceptions (the C++ build of Lua throws its own type) and pass through untouched, which is
// why no entry may catch (...).
template <lua_CFunction TFunction> int ScriptBoundary(lua_State* L)
{
    // The text is copied out of the handler, so the Lua error is raised after the exception is gone.
    char text[512] = {0};
    try
    {
        return TFunction(L);
    }
    catch (const std::exception& exception)
    {
        std::snprintf(text, sizeof(text), "%s", exception.what());
    }
    return RaiseStrayException(L, text);
}

// One entry of a script table: the name scripts call it by and its native function behind ScriptBoundary.
// The only way to make an entry with a function is ScriptEntry<Function>("name"), so no entry can miss its
// boundary; a default-made entry (kEndOfTable) ends a table.
class CScriptEntry
{
public:
    constexpr CScriptEntry() = default;

    const char* GetName() const { return mName; }
    // The boundary-wrapped function; null for the end of a table.
    lua_CFunction GetFunction() const { return mFunction; }

private:
    template <lua_CFunction TFunction> friend constexpr CScriptEntry ScriptEntry(const char* iName);

    constexpr CScriptEntry(const char* iName, lua_CFunction iFunction) : mName(iName), mFunction(iFunction) {}

    const char* mName = nullptr;
    lua_CFunction mFunction = nullptr;
};

// The entry scripts reach as iName (a string literal, camelCase): TFunction behind its error boundary.
template <lua_CFunction TFunction> constexpr CScriptEntry ScriptEntry(const char* iName)
{
    return CScriptEntry(iName, &ScriptBoundary<TFunction>);
}

// Ends every table: const CScriptEntry kEntries[] = {ScriptEntry<getName>("getName"), kEndOfTable};
constexpr CScriptEntry kEndOfTable{};

// A script table as the script manager registers it: the name scripts reach it by (a global, or for a dotted
// name the field of an earlier table) and its entries, ended by kEndOfTable.
struct TScriptTable
{
    const char* mName;
    const CScriptEntry* mEntries;
};

// Registers one table as luaL_register does, on L: the table is _LOADED[iName] or else the global iName,
// created when missing; a dotted name ("cursor.primary") is the field of the table named by the part before
// the last dot, created likewise. Then every entry is set in array order, so of two entries with one name the
// later one stays; each is a C closure whose one upvalue is its name under this table ("cursor.primary.lock",
// see GetEntryName). Leaves the table on top of the stack. Raises a Lua error ("name conflict for module
// ...") when a part of the name holds something other than a table, so it runs inside a protected call.
void RegisterScriptTable(lua_State* L, const char* iName, const CScriptEntry* iEntries);

#include "scripting/LuaClosureLayout.h"

#include <lauxlib.h>
#include <lua.h>

#include <atomic>
#include <cstdint>
#include <cstring>

namespace
{
// Where the fields of a Lua 5.1 closure lie (LuaClosureLayout.h); a prototype and a cell start with the same
// header as a closure, their type tag at the same place. Lua's public header names neither tag: they follow
// its last public one, LUA_TTHREAD's.
constexpr size_t kTypeAt = sizeof(void*);
constexpr size_t kIsCAt = kTypeAt + 2;
constexpr size_t kUpvalueCountAt = kTypeAt + 3;
constexpr size_t kPrototypeAt = 4 * sizeof(void*);
constexpr size_t kCellsAt = 5 * sizeof(void*);
constexpr uint8_t kPrototypeType = LUA_TTHREAD + 1;
constexpr uint8_t kCellType = LUA_TTHREAD + 2;

std::atomic<bool> gIgnored{false};

uint8_t ByteAt(const void* iObject, size_t iAt)
{
    return static_cast<const uint8_t*>(iObject)[iAt];
}
const void* PointerAt(const void* iObject, size_t iAt)
{
    const void* pointer = nullptr;
    std::memcpy(&pointer, static_cast<const uint8_t*>(iObject) + iAt, sizeof(pointer));
    return pointer;
}

int NoResults(lua_State*)
{
    return 0;
}

// Whether the closure of the Lua function at iIndex reads as the layout says: its type, a Lua function, its
// number of upvalues as lua_getinfo tells it, a prototype and cells of their types.
bool ReadsAsLaidOut(lua_State* L, int iIndex)
{
    const void* closure = lua_topointer(L, iIndex);
    lua_Debug info;
    lua_pushvalue(L, iIndex); // ... function
    lua_getinfo(L, ">u", &info);
    if (!closure || ByteAt(closure, kTypeAt) != LUA_TFUNCTION || ByteAt(closure, kIsCAt) != 0 ||
        ByteAt(closure, kUpvalueCountAt) != info.nups)
        return false;
    const void* prototype = PointerAt(closure, kPrototypeAt);
    if (!prototype || ByteAt(prototype, kTypeAt) != kPrototypeType)
        return false;
    for (int number = 0; number < info.nups; ++number)
    {
        const void* cell = PointerAt(closure, kCellsAt + number * sizeof(void*));
        if (!cell || ByteAt(cell, kTypeAt) != kCellType)
            return false;
    }
    return true;
}

// Checks the layout on known functions, in a state of its own: closures of one function give one prototype,
// functions of other code others; closures made by one call share the cell of its local, and those of
// another call have cells of their own; a C function's closure says it is one.
bool CheckLayout()
{
    lua_State* L = luaL_newstate();
    if (!L)
        return false;
    bool sound = luaL_loadstring(L, "local function make(a, b) return function() return a end, "
                                    "function() return a, b end end "
                                    "local one, two = make(1, 2) local three, four = make(3, 4) "
                                    "return one, two, three, four, function() end") == 0 &&
                 lua_pcall(L, 0, 5, 0) == 0;
    for (int i = 1; sound && i <= 5; ++i)
        sound = ReadsAsLaidOut(L, i);
    if (sound)
    {
        auto prototype = [L](int iIndex) { return PointerAt(lua_topointer(L, iIndex), kPrototypeAt); };
        auto cell = [L](int iIndex, int iNumber)
        { return PointerAt(lua_topointer(L, iIndex), kCellsAt + (iNumber - 1) * sizeof(void*)); };
        sound = prototype(1) == prototype(3) && prototype(2) == prototype(4) &&
                prototype(1) != prototype(2) && prototype(5) != prototype(1) &&
                prototype(5) != prototype(2) && cell(1, 1) == cell(2, 1) && cell(3, 1) == cell(4, 1) &&
                cell(1, 1) != cell(3, 1) && cell(2, 2) != cell(2, 1) && cell(2, 2) != cell(4, 2);
    }
    if (sound)
    {
        lua_pushcfunction(L, &NoResults); // ... function
        const void* closure = lua_topointer(L, -1);
        sound = ByteAt(closure, kTypeAt) == LUA_TFUNCTION && ByteAt(closure, kIsCAt) == 1;
    }
    lua_close(L);
    return sound;
}

bool LayoutChecked()
{
    static const bool sound = CheckLayout();
    return sound;
}

// The closure of the Lua function at iIndex when the layout is known; else nullptr.
const void* LuaClosure(lua_State* L, int iIndex)
{
    return LuaClosureLayoutKnown() && !lua_iscfunction(L, iIndex) ? lua_topointer(L, iIndex) : nullptr;
}
} // namespace

bool LuaClosureLayoutKnown()
{
    return !gIgnored.load(std::memory_order_relaxed) && LayoutChecked();
}

const void* LuaFunctionPrototype(lua_State* L, int iIndex)
{
    const void* closure = LuaClosure(L, iIndex);
    return closure ? PointerAt(closure, kPrototypeAt) : nullptr;
}

const void* LuaUpvalueCell(lua_State* L, int iIndex, int iNumber)
{
    const void* closure = LuaClosure(L, iIndex);
    if (!closure || iNumber < 1 || iNumber > ByteAt(closure, kUpvalueCountAt))
        return nullptr;
    return PointerAt(closure, kCellsAt + static_cast<size_t>(iNumber - 1) * sizeof(void*));
}

int LuaUpvalueCount(lua_State* L, int iIndex)
{
    const void* closure = LuaClosure(L, iIndex);
    return closure ? ByteAt(closure, kUpvalueCountAt) : -1;
}

void SetLuaClosureLayoutIgnored(bool iIgnored)
{
    gIgnored.store(iIgnored, std::memory_order_relaxed);
}

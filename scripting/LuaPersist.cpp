#include "scripting/LuaPersist.h"

#include "core/StringUtils.h"
#include "scripting/LuaPersistFormat.h"

#include <lauxlib.h>
#include <lua.h>

#include <new>
#include <string>
#include <vector>

namespace
{
// Longest key or permanent name quoted in a message.
constexpr size_t kMaxQuoted = 64;

bool IsReferenceType(int iType)
{
    return iType == LUA_TTABLE || iType == LUA_TFUNCTION || iType == LUA_TUSERDATA || iType == LUA_TTHREAD;
}

bool IsIdentifier(const std::string& iText)
{
    if (iText.empty() || (iText[0] >= '0' && iText[0] <= '9'))
        return false;
    for (char c : iText)
    {
        if (!(c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// A path longer than this is shortened to its first and last steps.
constexpr size_t kMaxPath = 160;
constexpr size_t kPathEnd = 60;

// The steps [iBegin, iEnd) of the path as text.
std::string JoinSteps(const std::vector<std::string>& iSteps, size_t iBegin, size_t iEnd)
{
    std::string text;
    for (size_t i = iBegin; i < iEnd; ++i)
    {
        if (i != iBegin && iSteps[i][0] != '[')
            text += '.';
        text += iSteps[i];
    }
    return text;
}
// The allocator a state had, which RaiseLuaLackOfMemory puts back whatever Lua does meanwhile.
class CAllocatorBack
{
public:
    explicit CAllocatorBack(lua_State* L) : mL(L) { mAllocator = lua_getallocf(L, &mData); }
    ~CAllocatorBack() { lua_setallocf(mL, mAllocator, mData); }
    CAllocatorBack(const CAllocatorBack&) = delete;
    CAllocatorBack& operator=(const CAllocatorBack&) = delete;

    // An allocator that refuses every block that grows, and frees through the state's own.
    static void* RefuseGrowth(void* iBack, void* iBlock, size_t iOldSize, size_t iNewSize)
    {
        const CAllocatorBack* back = static_cast<const CAllocatorBack*>(iBack);
        return iNewSize > iOldSize ? nullptr : back->mAllocator(back->mData, iBlock, iOldSize, iNewSize);
    }

private:
    lua_State* mL;
    lua_Alloc mAllocator;
    void* mData = nullptr;
};
} // namespace

int RaiseLuaLackOfMemory(lua_State* L)
{
    // Lua raises its memory error itself for an allocation that fails: its message is made in advance.
    const CAllocatorBack back(L);
    lua_setallocf(L, &CAllocatorBack::RefuseGrowth, const_cast<CAllocatorBack*>(&back));
    lua_newuserdata(L, 1);
    return 0;
}

int RunNamingLackOfMemory(lua_State* L, int (*iFunction)(lua_State*))
{
    try
    {
        return iFunction(L);
    }
    catch (const std::bad_alloc&)
    {
    }
    // Raised once the exception is done with.
    return RaiseLuaLackOfMemory(L);
}

int PersistAbsoluteIndex(lua_State* L, int iIndex)
{
    return iIndex < 0 && iIndex > LUA_REGISTRYINDEX ? lua_gettop(L) + iIndex + 1 : iIndex;
}

std::string PersistQuoted(const char* iText, size_t iLength)
{
    return iLength > kMaxQuoted ? std::string(iText, kMaxQuoted) + "..." : std::string(iText, iLength);
}

std::string PersistStringKeyText(const char* iText, size_t iLength)
{
    std::string key = PersistQuoted(iText, iLength);
    return IsIdentifier(key) ? key : "[\"" + key + "\"]";
}

std::string PersistNumberKeyText(double iKey)
{
    return FormatString("[%.14g]", iKey);
}

// Never converts the key in place (that would break lua_next).
std::string PersistKeyText(lua_State* L, int iKey)
{
    switch (lua_type(L, iKey))
    {
    case LUA_TSTRING:
    {
        size_t length = 0;
        const char* text = lua_tolstring(L, iKey, &length);
        return PersistStringKeyText(text, length);
    }
    case LUA_TNUMBER:
        return PersistNumberKeyText(lua_tonumber(L, iKey));
    case LUA_TBOOLEAN:
        return lua_toboolean(L, iKey) ? "[true]" : "[false]";
    default:
        return std::string("[") + lua_typename(L, lua_type(L, iKey)) + "]";
    }
}

std::string PersistPathText(const std::vector<std::string>& iSteps)
{
    if (iSteps.empty())
        return "the globals";
    std::string text = JoinSteps(iSteps, 0, iSteps.size());
    if (text.size() <= kMaxPath)
        return text;
    size_t head = 1;
    size_t headLength = iSteps[0].size();
    while (head < iSteps.size() && headLength + iSteps[head].size() + 1 <= kPathEnd)
        headLength += iSteps[head++].size() + 1;
    size_t tail = iSteps.size() - 1;
    size_t tailLength = iSteps[tail].size();
    while (tail > head && tailLength + iSteps[tail - 1].size() + 1 <= kPathEnd)
        tailLength += iSteps[--tail].size() + 1;
    return JoinSteps(iSteps, 0, head) + "..." + JoinSteps(iSteps, tail, iSteps.size());
}
void AddPermanentPaths(lua_State* L, int iIndex, const std::vector<std::string>& iNestedTables)
{
    const int permanents = PersistAbsoluteIndex(L, iIndex);
    lua_newtable(L); // ... named
    const int named = lua_gettop(L);
    std::vector<std::string> tables;
    lua_pushnil(L); // ... named nil
    while (lua_next(L, permanents) != 0)
    {
        // ... named key value
        if (IsReferenceType(lua_type(L, -1)))
        {
            lua_pushvalue(L, -1);  // ... named key value value
            lua_pushboolean(L, 1); // ... named key value value true
            lua_rawset(L, named);  // ... named key value
        }
        if (lua_type(L, -2) == LUA_TSTRING && lua_istable(L, -1))
            tables.push_back(lua_tostring(L, -2));
        lua_pop(L, 1); // ... named key
    }

    // Adds the value on top under iName unless it has a name; pops it.
    auto addNamed = [&](const std::string& iName) -> bool
    {
        lua_pushvalue(L, -1); // ... value value
        lua_rawget(L, named); // ... value named?
        const bool known = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1); // ... value
        if (!known)
        {
            lua_pushvalue(L, -1);             // ... value value
            lua_pushboolean(L, 1);            // ... value value true
            lua_rawset(L, named);             // ... value
            lua_pushstring(L, iName.c_str()); // ... value name
            lua_pushvalue(L, -2);             // ... value name value
            lua_rawset(L, permanents);        // ... value
        }
        lua_pop(L, 1); // ...
        return !known;
    };

    for (const std::string& name : iNestedTables)
    {
        std::vector<std::string> words;
        SplitString(name, '.', words);
        lua_pushvalue(L, LUA_GLOBALSINDEX); // ... table
        for (const std::string& word : words)
        {
            if (!lua_istable(L, -1))
                break;
            lua_pushstring(L, word.c_str()); // ... table word
            lua_rawget(L, -2);               // ... table field
            lua_remove(L, -2);               // ... field
        }
        if (!lua_istable(L, -1))
            lua_pop(L, 1); // ...
        else if (addNamed(name))
            tables.push_back(name);
    }

    for (const std::string& table : tables)
    {
        lua_pushstring(L, table.c_str()); // ... name
        lua_rawget(L, permanents);        // ... table
        const int tableIndex = lua_gettop(L);
        std::vector<std::string> functions;
        lua_pushnil(L); // ... table nil
        while (lua_next(L, tableIndex) != 0)
        {
            // ... table key value
            if (lua_type(L, -2) == LUA_TSTRING && lua_iscfunction(L, -1))
                functions.push_back(lua_tostring(L, -2));
            lua_pop(L, 1); // ... table key
        }
        for (const std::string& key : functions)
        {
            lua_pushstring(L, key.c_str()); // ... table key
            lua_rawget(L, tableIndex);      // ... table function
            addNamed(table + "." + key);    // ... table
        }
        lua_pop(L, 1); // ...
    }
    lua_pop(L, 1); // ...
}

#include "scripting/ScriptArgs.h"

#include "core/StringUtils.h"

#include <lauxlib.h>
#include <lua.h>

#include <cmath>
#include <cstring>

namespace
{
// Whether iIndex names a value on the stack. Lua reads nil past the top for positive indices, but index 0
// and negative indices below the bottom would read outside the frame.
bool IsArgIndex(lua_State* L, int iIndex)
{
    if (iIndex > 0)
        return true;
    return iIndex < 0 && iIndex > LUA_REGISTRYINDEX && -iIndex <= lua_gettop(L);
}

// The argument as a double that truncates to a 64-bit integer without overflow; false when the argument is
// no number, not finite, or outside [-2^63, 2^63).
bool ReadNumber(lua_State* L, int iIndex, double& oValue)
{
    if (!IsArgIndex(L, iIndex) || !lua_isnumber(L, iIndex))
        return false;
    const double value = lua_tonumber(L, iIndex);
    const double limit = 9223372036854775808.0; // 2^63
    if (!std::isfinite(value) || value < -limit || value >= limit)
        return false;
    oValue = value;
    return true;
}

// Any number Lua gives for the argument, infinities and NaN included; false when it is no number.
bool ReadAnyNumber(lua_State* L, int iIndex, double& oValue)
{
    if (!IsArgIndex(L, iIndex) || !lua_isnumber(L, iIndex))
        return false;
    oValue = lua_tonumber(L, iIndex);
    return true;
}

// The low 32 bits of the 64-bit truncation.
uint32_t LowBits(double iValue)
{
    return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(iValue)));
}

TArgCountProbe& ArgCountProbe()
{
    static TArgCountProbe probe;
    return probe;
}

// The number brought into [iLow, iHigh] (infinities and numbers beyond any integer included); iDefault for
// NaN or no number.
template <class TNumber>
TNumber ClampedNumber(lua_State* L, int iIndex, TNumber iLow, TNumber iHigh, TNumber iDefault)
{
    double value = 0.0;
    if (!ReadAnyNumber(L, iIndex, value) || std::isnan(value))
        return iDefault;
    if (value <= iLow)
        return iLow;
    if (value >= iHigh)
        return iHigh;
    return static_cast<TNumber>(value);
}
} // namespace

const char* const kArgCountProbed = "argument counts probed";

void SetArgCountProbe(TArgCountProbe iProbe)
{
    ArgCountProbe() = std::move(iProbe);
}

uint32_t GetUIntArg(lua_State* L, int iIndex, uint32_t iDefault)
{
    double value = 0.0;
    return ReadNumber(L, iIndex, value) ? LowBits(value) : iDefault;
}

int32_t GetIntArg(lua_State* L, int iIndex, int32_t iDefault)
{
    double value = 0.0;
    return ReadNumber(L, iIndex, value) ? static_cast<int32_t>(LowBits(value)) : iDefault;
}

float GetFloatArg(lua_State* L, int iIndex, float iDefault)
{
    double value = 0.0;
    return ReadNumber(L, iIndex, value) ? static_cast<float>(value) : iDefault;
}

int32_t GetClampedIntArg(lua_State* L, int iIndex, int32_t iLow, int32_t iHigh, int32_t iDefault)
{
    return ClampedNumber(L, iIndex, iLow, iHigh, iDefault);
}

float GetClampedFloatArg(lua_State* L, int iIndex, float iLow, float iHigh, float iDefault)
{
    return ClampedNumber(L, iIndex, iLow, iHigh, iDefault);
}

uint8_t GetColorComponentArg(lua_State* L, int iIndex)
{
    return static_cast<uint8_t>(GetClampedIntArg(L, iIndex, 0, 255, 0));
}

bool GetBoolArg(lua_State* L, int iIndex, bool iDefault)
{
    bool value = iDefault;
    ReadBoolArg(L, iIndex, value);
    return value;
}

bool ReadStringArg(lua_State* L, int iIndex, std::string& ioText)
{
    if (!IsArgIndex(L, iIndex) || !lua_isstring(L, iIndex))
        return false;
    // lua_tostring turns a number into a string in place; a copy keeps the argument a number.
    lua_pushvalue(L, iIndex);               // ... copy
    const char* text = lua_tostring(L, -1); // ... text
    ioText.assign(text, std::strlen(text));
    lua_pop(L, 1); // ...
    return true;
}

bool ReadBoolArg(lua_State* L, int iIndex, bool& ioValue)
{
    if (!IsArgIndex(L, iIndex) || lua_type(L, iIndex) != LUA_TBOOLEAN)
        return false;
    ioValue = lua_toboolean(L, iIndex) != 0;
    return true;
}

bool ReadIntArg(lua_State* L, int iIndex, int32_t& ioValue)
{
    double value = 0.0;
    if (!ReadNumber(L, iIndex, value))
        return false;
    ioValue = static_cast<int32_t>(LowBits(value));
    return true;
}

bool ReadFloatArg(lua_State* L, int iIndex, float& ioValue)
{
    double value = 0.0;
    if (!ReadNumber(L, iIndex, value))
        return false;
    ioValue = static_cast<float>(value);
    return true;
}

int CheckArgCount(lua_State* L, int iCount)
{
    return CheckArgCount(L, {iCount});
}

std::string GetEntryName(lua_State* L)
{
    // Upvalue 1 of the running C function; a function without upvalues reads nil there.
    const int name = lua_upvalueindex(1);
    return lua_type(L, name) == LUA_TSTRING ? std::string(lua_tostring(L, name)) : std::string();
}

int CheckArgCount(lua_State* L, std::initializer_list<int> iCounts)
{
    if (const TArgCountProbe& probe = ArgCountProbe())
    {
        probe(std::vector<int>(iCounts));
        return RaiseError(L, kArgCountProbed);
    }
    const int count = lua_gettop(L);
    for (int accepted : iCounts)
    {
        if (count == accepted)
            return count;
    }
    const std::string entry = GetEntryName(L);
    return RaiseError(L, entry.empty() ? std::string("Invalid number of arguments")
                                       : entry + ": Invalid number of arguments");
}

std::string GetFunctionWord(const char* iQualifiedName)
{
    if (!iQualifiedName)
        return std::string();
    const char* separator = std::strstr(iQualifiedName, "::");
    return separator ? std::string(separator + 2) : std::string(iQualifiedName);
}

std::string ComposeFailure(const char* iLibrary, const char* iQualifiedName, const char* iReason)
{
    return FormatString("%s.%s failed: %s", iLibrary ? iLibrary : "", GetFunctionWord(iQualifiedName).c_str(),
                        iReason ? iReason : "");
}

int RaiseFailure(lua_State* L, const char* iLibrary, const char* iQualifiedName, const char* iReason)
{
    return RaiseError(L, ComposeFailure(iLibrary, iQualifiedName, iReason));
}

int RaiseError(lua_State* L, const std::string& iText)
{
    return luaL_error(L, "%s", iText.c_str());
}

CRegistryObject* GetRegisteredArg(lua_State* L, const CRegistry* iRegistry, int iIndex)
{
    if (!iRegistry)
        return nullptr;
    // IDs above 0x7FFFFFFF are never handed out; 0xFFFFFFFF becomes -1, which is never registered.
    return iRegistry->Get(static_cast<int32_t>(GetUIntArg(L, iIndex, 0xFFFFFFFFu)));
}

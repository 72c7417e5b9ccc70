#pragma once

#include "core/Registry.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

struct lua_State;

// How script-table entries read their arguments, find their objects and fail. Every function works on the
// lua_State it is given, which must be the one the entry was called with (a coroutine has its own).
//
// Readers never raise. A number is a Lua number or a string Lua converts to one ("12", "0x10"); a value that
// is not finite, or lies outside the signed 64-bit range, counts as no number. An index past the last
// argument, 0, or a negative index beyond the bottom finds no value.

// The number truncated toward zero to 64 bits, of which the low 32 bits are the result (-1 and 4294967295
// both give 0xFFFFFFFF, 4294967296 gives 0, 3.9 gives 3); iDefault for anything else.
uint32_t GetUIntArg(lua_State* L, int iIndex, uint32_t iDefault);
// As GetUIntArg, the same 32 bits read as signed (3.9 gives 3, -3.9 gives -3, 4294967295 gives -1).
int32_t GetIntArg(lua_State* L, int iIndex, int32_t iDefault);
// The number as a 32-bit float; iDefault for anything else.
float GetFloatArg(lua_State* L, int iIndex, float iDefault);
// The value of a boolean argument; iDefault for anything else (numbers, strings and nil included).
bool GetBoolArg(lua_State* L, int iIndex, bool iDefault);

// The clamped readers, for values the reference calls clamped: the number held to iLow..iHigh (iLow at most
// iHigh), so that a number beyond the range, an infinity or one outside the 64-bit range included, gives the
// end it passes; iDefault for NaN and anything that is no number.
// A fraction is cut toward zero.
int32_t GetClampedIntArg(lua_State* L, int iIndex, int32_t iLow, int32_t iHigh, int32_t iDefault);
// The fraction kept, as a 32-bit float.
float GetClampedFloatArg(lua_State* L, int iIndex, float iLow, float iHigh, float iDefault);
// A colour component: GetClampedIntArg to 0..255, 0 for what is no number.
uint8_t GetColorComponentArg(lua_State* L, int iIndex);

// The filling readers: true and the value stored when the argument has the accepted kind; false and the
// target untouched otherwise. Callers prepare the default in the target (texts empty, flags false, numbers
// 0, IDs -1).
// A string, or a number in Lua's text form ("%.14g"); the text is cut at its first NUL byte. The argument
// itself stays a number.
bool ReadStringArg(lua_State* L, int iIndex, std::string& ioText);
// A boolean only.
bool ReadBoolArg(lua_State* L, int iIndex, bool& ioValue);
// A number, stored as GetIntArg gives it (the low 32 bits of its 64-bit truncation).
bool ReadIntArg(lua_State* L, int iIndex, int32_t& ioValue);
// A number, stored as a 32-bit float.
bool ReadFloatArg(lua_State* L, int iIndex, float& ioValue);

// The name of the running script-table entry as scripts reached it: the table it was called through and its
// entry ("object.setPosition", "layoutWindow.gui.getName"); empty for a C function that is no registered
// entry (RegisterScriptTable gives each entry its name).
std::string GetEntryName(lua_State* L);

// The argument count when it is iCount (or one of iCounts); otherwise raises
// "<table>.<entry>: Invalid number of arguments" (GetEntryName; the bare text outside a registered entry)
// and does not return.
int CheckArgCount(lua_State* L, int iCount);
int CheckArgCount(lua_State* L, std::initializer_list<int> iCounts);

// For the tests that hold the script reference to the entries: while a probe is set, CheckArgCount hands it
// the counts it accepts and raises kArgCountProbed instead of checking, so an entry called once tells its
// counts without running. The game never sets one (empty: CheckArgCount checks).
using TArgCountProbe = std::function<void(const std::vector<int>& iCounts)>;
void SetArgCountProbe(TArgCountProbe iProbe);
extern const char* const kArgCountProbed;

// The function word of a qualified-name literal: everything after its first "::" ("CObjectLib::delete_"
// gives "delete_"), or the whole literal when it has none.
std::string GetFunctionWord(const char* iQualifiedName);
// "<library>.<function word> failed: <reason>". iLibrary is the registered name of the table the script
// called through ("gui", "layoutWindow.gui"); the texts are data, a "%" in them stays as it is.
std::string ComposeFailure(const char* iLibrary, const char* iQualifiedName, const char* iReason);
// Raises ComposeFailure(...) as a Lua error, after the position of the calling script line. Does not return;
// written as `return RaiseFailure(...)` in entries and helpers.
int RaiseFailure(lua_State* L, const char* iLibrary, const char* iQualifiedName, const char* iReason);
// Raises iText as a Lua error, after the position of the calling script line; the text is data. Does not
// return.
int RaiseError(lua_State* L, const std::string& iText);

// The object registered in iRegistry under the ID argument at iIndex (GetUIntArg with default 0xFFFFFFFF,
// which names no object); null when there is none or iRegistry is null.
CRegistryObject* GetRegisteredArg(lua_State* L, const CRegistry* iRegistry, int iIndex);

// GetRegisteredArg stepped back to the scene class TObject, with the class test of tables bound to one class:
// null when the object is missing, is no TObject, or (iClassFlag not 0) none of iClassFlag's bits is among
// its class flags (TObject::GetClassFlags). Tables without a class test pass 0.
template <class TObject>
TObject* GetObjectArg(lua_State* L, const CRegistry* iRegistry, int iIndex, uint32_t iClassFlag)
{
    TObject* object = dynamic_cast<TObject*>(GetRegisteredArg(L, iRegistry, iIndex));
    if (object && iClassFlag != 0 && (object->GetClassFlags() & iClassFlag) == 0)
        return nullptr;
    return object;
}

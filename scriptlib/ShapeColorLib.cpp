#include "scriptlib/ShapeColorLib.h"

#include "core/MathUtils.h"
#include "scripting/ScriptArgs.h"

#include <lua.h>

namespace
{
uint8_t ReadComponent(lua_State* L, int iIndex)
{
    return static_cast<uint8_t>(Clamp(GetIntArg(L, iIndex, 0), 0, 255));
}
} // namespace

namespace CShapeColorLib
{
int getColor(lua_State* L, const char* iLibrary, const char* iFunction, const char* iReason,
             CSimpleProperty<CRGBA>* iColor)
{
    if (!iColor)
        return RaiseFailure(L, iLibrary, iFunction, iReason);
    const CRGBA& color = iColor->GetValue();
    lua_pushnumber(L, color.red);
    lua_pushnumber(L, color.green);
    lua_pushnumber(L, color.blue);
    return 3;
}

int setColor(lua_State* L, const char* iLibrary, const char* iFunction, const char* iReason,
             CSimpleProperty<CRGBA>* iColor)
{
    if (!iColor)
        return RaiseFailure(L, iLibrary, iFunction, iReason);
    iColor->Set(CRGBA(ReadComponent(L, 2), ReadComponent(L, 3), ReadComponent(L, 4), 255));
    return 0;
}

int getAlpha(lua_State* L, const char* iLibrary, const char* iFunction, const char* iReason,
             CSimpleProperty<CRGBA>* iColor)
{
    if (!iColor)
        return RaiseFailure(L, iLibrary, iFunction, iReason);
    lua_pushnumber(L, iColor->GetValue().alpha);
    return 1;
}

int setAlpha(lua_State* L, const char* iLibrary, const char* iFunction, const char* iReason,
             CSimpleProperty<CRGBA>* iColor)
{
    if (!iColor)
        return RaiseFailure(L, iLibrary, iFunction, iReason);
    const CRGBA& color = iColor->GetValue();
    iColor->Set(CRGBA(color.red, color.green, color.blue, ReadComponent(L, 2)));
    return 0;
}
} // namespace CShapeColorLib

/*
 * Reads and writes a shape's colour property for several script tables, with the failure text
 * supplied by the calling table. The property pointer is tested before anything else, and a change
 * replaces the whole RGBA value in a single Set.
 */
#include "scriptlib/ShapeColorLib.h"

#include "scripting/ScriptArgs.h"

#include <lua.h>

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
    // An alpha set earlier is lost here: setAlpha with 128 followed by setColor leaves 255, so a
    // translucent colour needs setAlpha last.
    iColor->Set(
        CRGBA(GetColorComponentArg(L, 2), GetColorComponentArg(L, 3), GetColorComponentArg(L, 4), 255));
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
    // The kept components are copied into the new colour before Set runs; (10, 20, 30, 255) with
    // argument 128 becomes (10, 20, 30, 128).
    iColor->Set(CRGBA(color.red, color.green, color.blue, GetColorComponentArg(L, 2)));
    return 0;
}
} // namespace CShapeColorLib

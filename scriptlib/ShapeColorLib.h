#pragma once

#include "core/RGBA.h"
#include "core/SimpleProperty.h"

struct lua_State;

// The colour entries that "polygon", "polyline" and "spline" share. The table checks the argument count and
// resolves its object; it hands over the object's colour property (null when the object was not found or is
// of another class: the entry then fails with iReason) and its own qualified name for the failure message.
// Colour components are read with GetIntArg (default 0) and clamped to 0..255; the property is changed
// through its Set. Each returns the number of values pushed.
namespace CShapeColorLib
{
// Pushes red, green, blue (not alpha).
int getColor(lua_State* L, const char* iLibrary, const char* iFunction, const char* iReason,
             CSimpleProperty<CRGBA>* iColor);
// Red, green, blue at arguments 2, 3, 4; the colour becomes opaque (alpha 255).
int setColor(lua_State* L, const char* iLibrary, const char* iFunction, const char* iReason,
             CSimpleProperty<CRGBA>* iColor);
int getAlpha(lua_State* L, const char* iLibrary, const char* iFunction, const char* iReason,
             CSimpleProperty<CRGBA>* iColor);
// Alpha at argument 2; red, green and blue stay.
int setAlpha(lua_State* L, const char* iLibrary, const char* iFunction, const char* iReason,
             CSimpleProperty<CRGBA>* iColor);
} // namespace CShapeColorLib

#include "scene/GameObjectTypes.h"
#include "scene/PolyObject.h"
#include "scene/SceneServices.h"
#include "scripting/ScriptArgs.h"
#include "scriptlib/ScriptTables.h"
#include "scriptlib/ShapeColorLib.h"

#include <lua.h>

namespace
{
const char* const kLibrary = "polygon";
const char* const kNotFound = "Polygon not found";

// `back_color` of the polygon named by argument 1 in the level's registry, or null.
CSimpleProperty<CRGBA>* ColorOf(lua_State* L)
{
    CPolygon* polygon = GetObjectArg<CPolygon>(L, SLevelObjectRegistry(), 1, GameObjectClassPolygon);
    return polygon ? &polygon->GetBackColorProperty() : nullptr;
}

// Checks the count, then the shared colour entry of the same name on the polygon's colour.
#define COLOR_ENTRY(iName, iCount)                                                                           \
    int iName(lua_State* L)                                                                                  \
    {                                                                                                        \
        CheckArgCount(L, iCount);                                                                            \
        return CShapeColorLib::iName(L, kLibrary, "CPolygonLib::" #iName, kNotFound, ColorOf(L));            \
    }

COLOR_ENTRY(getColor, 1)
COLOR_ENTRY(setColor, 4)
COLOR_ENTRY(getAlpha, 1)
COLOR_ENTRY(setAlpha, 2)
} // namespace

// The "polygon" table.
const CScriptEntry CPolygonLib::kEntries[] = {
    ScriptEntry<getColor>("getColor"),
    ScriptEntry<setColor>("setColor"),
    ScriptEntry<getAlpha>("getAlpha"),
    ScriptEntry<setAlpha>("setAlpha"),
    kEndOfTable,
};

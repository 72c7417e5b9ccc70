#include "core/Vector2.h"
#include "scene/GameObjectTypes.h"
#include "scene/PolyObject.h"
#include "scene/SceneServices.h"
#include "scripting/ScriptArgs.h"
#include "scriptlib/ScriptTables.h"
#include "scriptlib/ShapeColorLib.h"

#include <lua.h>

// Script coordinates of polyline vertices are relative to the object's pivot: a stored vertex v is v - pivot
// to scripts, and a script's p is stored as p + pivot (the pivot of the moment).
namespace
{
const char* const kLibrary = "polyline";
const char* const kNotFound = "Polyline not found";

// The polyline named by argument 1 in the level's registry, or null.
CPolyline* GetPolyline(lua_State* L)
{
    return GetObjectArg<CPolyline>(L, SLevelObjectRegistry(), 1, GameObjectClassPolyline);
}

CSimpleProperty<CRGBA>* ColorOf(lua_State* L)
{
    CPolyline* polyline = GetPolyline(L);
    return polyline ? &polyline->GetColorProperty() : nullptr;
}

// The polyline after the count check; raises "Polyline not found" for iFunction when there is none.
CPolyline* RequirePolyline(lua_State* L, int iCount, const char* iFunction)
{
    CheckArgCount(L, iCount);
    CPolyline* polyline = GetPolyline(L);
    if (!polyline)
        RaiseFailure(L, kLibrary, iFunction, kNotFound);
    return polyline;
}

// The script point at iIndex, iIndex + 1 in vertex space.
CVector2 ReadVertex(lua_State* L, int iIndex, const CPolyline& iPolyline)
{
    return CVector2(GetFloatArg(L, iIndex, 0.0f), GetFloatArg(L, iIndex + 1, 0.0f)) + iPolyline.GetPivot();
}

#define COLOR_ENTRY(iName, iCount)                                                                           \
    int iName(lua_State* L)                                                                                  \
    {                                                                                                        \
        CheckArgCount(L, iCount);                                                                            \
        return CShapeColorLib::iName(L, kLibrary, "CPolylineLib::" #iName, kNotFound, ColorOf(L));           \
    }

COLOR_ENTRY(getColor, 1)
COLOR_ENTRY(setColor, 4)
COLOR_ENTRY(getAlpha, 1)
COLOR_ENTRY(setAlpha, 2)

int clearVertices(lua_State* L)
{
    RequirePolyline(L, 1, "CPolylineLib::clearVertices")->ClearVertices();
    return 0;
}

// (id, x, y)
int addVertex(lua_State* L)
{
    CPolyline* polyline = RequirePolyline(L, 3, "CPolylineLib::addVertex");
    polyline->AddVertex(ReadVertex(L, 2, *polyline));
    return 0;
}

// (id, index, x, y): before the vertex at the index; at or past the end it appends.
int insertVertex(lua_State* L)
{
    CPolyline* polyline = RequirePolyline(L, 4, "CPolylineLib::insertVertex");
    polyline->InsertVertex(GetUIntArg(L, 2, 0), ReadVertex(L, 3, *polyline));
    return 0;
}

// (id, index) -> false when the index is out of range.
int deleteVertex(lua_State* L)
{
    CPolyline* polyline = RequirePolyline(L, 2, "CPolylineLib::deleteVertex");
    lua_pushboolean(L, polyline->DeleteVertex(GetUIntArg(L, 2, 0)) ? 1 : 0);
    return 1;
}

// (id, index) -> x, y relative to the pivot; an index out of range gives 0, 0 (not the pivot's opposite).
int getVertex(lua_State* L)
{
    CPolyline* polyline = RequirePolyline(L, 2, "CPolylineLib::getVertex");
    const uint32_t index = GetUIntArg(L, 2, 0);
    const CVector2 vertex =
        index < polyline->GetVertexCount() ? polyline->GetVertex(index) - polyline->GetPivot() : CVector2();
    lua_pushnumber(L, vertex.x);
    lua_pushnumber(L, vertex.y);
    return 2;
}

// (id, index, x, y); an index out of range changes nothing.
int setVertex(lua_State* L)
{
    CPolyline* polyline = RequirePolyline(L, 4, "CPolylineLib::setVertex");
    polyline->SetVertex(GetUIntArg(L, 2, 0), ReadVertex(L, 3, *polyline));
    return 0;
}

int getVertexCount(lua_State* L)
{
    lua_pushnumber(L, RequirePolyline(L, 1, "CPolylineLib::getVertexCount")->GetVertexCount());
    return 1;
}
} // namespace

// The "polyline" table.
const CScriptEntry CPolylineLib::kEntries[] = {
    ScriptEntry<getColor>("getColor"),
    ScriptEntry<setColor>("setColor"),
    ScriptEntry<getAlpha>("getAlpha"),
    ScriptEntry<setAlpha>("setAlpha"),
    ScriptEntry<clearVertices>("clearVertices"),
    ScriptEntry<addVertex>("addVertex"),
    ScriptEntry<insertVertex>("insertVertex"),
    ScriptEntry<deleteVertex>("deleteVertex"),
    ScriptEntry<getVertex>("getVertex"),
    ScriptEntry<setVertex>("setVertex"),
    ScriptEntry<getVertexCount>("getVertexCount"),
    kEndOfTable,
};

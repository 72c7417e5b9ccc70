#include "core/Vector2.h"
#include "scene/BezierSplineObject.h"
#include "scene/GameObjectTypes.h"
#include "scene/SceneServices.h"
#include "scripting/ScriptArgs.h"
#include "scriptlib/ScriptTables.h"
#include "scriptlib/ShapeColorLib.h"

#include <lua.h>

// Spline points are given and reported as stored (no pivot adjustment).
namespace
{
const char* const kLibrary = "spline";
const char* const kNotFound = "Spline not found";

// The spline object named by argument 1 in the level's registry, or null.
CBezierSplineObject* GetSpline(lua_State* L)
{
    return GetObjectArg<CBezierSplineObject>(L, SLevelObjectRegistry(), 1, GameObjectClassBezierSplineObject);
}

CSimpleProperty<CRGBA>* ColorOf(lua_State* L)
{
    CBezierSplineObject* spline = GetSpline(L);
    return spline ? &spline->GetColorProperty() : nullptr;
}

// The spline object after the count check; raises "Spline not found" for iFunction when there is none.
CBezierSplineObject* RequireSpline(lua_State* L, int iCount, const char* iFunction)
{
    CheckArgCount(L, iCount);
    CBezierSplineObject* spline = GetSpline(L);
    if (!spline)
        RaiseFailure(L, kLibrary, iFunction, kNotFound);
    return spline;
}

int PushVector(lua_State* L, const CVector2& iValue)
{
    lua_pushnumber(L, iValue.x);
    lua_pushnumber(L, iValue.y);
    return 2;
}

// Segment (GetIntArg at 2: a negative one counts as past the end) and t (at 3, clamped to 0..1).
uint32_t ReadSegment(lua_State* L)
{
    return static_cast<uint32_t>(GetIntArg(L, 2, 0));
}

float ReadT(lua_State* L)
{
    return GetClampedFloatArg(L, 3, 0.0f, 1.0f, 0.0f);
}

#define COLOR_ENTRY(iName, iCount)                                                                           \
    int iName(lua_State* L)                                                                                  \
    {                                                                                                        \
        CheckArgCount(L, iCount);                                                                            \
        return CShapeColorLib::iName(L, kLibrary, "CSplineLib::" #iName, kNotFound, ColorOf(L));             \
    }

COLOR_ENTRY(getColor, 1)
COLOR_ENTRY(setColor, 4)
COLOR_ENTRY(getAlpha, 1)
COLOR_ENTRY(setAlpha, 2)

// (id, index) -> x, y of the point; (0, 0) for an index out of range.
int getVertex(lua_State* L)
{
    const CBezierSplineObject* spline = RequireSpline(L, 2, "CSplineLib::getVertex");
    const TBezierPoint* point = spline->GetSpline().GetPointRecord(GetUIntArg(L, 2, 0));
    return PushVector(L, point ? point->pos : CVector2());
}

// (id, index, x, y): the point moves with its handles (they are relative to it); an index out of range
// changes nothing.
int setVertex(lua_State* L)
{
    CBezierSplineObject* spline = RequireSpline(L, 4, "CSplineLib::setVertex");
    const uint32_t index = GetUIntArg(L, 2, 0);
    if (index >= spline->GetSpline().GetPointCount())
        return 0;
    spline->GetSpline().GetPointRecord(index)->pos =
        CVector2(GetFloatArg(L, 3, 0.0f), GetFloatArg(L, 4, 0.0f));
    return 0;
}

int getVertexCount(lua_State* L)
{
    lua_pushnumber(L, RequireSpline(L, 1, "CSplineLib::getVertexCount")->GetSpline().GetPointCount());
    return 1;
}

int getSegmentCount(lua_State* L)
{
    lua_pushnumber(L, RequireSpline(L, 1, "CSplineLib::getSegmentCount")->GetSpline().GetSegmentCount());
    return 1;
}

// (id, segment, t) -> the curve point; (0, 0) for a segment at or past the end.
int getValue(lua_State* L)
{
    const CBezierSplineObject* spline = RequireSpline(L, 3, "CSplineLib::getValue");
    return PushVector(L, spline->GetSpline().GetPoint(ReadSegment(L), ReadT(L)));
}

// (id, segment, t) -> the unit direction there, or (0, 0).
int getDirection(lua_State* L)
{
    const CBezierSplineObject* spline = RequireSpline(L, 3, "CSplineLib::getDirection");
    return PushVector(L, spline->GetSpline().GetDirection(ReadSegment(L), ReadT(L)));
}
} // namespace

// The "spline" table.
const CScriptEntry CSplineLib::kEntries[] = {
    ScriptEntry<getColor>("getColor"),
    ScriptEntry<setColor>("setColor"),
    ScriptEntry<getAlpha>("getAlpha"),
    ScriptEntry<setAlpha>("setAlpha"),
    ScriptEntry<getVertex>("getVertex"),
    ScriptEntry<setVertex>("setVertex"),
    ScriptEntry<getVertexCount>("getVertexCount"),
    ScriptEntry<getSegmentCount>("getSegmentCount"),
    ScriptEntry<getValue>("getValue"),
    ScriptEntry<getDirection>("getDirection"),
    kEndOfTable,
};

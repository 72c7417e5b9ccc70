#include "app/LevelMan.h"
#include "core/Vector2.h"
#include "scene/ObjectTransitionMove.h"
#include "scripting/ScriptArgs.h"
#include "scriptlib/ObjectLib.h"
#include "scriptlib/ScriptTables.h"

#include <lua.h>

namespace
{
const char* const kObjectsNotFound = "Object(s) not found";

CVector2 PointArg(lua_State* L, int iIndex)
{
    return CVector2(GetFloatArg(L, iIndex, 0.0f), GetFloatArg(L, iIndex + 1, 0.0f));
}

// Hands the transition to the level manager, which plays it (backward with the reverse flag, read from the
// last argument only with the longer count) or refuses it.
void Start(lua_State* L, CObjectTransition* iTransition, int iLongCount)
{
    const bool reverse = lua_gettop(L) == iLongCount && GetBoolArg(L, iLongCount, false);
    iTransition->SetDuration(GetFloatArg(L, 3, 0.0f));
    if (CLevelMan* levelMan = SLevelMan())
        levelMan->SetTransition(iTransition, reverse);
    else
        delete iTransition;
}

// (first ID, second ID, duration [, reverse]): a cross-fade from the first object to the second.
int alphaObjectTransition(lua_State* L)
{
    CheckArgCount(L, {3, 4});
    CGameObject* first = CObjectLib::GetObject(L, 1);
    CGameObject* second = CObjectLib::GetObject(L, 2);
    if (!first || !second)
        return RaiseFailure(L, "alphaTransition", "CLevelLib::alphaObjectTransition", kObjectsNotFound);
    if (CObjectTransition* transition = CObjectTransition::Create(ObjectTransitionKindAlpha, first, second))
        Start(L, transition, 4);
    return 0;
}

// (first ID, second ID, duration, x1, y1, x2, y2, x3, y3, x4, y4 [, reverse]): the first object slides from
// (x1, y1) to (x2, y2), the second from (x3, y3) to (x4, y4).
int moveObjectTransition(lua_State* L)
{
    CheckArgCount(L, {11, 12});
    CGameObject* first = CObjectLib::GetObject(L, 1);
    CGameObject* second = CObjectLib::GetObject(L, 2);
    if (!first || !second)
        return RaiseFailure(L, "moveTransition", "CLevelLib::moveObjectTransition", kObjectsNotFound);
    auto* transition = static_cast<CObjectTransitionMove*>(
        CObjectTransition::Create(ObjectTransitionKindMove, first, second));
    if (!transition)
        return 0;
    transition->SetFirstPath(PointArg(L, 4), PointArg(L, 6));
    transition->SetSecondPath(PointArg(L, 8), PointArg(L, 10));
    Start(L, transition, 12);
    return 0;
}
} // namespace

// The "level" table: the transitions between two objects of the level (loading levels comes with level
// files).
const CScriptEntry CLevelLib::kEntries[] = {
    ScriptEntry<alphaObjectTransition>("alphaObjectTransition"),
    ScriptEntry<moveObjectTransition>("moveObjectTransition"),
    kEndOfTable,
};

#include "app/Application.h"
#include "app/LevelMan.h"
#include "app/LoaderScreen.h"
#include "core/StringUtils.h"
#include "core/Vector2.h"
#include "scene/ObjectTransitionMove.h"
#include "scripting/ScriptArgs.h"
#include "scriptlib/ObjectLib.h"
#include "scriptlib/ScriptTables.h"

#include <lua.h>

#include <string>

// The "level" table: loading and unloading levels, the level's name, the loader screen of level loads, and
// the transitions between two objects of the level.
namespace
{
const char* const kObjectsNotFound = "Object(s) not found";

std::string StringArg(lua_State* L, int iIndex)
{
    std::string text;
    ReadStringArg(L, iIndex, text);
    return text;
}

void PushString(lua_State* L, const std::string& iText)
{
    lua_pushlstring(L, iText.data(), iText.size());
}

// (name [, start location]): the level of "Levels/<name>", loaded whole before it returns; nothing is
// reported when it does not load.
int load(lua_State* L)
{
    const int count = CheckArgCount(L, {1, 2});
    const std::string name = StringArg(L, 1);
    const std::string start = count == 2 ? StringArg(L, 2) : std::string();
    if (CLevelMan* levelMan = SLevelMan())
        levelMan->LoadLevel(std::wstring(kLevelsFolderName) + L"/" + Utf8ToWide(name), start);
    return 0;
}

// The level's GUI packs are closed, then the level is unloaded.
int unload(lua_State* L)
{
    CheckArgCount(L, 0);
    if (CLevelMan* levelMan = SLevelMan())
        levelMan->UnloadWithGUIs();
    return 0;
}

int getCurrentName(lua_State* L)
{
    CheckArgCount(L, 0);
    CLevelMan* levelMan = SLevelMan();
    PushString(L, levelMan ? levelMan->GetName() : std::string());
    return 1;
}

int setCurrentName(lua_State* L)
{
    CheckArgCount(L, 1);
    const std::string name = StringArg(L, 1);
    if (CLevelMan* levelMan = SLevelMan())
        levelMan->SetName(name);
    return 0;
}

int getLoaderScreen(lua_State* L)
{
    CheckArgCount(L, 0);
    CLevelMan* levelMan = SLevelMan();
    CLoaderScreen* screen = levelMan ? levelMan->GetLoaderScreen() : nullptr;
    PushString(L, screen ? screen->GetName() : std::string());
    return 1;
}

// An unknown name selects none.
int setLoaderScreen(lua_State* L)
{
    CheckArgCount(L, 1);
    const std::string name = StringArg(L, 1);
    if (CLevelMan* levelMan = SLevelMan())
        levelMan->SetLoaderScreen(name);
    return 0;
}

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

const CScriptEntry CLevelLib::kEntries[] = {
    ScriptEntry<load>("load"),
    ScriptEntry<unload>("unload"),
    ScriptEntry<getCurrentName>("getCurrentName"),
    ScriptEntry<setCurrentName>("setCurrentName"),
    ScriptEntry<getLoaderScreen>("getLoaderScreen"),
    ScriptEntry<setLoaderScreen>("setLoaderScreen"),
    ScriptEntry<alphaObjectTransition>("alphaObjectTransition"),
    ScriptEntry<moveObjectTransition>("moveObjectTransition"),
    kEndOfTable,
};

/*
 * Finds the object that a script names as a cursor and pushes facts about such an object. Standard
 * cursors are looked up by name in the cursor manager, others by ID in the level's or the GUI's
 * registry. A missing manager gives null, which the functions built on it treat as nothing found.
 */
#include "scriptlib/CursorLibImpl.h"

#include "app/GUIMan.h"
#include "app/LevelMan.h"
#include "core/StringUtils.h"
#include "scene/GameObject.h"
#include "scene/anim/Animation.h"
#include "scripting/ScriptArgs.h"
#include "ui/CursorMan.h"

#include <lua.h>

namespace CCursorLibImpl
{
CCursorMan* GetCursorMan()
{
    CGUIMan* guiMan = SGUIMan();
    return guiMan ? &guiMan->GetCursorMan() : nullptr;
}

CRegistry* GetLevelRegistry()
{
    CLevelMan* levelMan = SLevelMan();
    return levelMan ? &levelMan->GetObjectRegistry() : nullptr;
}

CRegistry* GetGUIRegistry()
{
    CGUIMan* guiMan = SGUIMan();
    return guiMan ? &guiMan->GetObjectRegistry() : nullptr;
}

CGameObject* FindCursorArg(lua_State* L, const char* iLibrary, const char* iQualifiedName, ESource iSource)
{
    if (iSource == SourceStandard)
    {
        std::string name;
        ReadStringArg(L, 1, name);
        // No cursor manager counts as an unknown name and gives the same failure.
        CCursorMan* cursors = GetCursorMan();
        CGameObject* object = cursors ? cursors->FindGameCursor(name) : nullptr;
        if (!object)
            RaiseFailure(L, iLibrary, iQualifiedName,
                         FormatString("standard cursor '%s' not found", name.c_str()).c_str());
        return object;
    }
    CRegistry* registry = iSource == SourceLocation ? GetLevelRegistry() : GetGUIRegistry();
    CGameObject* object = GetObjectArg<CGameObject>(L, registry, 1, 0);
    if (!object)
        RaiseFailure(L, iLibrary, iQualifiedName, "object not found");
    return object;
}

bool IsStandard(CGameObject* iObject)
{
    CCursorMan* cursors = GetCursorMan();
    // The name alone does not decide: another object may bear a standard cursor's name, so the
    // pointers are compared.
    return iObject && cursors && cursors->FindGameCursor(iObject->GetName()) == iObject;
}

void PushID(lua_State* L, CRegistry* iRegistry, CGameObject* iObject)
{
    const int32_t id = iRegistry && iObject ? iRegistry->GetID(iObject) : -1;
    // By way of uint32_t, -1 becomes 4294967295; converted straight to double it would reach the
    // script as -1.
    lua_pushnumber(L, static_cast<double>(static_cast<uint32_t>(id)));
}

void PushName(lua_State* L, CGameObject* iObject)
{
    if (iObject)
        lua_pushlstring(L, iObject->GetName().data(), iObject->GetName().size());
    else
        lua_pushnil(L);
}

void PushAnimationID(lua_State* L, const char* iLibrary, const char* iQualifiedName, CGameObject* iObject,
                     const std::string& iName)
{
    if (!iObject)
        RaiseFailure(L, iLibrary, iQualifiedName, "cursor not set");
    // RaiseFailure does not return, so the object is set from here on, and likewise the animation
    // after its own check.
    CAnimation* animation = iObject->GetAnimations().FindByName(iName);
    if (!animation)
        RaiseFailure(L, iLibrary, iQualifiedName, "Cursor animation not found");
    lua_pushnumber(L, static_cast<double>(static_cast<uint32_t>(animation->GetRegistryID())));
}
} // namespace CCursorLibImpl

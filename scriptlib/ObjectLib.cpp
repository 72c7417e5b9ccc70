/*
 * Exposes the objects of the level to Lua: placement, size, visibility, handlers, hints,
 * animations and their place in the object tree. Most entries are generated by macros that turn
 * the ID in argument 1 into an object and pass it to the CObjectLibImpl function of the same name,
 * which does the work and pushes the results. Tree entries pass the level registry instead and
 * leave the arguments to the shared function. Deleting, unlinking, moving along a path and the
 * hover test are written out because they need steps of their own. Two public helpers, for level
 * objects and for the GUI registry, also serve other script tables.
 */
#include "scriptlib/ObjectLib.h"

#include "app/GUIMan.h"
#include "app/LevelMan.h"
#include "scene/GameObject.h"
#include "scene/GameObjectTypes.h"
#include "scene/SceneServices.h"
#include "scripting/ScriptArgs.h"
#include "scriptlib/ObjectLibImpl.h"
#include "scriptlib/ScriptTables.h"

#include <lua.h>

namespace
{
// Passed along with the shared calls, so that code used with a library name can report failures
// under "object".
const char* const kLibrary = "object";

// Entries that check their count, resolve argument 1 and hand over to the shared function of their name:
// OBJECT_ENTRY for the functions that take no offset (getters, and the two setters that read argument 2
// whatever the offset), OBJECT_ENTRY_AT for those that read their values after the ID (offset 1).
#define OBJECT_ENTRY(iName, iCount)                                                                          \
    int iName(lua_State* L)                                                                                  \
    {                                                                                                        \
        CheckArgCount(L, iCount);                                                                            \
        return CObjectLibImpl::iName(L, kLibrary, CObjectLib::GetObject(L, 1));                              \
    }
// The final 1 is the offset of the values behind the ID. For setPosition with a count of 3, the ID
// is argument 1 and the two values are arguments 1 + 1 = 2 and 1 + 2 = 3. The object is passed on
// untested, so the shared function has to deal with null itself.
#define OBJECT_ENTRY_AT(iName, iCount)                                                                       \
    int iName(lua_State* L)                                                                                  \
    {                                                                                                        \
        CheckArgCount(L, iCount);                                                                            \
        return CObjectLibImpl::iName(L, kLibrary, CObjectLib::GetObject(L, 1), 1);                           \
    }
// For questions about two objects: both IDs are looked up in the level registry, and neither
// result is tested here. The order matters for containsObject, where argument 1 is passed first
// and argument 2 second.
#define OBJECT_PAIR(iName)                                                                                   \
    int iName(lua_State* L)                                                                                  \
    {                                                                                                        \
        CheckArgCount(L, 2);                                                                                 \
        return CObjectLibImpl::iName(L, kLibrary, CObjectLib::GetObject(L, 1), CObjectLib::GetObject(L, 2)); \
    }
// Checks no argument count and resolves no object: the shared function receives the registry and
// the Lua state and reads its arguments itself. A change to how such an entry counts its arguments
// therefore does not belong in this file.
#define OBJECT_TREE(iName)                                                                                   \
    int iName(lua_State* L)                                                                                  \
    {                                                                                                        \
        return CObjectLibImpl::iName(L, kLibrary, SLevelObjectRegistry());                                   \
    }

// Each name must exist in CObjectLibImpl with the parameters its macro passes, and it also needs a
// line in kEntries below, or the generated function stays unused. The counts include the ID, so
// move with 6 takes the object and five values. setNearThanParent and setCursor are setters with a
// count of 2 but use OBJECT_ENTRY, because their shared functions take no offset.
OBJECT_TREE(getIDByPath)
OBJECT_TREE(isIDValid)
OBJECT_ENTRY(getType, 1)
OBJECT_ENTRY_AT(checkClass, 2)
OBJECT_ENTRY(getName, 1)
OBJECT_ENTRY(getPosition, 1)
OBJECT_ENTRY_AT(setPosition, 3)
OBJECT_ENTRY(getWorldPosition, 1)
OBJECT_ENTRY_AT(setWorldPosition, 3)
OBJECT_ENTRY(getAngle, 1)
OBJECT_ENTRY_AT(setAngle, 2)
OBJECT_ENTRY(getScale, 1)
OBJECT_ENTRY_AT(setScale, 3)
OBJECT_ENTRY(getSize, 1)
OBJECT_ENTRY_AT(setSize, 3)
OBJECT_ENTRY(getVisible, 1)
OBJECT_ENTRY_AT(setVisible, 2)
OBJECT_ENTRY(getNearThanParent, 1)
OBJECT_ENTRY(setNearThanParent, 2)
OBJECT_ENTRY_AT(containsPoint, 3)
OBJECT_ENTRY_AT(containsPointInBox, 3)
OBJECT_PAIR(containsObject)
OBJECT_PAIR(intersectsObject)
OBJECT_TREE(link)
OBJECT_TREE(bringToFront)
OBJECT_TREE(sendToBack)
OBJECT_TREE(setDepth)
OBJECT_TREE(getParentID)
OBJECT_TREE(getChildID)
OBJECT_TREE(getChilds)
OBJECT_TREE(getPath)
OBJECT_ENTRY(getClickAlways, 1)
OBJECT_ENTRY_AT(setClickAlways, 2)
OBJECT_ENTRY(getOnClick, 1)
OBJECT_ENTRY_AT(setOnClick, 2)
OBJECT_ENTRY(getOnRightClick, 1)
OBJECT_ENTRY_AT(setOnRightClick, 2)
OBJECT_ENTRY(getOnMouseDown, 1)
OBJECT_ENTRY_AT(setOnMouseDown, 2)
OBJECT_ENTRY(getOnMouseUp, 1)
OBJECT_ENTRY_AT(setOnMouseUp, 2)
OBJECT_ENTRY(getOnMouseEnter, 1)
OBJECT_ENTRY_AT(setOnMouseEnter, 2)
OBJECT_ENTRY(getOnMouseLeave, 1)
OBJECT_ENTRY_AT(setOnMouseLeave, 2)
OBJECT_ENTRY(getOnUpdate, 1)
OBJECT_ENTRY_AT(setOnUpdate, 2)
OBJECT_ENTRY(isLuaHandlersEnabled, 1)
OBJECT_ENTRY_AT(setLuaHandlersEnabled, 2)
OBJECT_ENTRY(getHintText, 1)
OBJECT_ENTRY_AT(setHintText, 2)
OBJECT_ENTRY(getHintTextID, 1)
OBJECT_ENTRY_AT(setHintTextID, 2)
OBJECT_ENTRY(getCursor, 1)
OBJECT_ENTRY(setCursor, 2)
OBJECT_ENTRY_AT(getAnimationByName, 2)
OBJECT_ENTRY_AT(playGlobalAnimation, 2)
OBJECT_ENTRY(isAnimationPlaying, 1)
OBJECT_ENTRY_AT(move, 6)
OBJECT_ENTRY_AT(rotate, 4)
OBJECT_ENTRY_AT(scale, 6)
OBJECT_ENTRY_AT(size, 6)
OBJECT_ENTRY(abortAllAnimations, 1)
OBJECT_ENTRY_AT(worldToLocal, 3)
OBJECT_ENTRY_AT(localToWorld, 3)
OBJECT_ENTRY_AT(screenToLocal, 3)
OBJECT_ENTRY_AT(localToScreen, 3)

// Any number of arguments; only the ID is read. The object and its subtree leave the level registry at once
// and are destroyed in the post-update. A pack's root cannot be deleted this way.
int delete_(lua_State* L)
{
    // No argument count is checked here, so surplus arguments are ignored. The trailing underscore
    // in the function's name is needed because delete is a C++ keyword; the table registers it as
    // "delete".
    CLevelMan* levelMan = SLevelMan();
    CGameObject* object = CObjectLib::GetObject(L, 1);
    // The level manager is tested first, so DeleteObject is called only when there is one. A false
    // answer gives the same message whatever its cause, so a script cannot tell from the text why
    // the deletion did not happen.
    if (!levelMan || !levelMan->DeleteObject(object))
        return RaiseFailure(L, kLibrary, "CObjectLib::delete_", "Object not found");
    return 0;
}

// The nearest layer above the object adopts it, keeping its world placement; nothing without a layer.
int unlink(lua_State* L)
{
    CheckArgCount(L, 1);
    CGameObject* object = CObjectLib::GetObject(L, 1);
    if (!object)
        return RaiseFailure(L, kLibrary, "CObjectLib::unlink", "object not found");
    // The search starts at the parent, so an object that is itself a layer is not chosen as its
    // own adopter. An object without a parent leaves ancestor null, and the entry then returns
    // without doing anything.
    CGameObject* ancestor = object->GetParent();
    // Climbs until it meets a layer or an ancestor that has no parent. The last condition keeps
    // ancestor from becoming null inside the loop. For layer > a > b > object, it starts at b,
    // moves to a, then to the layer, and stops there.
    while (ancestor && ancestor->GetTypeCode() != GameObjectTypeLayer && ancestor->GetParent())
        ancestor = ancestor->GetParent();
    // The type is tested again because the loop also stops at the top of the tree, which need not
    // be a layer. If the object already sits directly under a layer, the loop body does not run
    // and Adopt is called with its present parent.
    if (ancestor && ancestor->GetTypeCode() == GameObjectTypeLayer)
        CObjectLibImpl::Adopt(SLevelObjectRegistry(), ancestor, object);
    return 0;
}

// (object, path, duration [, follow, angle offset, reverse]): the path counts only when it is a spline
// object.
int moveOnPath(lua_State* L)
{
    CheckArgCount(L, {3, 6});
    CGameObject* object = CObjectLib::GetObject(L, 1);
    CGameObject* path = CObjectLib::GetObject(L, 2);
    // An object of any other type is replaced by null, so the shared function sees the same thing
    // for a wrong type as for an unknown ID. Without this test it would be handed an object that
    // is not a spline.
    if (path && path->GetTypeCode() != GameObjectTypeBezierSplineObject)
        path = nullptr;
    // The offset counts from the object's ID, so the path is the first value (argument 2) and the
    // duration the second (argument 3). The path is passed ready resolved because its lookup
    // depends on this table's registry.
    return CObjectLibImpl::moveOnPath(L, kLibrary, object, path, 1);
}

// Whether the object is the level's hover object.
int isUnderCursor(lua_State* L)
{
    CheckArgCount(L, 1);
    CGameObject* object = CObjectLib::GetObject(L, 1);
    // Tested before the comparison below, because a null object would otherwise equal a null hover
    // object and be reported as under the cursor.
    if (!object)
        return RaiseFailure(L, kLibrary, "CObjectLib::isUnderCursor", "object not found");
    CLevelMan* levelMan = SLevelMan();
    // Compares pointers, so a parent or child of the hover object does not count. Without a level
    // manager the answer is false, not an error.
    lua_pushboolean(L, levelMan && levelMan->GetHoveredObject() == object ? 1 : 0);
    return 1;
}
} // namespace

// Resolves the ID at iIndex among the level's objects, with class mask 0 for no class condition.
// It raises nothing itself, so callers must test the result or pass it to a function that does.
// GUI objects live in another registry, reached through GetGUIRegistry.
CGameObject* CObjectLib::GetObject(lua_State* L, int iIndex)
{
    return GetObjectArg<CGameObject>(L, SLevelObjectRegistry(), iIndex, 0);
}

// Null when there is no GUI manager. Otherwise the pointer refers to the registry inside the GUI
// manager, so callers must not delete it or use it after the manager is gone.
CRegistry* CObjectLib::GetGUIRegistry()
{
    CGUIMan* guiMan = SGUIMan();
    return guiMan ? &guiMan->GetObjectRegistry() : nullptr;
}

// The "object" table.
const CScriptEntry CObjectLib::kEntries[] = {
    ScriptEntry<getIDByPath>("getIDByPath"),
    ScriptEntry<isIDValid>("isIDValid"),
    ScriptEntry<getType>("getType"),
    ScriptEntry<checkClass>("checkClass"),
    ScriptEntry<getName>("getName"),
    ScriptEntry<getPosition>("getPosition"),
    ScriptEntry<setPosition>("setPosition"),
    ScriptEntry<getWorldPosition>("getWorldPosition"),
    ScriptEntry<setWorldPosition>("setWorldPosition"),
    ScriptEntry<getAngle>("getAngle"),
    ScriptEntry<setAngle>("setAngle"),
    ScriptEntry<getScale>("getScale"),
    ScriptEntry<setScale>("setScale"),
    ScriptEntry<getSize>("getSize"),
    ScriptEntry<setSize>("setSize"),
    ScriptEntry<getVisible>("getVisible"),
    ScriptEntry<setVisible>("setVisible"),
    ScriptEntry<getNearThanParent>("getNearThanParent"),
    ScriptEntry<setNearThanParent>("setNearThanParent"),
    ScriptEntry<containsPoint>("containsPoint"),
    ScriptEntry<containsPointInBox>("containsPointInBox"),
    ScriptEntry<containsObject>("containsObject"),
    ScriptEntry<intersectsObject>("intersectsObject"),
    ScriptEntry<delete_>("delete"),
    ScriptEntry<link>("link"),
    ScriptEntry<unlink>("unlink"),
    ScriptEntry<bringToFront>("bringToFront"),
    ScriptEntry<sendToBack>("sendToBack"),
    ScriptEntry<setDepth>("setDepth"),
    ScriptEntry<getParentID>("getParentID"),
    ScriptEntry<getChildID>("getChildID"),
    ScriptEntry<getChilds>("getChilds"),
    ScriptEntry<getPath>("getPath"),
    ScriptEntry<getClickAlways>("getClickAlways"),
    ScriptEntry<setClickAlways>("setClickAlways"),
    ScriptEntry<getOnClick>("getOnClick"),
    ScriptEntry<setOnClick>("setOnClick"),
    ScriptEntry<getOnRightClick>("getOnRightClick"),
    ScriptEntry<setOnRightClick>("setOnRightClick"),
    ScriptEntry<getOnMouseDown>("getOnMouseDown"),
    ScriptEntry<setOnMouseDown>("setOnMouseDown"),
    ScriptEntry<getOnMouseUp>("getOnMouseUp"),
    ScriptEntry<setOnMouseUp>("setOnMouseUp"),
    ScriptEntry<getOnMouseEnter>("getOnMouseEnter"),
    ScriptEntry<setOnMouseEnter>("setOnMouseEnter"),
    ScriptEntry<getOnMouseLeave>("getOnMouseLeave"),
    ScriptEntry<setOnMouseLeave>("setOnMouseLeave"),
    ScriptEntry<getOnUpdate>("getOnUpdate"),
    ScriptEntry<setOnUpdate>("setOnUpdate"),
    ScriptEntry<isLuaHandlersEnabled>("isLuaHandlersEnabled"),
    ScriptEntry<setLuaHandlersEnabled>("setLuaHandlersEnabled"),
    ScriptEntry<getHintText>("getHintText"),
    ScriptEntry<setHintText>("setHintText"),
    ScriptEntry<getHintTextID>("getHintTextID"),
    ScriptEntry<setHintTextID>("setHintTextID"),
    ScriptEntry<getCursor>("getCursor"),
    ScriptEntry<setCursor>("setCursor"),
    ScriptEntry<isUnderCursor>("isUnderCursor"),
    ScriptEntry<getAnimationByName>("getAnimationByName"),
    ScriptEntry<playGlobalAnimation>("playGlobalAnimation"),
    ScriptEntry<isAnimationPlaying>("isAnimationPlaying"),
    ScriptEntry<move>("move"),
    ScriptEntry<rotate>("rotate"),
    ScriptEntry<scale>("scale"),
    ScriptEntry<size>("size"),
    ScriptEntry<moveOnPath>("moveOnPath"),
    ScriptEntry<abortAllAnimations>("abortAllAnimations"),
    ScriptEntry<worldToLocal>("worldToLocal"),
    ScriptEntry<localToWorld>("localToWorld"),
    ScriptEntry<screenToLocal>("screenToLocal"),
    ScriptEntry<localToScreen>("localToScreen"),
    kEndOfTable,
};

/*
 * Carries out the item operations that the GUI and location tables share, with iSide choosing both
 * the registry of source objects and the lookup inside the window. Each entry goes through
 * RequireWindow first, which checks the argument count before any argument is read, and then
 * passes IDs or objects to the window. The Require helpers raise a failure when they find nothing;
 * the entries use the returned pointers without a test, so they depend on that raise not coming
 * back.
 */
#include "scriptlib/LayoutItemLib.h"

#include "scene/GameObject.h"
#include "scene/SceneServices.h"
#include "scripting/ScriptArgs.h"
#include "scriptlib/LayoutWindowLib.h"
#include "scriptlib/ObjectLib.h"

#include <lua.h>

namespace
{
const char* const kWindowNotFound = "Layout window not found";

// A source ID argument (GetUIntArg, default -1).
int32_t IdArg(lua_State* L, int iIndex)
{
    // The default 0xFFFFFFFF becomes -1 in the signed type, while an ID such as 7 stays 7.
    return static_cast<int32_t>(GetUIntArg(L, iIndex, 0xFFFFFFFFu));
}

// The registry objects of a side live in.
CRegistry* RegistryOf(ELayoutSide iSide)
{
    return iSide == LayoutSideGUI ? CObjectLib::GetGUIRegistry() : SLevelObjectRegistry();
}

// The window of argument 1 after the count check; raises iReason for iFunction when there is none.
CGUILayoutWindow* RequireWindow(lua_State* L, int iCount, const char* iLibrary, const char* iFunction,
                                const char* iReason)
{
    CheckArgCount(L, iCount);
    CGUILayoutWindow* window = CLayoutWindowLib::GetLayoutWindow(L, 1);
    if (!window)
        RaiseFailure(L, iLibrary, iFunction, iReason);
    return window;
}

const TLayoutItem* FindItem(const CGUILayoutWindow& iWindow, int32_t iSourceId, ELayoutSide iSide)
{
    // Source IDs belong to two registries, so a lookup on the wrong side could miss the item or
    // meet another one with the same number.
    return iSide == LayoutSideGUI ? iWindow.GetItemIndexGUI(iSourceId)
                                  : iWindow.GetItemIndexLocation(iSourceId);
}

// The object of the side's registry under argument 2, after the window; raises "item not found" when there
// is none.
CGameObject* RequireSource(lua_State* L, const char* iLibrary, ELayoutSide iSide, const char* iFunction)
{
    CGameObject* object = GetObjectArg<CGameObject>(L, RegistryOf(iSide), 2, 0);
    if (!object)
        RaiseFailure(L, iLibrary, iFunction, "item not found");
    return object;
}

// addChildFromLocation and addChildFromGUI: the child from the registry of iChildSide.
int AddChild(lua_State* L, const char* iLibrary, ELayoutSide iSide, ELayoutSide iChildSide,
             const char* iFunction)
{
    CGUILayoutWindow* window = RequireWindow(L, 3, iLibrary, iFunction, kWindowNotFound);
    CGameObject* child = GetObjectArg<CGameObject>(L, RegistryOf(iChildSide), 3, 0);
    if (!child)
        return RaiseFailure(L, iLibrary, iFunction, "Child not found");
    // iSide tells where the parent item is looked up, iChildSide where the child comes from. When
    // addChildFromLocation runs for the GUI table, ID 5 in argument 2 names a GUI item and ID 9 in
    // argument 3 a level object.
    window->AddChild(IdArg(L, 2), child, iSide, iChildSide);
    return 0;
}

int DeleteChild(lua_State* L, const char* iLibrary, ELayoutSide iSide, ELayoutSide iChildSide,
                const char* iFunction)
{
    CGUILayoutWindow* window = RequireWindow(L, 3, iLibrary, iFunction, kWindowNotFound);
    // Only the two IDs are handed over, so unlike AddChild this does not need the child to be in
    // its registry still.
    window->DeleteChild(IdArg(L, 2), IdArg(L, 3), iSide, iChildSide);
    return 0;
}
} // namespace

namespace CLayoutItemLib
{
int getItemIndex(lua_State* L, const char* iLibrary, ELayoutSide iSide)
{
    CGUILayoutWindow* window = RequireWindow(L, 2, iLibrary, "CLayoutItemLib::getItemIndex", kWindowNotFound);
    const TLayoutItem* item = FindItem(*window, IdArg(L, 2), iSide);
    // Lua counts both 0 and -1 as true, so a script has to compare the result with -1 or ask
    // isIDValid.
    lua_pushnumber(L, item ? item->mIndex : -1);
    return 1;
}

int isIDValid(lua_State* L, const char* iLibrary, ELayoutSide iSide)
{
    CGUILayoutWindow* window = RequireWindow(L, 2, iLibrary, "CLayoutItemLib::isIDValid", kWindowNotFound);
    lua_pushboolean(L, FindItem(*window, IdArg(L, 2), iSide) ? 1 : 0);
    return 1;
}

int addItem(lua_State* L, const char* iLibrary, ELayoutSide iSide)
{
    CGUILayoutWindow* window =
        RequireWindow(L, 2, iLibrary, "CLayoutItemLib::addItem", "layoutWindow not found");
    window->AddItem(RequireSource(L, iLibrary, iSide, "CLayoutItemLib::addItem"), iSide);
    return 0;
}

int deleteItem(lua_State* L, const char* iLibrary, ELayoutSide iSide)
{
    CGUILayoutWindow* window =
        RequireWindow(L, 2, iLibrary, "CLayoutItemLib::deleteItem", "layoutWindow not found");
    // The returned object is not needed; the call is made for its failure, which ends the entry
    // before the window is changed when the ID is not registered.
    RequireSource(L, iLibrary, iSide, "CLayoutItemLib::deleteItem");
    window->DeleteItem(IdArg(L, 2), iSide);
    return 0;
}

int addChildFromLocation(lua_State* L, const char* iLibrary, ELayoutSide iSide)
{
    return AddChild(L, iLibrary, iSide, LayoutSideLocation, "CLayoutItemLib::addChildFromLocation");
}

int addChildFromGUI(lua_State* L, const char* iLibrary, ELayoutSide iSide)
{
    return AddChild(L, iLibrary, iSide, LayoutSideGUI, "CLayoutItemLib::addChildFromGUI");
}

int deleteChildLocation(lua_State* L, const char* iLibrary, ELayoutSide iSide)
{
    return DeleteChild(L, iLibrary, iSide, LayoutSideLocation, "CLayoutItemLib::deleteChildLocation");
}

int deleteChildGUI(lua_State* L, const char* iLibrary, ELayoutSide iSide)
{
    return DeleteChild(L, iLibrary, iSide, LayoutSideGUI, "CLayoutItemLib::deleteChildGUI");
}

int clearChilds(lua_State* L, const char* iLibrary, ELayoutSide iSide)
{
    CGUILayoutWindow* window = RequireWindow(L, 2, iLibrary, "CLayoutItemLib::clearChilds", kWindowNotFound);
    // The ID goes to the window without a registry lookup, so unlike deleteItem this does not ask
    // for a registered source object.
    window->ClearChilds(IdArg(L, 2), iSide);
    return 0;
}
} // namespace CLayoutItemLib

#include "core/Panic.h"
#include "scene/GameObject.h"
#include "scene/GameObjectTypes.h"
#include "scripting/ScriptArgs.h"
#include "scriptlib/ForwardingEntries.h"
#include "scriptlib/LayoutItemLib.h"
#include "scriptlib/LayoutWindowLib.h"
#include "scriptlib/ScriptTables.h"

#include <lua.h>

// The "layoutWindow.location" table: the items of a layout window cloned from location objects, and every
// clone in them, named by (window, source ID). It has no text entries.
namespace
{
// The clone made from the location object whose ID is at iIndex, in the window of argument 1. A missing
// window shows the panic "Layout window not found" (the entry then fails with its own or its helper's
// reason).
CGameObject* GetItem(lua_State* L, int iIndex)
{
    CGUILayoutWindow* window = CLayoutWindowLib::GetLayoutWindow(L, 1);
    if (!window)
    {
        PANIC("Layout window not found");
        return nullptr;
    }
    return window->GetObjectLocation(static_cast<int32_t>(GetUIntArg(L, iIndex, 0xFFFFFFFFu)));
}

CGameObject* GetItemOfClass(lua_State* L, int iIndex, uint32_t iClassMask)
{
    CGameObject* item = GetItem(L, iIndex);
    return item && (item->GetClassFlags() & iClassMask) != 0 ? item : nullptr;
}

struct TLocationItems
{
    static constexpr const char* kLibrary = "layoutWindow.location";
    static constexpr ELayoutSide kSide = LayoutSideLocation;
    static constexpr int kOffset = 2;
    static CGameObject* Object(lua_State* L) { return GetItem(L, 2); }
    static CGameObject* Sprite(lua_State* L) { return GetItemOfClass(L, 2, GameObjectClassSprite); }
    static CGameObject* Particle(lua_State* L) { return GetItemOfClass(L, 2, GameObjectClassParticleSystem); }
    // The clone of the same side whose source ID is argument 3, or none; no second panic.
    static CGameObject* Space(lua_State* L)
    {
        CGUILayoutWindow* window = CLayoutWindowLib::GetLayoutWindow(L, 1);
        return window ? window->GetObjectLocation(static_cast<int32_t>(GetUIntArg(L, 3, 0xFFFFFFFFu)))
                      : nullptr;
    }
    // The placement, visibility and animation entries refuse a missing item themselves.
    static void CheckItem(lua_State* L, CGameObject* iItem, const char* iFunction)
    {
        if (!iItem)
            RaiseFailure(L, kLibrary, iFunction, "Item not found");
    }
};
using E = TLayoutItemEntries<TLocationItems>;
using F = TForwardingEntries<TLocationItems>;
} // namespace

const CScriptEntry CLayoutWindowLocationLib::kEntries[] = {
    VM_LAYOUT_ITEM_TABLE(E, F),
    kEndOfTable,
};

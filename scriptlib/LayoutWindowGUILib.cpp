#include "core/Panic.h"
#include "scene/GameObject.h"
#include "scene/GameObjectTypes.h"
#include "scripting/ScriptArgs.h"
#include "scriptlib/ForwardingEntries.h"
#include "scriptlib/LayoutItemLib.h"
#include "scriptlib/LayoutWindowLib.h"
#include "scriptlib/ScriptTables.h"

#include <lua.h>

// The "layoutWindow.gui" table: the items of a layout window cloned from GUI objects, and every clone in
// them, named by (window, source ID).
namespace
{
// The clone made from the GUI object whose ID is at iIndex, in the window of argument 1. A missing window
// shows the panic "Layout window not found" (the entry then fails with its helper's reason).
CGameObject* GetItem(lua_State* L, int iIndex)
{
    CGUILayoutWindow* window = CLayoutWindowLib::GetLayoutWindow(L, 1);
    if (!window)
    {
        PANIC("Layout window not found");
        return nullptr;
    }
    return window->GetObjectGUI(static_cast<int32_t>(GetUIntArg(L, iIndex, 0xFFFFFFFFu)));
}

// The item of argument 2 when its class flags share a bit with iClassMask, else null.
CGameObject* GetItemOfClass(lua_State* L, int iIndex, uint32_t iClassMask)
{
    CGameObject* item = GetItem(L, iIndex);
    return item && (item->GetClassFlags() & iClassMask) != 0 ? item : nullptr;
}

struct TGUIItems
{
    static constexpr const char* kLibrary = "layoutWindow.gui";
    static constexpr ELayoutSide kSide = LayoutSideGUI;
    static constexpr int kOffset = 2;
    static CGameObject* Object(lua_State* L) { return GetItem(L, 2); }
    static CGameObject* Sprite(lua_State* L) { return GetItemOfClass(L, 2, GameObjectClassSprite); }
    static CGameObject* Particle(lua_State* L) { return GetItemOfClass(L, 2, GameObjectClassParticleSystem); }
    static CGameObject* TextControl(lua_State* L) { return GetItemOfClass(L, 2, GameObjectClassTextControl); }
    // The clone of the same side whose source ID is argument 3, or none; no second panic.
    static CGameObject* Space(lua_State* L)
    {
        CGUILayoutWindow* window = CLayoutWindowLib::GetLayoutWindow(L, 1);
        return window ? window->GetObjectGUI(static_cast<int32_t>(GetUIntArg(L, 3, 0xFFFFFFFFu))) : nullptr;
    }
    // A missing item is left to the helper ("object not found").
    static void CheckItem(lua_State*, CGameObject*, const char*) {}
};
using E = TLayoutItemEntries<TGUIItems>;
using F = TForwardingEntries<TGUIItems>;
} // namespace

const CScriptEntry CLayoutWindowGUILib::kEntries[] = {
    VM_LAYOUT_ITEM_TABLE(E, F),
    ScriptEntry<F::getFont>("getFont"),
    ScriptEntry<F::getText>("getText"),
    ScriptEntry<F::getTextID>("getTextID"),
    ScriptEntry<F::getTextColor>("getTextColor"),
    ScriptEntry<F::getTextColorDisabled>("getTextColorDisabled"),
    ScriptEntry<F::getAligment>("getAligment"),
    ScriptEntry<F::getWrap>("getWrap"),
    ScriptEntry<F::setFont>("setFont"),
    ScriptEntry<F::setText>("setText"),
    ScriptEntry<F::setTextID>("setTextID"),
    ScriptEntry<F::setAligment>("setAligment"),
    ScriptEntry<F::setWrap>("setWrap"),
    ScriptEntry<F::applyStyle>("applyStyle"),
    ScriptEntry<F::setTextColor>("setTextColor"),
    ScriptEntry<F::setTextColorDisabled>("setTextColorDisabled"),
    kEndOfTable,
};

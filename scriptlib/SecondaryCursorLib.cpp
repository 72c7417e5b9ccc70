/*
 * Gives scripts the "cursor.secondary" table, which reads and changes the cursor manager's
 * secondary slot. Each entry checks its argument count and then looks the slot up afresh, so
 * nothing is cached between calls. The three entries that choose a cursor share one path and
 * differ only in the source they search and the name used for failures. Without a cursor manager
 * the changing entries leave everything as it is, and the queries work on a null slot or object.
 */
#include "scripting/ScriptArgs.h"
#include "scriptlib/CursorLibImpl.h"
#include "scriptlib/ScriptTables.h"
#include "ui/CursorMan.h"

#include <lua.h>

#include <string>

using namespace CCursorLibImpl;

namespace
{
const char* const kLibrary = "cursor.secondary";

// Null when there is no cursor manager, so callers test the result before using it.
CSecondaryCursorSlot* Slot()
{
    CCursorMan* cursors = GetCursorMan();
    return cursors ? &cursors->GetSecondarySlot() : nullptr;
}

// Passes a missing slot on as a null object; the entries below hand that null to the shared
// helpers instead of skipping the call.
CGameObject* Object()
{
    CSecondaryCursorSlot* slot = Slot();
    return slot ? slot->GetObject() : nullptr;
}

// Argument 1 names the object; the slot takes it and moves it to the mouse.
int Set(lua_State* L, const char* iQualifiedName, ESource iSource)
{
    CheckArgCount(L, 1);
    // The argument is looked up even when there is no slot to receive the object.
    CGameObject* object = FindCursorArg(L, kLibrary, iQualifiedName, iSource);
    if (CSecondaryCursorSlot* slot = Slot())
        slot->SetCursor(object);
    return 0;
}

int isStandard(lua_State* L)
{
    CheckArgCount(L, 0);
    lua_pushboolean(L, IsStandard(Object()));
    return 1;
}

int setStandard(lua_State* L)
{
    return Set(L, "CSecondaryCursorLib::setStandard", SourceStandard);
}

int setFromLocation(lua_State* L)
{
    return Set(L, "CSecondaryCursorLib::setFromLocation", SourceLocation);
}

int setFromGUI(lua_State* L)
{
    return Set(L, "CSecondaryCursorLib::setFromGUI", SourceGUI);
}

int reset(lua_State* L)
{
    CheckArgCount(L, 0);
    if (CSecondaryCursorSlot* slot = Slot())
        slot->Clear();
    return 0;
}

int isVisible(lua_State* L)
{
    CheckArgCount(L, 0);
    CSecondaryCursorSlot* slot = Slot();
    // A missing slot reads as not visible rather than as an error.
    lua_pushboolean(L, slot && slot->IsVisible());
    return 1;
}

int setVisible(lua_State* L)
{
    CheckArgCount(L, 1);
    const bool visible = GetBoolArg(L, 1, false);
    if (CSecondaryCursorSlot* slot = Slot())
        slot->SetVisible(visible);
    return 0;
}

int getIDFromLocation(lua_State* L)
{
    CheckArgCount(L, 0);
    // Takes the same object as getIDFromGUI; only the registry that supplies the ID differs.
    PushID(L, GetLevelRegistry(), Object());
    return 1;
}

int getIDFromGUI(lua_State* L)
{
    CheckArgCount(L, 0);
    PushID(L, GetGUIRegistry(), Object());
    return 1;
}

int getName(lua_State* L)
{
    CheckArgCount(L, 0);
    PushName(L, Object());
    return 1;
}

int getAnimationByName(lua_State* L)
{
    CheckArgCount(L, 1);
    std::string name;
    ReadStringArg(L, 1, name);
    PushAnimationID(L, kLibrary, "CSecondaryCursorLib::getAnimationByName", Object(), name);
    return 1;
}
} // namespace

// The "cursor.secondary" table.
const CScriptEntry CSecondaryCursorLib::kEntries[] = {
    ScriptEntry<isStandard>("isStandard"),
    ScriptEntry<setStandard>("setStandard"),
    ScriptEntry<setFromLocation>("setFromLocation"),
    ScriptEntry<setFromGUI>("setFromGUI"),
    ScriptEntry<reset>("reset"),
    ScriptEntry<isVisible>("isVisible"),
    ScriptEntry<setVisible>("setVisible"),
    ScriptEntry<getIDFromLocation>("getIDFromLocation"),
    ScriptEntry<getIDFromGUI>("getIDFromGUI"),
    ScriptEntry<getName>("getName"),
    ScriptEntry<getAnimationByName>("getAnimationByName"),
    kEndOfTable,
};

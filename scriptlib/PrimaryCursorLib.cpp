/*
 * Gives scripts the "cursor.primary" table, which reads and changes the cursor manager's primary
 * slot. The slot offers a script cursor and a default cursor, and many entries take an optional
 * trailing boolean that picks the default one. An entry checks its argument count first, then
 * reads its arguments and fetches the slot anew. Without a slot the setters change nothing, the
 * yes/no state queries answer false, and the helpers that push names and IDs are handed null.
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
const char* const kLibrary = "cursor.primary";

// Null when there is no cursor manager, so each user of the slot tests the result first.
CPrimaryCursorSlot* Slot()
{
    CCursorMan* cursors = GetCursorMan();
    return cursors ? &cursors->GetPrimarySlot() : nullptr;
}

// The optional last argument `default`, read only when the longer count was given: whether the entry works
// on the default cursor rather than the script cursor.
bool DefaultArg(lua_State* L, int iLongerCount)
{
    // The flag's index equals the longer count: isStandard(true) has one argument and reads index
    // 1, while setStandard(name, true) reads index 2. With the shorter count the test stops before
    // any read and the answer is false.
    return lua_gettop(L) == iLongerCount && GetBoolArg(L, iLongerCount, false);
}

// The script cursor, or the default cursor when iDefault; null without a slot.
CGameObject* Chosen(bool iDefault)
{
    CPrimaryCursorSlot* slot = Slot();
    if (!slot)
        return nullptr;
    return iDefault ? slot->GetDefaultCursor() : slot->GetScriptCursor();
}

// Argument 1 names the object; the script (or default) cursor becomes it.
int Set(lua_State* L, const char* iQualifiedName, ESource iSource)
{
    CheckArgCount(L, {1, 2});
    // The object is looked up before the slot is tested, so argument 1 goes through FindCursorArg
    // even when there is no slot to change.
    CGameObject* object = FindCursorArg(L, kLibrary, iQualifiedName, iSource);
    const bool toDefault = DefaultArg(L, 2);
    CPrimaryCursorSlot* slot = Slot();
    if (slot && toDefault)
        slot->SetDefaultCursor(object);
    else if (slot)
        slot->SetScriptCursor(object);
    return 0;
}

int isStandard(lua_State* L)
{
    CheckArgCount(L, {0, 1});
    lua_pushboolean(L, IsStandard(Chosen(DefaultArg(L, 1))));
    return 1;
}

int setStandard(lua_State* L)
{
    return Set(L, "CPrimaryCursorLib::setStandard", SourceStandard);
}

int setFromLocation(lua_State* L)
{
    return Set(L, "CPrimaryCursorLib::setFromLocation", SourceLocation);
}

int setFromGUI(lua_State* L)
{
    return Set(L, "CPrimaryCursorLib::setFromGUI", SourceGUI);
}

int reset(lua_State* L)
{
    CheckArgCount(L, {0, 1});
    const bool toDefault = DefaultArg(L, 1);
    if (CPrimaryCursorSlot* slot = Slot())
    {
        // Only the chosen cursor is set to null: reset() goes to the script cursor and reset(true)
        // to the default one.
        if (toDefault)
            slot->SetDefaultCursor(nullptr);
        else
            slot->SetScriptCursor(nullptr);
    }
    return 0;
}

int isVisible(lua_State* L)
{
    CheckArgCount(L, 0);
    CPrimaryCursorSlot* slot = Slot();
    lua_pushboolean(L, slot && slot->IsVisible());
    return 1;
}

int setVisible(lua_State* L)
{
    CheckArgCount(L, 1);
    const bool visible = GetBoolArg(L, 1, false);
    if (CPrimaryCursorSlot* slot = Slot())
        slot->SetVisible(visible);
    return 0;
}

int getIDFromLocation(lua_State* L)
{
    CheckArgCount(L, {0, 1});
    // Takes the same cursor as getIDFromGUI; only the registry in which its ID is sought differs.
    PushID(L, GetLevelRegistry(), Chosen(DefaultArg(L, 1)));
    return 1;
}

int getIDFromGUI(lua_State* L)
{
    CheckArgCount(L, {0, 1});
    PushID(L, GetGUIRegistry(), Chosen(DefaultArg(L, 1)));
    return 1;
}

int getName(lua_State* L)
{
    CheckArgCount(L, {0, 1});
    PushName(L, Chosen(DefaultArg(L, 1)));
    return 1;
}

int getCurrentName(lua_State* L)
{
    CheckArgCount(L, 0);
    CPrimaryCursorSlot* slot = Slot();
    // The slot itself decides which cursor is current, so this entry takes no default flag.
    PushName(L, slot ? slot->GetCurrentCursor() : nullptr);
    return 1;
}

int getAnimationByName(lua_State* L)
{
    CheckArgCount(L, {1, 2});
    std::string name;
    ReadStringArg(L, 1, name);
    // Only a real boolean true chooses the default cursor here.
    bool toDefault = false;
    // With one argument toDefault keeps its false and the script cursor is searched for the
    // animation.
    if (lua_gettop(L) == 2)
        ReadBoolArg(L, 2, toDefault);
    PushAnimationID(L, kLibrary, "CPrimaryCursorLib::getAnimationByName", Chosen(toDefault), name);
    return 1;
}

int isLocked(lua_State* L)
{
    CheckArgCount(L, 0);
    CPrimaryCursorSlot* slot = Slot();
    // A missing slot counts as unlocked.
    lua_pushboolean(L, slot && slot->IsLocked());
    return 1;
}

int lock(lua_State* L)
{
    CheckArgCount(L, 0);
    if (CPrimaryCursorSlot* slot = Slot())
        slot->SetLocked(true);
    return 0;
}

int unlock(lua_State* L)
{
    CheckArgCount(L, 0);
    if (CPrimaryCursorSlot* slot = Slot())
        slot->SetLocked(false);
    return 0;
}
} // namespace

// The "cursor.primary" table.
const CScriptEntry CPrimaryCursorLib::kEntries[] = {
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
    ScriptEntry<getCurrentName>("getCurrentName"),
    ScriptEntry<getAnimationByName>("getAnimationByName"),
    ScriptEntry<isLocked>("isLocked"),
    ScriptEntry<lock>("lock"),
    ScriptEntry<unlock>("unlock"),
    kEndOfTable,
};

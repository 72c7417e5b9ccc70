/*
 * Builds the table of script functions that work on text controls. A small policy struct supplies
 * the library name, an argument offset and a resolver that turns argument 1 of a call into a
 * control, and the forwarding template instantiated with it supplies the functions listed in the
 * table.
 */
#include "scene/GameObject.h"
#include "scene/GameObjectTypes.h"
#include "scene/SceneServices.h"
#include "scripting/ScriptArgs.h"
#include "scriptlib/ForwardingEntries.h"
#include "scriptlib/ScriptTables.h"

// The "text" table: text controls placed in locations, found by ID in the level registry.
namespace
{
// Everything here is static, because the template takes the struct as a type and needs no instance
// of it.
struct TLocationTextControl
{
    static constexpr const char* kLibrary = "text";
    static constexpr int kOffset = 1;
    static CGameObject* TextControl(lua_State* L)
    {
        return GetObjectArg<CGameObject>(L, SLevelObjectRegistry(), 1, GameObjectClassTextControl);
    }
};
using F = TForwardingEntries<TLocationTextControl>;
} // namespace

// The strings are the names scripts use, so the spelling "getAligment" is part of the script
// interface. New rows go above kEndOfTable, which closes the list.
const CScriptEntry CTextLib::kEntries[] = {
    ScriptEntry<F::getFont>("getFont"),
    ScriptEntry<F::setFont>("setFont"),
    ScriptEntry<F::getText>("getText"),
    ScriptEntry<F::setText>("setText"),
    ScriptEntry<F::getTextID>("getTextID"),
    ScriptEntry<F::setTextID>("setTextID"),
    ScriptEntry<F::getCurrentText>("getCurrentText"),
    ScriptEntry<F::getTextColor>("getTextColor"),
    ScriptEntry<F::setTextColor>("setTextColor"),
    ScriptEntry<F::getTextColorDisabled>("getTextColorDisabled"),
    ScriptEntry<F::setTextColorDisabled>("setTextColorDisabled"),
    ScriptEntry<F::getAligment>("getAligment"),
    ScriptEntry<F::setAligment>("setAligment"),
    ScriptEntry<F::getWrap>("getWrap"),
    ScriptEntry<F::setWrap>("setWrap"),
    ScriptEntry<F::applyStyle>("applyStyle"),
    kEndOfTable,
};

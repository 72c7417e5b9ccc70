#include "scene/GameObject.h"
#include "scene/GameObjectTypes.h"
#include "scripting/ScriptArgs.h"
#include "scriptlib/ForwardingEntries.h"
#include "scriptlib/ObjectLib.h"
#include "scriptlib/ScriptTables.h"

// The "textControl" table: the text controls of the open GUI packs (labels, buttons, check boxes and inputs
// included), found by ID in the GUI manager's registry.
namespace
{
struct TGUITextControl
{
    static constexpr const char* kLibrary = "textControl";
    static constexpr int kOffset = 1;
    static CGameObject* TextControl(lua_State* L)
    {
        return GetObjectArg<CGameObject>(L, CObjectLib::GetGUIRegistry(), 1, GameObjectClassTextControl);
    }
};
using F = TForwardingEntries<TGUITextControl>;
} // namespace

// applyStyle comes before the wrap entries here; "text" registers it last.
const CScriptEntry CTextControlLib::kEntries[] = {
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
    ScriptEntry<F::applyStyle>("applyStyle"),
    ScriptEntry<F::getWrap>("getWrap"),
    ScriptEntry<F::setWrap>("setWrap"),
    kEndOfTable,
};

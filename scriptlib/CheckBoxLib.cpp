#include "scene/GameObjectTypes.h"
#include "scripting/ScriptArgs.h"
#include "scriptlib/ObjectLib.h"
#include "scriptlib/ScriptTables.h"
#include "ui/GUICheckBox.h"

#include <lua.h>

// The "checkBox" table: the check boxes of the open GUI packs read and set.
namespace
{
const char* const kLibrary = "checkBox";

// The check box (class flag 0x4000) of the GUI registry under argument 1, after the count check; raises
// "Checkbox not found" for iFunction when there is none.
CGUICheckBox* RequireCheckBox(lua_State* L, int iCount, const char* iFunction)
{
    CheckArgCount(L, iCount);
    CGUICheckBox* checkBox =
        GetObjectArg<CGUICheckBox>(L, CObjectLib::GetGUIRegistry(), 1, GameObjectClassCheckBox);
    if (!checkBox)
        RaiseFailure(L, kLibrary, iFunction, "Checkbox not found");
    return checkBox;
}

int getChecked(lua_State* L)
{
    lua_pushboolean(L, RequireCheckBox(L, 1, "CCheckBoxLib::getChecked")->IsChecked() ? 1 : 0);
    return 1;
}

// Only a boolean true checks; the hook gives the box its pressed look.
int setChecked(lua_State* L)
{
    RequireCheckBox(L, 2, "CCheckBoxLib::setChecked")->SetChecked(GetBoolArg(L, 2, false));
    return 0;
}
} // namespace

const CScriptEntry CCheckBoxLib::kEntries[] = {
    ScriptEntry<getChecked>("getChecked"),
    ScriptEntry<setChecked>("setChecked"),
    kEndOfTable,
};

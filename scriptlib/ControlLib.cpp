#include "scene/GameObjectTypes.h"
#include "scripting/ScriptArgs.h"
#include "scriptlib/ObjectLib.h"
#include "scriptlib/ScriptTables.h"
#include "ui/GUIControl.h"

#include <lua.h>

// The "control" table: every GUI control of the open GUI packs switched on and off.
namespace
{
const char* const kLibrary = "control";

// The control (class flag 0x400) of the GUI registry under argument 1, after the count check; raises
// "control not found" for iFunction when there is none.
CGUIControl* RequireControl(lua_State* L, int iCount, const char* iFunction)
{
    CheckArgCount(L, iCount);
    CGUIControl* control =
        GetObjectArg<CGUIControl>(L, CObjectLib::GetGUIRegistry(), 1, GameObjectClassControl);
    if (!control)
        RaiseFailure(L, kLibrary, iFunction, "control not found");
    return control;
}

int getEnabled(lua_State* L)
{
    lua_pushboolean(L, RequireControl(L, 1, "CControlLib::getEnabled")->IsEnabled() ? 1 : 0);
    return 1;
}

// Only a boolean true enables; the property's hooks run on every call.
int setEnabled(lua_State* L)
{
    RequireControl(L, 2, "CControlLib::setEnabled")->SetEnabled(GetBoolArg(L, 2, false));
    return 0;
}
} // namespace

const CScriptEntry CControlLib::kEntries[] = {
    ScriptEntry<getEnabled>("getEnabled"),
    ScriptEntry<setEnabled>("setEnabled"),
    kEndOfTable,
};

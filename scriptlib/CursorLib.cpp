#include "scriptlib/CursorLib.h"

#include "app/GUIMan.h"
#include "scripting/ScriptArgs.h"
#include "scriptlib/ScriptTables.h"
#include "ui/CursorSlots.h"

#include <lua.h>

namespace
{
CPrimaryCursorSlot* PrimarySlot()
{
    CGUIMan* guiMan = SGUIMan();
    return guiMan ? &guiMan->GetCursorMan().GetPrimarySlot() : nullptr;
}
} // namespace

int CCursorLib::isUseSystemCursor(lua_State* L)
{
    CheckArgCount(L, 0);
    CPrimaryCursorSlot* slot = PrimarySlot();
    lua_pushboolean(L, slot && slot->GetUseSystemCursor());
    return 1;
}

int CCursorLib::setUseSystemCursor(lua_State* L)
{
    CheckArgCount(L, 1);
    const bool useSystemCursor = GetBoolArg(L, 1, false);
    if (CPrimaryCursorSlot* slot = PrimarySlot())
        slot->SetUseSystemCursor(useSystemCursor);
    return 0;
}

// The "cursor" table.
const CScriptEntry CCursorLib::kEntries[] = {
    kEndOfTable,
};

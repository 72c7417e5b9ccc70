/*
 * Gives scripts the mouse position and the choice between the system cursor and the game's, which
 * is kept in the GUI manager's primary cursor slot. Each entry checks its argument count first and
 * then copes with a missing manager instead of raising a failure.
 */
#include "scriptlib/CursorLib.h"

#include "app/GUIMan.h"
#include "app/Input.h"
#include "render/Renderer.h"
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

// No argument; pushes the mouse position in pixels from the top-left corner of the render viewport.
int getPosition(lua_State* L)
{
    CheckArgCount(L, 0);
    const CInput* input = SInput();
    const CRenderer* renderer = SRenderer();
    int32_t x = input ? input->GetMouseX() : 0;
    int32_t y = input ? input->GetMouseY() : 0;
    // Shifts the mouse position by the viewport's corner: x 500 with the viewport at 100 gives
    // 400. Left of the viewport or above it the result is negative.
    if (renderer)
    {
        x -= renderer->GetViewport().mX;
        y -= renderer->GetViewport().mY;
    }
    lua_pushnumber(L, x);
    lua_pushnumber(L, y);
    return 2;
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
    // Without a GUI manager nothing changes and the script sees no error.
    if (CPrimaryCursorSlot* slot = PrimarySlot())
        slot->SetUseSystemCursor(useSystemCursor);
    return 0;
}

// The "cursor" table.
const CScriptEntry CCursorLib::kEntries[] = {
    ScriptEntry<getPosition>("getPosition"),
    ScriptEntry<CCursorLib::isUseSystemCursor>("isUseSystemCursor"),
    ScriptEntry<CCursorLib::setUseSystemCursor>("setUseSystemCursor"),
    kEndOfTable,
};

/*
 * Gives scripts the "scrollBarLocation" table for scroll bars placed in the level. Macros generate
 * a getter and a setter for each value; both check the argument count, find the bar through BarOf
 * and pass it with a number to the scroll functions of CBarLibImpl. The names in the table at the
 * end are what makes these functions reachable from scripts.
 */
#include "scene/GameObjectTypes.h"
#include "scene/SceneServices.h"
#include "scripting/ScriptArgs.h"
#include "scriptlib/BarLibImpl.h"
#include "scriptlib/ScriptTables.h"
#include "ui/GUIScrollBar.h"

#include <lua.h>

namespace
{
const char* const kLibrary = "scrollBarLocation";

// The scroll bar of argument 1 in the level's object registry, or null.
CGUIScrollBar* BarOf(lua_State* L)
{
    // The registry and the object class are both fixed here, so changing where bars are sought
    // affects all twelve entries at once.
    return GetObjectArg<CGUIScrollBar>(L, SLevelObjectRegistry(), 1, GameObjectClassScrollBar);
}

// A getter (one argument) and a setter (two) of one value of the bar.
#define VALUE_ENTRIES(iGet, iSet, iWhich)                                                                    \
    int iGet(lua_State* L)                                                                                   \
    {                                                                                                        \
        CheckArgCount(L, 1);                                                                                 \
        return CBarLibImpl::getScrollValue(L, kLibrary, "CScrollBarLocationLib::" #iGet, BarOf(L), iWhich);  \
    }                                                                                                        \
    int iSet(lua_State* L)                                                                                   \
    {                                                                                                        \
        CheckArgCount(L, 2);                                                                                 \
        return CBarLibImpl::setScrollValue(L, kLibrary, "CScrollBarLocationLib::" #iSet, BarOf(L), iWhich);  \
    }

// The numbers belong to the scroll functions of CBarLibImpl and are separate from those of the
// progress bars: 3 is the large change here but the vertical setting there. For example,
// setBtnSize requires two arguments and calls setScrollValue with 5, and getBtnSize reads with the
// same 5.
VALUE_ENTRIES(getMin, setMin, 0)
VALUE_ENTRIES(getMax, setMax, 1)
VALUE_ENTRIES(getValue, setValue, 2)
VALUE_ENTRIES(getLargeChange, setLargeChange, 3)
VALUE_ENTRIES(getSmallChange, setSmallChange, 4)
VALUE_ENTRIES(getBtnSize, setBtnSize, 5)
} // namespace

// The "scrollBarLocation" table.
const CScriptEntry CScrollBarLocationLib::kEntries[] = {
    ScriptEntry<getMin>("getMin"),
    ScriptEntry<setMin>("setMin"),
    ScriptEntry<getMax>("getMax"),
    ScriptEntry<setMax>("setMax"),
    ScriptEntry<getValue>("getValue"),
    ScriptEntry<setValue>("setValue"),
    ScriptEntry<getLargeChange>("getLargeChange"),
    ScriptEntry<setLargeChange>("setLargeChange"),
    ScriptEntry<getSmallChange>("getSmallChange"),
    ScriptEntry<setSmallChange>("setSmallChange"),
    ScriptEntry<getBtnSize>("getBtnSize"),
    ScriptEntry<setBtnSize>("setBtnSize"),
    kEndOfTable,
};

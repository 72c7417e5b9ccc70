/*
 * Gives scripts the "progressBarLocation" table, which handles progress bars placed in the level
 * rather than in the GUI. The value entries have the same names and numbers as those of
 * "progressBar" and end in the same CBarLibImpl functions; what differs is the registry searched
 * by BarOf and the names passed along for messages. Each generated entry checks its argument
 * count, looks up the bar and leaves the rest, including a null bar, to the shared code.
 */
#include "scene/GameObjectTypes.h"
#include "scene/SceneServices.h"
#include "scripting/ScriptArgs.h"
#include "scriptlib/BarLibImpl.h"
#include "scriptlib/ScriptTables.h"
#include "ui/GUIProgressBar.h"

#include <lua.h>

namespace
{
// This name and the entry's qualified name go with every call into CBarLibImpl, which serves more
// than one table and cannot tell by itself which one was used.
const char* const kLibrary = "progressBarLocation";

// The progress bar of argument 1 in the level's object registry, or null.
CGUIProgressBar* BarOf(lua_State* L)
{
    return GetObjectArg<CGUIProgressBar>(L, SLevelObjectRegistry(), 1, GameObjectClassProgressBar);
}

// A getter (one argument) and a setter (two) of one value of the bar.
#define VALUE_ENTRIES(iGet, iSet, iWhich)                                                                    \
    int iGet(lua_State* L)                                                                                   \
    {                                                                                                        \
        CheckArgCount(L, 1);                                                                                 \
        return CBarLibImpl::getProgressValue(L, kLibrary, "CProgressBarLocationLib::" #iGet, BarOf(L),       \
                                             iWhich);                                                        \
    }                                                                                                        \
    int iSet(lua_State* L)                                                                                   \
    {                                                                                                        \
        CheckArgCount(L, 2);                                                                                 \
        return CBarLibImpl::setProgressValue(L, kLibrary, "CProgressBarLocationLib::" #iSet, BarOf(L),       \
                                             iWhich);                                                        \
    }

// The number selects the value in CBarLibImpl and must stay the same for both functions of a pair.
// For example, setProgress requires two arguments and calls setProgressValue with 2, the number
// getProgress reads with. A new pair also needs two lines in the table below before scripts can
// reach it.
VALUE_ENTRIES(getMin, setMin, 0)
VALUE_ENTRIES(getMax, setMax, 1)
VALUE_ENTRIES(getProgress, setProgress, 2)
VALUE_ENTRIES(getVertical, setVertical, 3)
VALUE_ENTRIES(getStretch, setStretch, 4)
} // namespace

// The "progressBarLocation" table: the values only (no entries for the filled part's material).
const CScriptEntry CProgressBarLocationLib::kEntries[] = {
    ScriptEntry<getMin>("getMin"),
    ScriptEntry<setMin>("setMin"),
    ScriptEntry<getMax>("getMax"),
    ScriptEntry<setMax>("setMax"),
    ScriptEntry<getProgress>("getProgress"),
    ScriptEntry<setProgress>("setProgress"),
    ScriptEntry<getVertical>("getVertical"),
    ScriptEntry<setVertical>("setVertical"),
    ScriptEntry<getStretch>("getStretch"),
    ScriptEntry<setStretch>("setStretch"),
    kEndOfTable,
};

/*
 * Reads and writes single properties of progress bars and scroll bars for script entries that have
 * already checked their argument count and looked up the bar. The caller picks the property by
 * number, and a null bar fails with the reason for its kind before anything is read or changed.
 * Getters push one value and return 1; setters take the new value from argument 2 and return 0.
 */
#include "scriptlib/BarLibImpl.h"

#include "scripting/ScriptArgs.h"
#include "ui/GUIProgressBar.h"
#include "ui/GUIScrollBar.h"

#include <lua.h>

namespace
{
const char* const kProgressBarNotFound = "Progressbar not found";
const char* const kScrollBarNotFound = "Scrollbar not found";

// These are the callers' iWhich numbers, so a new name must not shift the ones before it: progress
// stays 2 and stretch 4.
enum EProgressValue
{
    ProgressMin,
    ProgressMax,
    ProgressProgress,
    ProgressVertical,
    ProgressStretch
};

// The order is also that of the array in getScrollValue, so the two change together.
enum EScrollValue
{
    ScrollMin,
    ScrollMax,
    ScrollValue,
    ScrollLargeChange,
    ScrollSmallChange,
    ScrollBtnSize
};
} // namespace

namespace CBarLibImpl
{
int getProgressValue(lua_State* L, const char* iLibrary, const char* iFunction, CGUIProgressBar* iBar,
                     int iWhich)
{
    if (!iBar)
        return RaiseFailure(L, iLibrary, iFunction, kProgressBarNotFound);
    switch (iWhich)
    {
    case ProgressMin:
        lua_pushnumber(L, iBar->GetMin());
        break;
    case ProgressMax:
        lua_pushnumber(L, iBar->GetMax());
        break;
    case ProgressProgress:
        lua_pushnumber(L, iBar->GetProgress());
        break;
    case ProgressVertical:
        lua_pushboolean(L, iBar->IsVertical());
        break;
    // Stretch, and any number outside 0 to 3.
    default:
        lua_pushboolean(L, iBar->IsStretch());
        break;
    }
    return 1;
}

int setProgressValue(lua_State* L, const char* iLibrary, const char* iFunction, CGUIProgressBar* iBar,
                     int iWhich)
{
    if (!iBar)
        return RaiseFailure(L, iLibrary, iFunction, kProgressBarNotFound);
    // Each case reads the argument itself, since the first three are numbers and the last two
    // flags.
    switch (iWhich)
    {
    case ProgressMin:
        iBar->SetMin(GetFloatArg(L, 2, 0.0f));
        break;
    case ProgressMax:
        iBar->SetMax(GetFloatArg(L, 2, 0.0f));
        break;
    case ProgressProgress:
        iBar->SetProgress(GetFloatArg(L, 2, 0.0f));
        break;
    case ProgressVertical:
        iBar->SetVertical(GetBoolArg(L, 2, false));
        break;
    default:
        iBar->SetStretch(GetBoolArg(L, 2, false));
        break;
    }
    return 0;
}

int getScrollValue(lua_State* L, const char* iLibrary, const char* iFunction, CGUIScrollBar* iBar, int iWhich)
{
    if (!iBar)
        return RaiseFailure(L, iLibrary, iFunction, kScrollBarNotFound);
    // All six getters run on every call and iWhich picks a result by position, so it must lie in 0
    // to 5; 3, for example, gives the large change.
    const float values[] = {iBar->GetMin(),         iBar->GetMax(),         iBar->GetValue(),
                            iBar->GetLargeChange(), iBar->GetSmallChange(), iBar->GetBtnSize()};
    lua_pushnumber(L, values[iWhich]);
    return 1;
}

int setScrollValue(lua_State* L, const char* iLibrary, const char* iFunction, CGUIScrollBar* iBar, int iWhich)
{
    if (!iBar)
        return RaiseFailure(L, iLibrary, iFunction, kScrollBarNotFound);
    // All six properties are floats, so one read serves every case.
    const float value = GetFloatArg(L, 2, 0.0f);
    switch (iWhich)
    {
    case ScrollMin:
        iBar->SetMin(value);
        break;
    case ScrollMax:
        iBar->SetMax(value);
        break;
    case ScrollValue:
        iBar->SetValue(value);
        break;
    case ScrollLargeChange:
        iBar->SetLargeChange(value);
        break;
    case ScrollSmallChange:
        iBar->SetSmallChange(value);
        break;
    default:
        iBar->SetBtnSize(value);
        break;
    }
    return 0;
}
} // namespace CBarLibImpl

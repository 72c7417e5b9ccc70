#pragma once

class CGUIProgressBar;
class CGUIScrollBar;
struct lua_State;

// The entries that the GUI and the location tables of progress bars ("progressBar", "progressBarLocation")
// and of scroll bars ("scrollBar", "scrollBarLocation") share. The table checks the argument count and finds
// its bar in its own registry; it hands over the bar (null when not found: the entry fails with its reason),
// its name and the entry's qualified name. Setters go through the properties' Set, so the bars' setters run
// on every call. Each returns the number of values pushed.
namespace CBarLibImpl
{
// Progress bars: `min`, `max` and `progress` as numbers (GetFloatArg, default 0), `vertical` and `stretch`
// as flags (GetBoolArg, default false). iWhich: 0 min, 1 max, 2 progress, 3 vertical, 4 stretch.
int getProgressValue(lua_State* L, const char* iLibrary, const char* iFunction, CGUIProgressBar* iBar,
                     int iWhich);
int setProgressValue(lua_State* L, const char* iLibrary, const char* iFunction, CGUIProgressBar* iBar,
                     int iWhich);

// Scroll bars: iWhich 0 `min`, 1 `max`, 2 `value`, 3 `large_change`, 4 `small_change`, 5 `btn_size`; the
// setter reads argument 2 with GetFloatArg (default 0).
int getScrollValue(lua_State* L, const char* iLibrary, const char* iFunction, CGUIScrollBar* iBar,
                   int iWhich);
int setScrollValue(lua_State* L, const char* iLibrary, const char* iFunction, CGUIScrollBar* iBar,
                   int iWhich);
} // namespace CBarLibImpl

#include "core/MathUtils.h"
#include "core/Vector2.h"
#include "scene/GameObjectTypes.h"
#include "scene/anim/Animation.h"
#include "scripting/ScriptArgs.h"
#include "scriptlib/ObjectLib.h"
#include "scriptlib/ScriptTables.h"
#include "scriptlib/TemporaryAnimation.h"
#include "ui/GUIScrollBar.h"
#include "ui/GUIScrollableWindow.h"

#include <lua.h>

// The "scrollableWindow" table: the content size, scroll position and bars of the GUI's scrollable windows
// (layout windows included), and an animated scroll.
namespace
{
const char* const kLibrary = "scrollableWindow";

// The scrollable window (class flag 0x200000) of the GUI registry under argument 1, after the count check;
// raises "Scrollable window not found" for iFunction when there is none.
CGUIScrollableWindow* RequireWindow(lua_State* L, int iCount, const char* iFunction)
{
    CheckArgCount(L, iCount);
    CGUIScrollableWindow* window = GetObjectArg<CGUIScrollableWindow>(L, CObjectLib::GetGUIRegistry(), 1,
                                                                      GameObjectClassScrollableWindow);
    if (!window)
        RaiseFailure(L, kLibrary, iFunction, "Scrollable window not found");
    return window;
}

int PushVector(lua_State* L, const CVector2& iValue)
{
    lua_pushnumber(L, iValue.x);
    lua_pushnumber(L, iValue.y);
    return 2;
}

CVector2 ReadVector(lua_State* L, int iIndex)
{
    return CVector2(GetFloatArg(L, iIndex, 0.0f), GetFloatArg(L, iIndex + 1, 0.0f));
}

// The vertical bar when the argument is a boolean true, else the horizontal one.
CGUIScrollBar* BarArg(lua_State* L, const CGUIScrollableWindow& iWindow, int iIndex)
{
    return GetBoolArg(L, iIndex, false) ? iWindow.GetVScroll() : iWindow.GetHScroll();
}

int getContentSize(lua_State* L)
{
    return PushVector(L, RequireWindow(L, 1, "CScrollableWindowLib::getContentSize")->GetContentSize());
}

int setContentSize(lua_State* L)
{
    RequireWindow(L, 3, "CScrollableWindowLib::setContentSize")->SetContentSize(ReadVector(L, 2));
    return 0;
}

int getScrollPosition(lua_State* L)
{
    return PushVector(L, RequireWindow(L, 1, "CScrollableWindowLib::getScrollPosition")->GetScrollPosition());
}

int setScrollPosition(lua_State* L)
{
    RequireWindow(L, 3, "CScrollableWindowLib::setScrollPosition")->SetScrollPosition(ReadVector(L, 2));
    return 0;
}

int getScrollSize(lua_State* L)
{
    return PushVector(L, RequireWindow(L, 1, "CScrollableWindowLib::getScrollSize")->GetScrollSize());
}

int getShowScroll(lua_State* L)
{
    CGUIScrollableWindow* window = RequireWindow(L, 2, "CScrollableWindowLib::getShowScroll");
    CGUIScrollBar* bar = BarArg(L, *window, 2);
    lua_pushboolean(L, bar && bar->IsVisible() ? 1 : 0);
    return 1;
}

// The window lays itself out again: the visible area follows the bars shown.
int setShowScroll(lua_State* L)
{
    CGUIScrollableWindow* window = RequireWindow(L, 3, "CScrollableWindowLib::setShowScroll");
    if (CGUIScrollBar* bar = BarArg(L, *window, 2))
    {
        bar->SetVisible(GetBoolArg(L, 3, false));
        window->Layout();
    }
    return 0;
}

int getScrollWidth(lua_State* L)
{
    lua_pushnumber(L, RequireWindow(L, 1, "CScrollableWindowLib::getScrollWidth")->GetScrollWidth());
    return 1;
}

int setScrollWidth(lua_State* L)
{
    RequireWindow(L, 2, "CScrollableWindowLib::setScrollWidth")->SetScrollWidth(GetFloatArg(L, 2, 0.0f));
    return 0;
}

int getScrollBtnSize(lua_State* L)
{
    lua_pushnumber(L, RequireWindow(L, 1, "CScrollableWindowLib::getScrollBtnSize")->GetScrollBtnSize());
    return 1;
}

int setScrollBtnSize(lua_State* L)
{
    RequireWindow(L, 2, "CScrollableWindowLib::setScrollBtnSize")->SetScrollBtnSize(GetFloatArg(L, 2, 0.0f));
    return 0;
}

// (window, from x, from y, to x, to y, duration): `scroll_position` animated from the start point as given
// to the end point clamped to the scroll range; a later scroll replaces a running one.
int scroll(lua_State* L)
{
    CGUIScrollableWindow* window = RequireWindow(L, 6, "CScrollableWindowLib::scroll");
    CVector2 from;
    ReadFloatArg(L, 2, from.x);
    ReadFloatArg(L, 3, from.y);
    const CVector2 range = window->GetScrollSize();
    const CVector2 to(Clamp(GetFloatArg(L, 4, 0.0f), 0.0f, range.x),
                      Clamp(GetFloatArg(L, 5, 0.0f), 0.0f, range.y));
    AnimatePropertyTemporarily(static_cast<CGameObject*>(window), AnimationTypeVector2, "scroll_position",
                               from, to, GetFloatArg(L, 6, 0.0f));
    return 0;
}
} // namespace

const CScriptEntry CScrollableWindowLib::kEntries[] = {
    ScriptEntry<getContentSize>("getContentSize"),
    ScriptEntry<setContentSize>("setContentSize"),
    ScriptEntry<getScrollPosition>("getScrollPosition"),
    ScriptEntry<setScrollPosition>("setScrollPosition"),
    ScriptEntry<getScrollSize>("getScrollSize"),
    ScriptEntry<getShowScroll>("getShowScroll"),
    ScriptEntry<setShowScroll>("setShowScroll"),
    ScriptEntry<getScrollWidth>("getScrollWidth"),
    ScriptEntry<setScrollWidth>("setScrollWidth"),
    ScriptEntry<getScrollBtnSize>("getScrollBtnSize"),
    ScriptEntry<setScrollBtnSize>("setScrollBtnSize"),
    ScriptEntry<scroll>("scroll"),
    kEndOfTable,
};

#pragma once

struct lua_State;
class CGameObject;

// The shared code behind the text entries of "textControl", "text" and "layoutWindow.gui": the text, its
// locale ID, the font the text object holds, the two text colours, the alignment, the word wrap and the
// text styles of the text controls (labels, buttons, check boxes and inputs included). A table checks its
// argument count, resolves its target and calls one of these with the library word it was registered under
// (used in failures: "<library>.<function> failed: <reason>"), the target (null, or an object that is no
// text control: each function then fails with "text control not found") and, for the setters, the offset:
// the stack index of the target's own argument, after which the values are read (offset+1, ...). Each
// returns the number of values it pushed. Texts are read with ReadStringArg (a number in its text form,
// anything else the empty text), integers with GetIntArg (default 0), flags with GetBoolArg (only a boolean
// counts). Setters change the properties through Set, so the control's hooks run. Main thread only; every
// function works on the state L it is given.
namespace CTextControlLibImpl
{
// The ID of the font the text object holds; nothing without a font.
int getFont(lua_State* L, const char* iLibrary, CGameObject* iObject);
// The text object takes the font manager's font of that ID (none for an unknown ID); `font` stays, so the
// control's next font resolution brings its own font back.
int setFont(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
// `text` as UTF-8; setting it empties `text_id`.
int getText(lua_State* L, const char* iLibrary, CGameObject* iObject);
int setText(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
// `text_id`; setting it shows the locale text of that ID and empties `text`.
int getTextID(lua_State* L, const char* iLibrary, CGameObject* iObject);
int setTextID(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
// The text the text object shows (the locale text while an ID is in use), as UTF-8.
int getCurrentText(lua_State* L, const char* iLibrary, CGameObject* iObject);
// Red, green and blue of `text_color` / `text_color_disabled` (not alpha).
int getTextColor(lua_State* L, const char* iLibrary, CGameObject* iObject);
int getTextColorDisabled(lua_State* L, const char* iLibrary, CGameObject* iObject);
// Red, green, blue at offset+1..offset+3, each clamped to 0..255, with alpha 255.
int setTextColor(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
int setTextColorDisabled(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
// `aligment` as (horizontal, vertical), each -1, 0 or 1 (left/top, centre, right/bottom); a value outside
// the 3 x 3 grid reads (0, 0).
int getAligment(lua_State* L, const char* iLibrary, CGameObject* iObject);
// Horizontal at offset+1, vertical at offset+2 (0, the middle row, when absent), encoded into the grid.
int setAligment(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
int getWrap(lua_State* L, const char* iLibrary, CGameObject* iObject);
int setWrap(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
// The text style of that name (font and colour) applied; an unknown name changes nothing.
int applyStyle(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
} // namespace CTextControlLibImpl

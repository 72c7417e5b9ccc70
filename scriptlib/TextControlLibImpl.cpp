/*
 * Reads and writes the text, font, colours, alignment, wrap and style of a text control on behalf
 * of several script tables. Each entry first turns the given object into a text control or raises
 * a failure, then moves values between the Lua stack and the control. Small helpers do the
 * conversions: UTF-8 to and from wide text, colours to three numbers, and the packed alignment
 * code to a pair of signs. Getters return the count of values they pushed, and setters return 0.
 */
#include "scriptlib/TextControlLibImpl.h"

#include "core/RGBA.h"
#include "core/StringUtils.h"
#include "render/FontMan.h"
#include "render/Resource.h"
#include "render/Text.h"
#include "scripting/ScriptArgs.h"
#include "ui/GUITextControl.h"
#include "ui/TextMan.h"
#include "ui/TextStyles.h"

#include <lua.h>

#include <string>

namespace
{
const char* const kNotFound = "text control not found";

// The text control, or null (the caller fails) for null and any other class.
CGUITextControl* TextControlOf(CGameObject* iObject)
{
    return dynamic_cast<CGUITextControl*>(iObject);
}

// The text control after the check; raises "text control not found" for iFunction when there is none.
CGUITextControl* RequireTextControl(lua_State* L, const char* iLibrary, CGameObject* iObject,
                                    const char* iFunction)
{
    CGUITextControl* control = TextControlOf(iObject);
    // Callers use the result at once without a null test, so they depend on RaiseFailure leaving
    // the function by a Lua error instead of returning.
    if (!control)
        RaiseFailure(L, iLibrary, iFunction, kNotFound);
    return control;
}

// The length is passed explicitly, so a zero byte inside the text does not cut it short.
void PushText(lua_State* L, const std::string& iText)
{
    lua_pushlstring(L, iText.data(), iText.size());
}

std::string ReadText(lua_State* L, int iIndex)
{
    // Starts out empty, which is what the caller gets when the argument holds no usable text.
    std::string text;
    ReadStringArg(L, iIndex, text);
    return text;
}

// Alpha is left out, so a script that reads a colour and sets it again gets it back opaque.
int PushColor(lua_State* L, const CRGBA& iColor)
{
    lua_pushnumber(L, iColor.red);
    lua_pushnumber(L, iColor.green);
    lua_pushnumber(L, iColor.blue);
    return 3;
}

// The opaque colour of the three components after the offset.
CRGBA ReadColor(lua_State* L, int iOffset)
{
    // With the target at index 1, red, green and blue come from 2, 3 and 4.
    return CRGBA(GetColorComponentArg(L, iOffset + 1), GetColorComponentArg(L, iOffset + 2),
                 GetColorComponentArg(L, iOffset + 3), 255);
}

// The column (-1 left, 0 centre, 1 right) and the row (-1 top, 0 middle, 1 bottom) of an alignment code of
// the 3 x 3 grid (rows of the bits 1, 2, 4 times 1, 16 and 256); (0, 0) for any other value.
void DecodeAlignment(int32_t iCode, int& oColumn, int& oRow)
{
    // Set before the search, so a code that matches no cell reads as centre, middle.
    oColumn = 0;
    oRow = 0;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            if (iCode == (1 << column) << (4 * row))
            {
                oColumn = column - 1;
                oRow = row - 1;
            }
}

// Only the signs count, so 5 means the same as 1. For example (1, -1) gives bit 4 in the top row,
// code 4, and (0, 1) gives 2 * 256 = 512. DecodeAlignment turns these codes back into the same
// signs.
int32_t EncodeAlignment(int32_t iColumn, int32_t iRow)
{
    const int32_t bit = iColumn < 0 ? 1 : iColumn > 0 ? 4 : 2;
    return iRow < 0 ? bit : iRow == 0 ? bit * 16 : bit * 256;
}
} // namespace

namespace CTextControlLibImpl
{
int getFont(lua_State* L, const char* iLibrary, CGameObject* iObject)
{
    CGUITextControl* control = RequireTextControl(L, iLibrary, iObject, "CTextControlLibImpl::getFont");
    const CResourceHandle& font = control->GetTextObject().GetFontHandle();
    // Returning 0 gives the script no value at all, not an empty string.
    if (!font)
        return 0;
    PushText(L, font->GetName());
    return 1;
}

int setFont(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    CGUITextControl* control = RequireTextControl(L, iLibrary, iObject, "CTextControlLibImpl::setFont");
    // Without a font manager an empty handle is set, so the text object ends up with no font and
    // the argument is not read.
    CFontMan* fonts = SFontMan();
    control->GetTextObject().SetFont(fonts ? fonts->GetDeviceResource(ReadText(L, iOffset + 1))
                                           : CResourceHandle());
    return 0;
}

int getText(lua_State* L, const char* iLibrary, CGameObject* iObject)
{
    CGUITextControl* control = RequireTextControl(L, iLibrary, iObject, "CTextControlLibImpl::getText");
    // The control keeps wide text while scripts use UTF-8, so this and setText convert in opposite
    // directions.
    PushText(L, WideToUtf8(control->GetText()));
    return 1;
}

int setText(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    CGUITextControl* control = RequireTextControl(L, iLibrary, iObject, "CTextControlLibImpl::setText");
    control->SetText(Utf8ToWide(ReadText(L, iOffset + 1)));
    return 0;
}

int getTextID(lua_State* L, const char* iLibrary, CGameObject* iObject)
{
    CGUITextControl* control = RequireTextControl(L, iLibrary, iObject, "CTextControlLibImpl::getTextID");
    // Locale IDs are narrow strings already and pass through without conversion.
    PushText(L, control->GetTextId());
    return 1;
}

int setTextID(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    CGUITextControl* control = RequireTextControl(L, iLibrary, iObject, "CTextControlLibImpl::setTextID");
    control->SetTextId(ReadText(L, iOffset + 1));
    return 0;
}

int getCurrentText(lua_State* L, const char* iLibrary, CGameObject* iObject)
{
    CGUITextControl* control =
        RequireTextControl(L, iLibrary, iObject, "CTextControlLibImpl::getCurrentText");
    // Asks the text object and not the control, whose own text is empty while a locale ID is in
    // use.
    PushText(L, WideToUtf8(control->GetTextObject().GetText()));
    return 1;
}

int getTextColor(lua_State* L, const char* iLibrary, CGameObject* iObject)
{
    // PushColor's count of 3 is passed on as this function's own result count.
    return PushColor(
        L, RequireTextControl(L, iLibrary, iObject, "CTextControlLibImpl::getTextColor")->GetTextColor());
}

int getTextColorDisabled(lua_State* L, const char* iLibrary, CGameObject* iObject)
{
    return PushColor(L, RequireTextControl(L, iLibrary, iObject, "CTextControlLibImpl::getTextColorDisabled")
                            ->GetTextColorDisabled());
}

int setTextColor(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    // The control's existing alpha is not kept: ReadColor supplies 255 with the three components.
    RequireTextControl(L, iLibrary, iObject, "CTextControlLibImpl::setTextColor")
        ->SetTextColor(ReadColor(L, iOffset));
    return 0;
}

int setTextColorDisabled(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    RequireTextControl(L, iLibrary, iObject, "CTextControlLibImpl::setTextColorDisabled")
        ->SetTextColorDisabled(ReadColor(L, iOffset));
    return 0;
}

int getAligment(lua_State* L, const char* iLibrary, CGameObject* iObject)
{
    CGUITextControl* control = RequireTextControl(L, iLibrary, iObject, "CTextControlLibImpl::getAligment");
    int column = 0;
    int row = 0;
    DecodeAlignment(control->GetAlignment(), column, row);
    // The column goes first, so scripts receive horizontal, then vertical, the same order
    // setAligment reads them in.
    lua_pushnumber(L, column);
    lua_pushnumber(L, row);
    return 2;
}

int setAligment(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    CGUITextControl* control = RequireTextControl(L, iLibrary, iObject, "CTextControlLibImpl::setAligment");
    // Both values default to 0, so with neither given the code is 2 * 16 = 32, centre and middle.
    control->SetAlignment(EncodeAlignment(GetIntArg(L, iOffset + 1, 0), GetIntArg(L, iOffset + 2, 0)));
    return 0;
}

int getWrap(lua_State* L, const char* iLibrary, CGameObject* iObject)
{
    CGUITextControl* control = RequireTextControl(L, iLibrary, iObject, "CTextControlLibImpl::getWrap");
    lua_pushboolean(L, control->GetWordWrap() ? 1 : 0);
    return 1;
}

int setWrap(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    CGUITextControl* control = RequireTextControl(L, iLibrary, iObject, "CTextControlLibImpl::setWrap");
    // An argument that is not a boolean turns wrapping off, even a number such as 1.
    control->SetWordWrap(GetBoolArg(L, iOffset + 1, false));
    return 0;
}

int applyStyle(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    CGUITextControl* control = RequireTextControl(L, iLibrary, iObject, "CTextControlLibImpl::applyStyle");
    CTextMan* texts = STextMan();
    // Without a text manager there are no styles to search, so the call ends quietly and the
    // control stays as it was.
    if (texts)
        control->ApplyStyle(texts->GetStyles().Find(ReadText(L, iOffset + 1)));
    return 0;
}
} // namespace CTextControlLibImpl

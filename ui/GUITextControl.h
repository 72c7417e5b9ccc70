#pragma once

#include "core/RGBA.h"
#include "core/Rect.h"
#include "core/SimpleProperty.h"
#include "render/TextDX.h"
#include "ui/GUIControl.h"

#include <string>
#include <vector>

class CTextStyle;

// A control that draws one text over its rectangle: given directly (`text`) or as a locale-table ID
// (`text_id`, shown through the text manager's locale table), in a font resource, a colour that follows the
// enabled state, an alignment of the shared 3 x 3 grid, word wrap and inner padding. The base of labels,
// buttons, check boxes and inputs; the factory never makes one by itself. Type code 12 (TEXTCONTROL), class
// bit 0x1000.
//
// Properties after the control's, in this order: `text` (wide, ""), `text_id` (""), `font` (a font ID,
// ""), `text_color` (0,0,0,255), `text_color_disabled` (128,128,128,255), `aligment` (16; the attribute is
// spelled so), `wrap` (true), `text_padding` (insets left, top, right, bottom; 0). Setting `text` empties
// `text_id` and the other way round; `font` resolves the font at once; `aligment` and `wrap` lay the text
// out again at once; colours and padding are read at every draw.
class CGUITextControl : public CGUIControl
{
public:
    explicit CGUITextControl(const std::string& iName);
    // Tells the destroy listeners, drops the animations (they may drive the colours), then the properties.
    ~CGUITextControl() override;

    // "TEXTCONTROL".
    const std::string& GetTypeName() const override;
    // The object's Init, then in one deferred update of the text: the text source (the ID wins when both
    // are set, and `text` is emptied), the font, the alignment and the wrap flag.
    void Init() override;
    // The sprite, then the text colour (UpdateTextColor), then the text in its box: the local bounds moved
    // by the applied pixel-snap offset and shrunk by the padding (x + left, y + top, width - left - right,
    // height - top - bottom, a side never below 0), under the same world transform.
    void DrawSelf() override;

    // From the ID: the text shown is the locale text of `text_id` (empty for an unknown ID or without a text
    // manager) and `text` is emptied; otherwise the text shown is `text` and `text_id` is emptied. Neither
    // empties through hooks.
    virtual void UpdateTextSource(bool iFromId);
    // The text colour of the next draw: `text_color_disabled` while the material may change
    // (CanChangeMaterial) and the control is disabled, else `text_color`.
    virtual void UpdateTextColor();

    // The style's font ID and colour through the notifying sets of `font` and `text_color`; nothing for
    // null.
    void ApplyStyle(const CTextStyle* iStyle);
    // The text's font := the font manager's resource of `font` (none for an unknown ID, without a font
    // manager or without a renderer).
    void ResolveFont();

    // The box the text is laid out in (x, y, width, height, as DrawSelf gives it to the text object).
    CRectF GetTextBox() const;

    // The text as shown, with its font, box, colour, alignment and wrap flag.
    CTextDX& GetTextObject() { return mTextObject; }
    const CTextDX& GetTextObject() const { return mTextObject; }

    // Property values; the setters are the notifying sets.
    const std::wstring& GetText() const { return mText.GetValue(); }
    void SetText(const std::wstring& iText) { mText.Set(iText); }
    const std::string& GetTextId() const { return mTextId.GetValue(); }
    void SetTextId(const std::string& iTextId) { mTextId.Set(iTextId); }
    const std::string& GetFontId() const { return mFont.GetValue(); }
    void SetFontId(const std::string& iFontId) { mFont.Set(iFontId); }
    const CRGBA& GetTextColor() const { return mTextColor.GetValue(); }
    void SetTextColor(const CRGBA& iColor) { mTextColor.Set(iColor); }
    const CRGBA& GetTextColorDisabled() const { return mTextColorDisabled.GetValue(); }
    void SetTextColorDisabled(const CRGBA& iColor) { mTextColorDisabled.Set(iColor); }
    int GetAlignment() const { return mAlignment.GetValue(); }
    void SetAlignment(int iAlignment) { mAlignment.Set(iAlignment); }
    bool GetWordWrap() const { return mWordWrap.GetValue(); }
    void SetWordWrap(bool iWrap) { mWordWrap.Set(iWrap); }
    const CRect& GetTextPadding() const { return mTextPadding.GetValue(); }
    void SetTextPadding(const CRect& iPadding) { mTextPadding.Set(iPadding); }

protected:
    // For the input field, which shows its own text.
    CSimpleProperty<std::wstring>& GetTextProperty() { return mText; }

private:
    void OnTextSet(CSimpleProperty<std::wstring>* iProperty, const std::wstring& iValue);
    void OnTextIdSet(CSimpleProperty<std::string>* iProperty, const std::string& iValue);
    void OnFontSet(CSimpleProperty<std::string>* iProperty, const std::string& iValue);
    void OnAlignmentChanged(CProperty* iProperty);
    void OnWordWrapChanged(CProperty* iProperty);

    CSimpleProperty<std::wstring> mText;
    CSimpleProperty<std::string> mTextId;
    CSimpleProperty<std::string> mFont;
    CSimpleProperty<CRGBA> mTextColor;
    CSimpleProperty<CRGBA> mTextColorDisabled;
    CSimpleProperty<int> mAlignment;
    CSimpleProperty<bool> mWordWrap;
    CSimpleProperty<CRect> mTextPadding;
    std::vector<CProperty*> mOwnProperties;
    CTextDX mTextObject;
};

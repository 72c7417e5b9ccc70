/*
 * Shows one text over a control's rectangle by pushing property values into a text object that
 * does the drawing. Hooks forward a new text, text ID, font, alignment or wrap flag at once, while
 * colours, bounds and padding are read again at each draw. The direct text and the text ID exclude
 * each other: the one set last decides what is shown and empties the other. Init pushes source,
 * font, alignment and wrap once more in one batch, so the text object agrees with the properties
 * however they were filled.
 */
#include "ui/GUITextControl.h"

#include "render/FontMan.h"
#include "scene/GameObjectTypes.h"
#include "ui/TextMan.h"
#include "ui/TextStyle.h"

#include <algorithm>

namespace
{
constexpr int kDefaultAlignment = TEXT_ALIGN_MIDDLE_LEFT;

// A side of the text box: the control's side less both insets, summed in double so that insets near the
// ends of the int range cannot wrap around; insets that leave no room give an empty side.
float InnerSide(float iSide, int iInsetA, int iInsetB)
{
    // With a side of 100, insets 10 and 20 leave 70; insets 60 and 60 would leave -20, which
    // becomes 0.
    return float(std::max(0.0, double(iSide) - (double(iInsetA) + double(iInsetB))));
}
} // namespace

CGUITextControl::CGUITextControl(const std::string& iName)
    : CGUIControl(iName), mText("text", std::wstring(), std::wstring()),
      mTextId("text_id", std::string(), std::string()), mFont("font", std::string(), std::string()),
      mTextColor("text_color", CRGBA(0, 0, 0, 255), CRGBA(0, 0, 0, 255)),
      mTextColorDisabled("text_color_disabled", CRGBA(128, 128, 128, 255), CRGBA(128, 128, 128, 255)),
      mAlignment("aligment", kDefaultAlignment, kDefaultAlignment), mWordWrap("wrap", true, true),
      mTextPadding("text_padding", CRect(0, 0, 0, 0), CRect(0, 0, 0, 0))
{
    // The destructor hands this same list to RemoveProperties, so a new property must be added
    // here to be both registered and taken out again.
    mOwnProperties = {&mText,      &mTextId,   &mFont,       &mTextColor, &mTextColorDisabled,
                      &mAlignment, &mWordWrap, &mTextPadding};
    GetProperties().AddProperties(mOwnProperties);
    // These three hooks replace the plain assignment: each handler must call Store itself before
    // acting. The two changed hooks below run with the value already stored and only read it.
    mText.SetHooks<nullptr, &CGUITextControl::OnTextSet>(this);
    mTextId.SetHooks<nullptr, &CGUITextControl::OnTextIdSet>(this);
    mFont.SetHooks<nullptr, &CGUITextControl::OnFontSet>(this);
    mAlignment.SetChangedHook<&CGUITextControl::OnAlignmentChanged>(this);
    mWordWrap.SetChangedHook<&CGUITextControl::OnWordWrapChanged>(this);
    // Starts the text object with the same alignment and wrap as the property defaults, since the
    // hooks forward only later changes.
    mTextObject.BeginUpdate();
    mTextObject.SetRect(CRectF(0.0f, 0.0f, 0.0f, 0.0f));
    mTextObject.SetText(std::wstring());
    mTextObject.SetAlignment(kDefaultAlignment);
    mTextObject.SetWordWrap(true);
    mTextObject.EndUpdate();
    SetTypeCode(GameObjectTypeTextControl);
}

CGUITextControl::~CGUITextControl()
{
    // Must come first: the base destructor runs only after the text members are gone, too late for
    // a listener that reads them.
    NotifyDestroyOnce();
    GetAnimations().Clear();
    GetProperties().RemoveProperties(mOwnProperties);
}

const std::string& CGUITextControl::GetTypeName() const
{
    return GetGameObjectTypeName(GameObjectTypeTextControl);
}

void CGUITextControl::Init()
{
    CGUIControl::Init();
    mTextObject.BeginUpdate();
    // With neither source set this takes the direct branch and shows an empty text.
    UpdateTextSource(!mTextId.GetValue().empty());
    ResolveFont();
    mTextObject.SetAlignment(mAlignment.GetValue());
    mTextObject.SetWordWrap(mWordWrap.GetValue());
    mTextObject.EndUpdate();
}

void CGUITextControl::DrawSelf()
{
    CGUIControl::DrawSelf();
    UpdateTextColor();
    // The box is handed over at every draw because no hook here reports a change of bounds, snap
    // offset or padding.
    mTextObject.SetRect(GetTextBox());
    mTextObject.Draw();
}

CRectF CGUITextControl::GetTextBox() const
{
    const CRectF& bounds = GetLocalBounds();
    const CVector2 snap = GetAppliedOffset();
    const CRect& padding = mTextPadding.GetValue();
    // The snap offset moves the box without resizing it. Bounds from 10 to 110, a snap of 0.5 and
    // paddings 5 left and 15 right give x = 15.5 and width = 80.
    const float x = bounds.left + snap.x + float(padding.left);
    const float y = bounds.top + snap.y + float(padding.top);
    const float width = InnerSide(bounds.right - bounds.left, padding.left, padding.right);
    const float height = InnerSide(bounds.bottom - bounds.top, padding.top, padding.bottom);
    return CRectF(x, y, width, height);
}

void CGUITextControl::UpdateTextSource(bool iFromId)
{
    if (iFromId)
    {
        // The locale text is looked up only here, so a table loaded later changes nothing on
        // screen until this runs again.
        CTextMan* texts = STextMan();
        mTextObject.SetText(texts ? texts->GetLocaleTable().GetText(mTextId.GetValue()) : std::wstring());
        // Store, not Set: Set would run OnTextSet, whose UpdateTextSource(false) would replace the
        // locale text with the empty one and clear the ID.
        mText.Store(std::wstring());
    }
    else
    {
        mTextObject.SetText(mText.GetValue());
        mTextId.Store(std::string());
    }
}

void CGUITextControl::UpdateTextColor()
{
    const bool disabledLook = CanChangeMaterial() && !IsEnabled();
    mTextObject.SetColor(disabledLook ? mTextColorDisabled.GetValue() : mTextColor.GetValue());
}

void CGUITextControl::ApplyStyle(const CTextStyle* iStyle)
{
    if (!iStyle)
        return;
    // Set runs OnFontSet, which resolves the ID again through the font manager; a plain Store
    // would leave the old font in the text object.
    mFont.Set(iStyle->GetFontId());
    mTextColor.Set(iStyle->GetColor());
}

void CGUITextControl::ResolveFont()
{
    CFontMan* fonts = SFontMan();
    mTextObject.SetFont(fonts ? fonts->GetDeviceResource(mFont.GetValue()) : CResourceHandle());
}

void CGUITextControl::OnTextSet(CSimpleProperty<std::wstring>* iProperty, const std::wstring& iValue)
{
    // Stored first, because UpdateTextSource reads the property and not iValue.
    iProperty->Store(iValue);
    UpdateTextSource(false);
}

void CGUITextControl::OnTextIdSet(CSimpleProperty<std::string>* iProperty, const std::string& iValue)
{
    iProperty->Store(iValue);
    UpdateTextSource(true);
}

void CGUITextControl::OnFontSet(CSimpleProperty<std::string>* iProperty, const std::string& iValue)
{
    iProperty->Store(iValue);
    ResolveFont();
}

void CGUITextControl::OnAlignmentChanged(CProperty* iProperty)
{
    mTextObject.SetAlignment(mAlignment.GetValue());
}

void CGUITextControl::OnWordWrapChanged(CProperty* iProperty)
{
    mTextObject.SetWordWrap(mWordWrap.GetValue());
}

/*
 * Draws a text control whose material and text colour depend on whether it is enabled, pressed or
 * hovered. The mouse handlers only keep the pressed flag; UpdateCurrentMaterial and
 * UpdateTextColor read it through ShowsPressed, which a derived class can widen. The object's
 * property set holds pointers to members of this class, so the destructor has to take them out
 * before they die.
 */
#include "ui/GUIButton.h"

#include "render/Material.h"
#include "scene/GameObjectTypes.h"

namespace
{
enum EVisualState
{
    VisualStateDisabled = 1,
    VisualStateHover = 2,
    VisualStatePressed = 3,
};
} // namespace

CGUIButton::CGUIButton(const std::string& iName)
    : CGUITextControl(iName), mDisabled("disabled"), mHover("hover"), mPressedMaterial("pressed"),
      mTextColorPressed("text_color_pressed", CRGBA(0, 0, 0, 255), CRGBA(0, 0, 0, 255))
{
    mOwnProperties = {&mDisabled, &mHover, &mPressedMaterial, &mTextColorPressed};
    GetProperties().AddProperties(mOwnProperties);
    for (CMaterialProperty* material : {&mDisabled, &mHover, &mPressedMaterial})
    {
        // Installed before the hook is bound, as the sprite's `default`.
        material->SetMaterial(new CMaterial(), false);
        material->SetHooks<nullptr, &CGameObject::OnMaterialChanged, nullptr>(this);
    }
    // Set after the base constructors have run, so it replaces the type code that CGUIControl
    // stored.
    SetTypeCode(GameObjectTypeButton);
    SetAlignment(TEXT_ALIGN_MIDDLE_CENTER);
}

CGUIButton::~CGUIButton()
{
    NotifyDestroyOnce();
    GetAnimations().Clear();
    // The drawn material may be one of this class's; it goes with them.
    SetCurrentMaterialProperty(&GetDefaultMaterialProperty());
    GetProperties().RemoveProperties(mOwnProperties);
}

const std::string& CGUIButton::GetTypeName() const
{
    return GetGameObjectTypeName(GameObjectTypeButton);
}

CMaterialProperty* CGUIButton::GetMaterialProperty(int iState)
{
    switch (iState)
    {
    case VisualStateDisabled:
        return &mDisabled;
    case VisualStateHover:
        return &mHover;
    case VisualStatePressed:
        return &mPressedMaterial;
    default:
        return &GetDefaultMaterialProperty();
    }
}

void CGUIButton::DrawSelf()
{
    CGUITextControl::DrawSelf();
    UpdateCurrentMaterial();
}

void CGUIButton::UpdateCurrentMaterial()
{
    CMaterialProperty* next = &GetDefaultMaterialProperty();
    if (CanChangeMaterial())
    {
        // The order decides when several states hold: a disabled button under a held mouse shows
        // `disabled`, and a pressed one that is also hovered shows `pressed`.
        if (!IsEnabled())
            next = &mDisabled;
        else if (ShowsPressed())
            next = &mPressedMaterial;
        else if (IsHovered())
            next = &mHover;
    }
    SetCurrentMaterialProperty(next);
}

void CGUIButton::UpdateTextColor()
{
    const CRGBA* color = &GetTextColor();
    if (CanChangeMaterial())
    {
        if (!IsEnabled())
            color = &GetTextColorDisabled();
        else if (ShowsPressed())
            color = &mTextColorPressed.GetValue();
    }
    GetTextObject().SetColor(*color);
}

bool CGUIButton::OnMouseDown(int iButtons)
{
    // The flag changes before the base's handling, so whatever that handling runs already sees the
    // new state.
    if (iButtons == INPUT_BUTTON_LEFT)
        mPressed = true;
    return CGUITextControl::OnMouseDown(iButtons);
}

bool CGUIButton::OnMouseUp(int iButtons)
{
    if (iButtons == INPUT_BUTTON_LEFT)
        mPressed = false;
    return CGUITextControl::OnMouseUp(iButtons);
}

bool CGUIButton::OnMouseLeave()
{
    const bool handled = CGUITextControl::OnMouseLeave();
    // A press dragged off the button ends here, whether or not its release reaches this object.
    // Unlike in the other two handlers the flag changes last, so IsPressed still gives the old
    // answer during the base's handling.
    mPressed = false;
    return handled;
}

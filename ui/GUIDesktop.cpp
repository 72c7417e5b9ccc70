/*
 * Keeps the root control's handler texts, hint look and flags as properties, together with a font
 * handle derived from `hint_font_id`. The handle is looked up in Init and again each time the ID
 * is set, so both paths end in ResolveHintFont.
 */
#include "ui/GUIDesktop.h"

#include "render/FontMan.h"
#include "scene/GameObjectTypes.h"

CGUIDesktop::CGUIDesktop(const std::string& iName)
    : CGUIControl(iName), mOnInit("on_init", std::string(), std::string()),
      mOnLoad("on_load", std::string(), std::string()), mOnEnter("on_enter", std::string(), std::string()),
      mOnEscape("on_escape", std::string(), std::string()),
      mHintTextColor("hint_text_color", CRGBA(0, 0, 0, 255), CRGBA(0, 0, 0, 255)),
      mHintBackColor("hint_back_color", CRGBA(0, 0, 0, 0), CRGBA(0, 0, 0, 0)),
      mHintFontId("hint_font_id", std::string(), std::string()),
      mMouseTransparent("mouse_transparent", false, false),
      mDeferredResourceLoading("deferred_resource_loading", false, false)
{
    mOwnProperties = {&mOnInit,     &mOnLoad,           &mOnEnter,
                      &mOnEscape,   &mHintTextColor,    &mHintBackColor,
                      &mHintFontId, &mMouseTransparent, &mDeferredResourceLoading};
    GetProperties().AddProperties(mOwnProperties);
    // Bound after the property has its initial value, so construction alone does not ask for a
    // font.
    mHintFontId.SetHooks<nullptr, &CGUIDesktop::OnHintFontIdSet>(this);
    SetTypeCode(GameObjectTypeDesktop);
}

CGUIDesktop::~CGUIDesktop()
{
    NotifyDestroyOnce();
    GetAnimations().Clear();
    GetProperties().RemoveProperties(mOwnProperties);
    mHintFont.Release();
}

const std::string& CGUIDesktop::GetTypeName() const
{
    return GetGameObjectTypeName(GameObjectTypeDesktop);
}

void CGUIDesktop::Init()
{
    CGUIControl::Init();
    ResolveHintFont();
}

void CGUIDesktop::ResolveHintFont()
{
    CFontMan* fonts = SFontMan();
    // Without a font manager the old handle is dropped, so it cannot outlive the ID it was
    // resolved from.
    if (fonts)
        mHintFont = fonts->GetDeviceResource(mHintFontId.GetValue());
    else
        mHintFont.Release();
}

void CGUIDesktop::OnHintFontIdSet(CSimpleProperty<std::string>* iProperty, const std::string& iValue)
{
    // The value is stored first because ResolveHintFont reads the ID back from the property; the
    // other order would resolve the previous ID.
    iProperty->Store(iValue);
    ResolveHintFont();
}

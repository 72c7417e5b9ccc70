/*
 * Builds the root object of a location by adding its own properties to the base object's list and
 * refusing XML whose children are not layers. The hint font handle is derived from the font ID:
 * LoadHintFont fetches it, and both Init and the ID's set hook call that method. The registered
 * property pointers lead to members of this object, so the destructor must take them out again.
 */
#include "scene/Location.h"

#include "render/Renderer.h"
#include "scene/SceneServices.h"

#include <tinyxml.h>

CLocation::CLocation()
    : CGameObject(std::string()), mOnInit("on_init", std::string(), std::string()),
      mOnLoad("on_load", std::string(), std::string()),
      mOnSetCurrent("on_setcurrent", std::string(), std::string()),
      mOnEnter("on_enter", std::string(), std::string()),
      mOnEscape("on_escape", std::string(), std::string()),
      mHintTextColor("hint_text_color", CRGBA(0, 0, 0, 255), CRGBA(0, 0, 0, 255)),
      mHintBackColor("hint_back_color", CRGBA(0, 0, 0, 0), CRGBA(0, 0, 0, 0)),
      mHintFontId("hint_font_id", std::string(), std::string()),
      mDeferredResourceLoading("deferred_resource_loading", false, false)
{
    SetTypeCode(GameObjectTypeLocation);
    // The destructor unregisters from this same list, so a new property belongs here as well as
    // among the members.
    mOwnProperties = {&mOnInit,        &mOnLoad,     &mOnSetCurrent,
                      &mOnEnter,       &mOnEscape,   &mHintTextColor,
                      &mHintBackColor, &mHintFontId, &mDeferredResourceLoading};
    GetProperties().AddProperties(mOwnProperties);
    mHintFontId.SetHooks<nullptr, &CLocation::OnHintFontIdSet>(this);
}

CLocation::~CLocation()
{
    // Runs first, while this class's members still exist for whoever is told.
    NotifyDestroyOnce();
    // Animations may still reach this class's properties while they are unapplied and deleted.
    GetAnimations().Clear();
    // The base part outlives these members, so it must not keep pointers to them.
    GetProperties().RemoveProperties(mOwnProperties);
    mHintFont.Release();
}

const std::string& CLocation::GetTypeName() const
{
    return GetGameObjectTypeName(GameObjectTypeLocation);
}

bool CLocation::LoadFromXml(const TiXmlElement* iElement)
{
    if (!iElement || FindRefusedChild(*iElement))
        return false;
    return CGameObject::LoadFromXml(iElement);
}

const TiXmlElement* CLocation::FindRefusedChild(const TiXmlElement& iElement)
{
    const std::string& layer = GetGameObjectTypeName(GameObjectTypeLayer);
    for (const TiXmlElement* child = iElement.FirstChildElement(); child; child = child->NextSiblingElement())
    {
        // Only elements are walked, so XML comments and text between layers refuse nothing.
        if (child->ValueStr() != layer)
            return child;
    }
    return nullptr;
}

void CLocation::Init()
{
    CGameObject::Init();
    LoadHintFont();
}

bool CLocation::HitTestShape(const CVector2& iPoint)
{
    return false;
}

void CLocation::LoadHintFont()
{
    IFontLookup* fonts = SFontLookup();
    if (SRenderer() && fonts)
        mHintFont = fonts->GetFont(mHintFontId.GetValue());
    else
        mHintFont.Release();
}

void CLocation::OnHintFontIdSet(CSimpleProperty<std::string>* iProperty, const std::string& iValue)
{
    // Stored first, because LoadHintFont reads the ID back from the property; the other order
    // would fetch the old font.
    iProperty->Store(iValue);
    LoadHintFont();
}

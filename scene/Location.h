#pragma once

#include "render/Resource.h"
#include "scene/GameObject.h"

#include <vector>

// The root object of a location pack: the location's script texts (run by the pack as stored), the hover
// hint's colours and font, and the pack's deferred-loading switch. It accepts only layers as children and is
// never hit itself unless its box is asked for. Type code 2; made without a name.
class CLocation : public CGameObject
{
public:
    // The nine location properties after the base's, `name` empty.
    CLocation();
    ~CLocation() override;

    const std::string& GetTypeName() const override;
    // False for null and, before anything is read, when any child element is not `LAYER` (`ANIMATIONS`
    // included); otherwise the base load.
    bool LoadFromXml(const TiXmlElement* iElement) override;
    // The first child element of a location's element that is not `LAYER`, or null.
    static const TiXmlElement* FindRefusedChild(const TiXmlElement& iElement);
    // The base Init, then LoadHintFont.
    void Init() override;
    // Always false.
    bool HitTestShape(const CVector2& iPoint) override;

    // Hint font := the font named by `hint_font_id`; a null handle without a renderer, without a font
    // service or for an ID not in the font index.
    void LoadHintFont();
    const CResourceHandle& GetHintFont() const { return mHintFont; }

    const std::string& GetOnInit() const { return mOnInit.GetValue(); }
    const std::string& GetOnLoad() const { return mOnLoad.GetValue(); }
    const std::string& GetOnSetCurrent() const { return mOnSetCurrent.GetValue(); }
    const std::string& GetOnEnter() const { return mOnEnter.GetValue(); }
    const std::string& GetOnEscape() const { return mOnEscape.GetValue(); }
    const CRGBA& GetHintTextColor() const { return mHintTextColor.GetValue(); }
    const CRGBA& GetHintBackColor() const { return mHintBackColor.GetValue(); }
    const std::string& GetHintFontId() const { return mHintFontId.GetValue(); }
    // Notifying sets of the hint colours.
    void SetHintTextColor(const CRGBA& iColor) { mHintTextColor.Set(iColor); }
    void SetHintBackColor(const CRGBA& iColor) { mHintBackColor.Set(iColor); }
    // Notifying set: stores the id and loads the font.
    void SetHintFontId(const std::string& iFontId) { mHintFontId.Set(iFontId); }
    bool IsDeferredResourceLoading() const { return mDeferredResourceLoading.GetValue(); }

private:
    void OnHintFontIdSet(CSimpleProperty<std::string>* iProperty, const std::string& iValue);

    CSimpleProperty<std::string> mOnInit;
    CSimpleProperty<std::string> mOnLoad;
    CSimpleProperty<std::string> mOnSetCurrent;
    CSimpleProperty<std::string> mOnEnter;
    CSimpleProperty<std::string> mOnEscape;
    CSimpleProperty<CRGBA> mHintTextColor;
    CSimpleProperty<CRGBA> mHintBackColor;
    CSimpleProperty<std::string> mHintFontId;
    CSimpleProperty<bool> mDeferredResourceLoading;
    CResourceHandle mHintFont;
    std::vector<CProperty*> mOwnProperties;
};

#pragma once

#include "core/RGBA.h"
#include "core/SimpleProperty.h"
#include "render/Resource.h"
#include "ui/GUIControl.h"

#include <string>
#include <vector>

// The root control of every GUI pack (the first child element of a "gui.xml"'s `GUI`). It holds the pack's
// handler texts (run unchanged by the pack), the look of the hover hint drawn over the pack, whether the
// mouse goes through to the packs below, and whether the pack may load its resources in the background. It
// draws like any control. Type code 23 (DESKTOP), class bit 0x800000.
//
// Properties after the control's: `on_init`, `on_load`, `on_enter`, `on_escape` (texts), `hint_text_color`
// (0,0,0,255), `hint_back_color` (0,0,0,0), `hint_font_id` (a font ID; setting it resolves the hint font at
// once), `mouse_transparent` (false), `deferred_resource_loading` (false).
class CGUIDesktop : public CGUIControl
{
public:
    explicit CGUIDesktop(const std::string& iName);
    // Tells the destroy listeners, drops the animations (they may drive the colours), then the properties.
    ~CGUIDesktop() override;

    // "DESKTOP".
    const std::string& GetTypeName() const override;
    // The object's Init, then ResolveHintFont.
    void Init() override;
    // Hint font := the font manager's resource of `hint_font_id`; a null handle for an empty or unknown ID,
    // without a font manager or without a renderer.
    void ResolveHintFont();
    const CResourceHandle& GetHintFont() const { return mHintFont; }

    const CRGBA& GetHintTextColor() const { return mHintTextColor.GetValue(); }
    void SetHintTextColor(const CRGBA& iColor) { mHintTextColor.Set(iColor); }
    const CRGBA& GetHintBackColor() const { return mHintBackColor.GetValue(); }
    void SetHintBackColor(const CRGBA& iColor) { mHintBackColor.Set(iColor); }
    const std::string& GetHintFontId() const { return mHintFontId.GetValue(); }
    void SetHintFontId(const std::string& iFontId) { mHintFontId.Set(iFontId); }
    bool IsMouseTransparent() const { return mMouseTransparent.GetValue(); }
    void SetMouseTransparent(bool iTransparent) { mMouseTransparent.Set(iTransparent); }
    bool IsDeferredResourceLoading() const { return mDeferredResourceLoading.GetValue(); }

private:
    void OnHintFontIdSet(CSimpleProperty<std::string>* iProperty, const std::string& iValue);

    CSimpleProperty<std::string> mOnInit;
    CSimpleProperty<std::string> mOnLoad;
    CSimpleProperty<std::string> mOnEnter;
    CSimpleProperty<std::string> mOnEscape;
    CSimpleProperty<CRGBA> mHintTextColor;
    CSimpleProperty<CRGBA> mHintBackColor;
    CSimpleProperty<std::string> mHintFontId;
    CSimpleProperty<bool> mMouseTransparent;
    CSimpleProperty<bool> mDeferredResourceLoading;
    std::vector<CProperty*> mOwnProperties;
    CResourceHandle mHintFont;
};

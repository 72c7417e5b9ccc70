#pragma once

#include "core/PropertySet.h"
#include "core/RGBA.h"
#include "core/SimpleProperty.h"
#include "render/Resource.h"

#include <string>
#include <vector>

class TiXmlElement;

// A named pair of a font and a text colour that the data applies to text controls by name ("applyStyle",
// the credits). Its properties (also its XML attributes), in this order: `name` (read-only once made: a
// notifying set shows the panic "Name is read-only" and keeps the name), `font` (a font ID; a set resolves
// it), `color` (0,0,0,255). It holds the resolved font; after loading, `font` holds that font's ID, or ""
// when the ID named no font.
class CTextStyle : public IPropertyEventHandler
{
public:
    CTextStyle();
    // Releases the font; takes the properties out of the set.
    ~CTextStyle() override;
    CTextStyle(const CTextStyle&) = delete;
    CTextStyle& operator=(const CTextStyle&) = delete;

    // The attributes without hooks (missing ones keep the defaults), then the font of `font` resolved
    // through the font manager (none for an unknown ID). Always true.
    bool Load(const TiXmlElement* iElement);
    // Keeps the font and writes its ID, or "" for a null handle, into `font` without hooks.
    void SetFont(const CResourceHandle& iFont);

    const std::string& GetName() const { return mName.GetValue(); }
    const std::string& GetFontId() const { return mFont.GetValue(); }
    const CRGBA& GetColor() const { return mColor.GetValue(); }
    const CResourceHandle& GetFont() const { return mFontHandle; }
    CPropertySet& GetProperties() { return mProperties; }

private:
    void SetNameHook(CSimpleProperty<std::string>* iProperty, const std::string& iValue);
    void SetFontHook(CSimpleProperty<std::string>* iProperty, const std::string& iValue);
    // The font manager's font of that ID; a null handle without one or for an unknown ID.
    static CResourceHandle FindFont(const std::string& iFontId);

    CPropertySet mProperties;
    CSimpleProperty<std::string> mName;
    CSimpleProperty<std::string> mFont;
    CSimpleProperty<CRGBA> mColor;
    std::vector<CProperty*> mOwnProperties;
    CResourceHandle mFontHandle;
};

#pragma once

#include "render/ResourceMan.h"

// The font manager: fonts by ID from the index "fonts.xml". Each new font has the renderer (when there is
// one) as its first listener, so its textures are uploaded when it loads. Fonts are found through
// GetDeviceResource: none without a renderer.
class CFontMan : public CResourceMan
{
public:
    CFontMan();

    // A new empty CFont with the renderer as listener.
    CResource* CreateResource(const std::string& iName, const std::wstring& iPath) override;
};

// The shared instance, or null before the holder sets it.
inline CFontMan* SFontMan()
{
    return CSingletonSlot<CFontMan>::Get();
}
inline void SetFontMan(CFontMan* iFontMan)
{
    CSingletonSlot<CFontMan>::Set(iFontMan);
}

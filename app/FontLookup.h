#pragma once

#include "scene/SceneServices.h"

class CFontMan;

// The scene's font service over the font manager: a font by ID through CFontMan::GetDeviceResource (none
// without a renderer or a font manager).
class CFontLookup : public IFontLookup
{
public:
    CResourceHandle GetFont(const std::string& iFontId) override;
};

// The font manager's installer for the singleton holder: sets SFontMan and then fills the scene's font slot;
// with null, empties the slot first and then clears SFontMan.
void InstallFontMan(CFontMan* iFontMan);

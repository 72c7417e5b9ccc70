#include "scene/SceneServices.h"

namespace
{
// Main thread only, like the objects that read them.
IGameCursorFinder* sCursorFinder = nullptr;
ILocaleTexts* sLocaleTexts = nullptr;
CRegistry* sLevelObjectRegistry = nullptr;
IFontLookup* sFontLookup = nullptr;
} // namespace

IGameCursorFinder* SGameCursorFinder()
{
    return sCursorFinder;
}

void SetGameCursorFinder(IGameCursorFinder* iFinder)
{
    sCursorFinder = iFinder;
}

ILocaleTexts* SLocaleTexts()
{
    return sLocaleTexts;
}

void SetLocaleTexts(ILocaleTexts* iTexts)
{
    sLocaleTexts = iTexts;
}

CRegistry* SLevelObjectRegistry()
{
    return sLevelObjectRegistry;
}

void SetLevelObjectRegistry(CRegistry* iRegistry)
{
    sLevelObjectRegistry = iRegistry;
}

IFontLookup* SFontLookup()
{
    return sFontLookup;
}

void SetFontLookup(IFontLookup* iLookup)
{
    sFontLookup = iLookup;
}

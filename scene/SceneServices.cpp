/*
 * Holds one global pointer per service, so that scene code can reach application services without
 * depending on their owners. The setters store the pointer without taking ownership, and passing
 * null empties the slot. Deferred deletion is the one operation built on top of a slot.
 */
#include "scene/SceneServices.h"

#include "scene/GameObject.h"

namespace
{
// Main thread only, like the objects that read them.
IGameCursorFinder* sCursorFinder = nullptr;
ILocaleTexts* sLocaleTexts = nullptr;
CRegistry* sLevelObjectRegistry = nullptr;
IFontLookup* sFontLookup = nullptr;
IObjectDeleter* sObjectDeleter = nullptr;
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

IObjectDeleter* SObjectDeleter()
{
    return sObjectDeleter;
}

void SetObjectDeleter(IObjectDeleter* iDeleter)
{
    sObjectDeleter = iDeleter;
}

void DeleteObjectDeferred(CGameObject* iObject)
{
    if (!iObject)
        return;
    // Detaching comes before the choice of branch because DeleteLater expects an object without a
    // parent, and the immediate delete then leaves no parent listing a destroyed child.
    iObject->SetParent(nullptr);
    if (IObjectDeleter* deleter = SObjectDeleter())
        deleter->DeleteLater(iObject);
    else
        delete iObject;
}

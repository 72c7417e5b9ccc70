#pragma once

#include <string>

class CGameObject;
class CRegistry;

// Services of the application and the GUI that scene objects call. Scene objects sit below them, so they
// reach them only through these interfaces, each in a slot that the service's owner fills when it installs
// the service and clears when it removes it. Every slot may be null (objects exist before those services
// do): each caller says what it does then.

// The game cursors (the GUI manager's cursor manager).
class IGameCursorFinder
{
public:
    virtual ~IGameCursorFinder() = default;

    // The game cursor object of that name (owned by the cursor manager), by the name's CRC-32; null when
    // unknown.
    virtual CGameObject* FindGameCursor(const std::string& iName) = 0;
};

// The localised texts (the text manager's locale table).
class ILocaleTexts
{
public:
    virtual ~ILocaleTexts() = default;

    // The text of the id, by the id's CRC-32; the table's empty default text for an unknown id.
    virtual std::wstring GetText(const std::string& iTextId) = 0;
};

// The cursor manager installs itself here; while the slot is empty, objects keep their `cursor` text and
// show no cursor object.
IGameCursorFinder* SGameCursorFinder();
void SetGameCursorFinder(IGameCursorFinder* iFinder);

// The text manager installs its locale table here; while the slot is empty, hints from text ids are empty.
ILocaleTexts* SLocaleTexts();
void SetLocaleTexts(ILocaleTexts* iTexts);

// The level manager's object registry, in which every object of the level's locations is registered
// (transitions find their objects there by ID). Null while there is no level manager.
CRegistry* SLevelObjectRegistry();
void SetLevelObjectRegistry(CRegistry* iRegistry);

class CResourceHandle;

// The font resources (the font manager's device resources, by font ID).
class IFontLookup
{
public:
    virtual ~IFontLookup() = default;

    // The shared font of that ID; a null handle when it is not in the font index.
    virtual CResourceHandle GetFont(const std::string& iFontId) = 0;
};

// The font manager installs itself here; while the slot is empty, locations have no hint font.
IFontLookup* SFontLookup();
void SetFontLookup(IFontLookup* iLookup);

// Destruction that waits until the frame's handlers have run: a control that replaces its own children
// (credits labels, list items, layout clones) may be doing so under a handler of one of them, or of an
// object still hovered, pressed or waiting in a click queue.
class IObjectDeleter
{
public:
    virtual ~IObjectDeleter() = default;

    // Takes the object, already detached from its parent: its registered objects are unregistered at once
    // and it is destroyed at the next post-update step.
    virtual void DeleteLater(CGameObject* iObject) = 0;
};

// The GUI manager installs itself here.
IObjectDeleter* SObjectDeleter();
void SetObjectDeleter(IObjectDeleter* iDeleter);

// Detaches the object from its parent at once (its name is free again among the siblings) and hands it to
// the deleter; without one it is destroyed at once. Nothing for null.
void DeleteObjectDeferred(CGameObject* iObject);

#pragma once

#include <string>

struct lua_State;
class CCursorMan;
class CGameObject;
class CRegistry;

// What "cursor.primary" and "cursor.secondary" share: finding the object a script names as a cursor, and
// reading a cursor object's IDs, name and animations.
namespace CCursorLibImpl
{
// Where a script's cursor object comes from: a standard cursor by name, or an object by its ID in the level
// registry or the GUI registry.
enum ESource
{
    SourceStandard,
    SourceLocation,
    SourceGUI,
};

// The GUI manager's cursor manager, or null.
CCursorMan* GetCursorMan();
// The level manager's object registry, or the GUI manager's; null without the manager.
CRegistry* GetLevelRegistry();
CRegistry* GetGUIRegistry();

// The object argument 1 names (ReadStringArg for a standard cursor, GetUIntArg for an ID). When there is
// none, raises "<iLibrary>.<function> failed: <reason>" with "standard cursor '<name>' not found" or
// "object not found" and does not return.
CGameObject* FindCursorArg(lua_State* L, const char* iLibrary, const char* iQualifiedName, ESource iSource);
// Whether the object is set and is the cursor manager's standard cursor of its own name.
bool IsStandard(CGameObject* iObject);
// Pushes the object's ID in the registry as an unsigned number: 4294967295 for no object, an object not
// registered there, or no registry.
void PushID(lua_State* L, CRegistry* iRegistry, CGameObject* iObject);
// Pushes the object's `name`, or nil for no object.
void PushName(lua_State* L, CGameObject* iObject);
// Pushes the registry ID (unsigned) of the object's animation named iName; raises the failure "cursor not
// set" without an object and "Cursor animation not found" without such an animation.
void PushAnimationID(lua_State* L, const char* iLibrary, const char* iQualifiedName, CGameObject* iObject,
                     const std::string& iName);
} // namespace CCursorLibImpl

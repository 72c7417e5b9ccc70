#pragma once

#include <cstdint>

struct lua_State;
class CGameObject;
class CRegistry;

// The shared code behind the object entries of the scene-object and GUI tables ("object", "gui", the
// layout-window item tables and, for placement and animations, "camera"). A table checks its argument
// count, resolves its target and calls one of these with the library word it was registered under (used in
// failures: "<library>.<function> failed: <reason>"), the target (null when not found: each function then
// fails with "object not found" before it reads anything) and the offset: the stack index of the target's
// own argument, after which the function reads its values (offset+1, offset+2, ...). Each returns the number
// of values it pushed. Numbers are read with GetFloatArg (default 0) and flags with GetBoolArg (default
// false) unless said otherwise; angles are degrees in scripts and radians in objects. Setters change the
// property through its Set, so its hooks run. Main thread only; every function works on the state L it is
// given.
namespace CObjectLibImpl
{
// ---- Properties and transforms
// Pushes the type code.
int getType(lua_State* L, const char* iLibrary, CGameObject* iObject);
// Mask at offset+1 (GetIntArg, default -1); -1 fails with "invalid object class"; pushes whether the class
// flags share a bit with the mask.
int checkClass(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
int getName(lua_State* L, const char* iLibrary, CGameObject* iObject);
// Pushes / sets `position` x, y (in the parent's frame).
int getPosition(lua_State* L, const char* iLibrary, CGameObject* iObject);
int setPosition(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
// `position` through the parent's world matrix, and back through its inverse.
int getWorldPosition(lua_State* L, const char* iLibrary, CGameObject* iObject);
int setWorldPosition(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
// `angle` in degrees.
int getAngle(lua_State* L, const char* iLibrary, CGameObject* iObject);
int setAngle(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
int getScale(lua_State* L, const char* iLibrary, CGameObject* iObject);
int setScale(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
int getSize(lua_State* L, const char* iLibrary, CGameObject* iObject);
int setSize(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
int getVisible(lua_State* L, const char* iLibrary, CGameObject* iObject);
int setVisible(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
int getNearThanParent(lua_State* L, const char* iLibrary, CGameObject* iObject);
// Reads its flag at argument 2 whatever the table's offset.
int setNearThanParent(lua_State* L, const char* iLibrary, CGameObject* iObject);
int getClickAlways(lua_State* L, const char* iLibrary, CGameObject* iObject);
int setClickAlways(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
// World point at offset+1, offset+2: the object's own hit test / its box test.
int containsPoint(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
int containsPointInBox(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
// Whether the first object's collision shape contains / meets the other's; a null other object fails with
// "other object not found" (the first object is tested first).
int containsObject(lua_State* L, const char* iLibrary, CGameObject* iObject, CGameObject* iOther);
int intersectsObject(lua_State* L, const char* iLibrary, CGameObject* iObject, CGameObject* iOther);
// A point at offset+1, offset+2 through the inverse of the object's world matrix / through it.
int worldToLocal(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
int localToWorld(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
// Viewport pixels through the renderer's camera into the object's frame, and back. Without a renderer
// the pixel counts as the world point.
int screenToLocal(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
int localToScreen(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
// The filling reader of the group: ReadIntArg.
bool getIntArg(lua_State* L, int iIndex, int32_t& ioValue);

// ---- Handler texts, hints and cursors (texts read with ReadStringArg into an empty text)
int getOnClick(lua_State* L, const char* iLibrary, CGameObject* iObject);
int setOnClick(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
int getOnRightClick(lua_State* L, const char* iLibrary, CGameObject* iObject);
int setOnRightClick(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
int getOnMouseDown(lua_State* L, const char* iLibrary, CGameObject* iObject);
int setOnMouseDown(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
int getOnMouseUp(lua_State* L, const char* iLibrary, CGameObject* iObject);
int setOnMouseUp(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
int getOnMouseEnter(lua_State* L, const char* iLibrary, CGameObject* iObject);
int setOnMouseEnter(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
int getOnMouseLeave(lua_State* L, const char* iLibrary, CGameObject* iObject);
int setOnMouseLeave(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
int getOnUpdate(lua_State* L, const char* iLibrary, CGameObject* iObject);
int setOnUpdate(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
// The setter's flag defaults to true.
int isLuaHandlersEnabled(lua_State* L, const char* iLibrary, CGameObject* iObject);
int setLuaHandlersEnabled(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
// `hint_text` as UTF-8.
int getHintText(lua_State* L, const char* iLibrary, CGameObject* iObject);
int setHintText(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
int getHintTextID(lua_State* L, const char* iLibrary, CGameObject* iObject);
int setHintTextID(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
// The cursor object's name, or nil without a cursor.
int getCursor(lua_State* L, const char* iLibrary, CGameObject* iObject);
// The game cursor named by argument 2 (whatever the offset); an unknown or empty name clears the cursor.
int setCursor(lua_State* L, const char* iLibrary, CGameObject* iObject);

// ---- Animations
// The ID of the object's animation of that name (offset+1), or 4294967295.
int getAnimationByName(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
// Whether any attached animation plays.
int isAnimationPlaying(lua_State* L, const char* iLibrary, CGameObject* iObject);
// Stops every attached animation (walking a copy: stopping may detach).
int abortAllAnimations(lua_State* L, const char* iLibrary, CGameObject* iObject);
// Plays on the object a copy of the animation manager's template named at offset+1 and pushes the copy's
// ID; an unknown name fails with "animation not found".
int playGlobalAnimation(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
// Temporary animations, named "tmp" and released by the animation manager once they stop: `position` from
// (x1, y1) to (x2, y2), `angle` from a1 to a2 degrees, `scale` and `size` likewise, over the duration (game
// seconds, last argument). Each replaces an animation attached to the same property.
int move(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
int rotate(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
int scale(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
int size(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
// A temporary path animation along a copy of the spline object iPath for the duration at offset+2 (then the
// follow flag, the angle offset in degrees and the reverse flag, read only when the state holds offset+5
// arguments); a path that is no spline object (null included) fails with "spline not found" (the object is
// tested first).
int moveOnPath(lua_State* L, const char* iLibrary, CGameObject* iObject, CGameObject* iPath, int iOffset);

// ---- Tree operations: each checks its own argument count ("Invalid number of arguments") and resolves the
// IDs it reads in iRegistry.
// (path) → the ID registered under the full path, or -1.
int getIDByPath(lua_State* L, const char* iLibrary, CRegistry* iRegistry);
// (id) → whether an object is registered under it.
int isIDValid(lua_State* L, const char* iLibrary, CRegistry* iRegistry);
// Told that iParent adopted iObject, as a child or into a built-in part of its own (a scrollable window's
// content): moves the registry entries of the object and of the registered objects below it to their new
// paths and answers true, or answers false, changing nothing, when they must leave the registry.
using TKeepMoved = bool (*)(CGameObject* iParent, CGameObject* iObject);
// iParent adopts iObject keeping its world position and heading; false when it refuses, and for the root of
// a tree (which belongs to its pack). The object and its subtree keep their IDs and are found under their
// new paths, the old paths find nothing. An object the parent keeps in a built-in part leaves the registry
// with its subtree, unless iKeepMoved keeps it (where the registry's owner walks that part too); without
// iKeepMoved, only an object that became a child stays, with the objects its tree walk reaches.
bool Adopt(CRegistry* iRegistry, CGameObject* iParent, CGameObject* iObject, TKeepMoved iKeepMoved = nullptr);
// (id, parent id) → whether the parent adopted the object (Adopt).
int link(lua_State* L, const char* iLibrary, CRegistry* iRegistry, TKeepMoved iKeepMoved = nullptr);
// (id): last / first among its siblings.
int bringToFront(lua_State* L, const char* iLibrary, CRegistry* iRegistry);
int sendToBack(lua_State* L, const char* iLibrary, CRegistry* iRegistry);
// (id, sibling id): just before the sibling; an unknown sibling moves it to the end.
int setDepth(lua_State* L, const char* iLibrary, CRegistry* iRegistry);
// (id) → the parent's ID, found again through its path.
int getParentID(lua_State* L, const char* iLibrary, CRegistry* iRegistry);
// (id, relative path) → the registered ID of that descendant.
int getChildID(lua_State* L, const char* iLibrary, CRegistry* iRegistry);
// (id) → a table of the direct children's IDs, 1..n in drawing order (4294967295 for an unregistered one).
int getChilds(lua_State* L, const char* iLibrary, CRegistry* iRegistry);
// (id) → the full path.
int getPath(lua_State* L, const char* iLibrary, CRegistry* iRegistry);
} // namespace CObjectLibImpl

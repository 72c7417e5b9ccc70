/*
 * Implements the script functions that read, change, animate and re-parent game objects. In the
 * first groups the caller has already found the object and passes it in, along with the script
 * table's name for failure messages and, where needed, iOffset, the number of Lua arguments that
 * come before the function's own. The tree operations at the end take a registry instead and look
 * their objects up from the IDs on the Lua stack. The functions bound to scripts return how many
 * results they pushed, and a missing target ends in RaiseFailure before the object is touched.
 * Helpers at the top share the argument reading, the access to properties by name, the unit
 * conversions and the registry upkeep after a move.
 */
#include "scriptlib/ObjectLibImpl.h"

#include "core/Matrix3.h"
#include "core/Registry.h"
#include "core/SimpleProperty.h"
#include "core/StringUtils.h"
#include "core/Vector2.h"
#include "render/ICamera.h"
#include "render/Renderer.h"
#include "scene/BezierSplineObject.h"
#include "scene/GameObject.h"
#include "scene/GameObjectVisitor.h"
#include "scene/ObjectCollision.h"
#include "scene/SceneServices.h"
#include "scene/anim/Animation.h"
#include "scene/anim/AnimationMan.h"
#include "scripting/ScriptArgs.h"
#include "scriptlib/TemporaryAnimation.h"

#include <lauxlib.h>
#include <lua.h>

#include <list>
#include <string>
#include <vector>

namespace
{
const char* const kObjectNotFound = "object not found";
// Pi as the scripts' angle conversions take it: the float nearest to it, widened.
const double kPi = 3.1415927410125732;

// Fails before anything is read when the target is missing; iName is the function's qualified name.
#define REQUIRE_OBJECT(iName)                                                                                \
    if (!iObject)                                                                                            \
    return RaiseFailure(L, iLibrary, iName, kObjectNotFound)

// Scripts speak degrees and objects hold radians, so angle arguments pass through here. The
// product is computed in double and rounded to float once at the end: 180 gives exactly kPi, 90
// gives about 1.5707964.
float DegreesToRadians(float iDegrees)
{
    return static_cast<float>(double(iDegrees) * kPi / 180.0);
}

// The way back for getAngle. Each direction rounds to float, so an angle that is set and then read
// may differ in its last digits.
float RadiansToDegrees(float iRadians)
{
    return static_cast<float>(double(iRadians) * 180.0 / kPi);
}

// The cast requires the exact value type as well as the name, so a property of another type gives
// null just as a missing one does.
template <class T> CSimpleProperty<T>* FindProperty(CGameObject* iObject, const char* iName)
{
    return dynamic_cast<CSimpleProperty<T>*>(iObject->GetProperties().FindByName(iName));
}

// Sets the object's property of that name through Set (its hooks run); nothing when the class lacks it.
template <class T> void SetProperty(CGameObject* iObject, const char* iName, const T& iValue)
{
    if (CSimpleProperty<T>* property = FindProperty<T>(iObject, iName))
        property->Set(iValue);
}

// A property that is missing or of another type reads as T's default: false for a flag, an empty
// string for a text. Callers cannot tell that from a stored default.
template <class T> T GetProperty(CGameObject* iObject, const char* iName)
{
    const CSimpleProperty<T>* property = FindProperty<T>(iObject, iName);
    return property ? property->GetValue() : T();
}

// The result count of 2 is what the calling function must return to Lua, so that a script receives
// x and then y as two values.
int PushVector(lua_State* L, const CVector2& iValue)
{
    lua_pushnumber(L, iValue.x);
    lua_pushnumber(L, iValue.y);
    return 2;
}

// Takes x at iIndex and y at the next index; each falls back to 0 on its own. Setters pass iOffset
// + 1, so with an offset of 1 the pair sits at arguments 2 and 3.
CVector2 ReadVector(lua_State* L, int iIndex)
{
    return CVector2(GetFloatArg(L, iIndex, 0.0f), GetFloatArg(L, iIndex + 1, 0.0f));
}

CMatrix3 Inverted(const CMatrix3& iMatrix)
{
    // Inverse() works in place, so it is applied to a copy and the object's own matrix stays as it
    // was.
    CMatrix3 inverse = iMatrix;
    inverse.Inverse();
    return inverse;
}

void PushText(lua_State* L, const std::string& iText)
{
    // The length is passed explicitly, so a text with a zero byte inside reaches Lua whole.
    lua_pushlstring(L, iText.data(), iText.size());
}

// Common body of the text getters. iFunction is the public function's name, so a failure names
// what the script called and not this helper; a class without the property yields an empty string
// and no failure.
int GetText(lua_State* L, const char* iLibrary, CGameObject* iObject, const char* iFunction,
            const char* iProperty)
{
    if (!iObject)
        return RaiseFailure(L, iLibrary, iFunction, kObjectNotFound);
    PushText(L, GetProperty<std::string>(iObject, iProperty));
    return 1;
}

int SetText(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset, const char* iFunction,
            const char* iProperty)
{
    if (!iObject)
        return RaiseFailure(L, iLibrary, iFunction, kObjectNotFound);
    // Starts empty, so if ReadStringArg writes nothing the property is cleared rather than left at
    // its old value.
    std::string text;
    ReadStringArg(L, iOffset + 1, text);
    SetProperty(iObject, iProperty, text);
    return 0;
}

// Common body of the flag getters; an object whose class lacks the flag reports false.
int GetFlag(lua_State* L, const char* iLibrary, CGameObject* iObject, const char* iFunction,
            const char* iProperty)
{
    if (!iObject)
        return RaiseFailure(L, iLibrary, iFunction, kObjectNotFound);
    lua_pushboolean(L, GetProperty<bool>(iObject, iProperty) ? 1 : 0);
    return 1;
}

// The point converted from viewport pixels to the world by the renderer's camera.
CVector2 ScreenToWorld(const CVector2& iPixel)
{
    // With no renderer or no camera the point comes back unchanged, so pixels then count as world
    // units.
    CRenderer* renderer = SRenderer();
    IRendererCamera* camera = renderer ? renderer->GetCamera() : nullptr;
    return camera ? camera->ScreenToWorld(iPixel) : iPixel;
}

// Counterpart of ScreenToWorld with the same fallback, so a point still survives the round trip
// unchanged when there is no camera.
CVector2 WorldToScreen(const CVector2& iWorld)
{
    CRenderer* renderer = SRenderer();
    IRendererCamera* camera = renderer ? renderer->GetCamera() : nullptr;
    return camera ? camera->WorldToScreen(iWorld) : iWorld;
}

CGameObject* GetTreeObject(lua_State* L, CRegistry* iRegistry, int iIndex)
{
    return GetObjectArg<CGameObject>(L, iRegistry, iIndex, 0);
}

// The object registered under the ID read with getIntArg into -1.
CGameObject* GetTreeObjectByInt(lua_State* L, CRegistry* iRegistry, int iIndex)
{
    // Preset to -1, the value this code uses for "no ID", because getIntArg hands the result back
    // through the reference.
    int32_t id = -1;
    CObjectLibImpl::getIntArg(L, iIndex, id);
    // A missing registry, an unknown ID and an entry that is not a CGameObject all end as null, so
    // callers need a single test.
    return iRegistry ? dynamic_cast<CGameObject*>(iRegistry->Get(id)) : nullptr;
}

float ReadFloat(lua_State* L, int iIndex)
{
    // Preset to 0, which is the result if ReadFloatArg leaves the value alone.
    float value = 0.0f;
    ReadFloatArg(L, iIndex, value);
    return value;
}

// (x1, y1, x2, y2, duration) after the offset, as move, scale and size read them.
void AnimateVector(lua_State* L, CGameObject* iObject, int iOffset, const char* iProperty)
{
    // With an offset of 1 the start is read from arguments 2 and 3, the end from 4 and 5 and the
    // duration from 6. The indices are fixed, so the order in which the compiler evaluates the
    // reads does not matter.
    const CVector2 from(ReadFloat(L, iOffset + 1), ReadFloat(L, iOffset + 2));
    const CVector2 to(ReadFloat(L, iOffset + 3), ReadFloat(L, iOffset + 4));
    // The start comes from the script, not from the property's current value. The named property
    // has to hold a CVector2 to match the animation type.
    AnimatePropertyTemporarily(iObject, AnimationTypeVector2, iProperty, from, to,
                               GetFloatArg(L, iOffset + 5, 0.0f));
}

int32_t GetIDByName(CRegistry* iRegistry, const std::string& iName)
{
    // Objects are registered under their path, so callers pass a path as the name. No registry
    // gives the same -1 that callers test for a missing ID.
    return iRegistry ? iRegistry->GetIDByName(iName) : -1;
}
// Takes the object and everything below it out of the registry.
void UnregisterSubtree(CRegistry* iRegistry, CGameObject* iObject)
{
    // Needs a registry, which Adopt has checked. Just the entries go: the tree is left as it is,
    // and the objects live on without an ID.
    iRegistry->Unregister(iObject);
    for (CGameObject* child : iObject->GetChildren())
        UnregisterSubtree(iRegistry, child);
}

// A moved object that became iParent's child keeps its entry, under its new path, and so do the objects
// below it that the tree walk reaches; false, changing nothing, for an object kept in a built-in part.
bool RekeyChild(CRegistry* iRegistry, CGameObject* iParent, CGameObject* iObject)
{
    // AddChild can succeed and still place the object in an inner part of the control, in which
    // case its parent is not iParent.
    if (iObject->GetParent() != iParent)
        return false;
    // A new parent changes the paths of the objects below as well, so the subtree is gathered
    // first and then every object found gets its entry renewed, not just the moved one.
    std::vector<CGameObject*> objects;
    CGameObjectCollectVisitor visitor(&objects);
    iObject->Accept(visitor);
    for (CGameObject* object : objects)
        iRegistry->Rekey(object);
    return true;
}
} // namespace

namespace CObjectLibImpl
{
// ---- Properties and transforms

int getType(lua_State* L, const char* iLibrary, CGameObject* iObject)
{
    REQUIRE_OBJECT("CObjectLibImpl::getType");
    lua_pushnumber(L, iObject->GetTypeCode());
    return 1;
}

int checkClass(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    REQUIRE_OBJECT("CObjectLibImpl::checkClass");
    // -1 stands for a missing argument, so a script that really passes -1 as the mask is refused
    // too.
    const int32_t mask = GetIntArg(L, iOffset + 1, -1);
    if (mask == -1)
        return RaiseFailure(L, iLibrary, "CObjectLibImpl::checkClass", "invalid object class");
    // One shared bit is enough: mask 6 against flags 4 leaves 4 and gives true, while mask 3
    // against flags 4 leaves 0 and gives false. A mask of 0 matches nothing.
    lua_pushboolean(L, (iObject->GetClassFlags() & static_cast<uint32_t>(mask)) != 0 ? 1 : 0);
    return 1;
}

int getName(lua_State* L, const char* iLibrary, CGameObject* iObject)
{
    REQUIRE_OBJECT("CObjectLibImpl::getName");
    PushText(L, iObject->GetName());
    return 1;
}

int getPosition(lua_State* L, const char* iLibrary, CGameObject* iObject)
{
    REQUIRE_OBJECT("CObjectLibImpl::getPosition");
    return PushVector(L, iObject->GetPosition());
}

int setPosition(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    REQUIRE_OBJECT("CObjectLibImpl::setPosition");
    // Both coordinates are replaced. A left-out one becomes 0 and does not keep its current value.
    iObject->SetPosition(ReadVector(L, iOffset + 1));
    return 0;
}

int getWorldPosition(lua_State* L, const char* iLibrary, CGameObject* iObject)
{
    REQUIRE_OBJECT("CObjectLibImpl::getWorldPosition");
    // The stored position is relative to the parent, so the parent's world matrix is the one to
    // apply; the object's own would count its own transform twice.
    return PushVector(L, iObject->GetPosition() * iObject->GetParentWorldMatrix());
}

int setWorldPosition(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    REQUIRE_OBJECT("CObjectLibImpl::setWorldPosition");
    const CVector2 world = ReadVector(L, iOffset + 1);
    // Undoes the parent's transform to get the position to store. Under a parent that is merely
    // shifted by (100, 50), the world point (130, 70) is stored as (30, 20).
    iObject->SetPosition(world * Inverted(iObject->GetParentWorldMatrix()));
    return 0;
}

int getAngle(lua_State* L, const char* iLibrary, CGameObject* iObject)
{
    REQUIRE_OBJECT("CObjectLibImpl::getAngle");
    lua_pushnumber(L, RadiansToDegrees(iObject->GetAngle()));
    return 1;
}

int setAngle(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    REQUIRE_OBJECT("CObjectLibImpl::setAngle");
    iObject->SetAngle(DegreesToRadians(GetFloatArg(L, iOffset + 1, 0.0f)));
    return 0;
}

int getScale(lua_State* L, const char* iLibrary, CGameObject* iObject)
{
    REQUIRE_OBJECT("CObjectLibImpl::getScale");
    return PushVector(L, iObject->GetScale());
}

int setScale(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    REQUIRE_OBJECT("CObjectLibImpl::setScale");
    // A left-out component becomes 0, not 1: a script that gives just 2 sets the scale to (2, 0).
    iObject->SetScale(ReadVector(L, iOffset + 1));
    return 0;
}

int getSize(lua_State* L, const char* iLibrary, CGameObject* iObject)
{
    REQUIRE_OBJECT("CObjectLibImpl::getSize");
    return PushVector(L, iObject->GetSize());
}

int setSize(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    REQUIRE_OBJECT("CObjectLibImpl::setSize");
    iObject->SetSize(ReadVector(L, iOffset + 1));
    return 0;
}

int getVisible(lua_State* L, const char* iLibrary, CGameObject* iObject)
{
    REQUIRE_OBJECT("CObjectLibImpl::getVisible");
    lua_pushboolean(L, iObject->IsVisible() ? 1 : 0);
    return 1;
}

int setVisible(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    REQUIRE_OBJECT("CObjectLibImpl::setVisible");
    // The default is false, so a call without the flag hides the object.
    iObject->SetVisible(GetBoolArg(L, iOffset + 1, false));
    return 0;
}

int getNearThanParent(lua_State* L, const char* iLibrary, CGameObject* iObject)
{
    return GetFlag(L, iLibrary, iObject, "CObjectLibImpl::getNearThanParent", "near_than_parent");
}

int setNearThanParent(lua_State* L, const char* iLibrary, CGameObject* iObject)
{
    REQUIRE_OBJECT("CObjectLibImpl::setNearThanParent");
    // Read from the fixed index 2, since this setter gets no iOffset: the target must take exactly
    // one argument before the flag.
    SetProperty(iObject, "near_than_parent", GetBoolArg(L, 2, false));
    return 0;
}

int getClickAlways(lua_State* L, const char* iLibrary, CGameObject* iObject)
{
    return GetFlag(L, iLibrary, iObject, "CObjectLibImpl::getClickAlways", "click_always");
}

int setClickAlways(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    REQUIRE_OBJECT("CObjectLibImpl::setClickAlways");
    SetProperty(iObject, "click_always", GetBoolArg(L, iOffset + 1, false));
    return 0;
}

int containsPoint(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    REQUIRE_OBJECT("CObjectLibImpl::containsPoint");
    // The point is passed on as the script gave it, with no conversion between world, local or
    // screen space here.
    lua_pushboolean(L, iObject->ContainsPoint(ReadVector(L, iOffset + 1)) ? 1 : 0);
    return 1;
}

int containsPointInBox(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    REQUIRE_OBJECT("CObjectLibImpl::containsPointInBox");
    lua_pushboolean(L, iObject->ContainsPointInBox(ReadVector(L, iOffset + 1)) ? 1 : 0);
    return 1;
}

int containsObject(lua_State* L, const char* iLibrary, CGameObject* iObject, CGameObject* iOther)
{
    REQUIRE_OBJECT("CObjectLibImpl::containsObject");
    if (!iOther)
        return RaiseFailure(L, iLibrary, "CObjectLibImpl::containsObject", "other object not found");
    CObjectCollision* shape = iObject->GetCollisionShape();
    CObjectCollision* other = iOther->GetCollisionShape();
    // The question is put to the other object's shape: true means iOther lies inside iObject, not
    // the reverse. If either object has no collision shape the answer is false, without a failure.
    lua_pushboolean(L, shape && other && other->IsInside(*shape) ? 1 : 0);
    return 1;
}

int intersectsObject(lua_State* L, const char* iLibrary, CGameObject* iObject, CGameObject* iOther)
{
    REQUIRE_OBJECT("CObjectLibImpl::intersectsObject");
    if (!iOther)
        return RaiseFailure(L, iLibrary, "CObjectLibImpl::intersectsObject", "other object not found");
    CObjectCollision* shape = iObject->GetCollisionShape();
    CObjectCollision* other = iOther->GetCollisionShape();
    // As in containsObject, a missing shape on either side gives false, while a missing object is
    // a failure.
    lua_pushboolean(L, shape && other && other->Intersects(*shape) ? 1 : 0);
    return 1;
}

int worldToLocal(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    REQUIRE_OBJECT("CObjectLibImpl::worldToLocal");
    // Uses the object's full world matrix, not its parent's as setWorldPosition does: the result
    // is in the object's own space, where its origin is (0, 0).
    return PushVector(L, ReadVector(L, iOffset + 1) * Inverted(iObject->GetWorldMatrix()));
}

int localToWorld(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    REQUIRE_OBJECT("CObjectLibImpl::localToWorld");
    return PushVector(L, ReadVector(L, iOffset + 1) * iObject->GetWorldMatrix());
}

int screenToLocal(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    REQUIRE_OBJECT("CObjectLibImpl::screenToLocal");
    // The order matters: the camera turns pixels into world units first, and the object's inverse
    // matrix applies to world points only.
    const CVector2 world = ScreenToWorld(ReadVector(L, iOffset + 1));
    return PushVector(L, world * Inverted(iObject->GetWorldMatrix()));
}

int localToScreen(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    REQUIRE_OBJECT("CObjectLibImpl::localToScreen");
    // The same steps as screenToLocal in reverse: object to world, then world to pixels.
    return PushVector(L, WorldToScreen(ReadVector(L, iOffset + 1) * iObject->GetWorldMatrix()));
}

// Lets code outside this file read an integer the way the tree functions do. Callers set ioValue
// to their default beforehand and can use the result to learn how the read went.
bool getIntArg(lua_State* L, int iIndex, int32_t& ioValue)
{
    return ReadIntArg(L, iIndex, ioValue);
}

// ---- Handler texts, hints and cursors

int getOnClick(lua_State* L, const char* iLibrary, CGameObject* iObject)
{
    // The handlers from here to on_update are texts in properties of the object. Their getters and
    // setters differ in the property name and in the function name given on failure.
    return GetText(L, iLibrary, iObject, "CObjectLibImpl::getOnClick", "on_click");
}

int setOnClick(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    // The text is handed to the property as it is; nothing in this function compiles or checks it
    // as Lua.
    return SetText(L, iLibrary, iObject, iOffset, "CObjectLibImpl::setOnClick", "on_click");
}

int getOnRightClick(lua_State* L, const char* iLibrary, CGameObject* iObject)
{
    return GetText(L, iLibrary, iObject, "CObjectLibImpl::getOnRightClick", "on_right_click");
}

int setOnRightClick(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    return SetText(L, iLibrary, iObject, iOffset, "CObjectLibImpl::setOnRightClick", "on_right_click");
}

int getOnMouseDown(lua_State* L, const char* iLibrary, CGameObject* iObject)
{
    return GetText(L, iLibrary, iObject, "CObjectLibImpl::getOnMouseDown", "on_mouse_down");
}

int setOnMouseDown(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    return SetText(L, iLibrary, iObject, iOffset, "CObjectLibImpl::setOnMouseDown", "on_mouse_down");
}

int getOnMouseUp(lua_State* L, const char* iLibrary, CGameObject* iObject)
{
    return GetText(L, iLibrary, iObject, "CObjectLibImpl::getOnMouseUp", "on_mouse_up");
}

int setOnMouseUp(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    return SetText(L, iLibrary, iObject, iOffset, "CObjectLibImpl::setOnMouseUp", "on_mouse_up");
}

int getOnMouseEnter(lua_State* L, const char* iLibrary, CGameObject* iObject)
{
    return GetText(L, iLibrary, iObject, "CObjectLibImpl::getOnMouseEnter", "on_mouse_enter");
}

int setOnMouseEnter(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    return SetText(L, iLibrary, iObject, iOffset, "CObjectLibImpl::setOnMouseEnter", "on_mouse_enter");
}

int getOnMouseLeave(lua_State* L, const char* iLibrary, CGameObject* iObject)
{
    return GetText(L, iLibrary, iObject, "CObjectLibImpl::getOnMouseLeave", "on_mouse_leave");
}

int setOnMouseLeave(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    return SetText(L, iLibrary, iObject, iOffset, "CObjectLibImpl::setOnMouseLeave", "on_mouse_leave");
}

int getOnUpdate(lua_State* L, const char* iLibrary, CGameObject* iObject)
{
    return GetText(L, iLibrary, iObject, "CObjectLibImpl::getOnUpdate", "on_update");
}

int setOnUpdate(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    return SetText(L, iLibrary, iObject, iOffset, "CObjectLibImpl::setOnUpdate", "on_update");
}

int isLuaHandlersEnabled(lua_State* L, const char* iLibrary, CGameObject* iObject)
{
    return GetFlag(L, iLibrary, iObject, "CObjectLibImpl::isLuaHandlersEnabled", "lua_handlers_enabled");
}

int setLuaHandlersEnabled(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    REQUIRE_OBJECT("CObjectLibImpl::setLuaHandlersEnabled");
    // The default is true, unlike the other flag setters, so a call without the flag turns the
    // handlers on.
    SetProperty(iObject, "lua_handlers_enabled", GetBoolArg(L, iOffset + 1, true));
    return 0;
}

int getHintText(lua_State* L, const char* iLibrary, CGameObject* iObject)
{
    REQUIRE_OBJECT("CObjectLibImpl::getHintText");
    // Asks the object for its hint through a method, where the setter writes the hint_text
    // property. Scripts see UTF-8 while the object keeps wide text.
    PushText(L, WideToUtf8(iObject->GetHintTextValue()));
    return 1;
}

int setHintText(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    REQUIRE_OBJECT("CObjectLibImpl::setHintText");
    std::string text;
    ReadStringArg(L, iOffset + 1, text);
    // SetProperty takes its type from the value, so the property is found only if it holds exactly
    // what Utf8ToWide returns. Passing the UTF-8 text unconverted would silently set nothing.
    SetProperty(iObject, "hint_text", Utf8ToWide(text));
    return 0;
}

int getHintTextID(lua_State* L, const char* iLibrary, CGameObject* iObject)
{
    return GetText(L, iLibrary, iObject, "CObjectLibImpl::getHintTextID", "hint_text_id");
}

int setHintTextID(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    return SetText(L, iLibrary, iObject, iOffset, "CObjectLibImpl::setHintTextID", "hint_text_id");
}

int getCursor(lua_State* L, const char* iLibrary, CGameObject* iObject)
{
    REQUIRE_OBJECT("CObjectLibImpl::getCursor");
    // An object without a cursor gives nil and not an empty name, so scripts can test the result
    // directly.
    if (CGameObject* cursor = iObject->GetCursorObject())
        PushText(L, cursor->GetName());
    else
        lua_pushnil(L);
    return 1;
}

int setCursor(lua_State* L, const char* iLibrary, CGameObject* iObject)
{
    REQUIRE_OBJECT("CObjectLibImpl::setCursor");
    std::string name;
    // Fixed index 2, as in setNearThanParent, because no iOffset is passed.
    ReadStringArg(L, 2, name);
    IGameCursorFinder* cursors = SGameCursorFinder();
    // Without a cursor finder the object is given a null cursor, whatever name was asked for.
    iObject->SetCursor(cursors ? cursors->FindGameCursor(name) : nullptr);
    return 0;
}

// ---- Animations

int getAnimationByName(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    REQUIRE_OBJECT("CObjectLibImpl::getAnimationByName");
    std::string name;
    ReadStringArg(L, iOffset + 1, name);
    CAnimation* animation = iObject->GetAnimations().FindByName(name);
    const int32_t id = animation ? animation->GetRegistryID() : -1;
    // The ID goes out unsigned, so an animation that is not found gives 4294967295 (0xFFFFFFFF)
    // and not -1. It is a normal result, not a failure.
    lua_pushnumber(L, static_cast<double>(static_cast<uint32_t>(id)));
    return 1;
}

int isAnimationPlaying(lua_State* L, const char* iLibrary, CGameObject* iObject)
{
    REQUIRE_OBJECT("CObjectLibImpl::isAnimationPlaying");
    bool playing = false;
    // One playing animation is enough, and an object with none attached gives false.
    for (CAnimation* animation : iObject->GetAttachedAnimations().GetAnimations())
        playing = playing || animation->IsPlaying();
    lua_pushboolean(L, playing ? 1 : 0);
    return 1;
}

int abortAllAnimations(lua_State* L, const char* iLibrary, CGameObject* iObject)
{
    REQUIRE_OBJECT("CObjectLibImpl::abortAllAnimations");
    // A copy of the list, so the loop stays valid if Stop detaches an animation from the object.
    const std::list<CAnimation*> attached = iObject->GetAttachedAnimations().GetAnimations();
    for (CAnimation* animation : attached)
        animation->Stop();
    return 0;
}

int playGlobalAnimation(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    REQUIRE_OBJECT("CObjectLibImpl::playGlobalAnimation");
    std::string name;
    ReadStringArg(L, iOffset + 1, name);
    CAnimationMan* manager = SAnimationMan();
    // The template is shared by name and is not played itself; it serves as the source for a new
    // animation made for this object.
    CAnimation* prototype = manager ? manager->GetTemplateSet().FindByName(name) : nullptr;
    if (!prototype)
        return RaiseFailure(L, iLibrary, "CObjectLibImpl::playGlobalAnimation", "animation not found");
    CAnimation* animation = CreateRegisteredAnimation(iObject, prototype->GetTypeId());
    if (!animation)
        return RaiseFailure(L, iLibrary, "CObjectLibImpl::playGlobalAnimation", "animation not found");
    // The settings must be in place before the start. The copy relies on both being of one type,
    // which creating the new animation from the prototype's type ID provides.
    animation->CopyFromSameType(prototype);
    StartTemporaryAnimation(iObject, animation);
    // The ID is read after the start, so this relies on the animation still existing when
    // StartTemporaryAnimation returns.
    lua_pushnumber(L, animation->GetRegistryID());
    return 1;
}

int move(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    REQUIRE_OBJECT("CObjectLibImpl::move");
    AnimateVector(L, iObject, iOffset, "position");
    return 0;
}

int rotate(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    REQUIRE_OBJECT("CObjectLibImpl::rotate");
    // The angle property is in radians, so both ends are converted before the animation is made: 0
    // to 180 runs the property from 0 to about 3.14159.
    const float from = DegreesToRadians(ReadFloat(L, iOffset + 1));
    const float to = DegreesToRadians(ReadFloat(L, iOffset + 2));
    AnimatePropertyTemporarily(iObject, AnimationTypeFloat, "angle", from, to,
                               GetFloatArg(L, iOffset + 3, 0.0f));
    return 0;
}

int scale(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    REQUIRE_OBJECT("CObjectLibImpl::scale");
    AnimateVector(L, iObject, iOffset, "scale");
    return 0;
}

int size(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    REQUIRE_OBJECT("CObjectLibImpl::size");
    AnimateVector(L, iObject, iOffset, "size");
    return 0;
}

int moveOnPath(lua_State* L, const char* iLibrary, CGameObject* iObject, CGameObject* iPath, int iOffset)
{
    REQUIRE_OBJECT("CObjectLibImpl::moveOnPath");
    // A null path and an object of another class both give null here, so they share one failure.
    auto* path = dynamic_cast<CBezierSplineObject*>(iPath);
    if (!path)
        return RaiseFailure(L, iLibrary, "CObjectLibImpl::moveOnPath", "spline not found");
    const float duration = ReadFloat(L, iOffset + 2);
    bool follow = false;
    float angleOffset = 0.0f;
    bool reverse = false;
    // The three options count only as a set. With an offset of 1 the stack must hold six
    // arguments; with five, a given follow flag and angle are ignored and all three keep their
    // defaults.
    if (lua_gettop(L) >= iOffset + 5)
    {
        ReadBoolArg(L, iOffset + 3, follow);
        angleOffset = DegreesToRadians(ReadFloat(L, iOffset + 4));
        ReadBoolArg(L, iOffset + 5, reverse);
    }
    MoveOnPathTemporarily(iObject, path, duration, follow, angleOffset, reverse);
    return 0;
}

// ---- Tree operations

int getIDByPath(lua_State* L, const char* iLibrary, CRegistry* iRegistry)
{
    // The tree functions check their argument count first and read from fixed positions, as they
    // have no iOffset.
    CheckArgCount(L, 1);
    std::string path;
    ReadStringArg(L, 1, path);
    // A missing registry gives -1 as an ordinary result, so scripts must compare with -1 here and
    // expect no failure.
    lua_pushnumber(L, GetIDByName(iRegistry, path));
    return 1;
}

int isIDValid(lua_State* L, const char* iLibrary, CRegistry* iRegistry)
{
    CheckArgCount(L, 1);
    // Asks for no particular class, unlike GetTreeObject, so the answer does not promise that the
    // ID belongs to a game object.
    lua_pushboolean(L, GetRegisteredArg(L, iRegistry, 1) ? 1 : 0);
    return 1;
}

// Moves iObject under iParent and then settles its registry entries. The tests run left to right
// with AddChild last, so a null argument or an object without a parent is refused before the tree
// is touched, and false leaves the registry alone. iKeepMoved, when given, replaces RekeyChild:
// its result tells whether the entries stay.
bool Adopt(CRegistry* iRegistry, CGameObject* iParent, CGameObject* iObject, TKeepMoved iKeepMoved)
{
    // The root of a pack's tree belongs to its pack, which deletes it: adopted by an object of another
    // pack, it would be deleted with that one while its own still draws it.
    if (!iRegistry || !iParent || !iObject || !iObject->GetParent() || !iParent->AddChild(iObject))
        return false;
    // A control may keep its children in a built-in part (a scrollable window's content), which no walk over
    // the tree reaches, so closing the pack would leave them registered after they are gone: unless the
    // registry's owner walks that part too, they leave the registry now and live on as the control's content.
    if (!(iKeepMoved ? iKeepMoved(iParent, iObject) : RekeyChild(iRegistry, iParent, iObject)))
        UnregisterSubtree(iRegistry, iObject);
    // True reports the move, not the registration: the object may have lost its ID on the way.
    return true;
}

int link(lua_State* L, const char* iLibrary, CRegistry* iRegistry, TKeepMoved iKeepMoved)
{
    CheckArgCount(L, 2);
    CGameObject* object = GetTreeObject(L, iRegistry, 1);
    if (!object)
        return RaiseFailure(L, iLibrary, "CObjectLibImpl::link", kObjectNotFound);
    CGameObject* parent = GetTreeObject(L, iRegistry, 2);
    if (!parent)
        return RaiseFailure(L, iLibrary, "CObjectLibImpl::link", "parent not found");
    // A refused move, such as one of a tree's root, gives false; failures are kept for IDs that
    // find no object.
    lua_pushboolean(L, Adopt(iRegistry, parent, object, iKeepMoved) ? 1 : 0);
    return 1;
}

int bringToFront(lua_State* L, const char* iLibrary, CRegistry* iRegistry)
{
    CheckArgCount(L, 1);
    CGameObject* object = GetTreeObject(L, iRegistry, 1);
    if (!object)
        return RaiseFailure(L, iLibrary, "CObjectLibImpl::bringToFront", kObjectNotFound);
    object->BringToFront();
    return 0;
}

int sendToBack(lua_State* L, const char* iLibrary, CRegistry* iRegistry)
{
    CheckArgCount(L, 1);
    CGameObject* object = GetTreeObject(L, iRegistry, 1);
    if (!object)
        return RaiseFailure(L, iLibrary, "CObjectLibImpl::sendToBack", kObjectNotFound);
    object->SendToBack();
    return 0;
}

int setDepth(lua_State* L, const char* iLibrary, CRegistry* iRegistry)
{
    CheckArgCount(L, 2);
    CGameObject* object = GetTreeObject(L, iRegistry, 1);
    if (!object)
        return RaiseFailure(L, iLibrary, "CObjectLibImpl::setDepth", kObjectNotFound);
    object->SetDepth(GetTreeObject(L, iRegistry, 2));
    return 0;
}

int getParentID(lua_State* L, const char* iLibrary, CRegistry* iRegistry)
{
    CheckArgCount(L, 1);
    CGameObject* object = GetTreeObjectByInt(L, iRegistry, 1);
    if (!object)
        return RaiseFailure(L, iLibrary, "CObjectLibImpl::getParentID", kObjectNotFound);
    CGameObject* parent = object->GetParent();
    if (!parent)
        return RaiseFailure(L, iLibrary, "CObjectLibImpl::getParentID", "parent not found");
    // The parent is looked up by its path, so a parent that exists but has no entry under that
    // path ends in the failure below.
    const int32_t id = GetIDByName(iRegistry, parent->GetPath());
    if (id == -1)
        return RaiseFailure(L, iLibrary, "CObjectLibImpl::getParentID", "parent ID not found");
    lua_pushnumber(L, id);
    return 1;
}

int getChildID(lua_State* L, const char* iLibrary, CRegistry* iRegistry)
{
    CheckArgCount(L, 2);
    CGameObject* object = GetTreeObjectByInt(L, iRegistry, 1);
    if (!object)
        return RaiseFailure(L, iLibrary, "CObjectLibImpl::getChildID", kObjectNotFound);
    std::string path;
    ReadStringArg(L, 2, path);
    // The path is searched from the given object, while the ID lookup needs the child's full path,
    // hence the GetPath call on what was found.
    CGameObject* child = object->FindByPath(path);
    const int32_t id = child ? GetIDByName(iRegistry, child->GetPath()) : -1;
    // A child that does not exist and one that is not registered are reported alike.
    if (id == -1)
        return RaiseFailure(L, iLibrary, "CObjectLibImpl::getChildID", "child not found");
    lua_pushnumber(L, id);
    return 1;
}

int getChilds(lua_State* L, const char* iLibrary, CRegistry* iRegistry)
{
    CheckArgCount(L, 1);
    CGameObject* object = GetTreeObject(L, iRegistry, 1);
    if (!object)
        return RaiseFailure(L, iLibrary, "CObjectLibImpl::getChilds", kObjectNotFound);
    lua_newtable(L);
    // Keys start at 1, as Lua arrays do, and follow the order of the child list. Direct children
    // only; a childless object gives an empty table.
    int key = 1;
    for (CGameObject* child : object->GetChildren())
    {
        const int32_t id = iRegistry->GetID(child);
        // Pushed unsigned as in getAnimationByName, so an ID of -1 would appear as 4294967295.
        lua_pushnumber(L, static_cast<double>(static_cast<uint32_t>(id)));
        // The table is at -2 because the ID was just pushed above it. lua_rawseti pops the ID,
        // which leaves the table on top for the next round and for the return.
        lua_rawseti(L, -2, key++);
    }
    return 1;
}

int getPath(lua_State* L, const char* iLibrary, CRegistry* iRegistry)
{
    CheckArgCount(L, 1);
    CGameObject* object = GetTreeObject(L, iRegistry, 1);
    if (!object)
        return RaiseFailure(L, iLibrary, "CObjectLibImpl::getPath", kObjectNotFound);
    // This is the form of name getIDByPath takes, so a registered object's path leads back to its
    // ID.
    PushText(L, object->GetPath());
    return 1;
}
} // namespace CObjectLibImpl

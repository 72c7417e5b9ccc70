/*
 * Implements the sprite functions that script tables share: access to a sprite's materials and
 * temporary animations of them. The caller checks the argument count and passes the object it
 * resolved, which may be null, together with iOffset, the number of arguments that precede the
 * function's own. Texture, rectangle, colour and alpha entries pick the material of one visual
 * state through StateArg and MaterialOf, then read or change it. The animate entries take no
 * state; they build an animation on a "default" path, fill it in and pass it to
 * StartTemporaryAnimation.
 */
#include "scriptlib/SpriteLibImpl.h"

#include "core/RGBA.h"
#include "core/Rect.h"
#include "render/Material.h"
#include "render/MaterialProperty.h"
#include "render/TextureMan.h"
#include "scene/Sprite.h"
#include "scene/anim/FrameSequenceAnimation.h"
#include "scene/anim/PropertyAnimation.h"
#include "scripting/ScriptArgs.h"
#include "scriptlib/TemporaryAnimation.h"

#include <lua.h>

#include <string>

namespace
{
const char* const kNotFound = "Sprite not found";
// Used by getTexture and getAlpha, while the other entries report the capitalised text; merging
// the two would change the messages of those entries.
const char* const kNotFoundLower = "sprite not found";

// The visual states with a material of their own: 0 normal, 1 disabled, 2 hover, 3 pressed; others are 0.
int ClampMaterialIndex(int32_t iState)
{
    // Falls back to the normal state rather than to the nearest bound: 3 stays 3, but 4 and -1
    // both give 0.
    return iState >= 0 && iState <= 3 ? iState : 0;
}

// The state at iIndex when the arguments after the offset number exactly iCount, else 0.
int StateArg(lua_State* L, int iOffset, int iCount, int iIndex)
{
    // The state is an optional last argument, so only the count tells whether it was given. For
    // setColor with offset 1, five arguments leave 5 - 1 = 4, which matches iCount, and argument 5
    // is the state; four arguments leave 3, and state 0 is used.
    return lua_gettop(L) - iOffset == iCount ? ClampMaterialIndex(GetIntArg(L, iIndex, 0)) : 0;
}

// The material of the sprite's state, or null when the object is no sprite.
CMaterial* MaterialOf(CGameObject* iObject, int iState)
{
    // The cast of a null object is null as well, so a missing object and one of another class end
    // alike. A sprite without a property or material for the state also gives null, and the
    // entries then report it as not found.
    CSprite* sprite = dynamic_cast<CSprite*>(iObject);
    CMaterialProperty* property = sprite ? sprite->GetMaterialProperty(iState) : nullptr;
    return property ? property->GetMaterial() : nullptr;
}

float ReadFloat(lua_State* L, int iIndex)
{
    // This 0 is the result whenever ReadFloatArg stores nothing.
    float value = 0.0f;
    ReadFloatArg(L, iIndex, value);
    return value;
}

CResourceHandle TextureArg(lua_State* L, int iIndex)
{
    std::string id;
    ReadStringArg(L, iIndex, id);
    CTextureMan* textures = STextureMan();
    // Without a texture manager the handle is empty, and callers pass it on unchecked as the new
    // texture or as an animation frame.
    return textures ? textures->GetDeviceResource(id) : CResourceHandle();
}

// A made animation of the normal material as the class the caller sets up, or null (nothing made).
template <class TAnimation> TAnimation* CreateAnimation(CGameObject* iObject, int32_t iTypeId)
{
    // iTypeId and TAnimation must agree. An animation of another class fails the cast and is
    // deleted here, since the caller gets only null and could not release it; when nothing was
    // created, the delete acts on null and has no effect.
    CAnimation* created = CreateRegisteredAnimation(iObject, iTypeId);
    auto* animation = dynamic_cast<TAnimation*>(created);
    if (!animation)
        delete created;
    return animation;
}

// A keyframe animation of the normal material's property from iFrom at 0 to iTo at iDuration.
template <class TValue>
void AnimateMaterial(CGameObject* iObject, int32_t iTypeId, const char* iPath, const TValue& iFrom,
                     const TValue& iTo, float iDuration)
{
    // TValue has to fit iTypeId, as CRGBA does for AnimationTypeColor and CRectF for
    // AnimationTypeRectF. Otherwise this is null and the function returns without starting
    // anything or telling the script.
    auto* animation = CreateAnimation<CSimplePropertyAnimation<TValue>>(iObject, iTypeId);
    if (!animation)
        return;
    animation->SetDuration(iDuration);
    animation->SetPropertyPath(iPath);
    animation->AddKey(CAnimationKey<TValue>(0.0f, iFrom));
    // The end key lies exactly at the animation's duration: a duration of 2 gives keys at 0 and 2,
    // while a duration of 0 puts both keys at time 0.
    animation->AddKey(CAnimationKey<TValue>(iDuration, iTo));
    // Comes last, so the animation already has its duration, path and both keys when it is
    // started.
    StartTemporaryAnimation(iObject, animation);
}

bool IsSprite(CGameObject* iObject)
{
    return dynamic_cast<CSprite*>(iObject) != nullptr;
}
} // namespace

namespace CSpriteLibImpl
{
int getTexture(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    CMaterial* material = MaterialOf(iObject, StateArg(L, iOffset, 1, iOffset + 1));
    if (!material)
        return RaiseFailure(L, iLibrary, "CSpriteLibImpl::getTexture", kNotFoundLower);
    const CResourceHandle& texture = material->GetTextureHandle();
    // A material without a texture is no failure: no value is returned, which a script sees as nil
    // when it assigns the result.
    if (!texture)
        return 0;
    const std::string& id = texture->GetName();
    lua_pushlstring(L, id.data(), id.size());
    return 1;
}

int setTexture(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    CMaterial* material = MaterialOf(iObject, StateArg(L, iOffset, 2, iOffset + 2));
    if (!material)
        return RaiseFailure(L, iLibrary, "CSpriteLibImpl::setTexture", kNotFound);
    material->SetTexture(TextureArg(L, iOffset + 1));
    return 0;
}

int getTextureRect(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    CMaterial* material = MaterialOf(iObject, StateArg(L, iOffset, 1, iOffset + 1));
    if (!material)
        return RaiseFailure(L, iLibrary, "CSpriteLibImpl::getTextureRect", kNotFound);
    const CRectF& rect = material->GetTexRect();
    lua_pushnumber(L, rect.left);
    lua_pushnumber(L, rect.top);
    lua_pushnumber(L, rect.right);
    lua_pushnumber(L, rect.bottom);
    return 4;
}

int setTextureRect(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    // The state follows the four rectangle values: with offset 1, six arguments leave five, so
    // argument 6 is the state.
    CMaterial* material = MaterialOf(iObject, StateArg(L, iOffset, 5, iOffset + 5));
    if (!material)
        return RaiseFailure(L, iLibrary, "CSpriteLibImpl::setTextureRect", kNotFound);
    material->GetTexRectProperty().Set(
        CRectF(GetFloatArg(L, iOffset + 1, 0.0f), GetFloatArg(L, iOffset + 2, 0.0f),
               GetFloatArg(L, iOffset + 3, 0.0f), GetFloatArg(L, iOffset + 4, 0.0f)));
    return 0;
}

int getColor(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    CMaterial* material = MaterialOf(iObject, StateArg(L, iOffset, 1, iOffset + 1));
    if (!material)
        return RaiseFailure(L, iLibrary, "CSpriteLibImpl::getColor", kNotFound);
    const CRGBA& color = material->GetColor();
    lua_pushnumber(L, color.red);
    lua_pushnumber(L, color.green);
    lua_pushnumber(L, color.blue);
    return 3;
}

int setColor(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    CMaterial* material = MaterialOf(iObject, StateArg(L, iOffset, 4, iOffset + 4));
    if (!material)
        return RaiseFailure(L, iLibrary, "CSpriteLibImpl::setColor", kNotFound);
    // Alpha comes from the material's current colour, so transparency survives a colour change:
    // (255, 255, 255, 128) given 10, 20, 30 becomes (10, 20, 30, 128). CShapeColorLib::setColor
    // resets it to 255 instead.
    const CRGBA color(GetColorComponentArg(L, iOffset + 1), GetColorComponentArg(L, iOffset + 2),
                      GetColorComponentArg(L, iOffset + 3), material->GetColor().alpha);
    material->GetColorProperty().Set(color);
    return 0;
}

int getAlpha(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    CMaterial* material = MaterialOf(iObject, StateArg(L, iOffset, 1, iOffset + 1));
    if (!material)
        return RaiseFailure(L, iLibrary, "CSpriteLibImpl::getAlpha", kNotFoundLower);
    lua_pushnumber(L, material->GetColor().alpha);
    return 1;
}

int setAlpha(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    CMaterial* material = MaterialOf(iObject, StateArg(L, iOffset, 2, iOffset + 2));
    if (!material)
        return RaiseFailure(L, iLibrary, "CSpriteLibImpl::setAlpha", kNotFound);
    // Works on a copy, so red, green and blue stay and the property receives one complete colour
    // through Set.
    CRGBA color = material->GetColor();
    color.alpha = GetColorComponentArg(L, iOffset + 1);
    material->GetColorProperty().Set(color);
    return 0;
}

int animateColor(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    // Tested here because AnimateMaterial returns silently when it cannot make its animation.
    if (!IsSprite(iObject))
        return RaiseFailure(L, iLibrary, "CSpriteLibImpl::animateColor", kNotFound);
    // Both colours include alpha, unlike the arguments of setColor. With offset 1 the start colour
    // is arguments 2 to 5, the end colour 6 to 9 and the duration 10.
    const CRGBA from(GetColorComponentArg(L, iOffset + 1), GetColorComponentArg(L, iOffset + 2),
                     GetColorComponentArg(L, iOffset + 3), GetColorComponentArg(L, iOffset + 4));
    const CRGBA to(GetColorComponentArg(L, iOffset + 5), GetColorComponentArg(L, iOffset + 6),
                   GetColorComponentArg(L, iOffset + 7), GetColorComponentArg(L, iOffset + 8));
    AnimateMaterial(iObject, AnimationTypeColor, "default/color", from, to,
                    GetFloatArg(L, iOffset + 9, 0.0f));
    return 0;
}

int animateTexture(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    if (!IsSprite(iObject))
        return RaiseFailure(L, iLibrary, "CSpriteLibImpl::animateTexture", kNotFound);
    const CResourceHandle first = TextureArg(L, iOffset + 1);
    const CResourceHandle second = TextureArg(L, iOffset + 2);
    const float duration = ReadFloat(L, iOffset + 3);
    auto* animation = CreateAnimation<CFrameSequenceAnimation>(iObject, AnimationTypeFrameSequence);
    // The object is known to be a sprite by now, so an animation that cannot be made ends the call
    // quietly, without a script error.
    if (!animation)
        return 0;
    animation->SetDuration(duration);
    // The path stops at the material itself, whereas the colour and rectangle animations name a
    // part below it, such as "default/color".
    animation->SetPropertyPath("default");
    animation->SetSmooth(true);
    animation->SetSmoothFactor(1.0f);
    animation->AddFrame(first);
    animation->AddFrame(second);
    StartTemporaryAnimation(iObject, animation);
    return 0;
}

int animateTexRect(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    if (!IsSprite(iObject))
        return RaiseFailure(L, iLibrary, "CSpriteLibImpl::animateTexRect", kNotFound);
    // Each rectangle takes its four values in the order setTextureRect reads them, the start from
    // iOffset + 1 and the end from iOffset + 5.
    const CRectF from(ReadFloat(L, iOffset + 1), ReadFloat(L, iOffset + 2), ReadFloat(L, iOffset + 3),
                      ReadFloat(L, iOffset + 4));
    const CRectF to(GetFloatArg(L, iOffset + 5, 0.0f), GetFloatArg(L, iOffset + 6, 0.0f),
                    GetFloatArg(L, iOffset + 7, 0.0f), GetFloatArg(L, iOffset + 8, 0.0f));
    AnimateMaterial(iObject, AnimationTypeRectF, "default/texrect", from, to,
                    GetFloatArg(L, iOffset + 9, 0.0f));
    return 0;
}

// Needs no iOffset, as it reads no argument of its own; the flag belongs to the whole sprite, not
// to the material of one state.
int getChangeMaterialWhenAnimation(lua_State* L, const char* iLibrary, CGameObject* iObject)
{
    CSprite* sprite = dynamic_cast<CSprite*>(iObject);
    if (!sprite)
        return RaiseFailure(L, iLibrary, "CSpriteLibImpl::getChangeMaterialWhenAnimation", kNotFound);
    lua_pushboolean(L, sprite->GetChangeMaterialWhenAnimation() ? 1 : 0);
    return 1;
}

int setChangeMaterialWhenAnimation(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    CSprite* sprite = dynamic_cast<CSprite*>(iObject);
    if (!sprite)
        return RaiseFailure(L, iLibrary, "CSpriteLibImpl::setChangeMaterialWhenAnimation", kNotFound);
    // The fallback is true, so an argument that gives no boolean switches the flag on.
    sprite->SetChangeMaterialWhenAnimation(GetBoolArg(L, iOffset + 1, true));
    return 0;
}
} // namespace CSpriteLibImpl

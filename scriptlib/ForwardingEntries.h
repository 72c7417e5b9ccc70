/*
 * Generates the thin Lua entry points that several script tables have in common, one static
 * function per entry, from a class that describes the table's target. A call runs in a fixed
 * order: the argument count is checked, the target is resolved from the stack, the table may
 * refuse a missing one, and the helper does the work; its result count goes back to Lua unchanged.
 * The macros that write these functions are undefined at the end of the class, so they do not
 * reach the files that include this one. Nothing is stored between calls.
 */
#pragma once

#include "scripting/ScriptArgs.h"
#include "scriptlib/ObjectLibImpl.h"
#include "scriptlib/ParticleSystemLibImpl.h"
#include "scriptlib/SpriteLibImpl.h"
#include "scriptlib/TextControlLibImpl.h"

struct lua_State;
// The entries only pass object pointers on, so the class need not be complete here.
class CGameObject;

// The entries that do no work of their own, shared by the tables over one kind of target ("gui", the two
// layout-window item tables, "textControl", "text"): each checks its argument count, resolves its target and
// hands over to the shared helper of its name. TTarget describes the table:
//   kLibrary           the registered table name, the library word of failures;
//   kOffset            the argument of the target (1 when argument 1 is the ID; 2 for a layout window's
//   items,
//                      whose window comes first); every count is kOffset plus the values after it;
//   Object(L)          the target of the object helpers, any class (null when missing);
//   Sprite(L), Particle(L), TextControl(L), Space(L)
//                      the targets of the sprite, particle-system and text helpers, and setSpace's space
//                      object (null when missing or of another class);
//   CheckItem(L, object, function)
//                      run by the entries that may refuse a missing target themselves before the helper
//                      sees it (nothing for most tables).
// Only the entries a table registers need their resolvers.
template <class TTarget> struct TForwardingEntries
{
    // Serves both as the number of arguments up to and including the target and as the base for
    // the values, the first of which is argument kOffset + 1. With offset 1, setPosition takes
    // three arguments: the ID, then x and y at 2 and 3. With offset 2 it takes four, with x and y
    // at 3 and 4. Sprite entries accept two counts, because a visual state may follow: setColor
    // takes 4 or 5 arguments with offset 1, and 5 or 6 with offset 2.
    static constexpr int kOffset = TTarget::kOffset;

// A helper that reads no value (iValues 0) or reads its values after the target.
#define VM_FORWARD_GET(iFamily, iName, iResolver)                                                            \
    static int iName(lua_State* L)                                                                           \
    {                                                                                                        \
        CheckArgCount(L, kOffset);                                                                           \
        return iFamily::iName(L, TTarget::kLibrary, TTarget::iResolver(L));                                  \
    }
// SET stands for a helper that reads values, not for one that changes something: checkClass,
// containsPoint and worldToLocal are written with it too. iValues is the exact number of values,
// so animateColor with 9 takes 10 arguments at offset 1 and 11 at offset 2. The count check comes
// before the resolver, which can then rely on the target's argument being there. A null target is
// passed on for the helper to deal with. The resolver must return a pointer that the helpers of
// iFamily accept, and the entry has the same name as its helper.
#define VM_FORWARD_SET(iFamily, iName, iResolver, iValues)                                                   \
    static int iName(lua_State* L)                                                                           \
    {                                                                                                        \
        CheckArgCount(L, kOffset + (iValues));                                                               \
        return iFamily::iName(L, TTarget::kLibrary, TTarget::iResolver(L), kOffset);                         \
    }
// The same for the object entries whose missing target the table may refuse itself.
#define VM_FORWARD_CHECKED_GET(iName)                                                                        \
    static int iName(lua_State* L)                                                                           \
    {                                                                                                        \
        CheckArgCount(L, kOffset);                                                                           \
        CGameObject* object = TTarget::Object(L);                                                            \
        TTarget::CheckItem(L, object, #iName);                                                               \
        return CObjectLibImpl::iName(L, TTarget::kLibrary, object);                                          \
    }
// The target is resolved once into a local, so CheckItem and the helper see the same object.
// CheckItem has to run before the helper, or a table could not put its own failure in place of the
// helper's. Its result is not looked at, so it can refuse only by raising; when it returns, the
// helper is called even with a null object. It receives the bare entry name, such as
// "setPosition", without a library or class prefix. Moving an entry between this form and the
// plain one can therefore change the failure that scripts get for a missing target.
#define VM_FORWARD_CHECKED_SET(iName, iValues)                                                               \
    static int iName(lua_State* L)                                                                           \
    {                                                                                                        \
        CheckArgCount(L, kOffset + (iValues));                                                               \
        CGameObject* object = TTarget::Object(L);                                                            \
        TTarget::CheckItem(L, object, #iName);                                                               \
        return CObjectLibImpl::iName(L, TTarget::kLibrary, object, kOffset);                                 \
    }
// A sprite helper with an optional visual state: the values after the target, or one more.
#define VM_FORWARD_SPRITE(iName, iValues)                                                                    \
    static int iName(lua_State* L)                                                                           \
    {                                                                                                        \
        CheckArgCount(L, {kOffset + (iValues), kOffset + (iValues) + 1});                                    \
        return CSpriteLibImpl::iName(L, TTarget::kLibrary, TTarget::Sprite(L), kOffset);                     \
    }

    // ---- Object helpers
    VM_FORWARD_GET(CObjectLibImpl, getType, Object)
    VM_FORWARD_CHECKED_GET(getName)
    VM_FORWARD_CHECKED_GET(getPosition)
    VM_FORWARD_GET(CObjectLibImpl, getWorldPosition, Object)
    VM_FORWARD_CHECKED_GET(getAngle)
    VM_FORWARD_CHECKED_GET(getScale)
    VM_FORWARD_CHECKED_GET(getSize)
    VM_FORWARD_CHECKED_GET(getVisible)
    VM_FORWARD_GET(CObjectLibImpl, getNearThanParent, Object)
    VM_FORWARD_GET(CObjectLibImpl, getClickAlways, Object)
    VM_FORWARD_GET(CObjectLibImpl, getOnClick, Object)
    VM_FORWARD_GET(CObjectLibImpl, getOnRightClick, Object)
    VM_FORWARD_GET(CObjectLibImpl, getOnMouseDown, Object)
    VM_FORWARD_GET(CObjectLibImpl, getOnMouseUp, Object)
    VM_FORWARD_GET(CObjectLibImpl, getOnMouseEnter, Object)
    VM_FORWARD_GET(CObjectLibImpl, getOnMouseLeave, Object)
    VM_FORWARD_GET(CObjectLibImpl, getOnUpdate, Object)
    VM_FORWARD_GET(CObjectLibImpl, isLuaHandlersEnabled, Object)
    VM_FORWARD_GET(CObjectLibImpl, getHintText, Object)
    VM_FORWARD_GET(CObjectLibImpl, getHintTextID, Object)
    VM_FORWARD_GET(CObjectLibImpl, getCursor, Object)
    VM_FORWARD_CHECKED_GET(isAnimationPlaying)
    VM_FORWARD_GET(CObjectLibImpl, abortAllAnimations, Object)
    VM_FORWARD_SET(CObjectLibImpl, checkClass, Object, 1)
    VM_FORWARD_CHECKED_SET(setAngle, 1)
    VM_FORWARD_CHECKED_SET(setVisible, 1)
    VM_FORWARD_SET(CObjectLibImpl, setClickAlways, Object, 1)
    VM_FORWARD_SET(CObjectLibImpl, setOnClick, Object, 1)
    VM_FORWARD_SET(CObjectLibImpl, setOnRightClick, Object, 1)
    VM_FORWARD_SET(CObjectLibImpl, setOnMouseDown, Object, 1)
    VM_FORWARD_SET(CObjectLibImpl, setOnMouseUp, Object, 1)
    VM_FORWARD_SET(CObjectLibImpl, setOnMouseEnter, Object, 1)
    VM_FORWARD_SET(CObjectLibImpl, setOnMouseLeave, Object, 1)
    VM_FORWARD_SET(CObjectLibImpl, setOnUpdate, Object, 1)
    VM_FORWARD_SET(CObjectLibImpl, setLuaHandlersEnabled, Object, 1)
    VM_FORWARD_SET(CObjectLibImpl, setHintText, Object, 1)
    VM_FORWARD_SET(CObjectLibImpl, setHintTextID, Object, 1)
    VM_FORWARD_CHECKED_SET(getAnimationByName, 1)
    VM_FORWARD_CHECKED_SET(playGlobalAnimation, 1)
    VM_FORWARD_CHECKED_SET(setPosition, 2)
    VM_FORWARD_SET(CObjectLibImpl, setWorldPosition, Object, 2)
    VM_FORWARD_CHECKED_SET(setScale, 2)
    VM_FORWARD_CHECKED_SET(setSize, 2)
    VM_FORWARD_SET(CObjectLibImpl, containsPoint, Object, 2)
    VM_FORWARD_SET(CObjectLibImpl, containsPointInBox, Object, 2)
    VM_FORWARD_SET(CObjectLibImpl, worldToLocal, Object, 2)
    VM_FORWARD_SET(CObjectLibImpl, localToWorld, Object, 2)
    VM_FORWARD_SET(CObjectLibImpl, screenToLocal, Object, 2)
    VM_FORWARD_SET(CObjectLibImpl, localToScreen, Object, 2)
    VM_FORWARD_CHECKED_SET(rotate, 3)
    VM_FORWARD_CHECKED_SET(move, 5)
    VM_FORWARD_CHECKED_SET(scale, 5)
    VM_FORWARD_CHECKED_SET(size, 5)
    // These two read their value at argument 2 whatever the offset.
    static int setNearThanParent(lua_State* L)
    {
        // The count still follows the offset: 2 arguments with offset 1, and 3 with offset 2.
        CheckArgCount(L, kOffset + 1);
        // The helper is called without an offset, which VM_FORWARD_SET would add as a last
        // argument, so this entry is written out by hand. CheckItem is not run here, and a missing
        // target goes to the helper as null.
        return CObjectLibImpl::setNearThanParent(L, TTarget::kLibrary, TTarget::Object(L));
    }
    // Written out for the same reason as setNearThanParent: its helper is called with the target
    // alone. Since members of a class template are compiled only when used, a table that registers
    // neither of the two needs no Object resolver on their account.
    static int setCursor(lua_State* L)
    {
        // One value after the target, as in the one-value entries made by the macros.
        CheckArgCount(L, kOffset + 1);
        return CObjectLibImpl::setCursor(L, TTarget::kLibrary, TTarget::Object(L));
    }

    // ---- Sprite helpers
    VM_FORWARD_SPRITE(getTexture, 0)
    VM_FORWARD_SPRITE(getTextureRect, 0)
    VM_FORWARD_SPRITE(getColor, 0)
    VM_FORWARD_SPRITE(getAlpha, 0)
    VM_FORWARD_SPRITE(setTexture, 1)
    VM_FORWARD_SPRITE(setAlpha, 1)
    VM_FORWARD_SPRITE(setColor, 3)
    VM_FORWARD_SPRITE(setTextureRect, 4)
    VM_FORWARD_GET(CSpriteLibImpl, getChangeMaterialWhenAnimation, Sprite)
    VM_FORWARD_SET(CSpriteLibImpl, setChangeMaterialWhenAnimation, Sprite, 1)
    VM_FORWARD_SET(CSpriteLibImpl, animateTexture, Sprite, 3)
    VM_FORWARD_SET(CSpriteLibImpl, animateColor, Sprite, 9)
    VM_FORWARD_SET(CSpriteLibImpl, animateTexRect, Sprite, 9)

    // ---- Particle-system helpers
    VM_FORWARD_GET(CParticleSystemLibImpl, start, Particle)
    VM_FORWARD_GET(CParticleSystemLibImpl, stop, Particle)
    VM_FORWARD_GET(CParticleSystemLibImpl, isPlaying, Particle)
    VM_FORWARD_GET(CParticleSystemLibImpl, getInterrupt, Particle)
    VM_FORWARD_GET(CParticleSystemLibImpl, getUseRandomDelay, Particle)
    VM_FORWARD_GET(CParticleSystemLibImpl, getRandomDelayMin, Particle)
    VM_FORWARD_GET(CParticleSystemLibImpl, getRandomDelayMax, Particle)
    VM_FORWARD_GET(CParticleSystemLibImpl, getSpacePath, Particle)
    VM_FORWARD_GET(CParticleSystemLibImpl, getParticleSystem, Particle)
    VM_FORWARD_GET(CParticleSystemLibImpl, getEmitter, Particle)
    VM_FORWARD_GET(CParticleSystemLibImpl, getEmitterScale, Particle)
    VM_FORWARD_GET(CParticleSystemLibImpl, getMoveParticlesTogether, Particle)
    VM_FORWARD_GET(CParticleSystemLibImpl, getRotateParticlesTogether, Particle)
    VM_FORWARD_GET(CParticleSystemLibImpl, getProgress, Particle)
    VM_FORWARD_GET(CParticleSystemLibImpl, getInterval1, Particle)
    VM_FORWARD_GET(CParticleSystemLibImpl, getInterval2, Particle)
    VM_FORWARD_GET(CParticleSystemLibImpl, getRandom, Particle)
    VM_FORWARD_GET(CParticleSystemLibImpl, getLoopMode, Particle)
    VM_FORWARD_GET(CParticleSystemLibImpl, getColorMode, Particle)
    VM_FORWARD_GET(CParticleSystemLibImpl, getTint, Particle)
    VM_FORWARD_GET(CParticleSystemLibImpl, getTintStrength, Particle)
    VM_FORWARD_SET(CParticleSystemLibImpl, setInterrupt, Particle, 1)
    VM_FORWARD_SET(CParticleSystemLibImpl, setUseRandomDelay, Particle, 1)
    VM_FORWARD_SET(CParticleSystemLibImpl, setRandomDelayMin, Particle, 1)
    VM_FORWARD_SET(CParticleSystemLibImpl, setRandomDelayMax, Particle, 1)
    VM_FORWARD_SET(CParticleSystemLibImpl, setSpacePath, Particle, 1)
    VM_FORWARD_SET(CParticleSystemLibImpl, setParticleSystem, Particle, 1)
    VM_FORWARD_SET(CParticleSystemLibImpl, setEmitter, Particle, 1)
    VM_FORWARD_SET(CParticleSystemLibImpl, setEmitterScale, Particle, 1)
    VM_FORWARD_SET(CParticleSystemLibImpl, setMoveParticlesTogether, Particle, 1)
    VM_FORWARD_SET(CParticleSystemLibImpl, setRotateParticlesTogether, Particle, 1)
    VM_FORWARD_SET(CParticleSystemLibImpl, setProgress, Particle, 1)
    VM_FORWARD_SET(CParticleSystemLibImpl, setInterval1, Particle, 1)
    VM_FORWARD_SET(CParticleSystemLibImpl, setInterval2, Particle, 1)
    VM_FORWARD_SET(CParticleSystemLibImpl, setRandom, Particle, 1)
    VM_FORWARD_SET(CParticleSystemLibImpl, setLoopMode, Particle, 1)
    VM_FORWARD_SET(CParticleSystemLibImpl, setColorMode, Particle, 1)
    VM_FORWARD_SET(CParticleSystemLibImpl, setTintStrength, Particle, 1)
    VM_FORWARD_SET(CParticleSystemLibImpl, setTint, Particle, 3)
    // The space object in place of an offset.
    static int setSpace(lua_State* L)
    {
        // The one value is the argument that names the space object. It is counted before either
        // resolver runs, so both find their arguments on the stack: with offset 1 that makes two
        // arguments, with offset 2 three.
        CheckArgCount(L, kOffset + 1);
        // Both objects are resolved here, so the helper gets two pointers and no position to read
        // from. Either may be null, and telling a missing particle system from a missing space
        // object is left to the helper. C++ does not fix the order in which the two resolvers run,
        // so neither may depend on the other having run first or leave the stack changed for it. A
        // table that registers setSpace must supply Space as well as Particle.
        return CParticleSystemLibImpl::setSpace(L, TTarget::kLibrary, TTarget::Particle(L),
                                                TTarget::Space(L));
    }

    // ---- Text-control helpers
    VM_FORWARD_GET(CTextControlLibImpl, getFont, TextControl)
    VM_FORWARD_GET(CTextControlLibImpl, getText, TextControl)
    VM_FORWARD_GET(CTextControlLibImpl, getTextID, TextControl)
    VM_FORWARD_GET(CTextControlLibImpl, getCurrentText, TextControl)
    VM_FORWARD_GET(CTextControlLibImpl, getTextColor, TextControl)
    VM_FORWARD_GET(CTextControlLibImpl, getTextColorDisabled, TextControl)
    VM_FORWARD_GET(CTextControlLibImpl, getAligment, TextControl)
    VM_FORWARD_GET(CTextControlLibImpl, getWrap, TextControl)
    VM_FORWARD_SET(CTextControlLibImpl, setFont, TextControl, 1)
    VM_FORWARD_SET(CTextControlLibImpl, setText, TextControl, 1)
    VM_FORWARD_SET(CTextControlLibImpl, setTextID, TextControl, 1)
    VM_FORWARD_SET(CTextControlLibImpl, setAligment, TextControl, 1)
    VM_FORWARD_SET(CTextControlLibImpl, setWrap, TextControl, 1)
    VM_FORWARD_SET(CTextControlLibImpl, applyStyle, TextControl, 1)
    VM_FORWARD_SET(CTextControlLibImpl, setTextColor, TextControl, 3)
    VM_FORWARD_SET(CTextControlLibImpl, setTextColorDisabled, TextControl, 3)

#undef VM_FORWARD_GET
#undef VM_FORWARD_SET
#undef VM_FORWARD_CHECKED_GET
#undef VM_FORWARD_CHECKED_SET
#undef VM_FORWARD_SPRITE
};

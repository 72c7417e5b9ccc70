/*
 * Builds short-lived animations for script calls in three steps: create and register, configure,
 * then start and hand over to the animation manager for release. The two public helpers at the end
 * share the first and last steps and differ only in the configuration between them. That
 * configuration has to be complete before the start, because starting attaches the animation and
 * plays it at once.
 */
#include "scriptlib/TemporaryAnimation.h"

#include "core/RGBA.h"
#include "core/Rect.h"
#include "core/Vector2.h"
#include "scene/GameObject.h"
#include "scene/anim/Animation.h"
#include "scene/anim/AnimationMan.h"
#include "scene/anim/BezierPathAnimation.h"
#include "scene/anim/PropertyAnimation.h"

namespace
{
// Shared by both kinds of temporary animation.
const char* const kTemporaryName = "tmp";

// The made animation as the class the caller sets up, or null (the animation deleted, unregistering it).
template <class TAnimation> TAnimation* CreateRegistered(CGameObject* iObject, int32_t iTypeId)
{
    CAnimation* created = CreateRegisteredAnimation(iObject, iTypeId);
    // The type id picks the class that is made and TAnimation the class expected; if the two
    // disagree the cast gives null and the object is deleted below, which is harmless when nothing
    // was made.
    auto* animation = dynamic_cast<TAnimation*>(created);
    if (!animation)
        delete created;
    return animation;
}
} // namespace

CAnimation* CreateRegisteredAnimation(CGameObject* iObject, int32_t iTypeId)
{
    CAnimationMan* manager = SAnimationMan();
    if (!manager)
        return nullptr;
    CAnimation* animation = CAnimation::Create(iObject, iTypeId);
    if (animation)
        manager->GetRegistry().Register(animation);
    return animation;
}

void StartTemporaryAnimation(CGameObject* iObject, CAnimation* iAnimation)
{
    CAnimationMan* manager = SAnimationMan();
    if (!manager || !iObject || !iAnimation)
        return;
    // The order matters: the animation joins the object's set before it attaches, is rewound to 0
    // before it plays, and is queued for release last, once it is playing and applied, since the
    // manager releases those that are not.
    iObject->GetAnimations().Add(iAnimation);
    iAnimation->AttachToOwner();
    iAnimation->SetProgress(0.0f);
    iAnimation->Play();
    manager->AddAutorelease(iAnimation);
}

// Two keys span the whole run: with a duration of 2 seconds, iFrom sits at 0 and iTo at 2. Does
// nothing if the animation cannot be made.
template <class TValue>
void AnimatePropertyTemporarily(CGameObject* iObject, int32_t iTypeId, const char* iProperty,
                                const TValue& iFrom, const TValue& iTo, float iDuration)
{
    auto* animation = CreateRegistered<CSimplePropertyAnimation<TValue>>(iObject, iTypeId);
    if (!animation)
        return;
    animation->SetPropertyPath(iProperty);
    animation->SetDuration(iDuration);
    animation->StoreName(kTemporaryName);
    animation->AddKey(CAnimationKey<TValue>(0.0f, iFrom));
    animation->AddKey(CAnimationKey<TValue>(iDuration, iTo));
    StartTemporaryAnimation(iObject, animation);
}

// The template body lives in this source file, so other files can link only against the value
// types instantiated here; a new type needs its own line.
template void AnimatePropertyTemporarily<float>(CGameObject*, int32_t, const char*, const float&,
                                                const float&, float);
template void AnimatePropertyTemporarily<CVector2>(CGameObject*, int32_t, const char*, const CVector2&,
                                                   const CVector2&, float);
template void AnimatePropertyTemporarily<CRGBA>(CGameObject*, int32_t, const char*, const CRGBA&,
                                                const CRGBA&, float);
template void AnimatePropertyTemporarily<CRectF>(CGameObject*, int32_t, const char*, const CRectF&,
                                                 const CRectF&, float);

// Takes the same route as the property version, with the path in place of keys. The type id is
// fixed here, so it cannot disagree with the class asked for.
void MoveOnPathTemporarily(CGameObject* iObject, CBezierSplineObject* iPath, float iDuration, bool iFollow,
                           float iAngleOffset, bool iReverse)
{
    auto* animation = CreateRegistered<CBezierPathAnimation>(iObject, AnimationTypeBezierPath);
    if (!animation)
        return;
    animation->SetPath(iPath, iReverse);
    animation->SetDuration(iDuration);
    animation->StoreName(kTemporaryName);
    animation->SetFollowDirection(iFollow);
    animation->SetAngleOffset(iAngleOffset);
    StartTemporaryAnimation(iObject, animation);
}

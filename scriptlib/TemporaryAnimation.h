#pragma once

#include <cstdint>

class CAnimation;
class CBezierSplineObject;
class CGameObject;

// The steps shared by the script tables that start animations on an object (the object helpers, "camera",
// the sprite helpers): an animation is made and registered, set up by the caller, then started as a
// temporary one that the animation manager releases once it is no longer both playing and applied. Main
// thread only; nothing is made without an animation manager.

// A new animation of the kind for the object, registered with the animation manager (which gives it its
// ID); null, making nothing, without a manager or for a kind the factories cannot make.
CAnimation* CreateRegisteredAnimation(CGameObject* iObject, int32_t iTypeId);

// Into the object's set (its name made unique there), attached (displacing one of the same target),
// progress 0, playing (its `on_start` runs), and queued for release.
void StartTemporaryAnimation(CGameObject* iObject, CAnimation* iAnimation);

// A keyframe animation named "tmp" of the object's property (a path in its property set) from iFrom at 0 to
// iTo at iDuration seconds, started as a temporary one. TValue is float (type id 4), CVector2 (5), CRGBA (6)
// or CRectF (7), the kind iTypeId names.
template <class TValue>
void AnimatePropertyTemporarily(CGameObject* iObject, int32_t iTypeId, const char* iProperty,
                                const TValue& iFrom, const TValue& iTo, float iDuration);

// A path animation named "tmp" along a copy of iPath (reversed when asked) over iDuration seconds, turning
// the object along the curve plus iAngleOffset (radians) when iFollow, started as a temporary one.
void MoveOnPathTemporarily(CGameObject* iObject, CBezierSplineObject* iPath, float iDuration, bool iFollow,
                           float iAngleOffset, bool iReverse);

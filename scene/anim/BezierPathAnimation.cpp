/*
 * Moves the owner along a private copy of a Bezier spline as the progress changes. SetPath clones
 * the given spline and bakes its parent's transform into the points; Apply captures the owner's
 * start values and the inverse of its parent's world matrix. OnProgressChanged then maps progress
 * to a segment and a parameter, carries the point from path to world to the parent's space, and
 * sets position and, if wanted, angle. After loading, the matrix is marked stale and captured
 * again at first use.
 */
#include "scene/anim/BezierPathAnimation.h"

#include "core/Stream.h"
#include "scene/BezierSplineObject.h"
#include "scene/GameObject.h"
#include "scene/GameObjectFactory.h"
#include "scene/GameObjectTypes.h"
#include "scene/SceneMath.h"

#include <cmath>

#include <tinyxml.h>

namespace
{
// The path animation's class bit.
constexpr uint32_t kBezierPathFlag = 1u << (AnimationTypeBezierPath + 1);
// Shorter durations move nothing.
constexpr float kMinDuration = 0.0001f;
// Shorter directions keep the owner's heading.
constexpr float kMinDirection = 0.0001f;

// Compares exactly. A nearly identical matrix counts as different and merely costs a transform.
bool IsIdentity(const CMatrix3& iMatrix)
{
    const CMatrix3 identity;
    for (int i = 0; i < 9; ++i)
    {
        if (iMatrix.m[i] != identity.m[i])
            return false;
    }
    return true;
}

// A new, empty spline object (owned by the caller), or null.
CBezierSplineObject* MakeSplineObject()
{
    // The factory returns the base type, so an object of another class is deleted and null
    // returned; deleting null does nothing.
    CGameObject* object = CreateGameObject(GameObjectTypeBezierSplineObject, std::string());
    auto* spline = dynamic_cast<CBezierSplineObject*>(object);
    if (!spline)
        delete object;
    return spline;
}
} // namespace

CBezierPathAnimation::CBezierPathAnimation(CGameObject* iOwner, const std::string& iName)
    : CSimpleAnimation(iOwner, iName), mFollowDirection("follow_direction", false, false),
      mAngleOffset("angle_offset", 0.0f, 0.0f)
{
    SetTypeId(AnimationTypeBezierPath);
    // The list is kept as a member so that the destructor takes out the same properties that were
    // added.
    mOwnProperties = {&mFollowDirection, &mAngleOffset};
    GetProperties().AddProperties(mOwnProperties);
    // Changing either property moves or turns the owner at once instead of at the next progress
    // change.
    mFollowDirection.SetChangedHook<&CBezierPathAnimation::Refresh>(this);
    mAngleOffset.SetChangedHook<&CBezierPathAnimation::Refresh>(this);
}

CBezierPathAnimation::~CBezierPathAnimation()
{
    // Comes first, while the path and the properties still exist for whoever is told.
    NotifyDestroyOnce();
    SetPath(nullptr, false);
    // The base class's property set outlives these members, so it must not keep pointers to them.
    GetProperties().RemoveProperties(mOwnProperties);
}

void CBezierPathAnimation::SetPath(CBezierSplineObject* iPath, bool iReverse)
{
    // iPath has to be another object than the held path, which is let go here before the cloning.
    // If the cloning fails, the animation stays without a path.
    mPath.reset();
    if (!iPath)
        return;
    CGameObject* copy = iPath->Clone();
    auto* spline = dynamic_cast<CBezierSplineObject*>(copy);
    if (!spline)
    {
        delete copy;
        return;
    }
    mPath.reset(spline);
    PlaceLikeSource(*iPath);
    // Only the copy is reversed; the caller's spline keeps its direction.
    if (iReverse)
        mPath->GetSpline().Reverse();
}

void CBezierPathAnimation::PlaceLikeSource(const CBezierSplineObject& iSource)
{
    // The copy has no parent: the source's parent transform goes into the copy's points, so that the copy's
    // own transform then gives the curve where the source draws it. Points and handles go through
    // local x parent-world x inverse(local); without a transformed parent that is the identity and nothing
    // changes.
    const CMatrix3& parentWorld = iSource.GetParentWorldMatrix();
    if (IsIdentity(parentWorld))
        return;
    CMatrix3 localInverse;
    // Without an inverse the points stay as cloned, and the parent's transform is left out.
    if (!InvertMatrix(iSource.GetLocalMatrix(), localInverse))
        return;
    // With local matrix L and parent matrix P, the copy later draws point p at p x (L x P x
    // inverse(L)) x L = p x L x P, the same place as the source.
    mPath->GetSpline().Transform(iSource.GetLocalMatrix() * parentWorld * localInverse);
}

void CBezierPathAnimation::CaptureParentMatrix()
{
    CMatrix3 inverse;
    // The caller makes sure there is an owner. A parent matrix that cannot be inverted is replaced
    // by the identity, so path points are then used as they are in world space.
    mCapturedMatrix = InvertMatrix(GetOwner()->GetParentWorldMatrix(), inverse) ? inverse : CMatrix3();
}

void CBezierPathAnimation::Apply()
{
    CGameObject* owner = GetOwner();
    // Captured only on the change to applied and before the base call, so applying again does not
    // overwrite the start values with a position on the path.
    if (!IsApplied() && owner)
    {
        mCapturedPosition = owner->GetPosition();
        mCapturedAngle = owner->GetAngle();
        CaptureParentMatrix();
        mMatrixStale = false;
    }
    CSimpleAnimation::Apply();
}

bool CBezierPathAnimation::IsSameTarget(const CAnimation* iOther) const
{
    // The class bit is what permits the static_cast below.
    if (!iOther || (iOther->GetClassFlags() & kBezierPathFlag) == 0)
        return false;
    return CSimpleAnimation::IsSameTarget(iOther) &&
           static_cast<const CBezierPathAnimation*>(iOther)->mPath == mPath;
}

void CBezierPathAnimation::LoadFromXml(const TiXmlElement* iElement)
{
    CSimpleAnimation::LoadFromXml(iElement);
    const TiXmlElement* internal = iElement ? iElement->FirstChildElement("INTERNAL") : nullptr;
    if (!internal)
        return;
    // An INTERNAL element replaces the path even when it is empty or its spline fails to load;
    // without that element the present path stays.
    SetPath(nullptr, false);
    const TiXmlElement* element = internal->FirstChildElement();
    if (!element)
        return;
    std::unique_ptr<CBezierSplineObject> path(MakeSplineObject());
    // SetPath stores a clone, so the object read here is deleted at the end of the scope.
    if (path && path->LoadFromXml(element))
        SetPath(path.get(), false);
}

void CBezierPathAnimation::CopyFrom(const CAnimation& iOther)
{
    CSimpleAnimation::CopyFrom(iOther);
    if (const auto* other = dynamic_cast<const CBezierPathAnimation*>(&iOther))
    {
        // Not reversed: if the other path was reversed, its points already are, and a second
        // reversal would undo it.
        SetPath(other->mPath.get(), false);
        mCapturedPosition = other->mCapturedPosition;
        mCapturedAngle = other->mCapturedAngle;
    }
}

void CBezierPathAnimation::OnProgressChanged(CProperty* iProgress)
{
    CGameObject* owner = GetOwner();
    if (!IsApplied() || !owner || !mPath)
        return;
    if (mMatrixStale)
    {
        CaptureParentMatrix();
        mMatrixStale = false;
    }
    const float duration = GetDuration();
    // Written as a negated comparison so that a NaN duration returns here too, before the
    // division.
    if (!(duration >= kMinDuration))
        return;
    const CBezierSpline& spline = mPath->GetSpline();
    const uint32_t segments = spline.GetSegmentCount();
    // Each segment gets an equal share of the duration, whatever its length. With 4 segments, a
    // duration of 2 and a progress of 0.75, u is 1.5: segment 1 at t = 0.5.
    float u = GetProgress() * static_cast<float>(segments) / duration;
    // Catches a negative value and NaN, neither of which may reach the cast to unsigned.
    if (!(u > 0.0f))
        u = 0.0f;
    uint32_t segment = 0;
    float t = 0.0f;
    // At progress 2 of that example u is 4, but the last segment is 3, so its end point is used.
    // Progress beyond the duration stays there too.
    if (segments > 0 && u >= static_cast<float>(segments))
    {
        // At the end of the duration: the end point of the last segment.
        segment = segments - 1;
        t = 1.0f;
    }
    else
    {
        segment = static_cast<uint32_t>(std::trunc(u));
        t = std::fmod(u, 1.0f);
    }
    // The position is relative to the owner's parent. Since the matrix was captured earlier, a
    // parent that moves afterwards carries the path along with it.
    owner->SetPosition(spline.GetPoint(segment, t) * mPath->GetWorldMatrix() * mCapturedMatrix);
    if (mFollowDirection.GetValue())
    {
        const CVector2 direction = spline.GetDirection(segment, t);
        // A direction close to zero has no meaningful angle, so the heading stays. Otherwise
        // direction (0, 1) with an offset of 0 gives about 1.571 radians.
        if (direction.Length() > kMinDirection)
            owner->SetAngle(std::atan2(direction.y, direction.x) + mAngleOffset.GetValue());
    }
}

void CBezierPathAnimation::Refresh(CProperty* iProperty)
{
    OnProgressChanged(nullptr);
}

bool CBezierPathAnimation::Save(CStream& iStream)
{
    const bool hasPath = mPath != nullptr;
    if (!CSimpleAnimation::Save(iStream) || !iStream.WriteValue(mCapturedPosition.x) ||
        !iStream.WriteValue(mCapturedPosition.y) || !iStream.WriteValue(mCapturedAngle) ||
        !iStream.WriteValue(hasPath))
        return false;
    // The flag written before tells Load whether spline data follows.
    return !hasPath || mPath->Serialize(iStream);
}

bool CBezierPathAnimation::Load(CStream& iStream)
{
    SetPath(nullptr, false);
    if (!CSimpleAnimation::Load(iStream))
        return false;
    bool hasPath = false;
    if (!iStream.ReadValue(mCapturedPosition.x) || !iStream.ReadValue(mCapturedPosition.y) ||
        !iStream.ReadValue(mCapturedAngle) || !iStream.ReadValue(hasPath))
        return false;
    // The captured matrix is not in the stream. It is computed at first use, as the parent may not
    // be in place yet.
    mMatrixStale = true;
    if (!hasPath)
        return true;
    std::unique_ptr<CBezierSplineObject> path(MakeSplineObject());
    if (!path || !path->Deserialize(iStream))
        return false;
    // The points were saved with the source's parent transform already in them, and the object
    // read here has no parent, so nothing is applied twice.
    SetPath(path.get(), false);
    return true;
}

void CBezierPathAnimation::AfterLoad()
{
    CGameObject* owner = GetOwner();
    // An owner with a parent is placed again at the current progress, which also captures the
    // stale matrix if the animation is applied. Without a parent this waits for the next progress
    // change.
    if (owner && owner->GetParent())
        OnProgressChanged(nullptr);
}

#pragma once

#include "core/Matrix3.h"
#include "core/SimpleProperty.h"
#include "core/Vector2.h"
#include "scene/anim/Animation.h"

#include <memory>
#include <string>

class CBezierSplineObject;

// Moves its owner along a Bezier spline over its duration (type id 10, BEZIER_PATH, flag 0x800) and, with
// `follow_direction`, turns it along the curve plus `angle_offset` (radians). The path is a private copy of
// a spline object; every segment takes the same share of the duration. A curve point goes through the path
// copy's own transform, then into the owner's parent space as it was when the animation was applied. The
// direction is taken on the copy's points (not turned by its own transform).
//
// XML: the path is the first child element of the `INTERNAL` child (a BEZIER_SPLINE_OBJECT element). Binary
// form: the base form, the captured position (two floats) and angle (float), one byte (1 with a path), then
// the path object's form. The parent matrix is not saved: after a load it is taken again from the owner's
// parent at the first evaluation, once the owner sits in its tree.
class CBezierPathAnimation : public CSimpleAnimation
{
public:
    CBezierPathAnimation(CGameObject* iOwner, const std::string& iName);
    ~CBezierPathAnimation() override;

    // Deletes the current path; then, for a path, holds a clone of it, reversed when asked (the caller keeps
    // its object). A path under a transformed parent is copied with that transform taken into its points, so
    // that the owner follows the curve where the path draws it (the copy has no parent of its own).
    void SetPath(CBezierSplineObject* iPath, bool iReverse);
    // The owned path, or null.
    CBezierSplineObject* GetPath() const { return mPath.get(); }

    // When not applied yet and with an owner: captures the owner's position and angle and the inverse of its
    // parent-world matrix (the identity when that cannot be inverted). Then the base apply (which evaluates).
    void Apply() override;
    // Another path animation of the same owner with the same path object (only itself, or two without path).
    bool IsSameTarget(const CAnimation* iOther) const override;
    // The properties; then, with an `INTERNAL` child, the path it holds (none when that does not load).
    void LoadFromXml(const TiXmlElement* iElement) override;
    // The base copy, a copy of the other's path and its captured position and angle.
    void CopyFrom(const CAnimation& iOther) override;
    // Places the owner at the curve point of the progress (and turns it when following the direction); only
    // while applied, with owner and path, and a duration of at least 0.0001.
    void OnProgressChanged(CProperty* iProgress) override;
    // The change hook of follow_direction and angle_offset: evaluates again at once.
    void Refresh(CProperty* iProperty);

    bool Save(CStream& iStream) override;
    // The path deleted, then the form; a path that does not load fails it.
    bool Load(CStream& iStream) override;
    // Evaluates once the owner sits in a tree; an owner still being read (no parent yet) keeps the position
    // it was saved with until the next evaluation.
    void AfterLoad() override;

    bool GetFollowDirection() const { return mFollowDirection.GetValue(); }
    void SetFollowDirection(bool iFollow) { mFollowDirection.Set(iFollow); }
    float GetAngleOffset() const { return mAngleOffset.GetValue(); }
    void SetAngleOffset(float iRadians) { mAngleOffset.Set(iRadians); }
    const CVector2& GetCapturedPosition() const { return mCapturedPosition; }
    float GetCapturedAngle() const { return mCapturedAngle; }
    const CMatrix3& GetCapturedMatrix() const { return mCapturedMatrix; }

private:
    // Captured matrix := the inverse of the owner's parent-world matrix, or the identity.
    void CaptureParentMatrix();
    // Takes the source's parent transform into the points of the new copy.
    void PlaceLikeSource(const CBezierSplineObject& iSource);

    CSimpleProperty<bool> mFollowDirection;
    CSimpleProperty<float> mAngleOffset;
    std::unique_ptr<CBezierSplineObject> mPath;
    CVector2 mCapturedPosition;
    float mCapturedAngle = 0.0f;
    CMatrix3 mCapturedMatrix;
    bool mMatrixStale = false; // set by a load: the matrix is taken again at the next evaluation
    std::vector<CProperty*> mOwnProperties;
};

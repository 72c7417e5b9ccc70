#pragma once

#include "core/RGBA.h"
#include "core/SimpleProperty.h"
#include "core/Vector2.h"
#include "scene/BezierSpline.h"
#include "scene/GameObject.h"

#include <cstdint>
#include <string>
#include <vector>

// The scene object that owns a Bezier spline (type code 7, BEZIER_SPLINE_OBJECT, class bit 0x80): drawn as a
// line strip of `spline_segments` pieces per curve segment in `color`, and the path that path animations
// follow. A spline point p lies at the local point p - pivot when drawn; path animations take the points as
// stored. Never hit by its shape (only by its box, with `box_boundary`).
//
// XML: a required `INTERNAL` child holding the `BEZIER_SPLINE` (CBezierSpline). Binary form: the object's,
// then the spline's.
class CBezierSplineObject : public CGameObject
{
public:
    // `spline_segments` 20 (default 0), `color` white; an empty spline.
    explicit CBezierSplineObject(const std::string& iName);
    ~CBezierSplineObject() override;

    const std::string& GetTypeName() const override;
    // The base clone, then the points copied and the local bounds taken from them.
    CGameObject* Clone() override;
    // (1, 1, -1, -1) grown by every point, its left and its right handle end, minus the pivot; then the
    // world bounds.
    void UpdateLocalBounds() override;
    // Always false.
    bool HitTestShape(const CVector2& iPoint) override;
    // The strip through GetPoint at t = 0, 1/s, ... of every segment, then the end point, minus the pivot,
    // with s = `spline_segments` capped at 100. With s below 1 only the end point is taken (a strip of one
    // point, which draws nothing); with fewer than 2 points nothing. The strip is rebuilt only when the
    // points, the pivot or s changed.
    void DrawSelf() override;
    // Clears the spline; false, reading nothing more (not even the properties), without an `INTERNAL` child
    // or when that has no `BEZIER_SPLINE`; otherwise the base load's result.
    bool LoadFromXml(const TiXmlElement* iElement) override;
    bool Save(CStream& iStream) override;
    bool Load(CStream& iStream) override;

    CBezierSpline& GetSpline() { return mSpline; }
    const CBezierSpline& GetSpline() const { return mSpline; }
    int GetSplineSegments() const { return mSplineSegments.GetValue(); }
    void SetSplineSegments(int iSegments) { mSplineSegments.Set(iSegments); }
    const CRGBA& GetColor() const { return mColor.GetValue(); }
    CSimpleProperty<CRGBA>& GetColorProperty() { return mColor; }

private:
    // Setter of `spline_segments`: stores the value clamped to 2..100.
    void ClampSegments(CSimpleProperty<int>* iProperty, const int& iValue);
    // The strip as DrawSelf draws it.
    const std::vector<CVector2>& GetDrawPoints();

    CSimpleProperty<int> mSplineSegments;
    CSimpleProperty<CRGBA> mColor;
    CBezierSpline mSpline;
    std::vector<CProperty*> mOwnProperties;
    // The draw points and what they were built from.
    std::vector<CVector2> mDrawPoints;
    uint32_t mDrawRevision = 0;
    int mDrawSegments = 0;
    CVector2 mDrawPivot;
    bool mDrawPointsValid = false;
};

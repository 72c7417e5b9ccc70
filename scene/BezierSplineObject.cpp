/*
 * Draws a spline as a line strip and keeps its bounds, properties and stored form. DrawSelf takes
 * the strip from GetDrawPoints, which caches it and compares the spline's revision, the capped
 * piece count and the pivot with those of the last build. Edits made through GetSpline therefore
 * show up at the next draw without any call here. The bounds have no such check: UpdateLocalBounds
 * must run again after the points change.
 */
#include "scene/BezierSplineObject.h"

#include "core/MathUtils.h"
#include "core/Stream.h"
#include "render/Renderer.h"
#include "scene/GameObjectTypes.h"

#include <algorithm>

#include <tinyxml.h>

namespace
{
// The pieces per curve segment a `Set` accepts; drawing caps stored values at the upper one, so a huge value
// from a file cannot make a huge strip every frame.
constexpr int kMinSegments = 2;
constexpr int kMaxSegments = 100;
} // namespace

CBezierSplineObject::CBezierSplineObject(const std::string& iName)
    : CGameObject(iName), mSplineSegments("spline_segments", 20, 0),
      mColor("color", CRGBA(255, 255, 255, 255), CRGBA(255, 255, 255, 255))
{
    SetTypeCode(GameObjectTypeBezierSplineObject);
    mOwnProperties = {&mSplineSegments, &mColor};
    GetProperties().AddProperties(mOwnProperties);
    // From here on Set goes through the clamp, so Set(1) stores 2 and Set(500) stores 100.
    mSplineSegments.SetHooks<nullptr, &CBezierSplineObject::ClampSegments>(this);
}

CBezierSplineObject::~CBezierSplineObject()
{
    NotifyDestroyOnce();
    // The registered pointers refer to members of this object, so they leave the property list
    // before those members are destroyed.
    GetProperties().RemoveProperties(mOwnProperties);
}

const std::string& CBezierSplineObject::GetTypeName() const
{
    return GetGameObjectTypeName(GameObjectTypeBezierSplineObject);
}

CGameObject* CBezierSplineObject::Clone()
{
    CGameObject* copy = CGameObject::Clone();
    if (auto* spline = dynamic_cast<CBezierSplineObject*>(copy))
    {
        // The points are no property, so they are copied by hand; the bounds follow, being
        // computed from them.
        spline->mSpline.CopyFrom(mSpline);
        spline->UpdateLocalBounds();
    }
    return copy;
}

void CBezierSplineObject::UpdateLocalBounds()
{
    const CVector2& pivot = GetPivot();
    mLocalBounds = CRectF(1.0f, 1.0f, -1.0f, -1.0f);
    // A cubic Bezier curve stays within the hull of its control points, so including the handle
    // ends encloses it without sampling. The box may be larger than the curve.
    for (const TBezierPoint& point : mSpline.GetPoints())
    {
        mLocalBounds.Include(point.pos - pivot);
        mLocalBounds.Include(point.pos + point.left - pivot);
        mLocalBounds.Include(point.pos + point.right - pivot);
    }
    UpdateWorldBounds();
}

bool CBezierSplineObject::HitTestShape(const CVector2& iPoint)
{
    return false;
}

void CBezierSplineObject::ClampSegments(CSimpleProperty<int>* iProperty, const int& iValue)
{
    iProperty->Store(Clamp(iValue, kMinSegments, kMaxSegments));
}

const std::vector<CVector2>& CBezierSplineObject::GetDrawPoints()
{
    // Only the upper end is capped here; a stored value below 1 passes and is dealt with further
    // down.
    const int segments = std::min(mSplineSegments.GetValue(), kMaxSegments);
    const CVector2& pivot = GetPivot();
    if (mDrawPointsValid && mDrawRevision == mSpline.GetRevision() && mDrawSegments == segments &&
        mDrawPivot == pivot)
        return mDrawPoints;
    mDrawPoints.clear();
    const uint32_t curves = mSpline.GetSegmentCount();
    if (curves > 0)
    {
        if (segments >= 1)
        {
            const float step = 1.0f / static_cast<float>(segments);
            // Each curve leaves out its end, which is the next one's start. Two curves at 20
            // pieces give 2 x 20 points plus the final one, 41 in all.
            for (uint32_t i = 0; i < curves; ++i)
            {
                float t = 0.0f;
                for (int piece = 0; piece < segments; ++piece)
                {
                    mDrawPoints.push_back(mSpline.GetPoint(i, t) - pivot);
                    t += step;
                }
            }
        }
        // Taken at exactly 1, not at the summed t, so rounding in the steps cannot leave the strip
        // short of the last point.
        mDrawPoints.push_back(mSpline.GetPoint(curves - 1, 1.0f) - pivot);
    }
    mDrawRevision = mSpline.GetRevision();
    mDrawSegments = segments;
    mDrawPivot = pivot;
    mDrawPointsValid = true;
    return mDrawPoints;
}

void CBezierSplineObject::DrawSelf()
{
    CGameObject::DrawSelf();
    CRenderer* renderer = SRenderer();
    if (!renderer)
        return;
    // Clears stage 0 so that the strip is not drawn with a texture left by an earlier draw.
    renderer->SetTexture0(nullptr);
    const std::vector<CVector2>& points = GetDrawPoints();
    if (!points.empty())
        renderer->DrawLineStrip(points.data(), static_cast<int>(points.size()), mColor.GetValue());
}

bool CBezierSplineObject::LoadFromXml(const TiXmlElement* iElement)
{
    mSpline.Clear();
    const TiXmlElement* internal = iElement ? iElement->FirstChildElement("INTERNAL") : nullptr;
    // The points are read before the base load, so a missing spline stops the load before any
    // property is touched.
    if (!internal || !mSpline.LoadFromXml(internal))
        return false;
    return CGameObject::LoadFromXml(iElement);
}

bool CBezierSplineObject::Save(CStream& iStream)
{
    // The base part comes first, and Load must read in the same order. A failure there skips the
    // spline.
    return CGameObject::Save(iStream) && mSpline.Save(iStream);
}

bool CBezierSplineObject::Load(CStream& iStream)
{
    return CGameObject::Load(iStream) && mSpline.Load(iStream);
}

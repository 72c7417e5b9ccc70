/*
 * Keeps an editable vertex list and derives bounds, drawing and hit tests from it. Vertices stay
 * in their stored space: bounds and draw points subtract the pivot, while the polygon's hit test
 * instead carries the world point back into vertex space. Vertex edits advance a revision number,
 * which tells the cached draw points to rebuild on the next draw; bounds have no such check and
 * wait for their own update. Polygons and polylines share this base and differ in how they are hit
 * and drawn.
 */
#include "scene/PolyObject.h"

#include "core/ConfigMan.h"
#include "core/MathUtils.h"
#include "core/Stream.h"
#include "core/XmlHelpers.h"
#include "render/Renderer.h"
#include "scene/GameObjectTypes.h"
#include "scene/ObjectCollision.h"
#include "scene/SceneMath.h"

#include <cmath>

#include <tinyxml.h>

namespace
{
// Below this an old size counts as empty: scaling from it would divide by (almost) nothing.
constexpr float kMinScaledSize = 1e-4f;
// A tested point this close (squared) to a vertex lies on it.
constexpr float kOnVertex = 1e-4f;
} // namespace

// CPolyObject

CPolyObject::CPolyObject(const std::string& iName) : CGameObject(iName)
{
    CSimpleProperty<CVector2>& size = GetSizeProperty();
    // Replaces only the setter and passes the existing changed hook back in, so whatever already
    // reacts to a new size keeps working.
    size.SetHooks(this, size.GetChangedHook(), PropertyHook<&CPolyObject::ScaleToSize>);
}

CPolyObject::~CPolyObject()
{
    NotifyDestroyOnce();
}

CGameObject* CPolyObject::Clone()
{
    CGameObject* copy = CGameObject::Clone();
    if (auto* poly = dynamic_cast<CPolyObject*>(copy))
    {
        // This writes the copy's list directly, past the vertex methods, so the revision and the
        // bounds have to be brought up to date by hand.
        poly->mVertices = mVertices;
        poly->VerticesChanged();
        poly->UpdateLocalBounds();
    }
    return copy;
}

void CPolyObject::UpdateLocalBounds()
{
    const CVector2& pivot = GetPivot();
    mLocalBounds = CRectF(1.0f, 1.0f, -1.0f, -1.0f);
    for (const CVector2& vertex : mVertices)
        mLocalBounds.Include(vertex - pivot);
    UpdateWorldBounds();
}

bool CPolyObject::LoadFromXml(const TiXmlElement* iElement)
{
    // Clearing also advances the revision, which covers the vertices pushed below because no draw
    // points are built in between.
    ClearVertices();
    const TiXmlElement* internal = iElement ? iElement->FirstChildElement("INTERNAL") : nullptr;
    if (internal)
    {
        for (const TiXmlElement* element = internal->FirstChildElement(); element;
             element = element->NextSiblingElement())
            mVertices.push_back(GetXmlAttribute(element, "position", CVector2()));
    }
    return CGameObject::LoadFromXml(iElement);
}

bool CPolyObject::Save(CStream& iStream)
{
    if (!CGameObject::Save(iStream) || !iStream.WriteValue(static_cast<int32_t>(mVertices.size())))
        return false;
    // The vertices go out as one raw block that Load reads back the same way, so CVector2 must
    // remain two packed floats. Three vertices take 4 bytes of count and 24 of data.
    return mVertices.empty() ||
           iStream.Write(mVertices.data(), static_cast<uint32_t>(mVertices.size() * sizeof(CVector2)));
}

bool CPolyObject::Load(CStream& iStream)
{
    if (!CGameObject::Load(iStream))
        return false;
    int32_t count = 0;
    if (!iStream.ReadValue(count))
        return false;
    // Dividing the remaining bytes avoids the overflow that multiplying the count could cause.
    // With 20 bytes left, 20 / 8 allows 2 vertices, so a count of 3 is refused. The sign is tested
    // first because the cast would turn a negative count into a huge one.
    if (count < 0 || static_cast<uint32_t>(count) > iStream.GetRemaining() / sizeof(CVector2))
        return false;
    mVertices.assign(static_cast<size_t>(count), CVector2());
    VerticesChanged();
    return count == 0 || iStream.Read(mVertices.data(),
                                      static_cast<uint32_t>(count) * static_cast<uint32_t>(sizeof(CVector2)));
}

bool CPolyObject::AddVertex(const CVector2& iVertex)
{
    mVertices.push_back(iVertex);
    VerticesChanged();
    return true;
}

bool CPolyObject::InsertVertex(uint32_t iIndex, const CVector2& iVertex)
{
    if (iIndex >= mVertices.size())
        mVertices.push_back(iVertex);
    else
        mVertices.insert(mVertices.begin() + iIndex, iVertex);
    VerticesChanged();
    return true;
}

bool CPolyObject::DeleteVertex(uint32_t iIndex)
{
    if (iIndex >= mVertices.size())
        return false;
    mVertices.erase(mVertices.begin() + iIndex);
    VerticesChanged();
    return true;
}

CVector2 CPolyObject::GetVertex(uint32_t iIndex) const
{
    return iIndex < mVertices.size() ? mVertices[iIndex] : CVector2();
}

void CPolyObject::SetVertex(uint32_t iIndex, const CVector2& iVertex)
{
    if (iIndex >= mVertices.size())
        return;
    mVertices[iIndex] = iVertex;
    VerticesChanged();
}

void CPolyObject::ClearVertices()
{
    mVertices.clear();
    VerticesChanged();
}

void CPolyObject::ScaleToSize(CSimpleProperty<CVector2>* iProperty, const CVector2& iSize)
{
    // The test is on the vector's length, not on each axis: (0.6, 0.6) is about 0.85 long and
    // becomes (1, 1), while (0.5, 300) is kept.
    const CVector2 size = iSize.Length() < 1.0f ? CVector2(1.0f, 1.0f) : iSize;
    const CVector2& old = iProperty->GetValue();
    // Going from 100 x 50 to 200 x 25 gives factors 2 and 0.5; with the pivot at (50, 25), the
    // vertex (100, 50) moves to (150, 37.5).
    const float fx = std::fabs(old.x) < kMinScaledSize ? 1.0f : size.x / old.x;
    const float fy = std::fabs(old.y) < kMinScaledSize ? 1.0f : size.y / old.y;
    const CVector2& pivot = GetPivot();
    for (CVector2& vertex : mVertices)
        vertex = CVector2(pivot.x + (vertex.x - pivot.x) * fx, pivot.y + (vertex.y - pivot.y) * fy);
    VerticesChanged();
    // Stored last because the factors need the old size. Calling Set here would lead back into
    // this hook.
    iProperty->Store(size);
}

const std::vector<CVector2>& CPolyObject::GetDrawPoints()
{
    const CVector2& pivot = GetPivot();
    // The pivot is compared by value since changing it does not advance the revision. The valid
    // flag covers the first call, when both revisions can still be 0.
    if (mDrawPointsValid && mDrawRevision == mRevision && mDrawPivot == pivot)
        return mDrawPoints;
    mDrawPoints.clear();
    for (const CVector2& vertex : mVertices)
        mDrawPoints.push_back(vertex - pivot);
    mDrawRevision = mRevision;
    mDrawPivot = pivot;
    mDrawPointsValid = true;
    return mDrawPoints;
}

void CPolyObject::BeginDraw()
{
    CGameObject::DrawSelf();
    // Otherwise a texture left bound by an earlier draw could be applied to the plain coloured
    // lines and fills.
    if (CRenderer* renderer = SRenderer())
        renderer->SetTexture0(nullptr);
}

// CPolygon

CPolygon::CPolygon(const std::string& iName)
    : CPolyObject(iName), mBackColor("back_color", CRGBA(255, 255, 255, 255), CRGBA(255, 255, 255, 255)),
      mFill("fill", false, false)
{
    SetTypeCode(GameObjectTypePolygon);
    mOwnProperties = {&mBackColor, &mFill};
    GetProperties().AddProperties(mOwnProperties);
}

CPolygon::~CPolygon()
{
    NotifyDestroyOnce();
    // The property list belongs to a base that outlives these members, so their pointers must
    // leave it before the members are destroyed.
    GetProperties().RemoveProperties(mOwnProperties);
}

const std::string& CPolygon::GetTypeName() const
{
    return GetGameObjectTypeName(GameObjectTypePolygon);
}

CObjectCollision* CPolygon::CreateCollisionShape()
{
    return new CObjectCollisionPolygon(this, &mVertices);
}

bool CPolygon::HitTestShape(const CVector2& iPoint)
{
    if (!CGameObject::HitTestShape(iPoint))
        return false;
    const size_t count = mVertices.size();
    if (count < 3)
        return false;
    CMatrix3 inverse;
    if (!InvertMatrix(GetWorldMatrix(), inverse))
        return false;
    // The inverse gives a point relative to the pivot, and adding the pivot matches the stored
    // vertices. With an identity matrix and pivot (10, 10), the point (5, 5) is tested as (15,
    // 15).
    const CVector2 point = iPoint * inverse + GetPivot();
    float sum = 0.0f;
    for (size_t i = 0; i < count; ++i)
    {
        const CVector2 a = mVertices[i] - point;
        const CVector2 b = mVertices[(i + 1) % count] - point;
        // So close to a vertex the direction to it means little, so the point counts as hit. The
        // limit is a squared distance, 0.01 units in length.
        if (a.x * a.x + a.y * a.y < kOnVertex || b.x * b.x + b.y * b.y < kOnVertex)
            return true;
        // Wrapping keeps the short way round: from 170 to -170 degrees is a step of 20, not -340.
        // Around the centre of a square the four steps of 90 degrees add up to a full turn.
        sum += WrapAngle(std::atan2(b.y, b.x) - std::atan2(a.y, a.x));
    }
    // A non-zero winding number sums up to a multiple of two pi; zero sums up to (about) nothing.
    return std::fabs(sum) > PI;
}

void CPolygon::DrawSelf()
{
    const CConfigMan* config = SConfigMan();
    // Tested before BeginDraw, so a hidden polygon skips the base draw as well and leaves the
    // bound texture alone.
    if (!config || !config->GetShowPolygons())
        return;
    BeginDraw();
    CRenderer* renderer = SRenderer();
    const std::vector<CVector2>& points = GetDrawPoints();
    if (!renderer || points.empty())
        return;
    const int count = static_cast<int>(points.size());
    if (count == 2)
        renderer->DrawLines(points.data(), count, mBackColor.GetValue());
    else if (mFill.GetValue())
        renderer->FillPoly(points.data(), count, mBackColor.GetValue());
    else
        renderer->DrawPoly(points.data(), count, mBackColor.GetValue());
}

// CPolyline

CPolyline::CPolyline(const std::string& iName)
    : CPolyObject(iName), mColor("color", CRGBA(255, 255, 255, 255), CRGBA(255, 255, 255, 255))
{
    SetTypeCode(GameObjectTypePolyline);
    mOwnProperties = {&mColor};
    GetProperties().AddProperties(mOwnProperties);
}

CPolyline::~CPolyline()
{
    NotifyDestroyOnce();
    GetProperties().RemoveProperties(mOwnProperties);
}

const std::string& CPolyline::GetTypeName() const
{
    return GetGameObjectTypeName(GameObjectTypePolyline);
}

// The base box test is not consulted, so a point inside the line's bounds is no hit either.
bool CPolyline::HitTestShape(const CVector2& iPoint)
{
    return false;
}

void CPolyline::DrawSelf()
{
    BeginDraw();
    CRenderer* renderer = SRenderer();
    const std::vector<CVector2>& points = GetDrawPoints();
    if (renderer && !points.empty())
        renderer->DrawLineStrip(points.data(), static_cast<int>(points.size()), mColor.GetValue());
}

/*
 * Answers whether boxes and polygons contain or overlap one another. IsInside and Intersects pass
 * the shape itself to the other shape's typed method, so the second virtual call knows both kinds.
 * Two boxes are compared as world quads, while a box judging a polygon is first moved into the
 * polygon's vertex space, so the vertices are read as stored. Two polygons are compared through
 * the bounding box of the one asked, so swapping them can change the answer.
 */
#include "scene/ObjectCollision.h"

#include "core/Matrix3.h"
#include "core/Panic.h"
#include "scene/GameObject.h"
#include "scene/SceneMath.h"

namespace
{
// The matrix that takes a world point into the polygon object's vertex space: inverse(world) with the
// pivot added to its translation. False while the world matrix cannot be inverted.
bool VertexSpace(const CGameObject& iPolygon, CMatrix3& oMatrix)
{
    if (!InvertMatrix(iPolygon.GetWorldMatrix(), oMatrix))
        return false;
    // The pivot is added after the inverse because stored vertices are offset by it. With a world
    // matrix that only moves by (100, 50) and a pivot of (10, 5), the world point (103, 54)
    // becomes (3, 4) and then (13, 9).
    oMatrix.m[6] += iPolygon.GetPivot().x;
    oMatrix.m[7] += iPolygon.GetPivot().y;
    return true;
}

// The box object's local bounds taken into the polygon object's vertex space.
bool BoxInVertexSpace(const CGameObject& iBox, const CGameObject& iPolygon, CQuad& oQuad)
{
    CMatrix3 toVertexSpace;
    if (!VertexSpace(iPolygon, toVertexSpace))
        return false;
    oQuad = CQuad(iBox.GetLocalBounds());
    // Points are row vectors, so the left matrix applies first: box local to world, then world to
    // vertex space.
    oQuad.Transform(iBox.GetWorldMatrix() * toVertexSpace);
    return true;
}
} // namespace

CObjectCollision::CObjectCollision(CGameObject* iObject) : mObject(iObject)
{
    if (!iObject)
        Panic("ObjectCollision", 11, "Object null in colision");
}

CQuad CObjectCollision::GetBoxQuad() const
{
    CQuad quad(mObject->GetLocalBounds());
    quad.Transform(mObject->GetWorldMatrix());
    return quad;
}

CObjectCollisionBox::CObjectCollisionBox(CGameObject* iObject) : CObjectCollision(iObject)
{
}

bool CObjectCollisionBox::IsInside(CObjectCollision& iOther)
{
    return iOther.ContainsBox(*this);
}

bool CObjectCollisionBox::ContainsBox(CObjectCollisionBox& iBox)
{
    if (!mObject || !iBox.GetObject())
        return false;
    return GetBoxQuad().Contains(iBox.GetBoxQuad());
}

bool CObjectCollisionBox::ContainsPolygon(CObjectCollisionPolygon& iPolygon)
{
    if (!mObject || !iPolygon.GetObject())
        return false;
    // Tested before the matrix is inverted, so an empty polygon counts as contained even when its
    // world matrix has no inverse.
    const std::vector<CVector2>& vertices = iPolygon.GetVertices();
    if (vertices.empty())
        return true;
    CQuad quad;
    if (!BoxInVertexSpace(*mObject, *iPolygon.GetObject(), quad))
        return false;
    for (const CVector2& vertex : vertices)
    {
        if (!quad.ContainsPoint(vertex))
            return false;
    }
    return true;
}

bool CObjectCollisionBox::Intersects(CObjectCollision& iOther)
{
    return iOther.IntersectsBox(*this);
}

bool CObjectCollisionBox::IntersectsBox(CObjectCollisionBox& iBox)
{
    if (!mObject || !iBox.GetObject())
        return false;
    return GetBoxQuad().Intersects(iBox.GetBoxQuad());
}

bool CObjectCollisionBox::IntersectsPolygon(CObjectCollisionPolygon& iPolygon)
{
    if (!mObject || !iPolygon.GetObject())
        return false;
    // Containment comes first because a shape lying wholly inside the other crosses none of its
    // edges, and the loops below would miss it.
    if (ContainsPolygon(iPolygon) || iPolygon.ContainsBox(*this))
        return true;
    CQuad quad;
    if (!BoxInVertexSpace(*mObject, *iPolygon.GetObject(), quad))
        return false;
    const std::vector<CVector2>& vertices = iPolygon.GetVertices();
    const size_t count = vertices.size();
    for (int i = 0; i < 4; ++i)
    {
        for (size_t j = 0; j < count; ++j)
        {
            // The remainders close both outlines: after corner 3 comes corner 0, after the last
            // vertex the first. With no vertices the inner loop does not run, so nothing is
            // divided by zero.
            if (SegmentsIntersect(quad[i], quad[(i + 1) % 4], vertices[j], vertices[(j + 1) % count]))
                return true;
        }
    }
    return false;
}

CObjectCollisionPolygon::CObjectCollisionPolygon(CGameObject* iObject, const std::vector<CVector2>* iVertices)
    : CObjectCollision(iObject), mVertices(iVertices)
{
}

const std::vector<CVector2>& CObjectCollisionPolygon::GetVertices() const
{
    // Static, so the returned reference stays valid after the call.
    static const std::vector<CVector2> sNone;
    return mVertices ? *mVertices : sNone;
}

bool CObjectCollisionPolygon::IsInside(CObjectCollision& iOther)
{
    return iOther.ContainsPolygon(*this);
}

bool CObjectCollisionPolygon::ContainsBox(CObjectCollisionBox& iBox)
{
    if (!mObject || !iBox.GetObject())
        return false;
    const CQuad quad = iBox.GetBoxQuad();
    for (int i = 0; i < 4; ++i)
    {
        if (!mObject->ContainsPoint(quad[i]))
            return false;
    }
    return true;
}

bool CObjectCollisionPolygon::ContainsPolygon(CObjectCollisionPolygon& iPolygon)
{
    // Checked before the temporary box is made, since its constructor panics on a null object.
    if (!mObject)
        return false;
    CObjectCollisionBox box(mObject);
    return box.ContainsPolygon(iPolygon);
}

bool CObjectCollisionPolygon::Intersects(CObjectCollision& iOther)
{
    return iOther.IntersectsPolygon(*this);
}

bool CObjectCollisionPolygon::IntersectsBox(CObjectCollisionBox& iBox)
{
    // This does not loop back: the box's IntersectsPolygon calls only containment tests on the
    // polygon, not IntersectsBox.
    return iBox.IntersectsPolygon(*this);
}

bool CObjectCollisionPolygon::IntersectsPolygon(CObjectCollisionPolygon& iPolygon)
{
    if (!mObject)
        return false;
    if (ContainsPolygon(iPolygon))
        return true;
    CObjectCollisionBox box(mObject);
    // The box version also asks whether the other polygon contains this bounding box, so lying
    // wholly inside the other counts as overlap.
    return box.IntersectsPolygon(iPolygon);
}

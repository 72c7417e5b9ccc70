#pragma once

#include <vector>

#include "core/Quad.h"
#include "core/Vector2.h"

class CGameObject;
class CObjectCollisionBox;
class CObjectCollisionPolygon;

// An object's collision shape (owned by the object): a polygon for polygon objects, a box for every other.
// Two shapes answer containment and intersection by double dispatch on their kinds. "A contains B" is
// B's shape's IsInside with A's shape; "A and B overlap" is B's shape's Intersects with A's shape. The
// tests read the objects' current bounds, matrices and vertices; nothing is cached.
class CObjectCollision
{
public:
    // A null object shows the panic "Object null in colision"; the shape is made all the same, and its
    // tests then answer false.
    explicit CObjectCollision(CGameObject* iObject);
    virtual ~CObjectCollision() = default;
    CObjectCollision(const CObjectCollision&) = delete;
    CObjectCollision& operator=(const CObjectCollision&) = delete;

    // This shape lies inside the other.
    virtual bool IsInside(CObjectCollision& iOther) = 0;
    // This shape contains the box.
    virtual bool ContainsBox(CObjectCollisionBox& iBox) = 0;
    // This shape contains the polygon.
    virtual bool ContainsPolygon(CObjectCollisionPolygon& iPolygon) = 0;
    // The two shapes overlap.
    virtual bool Intersects(CObjectCollision& iOther) = 0;
    virtual bool IntersectsBox(CObjectCollisionBox& iBox) = 0;
    virtual bool IntersectsPolygon(CObjectCollisionPolygon& iPolygon) = 0;

    CGameObject* GetObject() const { return mObject; }
    // The object's local bounds as a quad (left-top, right-top, right-bottom, left-bottom) through its world
    // matrix.
    CQuad GetBoxQuad() const;

protected:
    CGameObject* mObject; // not owned
};

// The box shape: the object's local bounds through its world matrix.
class CObjectCollisionBox final : public CObjectCollision
{
public:
    explicit CObjectCollisionBox(CGameObject* iObject);

    bool IsInside(CObjectCollision& iOther) override;
    // All four corners of the box's quad inside this quad.
    bool ContainsBox(CObjectCollisionBox& iBox) override;
    // Every vertex of the polygon inside this quad taken into the polygon's vertex space (true without
    // vertices).
    bool ContainsPolygon(CObjectCollisionPolygon& iPolygon) override;
    bool Intersects(CObjectCollision& iOther) override;
    // The two quads intersect.
    bool IntersectsBox(CObjectCollisionBox& iBox) override;
    // Either contains the other, or an edge of this quad (in the polygon's vertex space) properly crosses
    // an edge of the polygon.
    bool IntersectsPolygon(CObjectCollisionPolygon& iPolygon) override;
};

// The polygon shape. Its vertices are stored in vertex space: a stored vertex v stands for the local point
// v - pivot, so a world point p maps to p x inverse(world) + pivot.
class CObjectCollisionPolygon final : public CObjectCollision
{
public:
    // iVertices: the polygon object's vertex list, which must outlive the shape (both belong to the
    // object); null for none.
    CObjectCollisionPolygon(CGameObject* iObject, const std::vector<CVector2>* iVertices);

    bool IsInside(CObjectCollision& iOther) override;
    // The four corners of the box's world quad pass this object's ContainsPoint.
    bool ContainsBox(CObjectCollisionBox& iBox) override;
    // Judged by this polygon's bounding box alone: every vertex of the other inside it.
    bool ContainsPolygon(CObjectCollisionPolygon& iPolygon) override;
    bool Intersects(CObjectCollision& iOther) override;
    // The box's answer.
    bool IntersectsBox(CObjectCollisionBox& iBox) override;
    // This polygon's box contains the other, or this polygon's box meets the other's outline.
    bool IntersectsPolygon(CObjectCollisionPolygon& iPolygon) override;

    const std::vector<CVector2>& GetVertices() const;

private:
    const std::vector<CVector2>* mVertices; // not owned
};

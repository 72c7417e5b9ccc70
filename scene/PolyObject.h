#pragma once

#include "core/RGBA.h"
#include "core/SimpleProperty.h"
#include "core/Vector2.h"
#include "scene/GameObject.h"

#include <cstdint>
#include <string>
#include <vector>

// A scene object carrying an ordered list of vertices: the base of polygons and polylines. A stored vertex v
// stands for the local point v - pivot, so drawing, bounds and hit tests take v - pivot. A `Set` of `size`
// scales the vertices about the local origin; values read from XML or a saved game are stored as they stand.
//
// XML: the `INTERNAL` child's child elements (any name), in order, each one vertex from its `position`.
// Binary form: the object's, then int32 count and count x (float x, float y).
class CPolyObject : public CGameObject
{
public:
    // An empty vertex list; `size` gets the scaling setter.
    explicit CPolyObject(const std::string& iName);
    ~CPolyObject() override;

    // The base clone, then the vertices copied and the local bounds taken from them, so that the clone is
    // hit and drawn as this object is.
    CGameObject* Clone() override;
    // (1, 1, -1, -1) grown by every vertex minus the pivot; `size` plays no part. Then the world bounds.
    void UpdateLocalBounds() override;
    // Clears the vertices, reads the `INTERNAL` vertices, then the base load, whose result it answers.
    bool LoadFromXml(const TiXmlElement* iElement) override;
    bool Save(CStream& iStream) override;
    // False, allocating nothing, for a count that is negative or larger than the rest of the stream holds.
    bool Load(CStream& iStream) override;

    // The vertex operations (vertex space). None updates the bounds; the next local-bounds update does.
    // Always true.
    bool AddVertex(const CVector2& iVertex);
    // Before the vertex at the index; at or past the end it appends. Always true.
    bool InsertVertex(uint32_t iIndex, const CVector2& iVertex);
    // False, removing nothing, at or past the end.
    bool DeleteVertex(uint32_t iIndex);
    // (0, 0) at or past the end.
    CVector2 GetVertex(uint32_t iIndex) const;
    // Ignored at or past the end.
    void SetVertex(uint32_t iIndex, const CVector2& iVertex);
    void ClearVertices();
    uint32_t GetVertexCount() const { return static_cast<uint32_t>(mVertices.size()); }
    const std::vector<CVector2>& GetVertices() const { return mVertices; }

protected:
    // The vertices minus the pivot, rebuilt only when the vertices or the pivot changed since the last call.
    const std::vector<CVector2>& GetDrawPoints();
    // Unbinds the texture of stage 0 after the base draw (the world matrix to the renderer).
    void BeginDraw();

    std::vector<CVector2> mVertices;

private:
    // Setter of `size`: a new size shorter than 1 becomes (1, 1); each vertex is scaled about the local
    // origin by new / old per axis (by 1 on an axis whose old size is about 0, so no vertex becomes
    // infinite); the new size is stored.
    void ScaleToSize(CSimpleProperty<CVector2>* iProperty, const CVector2& iSize);
    void VerticesChanged() { ++mRevision; }

    uint32_t mRevision = 0;
    // The draw points and what they were built from.
    std::vector<CVector2> mDrawPoints;
    uint32_t mDrawRevision = 0;
    CVector2 mDrawPivot;
    bool mDrawPointsValid = false;
};

// A closed region (type code 5, POLYGON, class bit 0x20): a click and collision region tested by the
// winding of the point, drawn only as a debugging aid while the configuration's `show_polygons` is on.
// Properties after the object's: `back_color`, `fill`.
class CPolygon : public CPolyObject
{
public:
    explicit CPolygon(const std::string& iName);
    ~CPolygon() override;

    const std::string& GetTypeName() const override;
    // A polygon shape over the vertex list.
    CObjectCollision* CreateCollisionShape() override;
    // The box test, then the winding of the point (in vertex space) around the vertices: inside when the
    // angle it sums up exceeds pi in size, or the point lies on a vertex. Fewer than 3 vertices: false.
    bool HitTestShape(const CVector2& iPoint) override;
    // With `show_polygons` only: 2 vertices a segment, otherwise the filled fan or the closed outline, in
    // `back_color`.
    void DrawSelf() override;

    const CRGBA& GetBackColor() const { return mBackColor.GetValue(); }
    CSimpleProperty<CRGBA>& GetBackColorProperty() { return mBackColor; }
    bool GetFill() const { return mFill.GetValue(); }

private:
    CSimpleProperty<CRGBA> mBackColor;
    CSimpleProperty<bool> mFill;
    std::vector<CProperty*> mOwnProperties;
};

// An open line through the vertices in one colour (type code 6, POLYLINE, class bit 0x40), drawn whatever
// `show_polygons` says; never hit by its shape. Property after the object's: `color`.
class CPolyline : public CPolyObject
{
public:
    explicit CPolyline(const std::string& iName);
    ~CPolyline() override;

    const std::string& GetTypeName() const override;
    // Always false.
    bool HitTestShape(const CVector2& iPoint) override;
    // The open strip through the vertices, with at least one vertex.
    void DrawSelf() override;

    const CRGBA& GetColor() const { return mColor.GetValue(); }
    CSimpleProperty<CRGBA>& GetColorProperty() { return mColor; }

private:
    CSimpleProperty<CRGBA> mColor;
    std::vector<CProperty*> mOwnProperties;
};

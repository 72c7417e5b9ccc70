#pragma once

#include "core/Vector2.h"

#include <cstdint>
#include <type_traits>

class CMatrix3;

// A float rectangle. One whose right is below its left, or whose bottom is below its top, is empty and
// contains no point; (1, 1, -1, -1) is the empty start of accumulated bounds. Written raw to streams.
struct CRectF
{
    float left;
    float top;
    float right;
    float bottom;

    CRectF() : left(0.0f), top(0.0f), right(0.0f), bottom(0.0f) {}
    CRectF(float iLeft, float iTop, float iRight, float iBottom)
        : left(iLeft), top(iTop), right(iRight), bottom(iBottom)
    {
    }

    // Widens the rectangle to the point by plain min/max, also when the rectangle is empty.
    void Include(const CVector2& iPoint);
    // left <= x <= right and top <= y <= bottom: the edges belong to the rectangle.
    bool Contains(const CVector2& iPoint) const;
    // Replaces the rectangle by the bounding box of its four corners transformed by the matrix.
    void Transform(const CMatrix3& iMatrix);

    bool operator==(const CRectF& iOther) const
    {
        return left == iOther.left && top == iOther.top && right == iOther.right && bottom == iOther.bottom;
    }
    bool operator!=(const CRectF& iOther) const { return !(*this == iOther); }
};

// A pixel rectangle (the viewport, text padding). Written raw to streams.
struct CRect
{
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;

    CRect() : left(0), top(0), right(0), bottom(0) {}
    CRect(int32_t iLeft, int32_t iTop, int32_t iRight, int32_t iBottom)
        : left(iLeft), top(iTop), right(iRight), bottom(iBottom)
    {
    }

    bool operator==(const CRect& iOther) const
    {
        return left == iOther.left && top == iOther.top && right == iOther.right && bottom == iOther.bottom;
    }
    bool operator!=(const CRect& iOther) const { return !(*this == iOther); }
};

static_assert(sizeof(CRectF) == 16 && sizeof(CRect) == 16,
              "rectangles are written raw as four 32-bit fields");
static_assert(std::is_trivially_copyable<CRectF>::value && std::is_standard_layout<CRectF>::value,
              "CRectF is written raw");
static_assert(std::is_trivially_copyable<CRect>::value && std::is_standard_layout<CRect>::value,
              "CRect is written raw");

// Each field a + t*(b - a), t clamped to [0, 1].
CRectF Lerp(const CRectF& iFrom, const CRectF& iTo, float iFactor);

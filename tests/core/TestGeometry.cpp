/*
 * Pins down the numeric behaviour of the math helpers, vector, matrix, rectangle, colour and quad
 * types that the other code builds on. The tests share no state, so they can run in any order;
 * each builds its inputs as locals, calls one operation and compares the result. Exact comparison
 * is used where the float result must match to the bit or is exactly representable, and a
 * tolerance where sines, roots or divisions round. Many cases fix edge behaviour: NaN, clamped
 * factors, inverted rectangles, degenerate segments. Three small helpers build matrices from
 * literals and compare rectangles and matrices element by element.
 */
#include "core/MathUtils.h"
#include "core/Matrix3.h"
#include "core/Quad.h"
#include "core/RGBA.h"
#include "core/Rect.h"
#include "core/Vector2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace
{
// Edges are compared one by one, so a failure names the edge that is off. It is reported at the
// line in this helper, not at the call in the test.
void ExpectRectNear(const CRectF& iExpected, const CRectF& iActual, float iTolerance = 1e-4f)
{
    EXPECT_NEAR(iExpected.left, iActual.left, iTolerance);
    EXPECT_NEAR(iExpected.top, iActual.top, iTolerance);
    EXPECT_NEAR(iExpected.right, iActual.right, iTolerance);
    EXPECT_NEAR(iExpected.bottom, iActual.bottom, iTolerance);
}

// A tolerance of 0 demands equal elements, which suits matrices built from whole numbers. The
// streamed index tells which of the nine elements failed.
void ExpectMatrixNear(const CMatrix3& iExpected, const CMatrix3& iActual, float iTolerance)
{
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(iExpected.m[i], iActual.m[i], iTolerance) << "element m" << i;
}

// Takes the elements in storage order, row by row, so the translation goes in positions 6 and 7.
// More than nine values do not compile, but a shorter list does, and its tail is filled with
// zeros.
CMatrix3 MatrixOf(const float (&iValues)[9])
{
    CMatrix3 result;
    std::memcpy(result.m, iValues, sizeof(result.m));
    return result;
}
} // namespace

TEST(MathUtils, ConstantsAreTheFloatValues)
{
    // Widening a float to double is exact, so these comparisons accept one float value only, not a
    // close neighbour.
    EXPECT_EQ(9.999999747378752e-05, static_cast<double>(EPS));
    EXPECT_EQ(9.99999905104687e-09, static_cast<double>(EPS2));
    uint32_t bits = 0;
    std::memcpy(&bits, &EPS2, sizeof(bits));
    EXPECT_EQ(0x322BCC76u, bits); // EPS * EPS in float, one step below the literal 1e-8f
    EXPECT_EQ(3.1415927410125732, static_cast<double>(PI));
    EXPECT_EQ(6.2831854820251465, static_cast<double>(TWO_PI));
}

TEST(MathUtils, Clamp)
{
    EXPECT_EQ(0.0f, Clamp(-1.0f, 0.0f, 1.0f));
    EXPECT_EQ(1.0f, Clamp(2.5f, 0.0f, 1.0f));
    EXPECT_EQ(0.25f, Clamp(0.25f, 0.0f, 1.0f));
    // NaN must come through unchanged instead of being replaced by a bound, so swapping in a
    // min/max form can break this depending on its argument order.
    EXPECT_TRUE(std::isnan(Clamp(NAN, 0.0f, 1.0f)));
    EXPECT_EQ(-3, Clamp(-7, -3, 3));
    EXPECT_EQ(3, Clamp(9, -3, 3));
    EXPECT_EQ(2, Clamp(2, -3, 3));
}

TEST(MathUtils, WrapAngle)
{
    EXPECT_NEAR(-PI / 2, WrapAngle(3 * PI / 2), 1e-6);
    EXPECT_NEAR(PI / 2, WrapAngle(-3 * PI / 2), 1e-6);
    // Both ends of the range stay as they are: PI does not become -PI, nor the reverse. A wrap
    // that always took a remainder would fold one end onto the other.
    EXPECT_EQ(PI, WrapAngle(PI));
    EXPECT_EQ(-PI, WrapAngle(-PI));
    EXPECT_EQ(0.5f, WrapAngle(0.5f));
    // The looser tolerance is needed because floats near 63.8 are about 4e-6 apart, and that error
    // remains after ten turns are taken off.
    EXPECT_NEAR(1.0f, WrapAngle(10 * TWO_PI + 1.0f), 1e-4);
    EXPECT_NEAR(-1.0f, WrapAngle(-10 * TWO_PI - 1.0f), 1e-4);
}

// The same bits as std::fmod: random values over the first laps and far beyond, and the edges.
TEST(MathUtils, LoopRemainderIsFmod)
{
    // The fixed seed repeats the same values on each run, so a failure can be reproduced.
    std::mt19937_64 random(29);
    std::uniform_real_distribution<double> period(1e-3, 100.0), laps(-1.0, 4.0), far(0.0, 1e6);
    auto same = [](double iValue, double iPeriod)
    {
        const double expected = std::fmod(iValue, iPeriod), got = LoopRemainder(iValue, iPeriod);
        // Comparing bytes tells -0.0 from 0.0, which == would not. NaNs are matched by kind
        // instead, since their sign and payload bits may differ.
        return std::memcmp(&expected, &got, sizeof(got)) == 0 || (std::isnan(expected) && std::isnan(got));
    };
    for (int i = 0; i < 20000; ++i)
    {
        const double p = period(random);
        const double values[] = {laps(random) * p, far(random) * p};
        // The assertion ends the test at the first mismatch, so a broken remainder does not print
        // thousands of failures.
        for (double value : values)
            ASSERT_TRUE(same(value, p)) << value << " % " << p;
    }
    // The sign of the dividend survives: -1 % 2 is -1 and -0.0 stays -0.0. Infinity gives NaN. In
    // the last pair twice the period overflows to infinity, so code that compares against 2 *
    // period must still return about 0.7e308.
    const double edges[][2] = {
        {0.0, 2.0},  {-0.0, 2.0},     {2.0, 2.0}, {4.0, 2.0},     {std::nextafter(4.0, 0.0), 2.0},
        {-1.0, 2.0}, {INFINITY, 2.0}, {NAN, 2.0}, {1e308, 1e308}, {1.7e308, 1e308}};
    for (const auto& edge : edges)
        EXPECT_TRUE(same(edge[0], edge[1])) << edge[0] << " % " << edge[1];
}

TEST(MathUtils, NextPowerOfTwo)
{
    // A power of two maps to itself and 0 stays 0. Above 0x80000000 the next power would be 2^32,
    // which does not fit in 32 bits, so the result is 0 and callers have to expect it.
    const struct
    {
        uint32_t input;
        uint32_t expected;
    } cases[] = {{0, 0},
                 {1, 1},
                 {2, 2},
                 {3, 4},
                 {4, 4},
                 {5, 8},
                 {1025, 2048},
                 {0x40000001u, 0x80000000u},
                 {0x80000000u, 0x80000000u},
                 {0x80000001u, 0},
                 {0xFFFFFFFFu, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, NextPowerOfTwo(c.input)) << "n = " << c.input;
}

TEST(Vector2, LengthAndNormalize)
{
    CVector2 v(3.0f, 4.0f);
    EXPECT_EQ(5.0f, v.Length());
    CVector2& same = v.Normalize();
    // Normalize works in place and returns the vector itself, so calls can be chained without a
    // copy.
    EXPECT_EQ(&v, &same);
    EXPECT_NEAR(0.6f, v.x, 1e-6);
    EXPECT_NEAR(0.8f, v.y, 1e-6);

    CVector2 zero;
    zero.Normalize();
    EXPECT_EQ(CVector2(0.0f, 0.0f), zero); // no NaN from 0/0
}

TEST(Vector2, LerpClampsItsFactor)
{
    const CVector2 a(0.0f, 10.0f);
    const CVector2 b(10.0f, -10.0f);
    // A quarter of the way gives 0 + 0.25 * 10 = 2.5 and 10 + 0.25 * -20 = 5.
    EXPECT_EQ(CVector2(2.5f, 5.0f), Lerp(a, b, 0.25f));
    EXPECT_EQ(b, Lerp(a, b, 2.0f));
    EXPECT_EQ(a, Lerp(a, b, -1.0f));
    // A NaN factor yields the start value. Clamp passes NaN through, so limiting the factor with
    // Clamp alone would make both components NaN.
    EXPECT_EQ(a, Lerp(a, b, NAN));
    EXPECT_EQ(Lerp(a, b, 0.25f), CVector2::Lerp(a, b, 0.25f));
}

TEST(Matrix3, ConstructorsAndFactories)
{
    ExpectMatrixNear(MatrixOf({1, 0, 0, 0, 1, 0, 0, 0, 1}), CMatrix3(), 0.0f);
    // The scalar constructor fills the whole diagonal, including m8, so it is not the same matrix
    // as Scale(2, 2), which keeps m8 at 1.
    ExpectMatrixNear(MatrixOf({2, 0, 0, 0, 2, 0, 0, 0, 2}), CMatrix3(2.0f), 0.0f);
    ExpectMatrixNear(MatrixOf({1, 0, 0, 0, 1, 0, 5, -6, 1}), CMatrix3::Translation(CVector2(5, -6)), 0.0f);
    ExpectMatrixNear(MatrixOf({3, 0, 0, 0, 4, 0, 0, 0, 1}), CMatrix3::Scale(CVector2(3, 4)), 0.0f);
    const float a = 0.3f;
    ExpectMatrixNear(MatrixOf({std::cos(a), std::sin(a), 0, -std::sin(a), std::cos(a), 0, 0, 0, 1}),
                     CMatrix3::Rotation(a), 1e-7f);
}

TEST(Matrix3, PointIsARowVector)
{
    // m2, m5 and m8 take no part; the translation sits in the third row.
    const CMatrix3 m = MatrixOf({2, 3, 100, 5, 7, 200, 11, 13, 300});
    const CVector2 p = CVector2(1, 10) * m;
    // This works out to (63, 86). There is no division by a third component, so the 300 in m8
    // leaves the point alone.
    EXPECT_EQ(CVector2(1 * 2 + 10 * 5 + 11, 1 * 3 + 10 * 7 + 13), p);
    CVector2 q(1, 10);
    q *= m;
    EXPECT_EQ(p, q);
    // A positive angle turns the x axis toward the y axis.
    const CVector2 turned = CVector2(1, 0) * CMatrix3::Rotation(PI / 2);
    EXPECT_NEAR(0.0f, turned.x, 1e-6);
    EXPECT_NEAR(1.0f, turned.y, 1e-6);
}

TEST(Matrix3, MultiplyAppliesThisFirst)
{
    const CMatrix3 a = MatrixOf({1, 2, 3, 4, 5, 6, 7, 8, 9});
    const CMatrix3 b = MatrixOf({9, 8, 7, 6, 5, 4, 3, 2, 1});
    CMatrix3 product = a;
    CMatrix3& same = product.Multiply(b);
    EXPECT_EQ(&product, &same);
    // Each element is a row of a times a column of b: the first is 1*9 + 2*6 + 3*3 = 30.
    ExpectMatrixNear(MatrixOf({30, 24, 18, 84, 69, 54, 138, 114, 90}), product, 0.0f);
    ExpectMatrixNear(product, a * b, 0.0f);

    // Squaring in place must read the old values, not the ones already overwritten.
    CMatrix3 square = a;
    // Here the argument is the object being written. If m0 were already 30 when m1 is computed,
    // the result would be 30*2 + 2*5 + 3*8 = 94 instead of 36.
    square.Multiply(square);
    ExpectMatrixNear(MatrixOf({30, 36, 42, 66, 81, 96, 102, 126, 150}), square, 0.0f);

    // Translate then rotate differs from rotate then translate.
    const CMatrix3 translate = CMatrix3::Translation(CVector2(10, 0));
    const CMatrix3 rotate = CMatrix3::Rotation(PI / 2);
    // With row vectors the left factor acts first: the origin moves to (10, 0) and then turns to
    // (0, 10). In the other order the rotation leaves the origin in place and the result is (10,
    // 0).
    const CVector2 first = CVector2(0, 0) * (translate * rotate);
    const CVector2 second = CVector2(0, 0) * (rotate * translate);
    EXPECT_NEAR(0.0f, first.x, 1e-5);
    EXPECT_NEAR(10.0f, first.y, 1e-5);
    EXPECT_NEAR(10.0f, second.x, 1e-5);
    EXPECT_NEAR(0.0f, second.y, 1e-5);
}

TEST(Matrix3, InverseUndoesATransform)
{
    const CMatrix3 trs = CMatrix3::Scale(CVector2(2.0f, 0.5f)) * CMatrix3::Rotation(0.7f) *
                         CMatrix3::Translation(CVector2(30, -12));
    // Inverse overwrites its object, so a copy is inverted and trs stays available for the
    // products below.
    CMatrix3 inverse = trs;
    CMatrix3& same = inverse.Inverse();
    EXPECT_EQ(&inverse, &same);
    ExpectMatrixNear(CMatrix3(), trs * inverse, 1e-5f);
    ExpectMatrixNear(CMatrix3(), inverse * trs, 1e-5f);

    const CVector2 back = CVector2(3, 4) * trs * inverse;
    EXPECT_NEAR(3.0f, back.x, 1e-4);
    EXPECT_NEAR(4.0f, back.y, 1e-4);

    // A singular matrix is not guarded: its inverse is not finite.
    CMatrix3 singular(0.0f);
    singular.Inverse();
    EXPECT_FALSE(std::isfinite(singular.m[0]));
}

TEST(RectF, IncludeUsesPlainMinMax)
{
    CRectF box(1, 1, -1, -1); // the empty start of accumulated bounds
    box.Include(CVector2(5, 7));
    // The left edge stays at min(1, 5) = 1 although the only point is at x = 5. Bounds started
    // this way fit a first point tightly only if both its coordinates lie between -1 and 1.
    EXPECT_EQ(CRectF(1, 1, 5, 7), box); // no special case for the empty rectangle
    box.Include(CVector2(-2, 3));
    EXPECT_EQ(CRectF(-2, 1, 5, 7), box);

    CRectF fromEmpty(1, 1, -1, -1);
    fromEmpty.Include(CVector2(0, 0));
    EXPECT_EQ(CRectF(0, 0, 0, 0), fromEmpty);
}

TEST(RectF, ContainsIncludesEdges)
{
    // All four edges are inclusive. A NaN coordinate fails every comparison, so the check has to
    // ask whether the point is inside; asking whether it is outside and negating would accept NaN.
    const CRectF rect(0, 0, 10, 5);
    const struct
    {
        CVector2 point;
        bool inside;
    } cases[] = {{{5, 2}, true},       {{0, 0}, true},       {{10, 5}, true},   {{10, 0}, true},
                 {{10.01f, 2}, false}, {{5, -0.01f}, false}, {{-1, -1}, false}, {{5, NAN}, false}};
    for (const auto& c : cases)
        EXPECT_EQ(c.inside, rect.Contains(c.point)) << c.point.x << ", " << c.point.y;

    EXPECT_FALSE(CRectF(1, 1, -1, -1).Contains(CVector2(0, 0)));
    // Being inverted on one axis is enough: x = 5 lies in 0 to 10, but y = 0 is not at or below a
    // top of 1.
    EXPECT_FALSE(CRectF(0, 1, 10, -1).Contains(CVector2(5, 0)));
}

TEST(RectF, TransformIsTheBoundingBoxOfTheCorners)
{
    CRectF same(10, 10, 20, 20);
    same.Transform(CMatrix3());
    EXPECT_EQ(CRectF(10, 10, 20, 20), same); // not stretched toward the origin

    CRectF rotated(10, 10, 20, 20);
    // A quarter turn sends (x, y) to (-y, x), so x now runs from -20 to -10 and y from 10 to 20.
    rotated.Transform(CMatrix3::Rotation(PI / 2));
    ExpectRectNear(CRectF(-20, 10, -10, 20), rotated);

    CRectF scaled(1, 2, 3, 4);
    // The negative scale swaps the sides: x = 1 goes to 98 and x = 3 to 94. Left and right must be
    // picked again by minimum and maximum, or the rectangle would come out inverted.
    scaled.Transform(CMatrix3::Scale(CVector2(-2, 1)) * CMatrix3::Translation(CVector2(100, 0)));
    EXPECT_EQ(CRectF(94, 2, 98, 4), scaled);

    CRectF tilted(-1, -1, 1, 1);
    tilted.Transform(CMatrix3::Rotation(PI / 4));
    // The corners lie sqrt(2) from the centre and land on the axes, so the box grows from a half
    // width of 1 to about 1.414.
    const float r = std::sqrt(2.0f);
    ExpectRectNear(CRectF(-r, -r, r, r), tilted);
}

TEST(RectF, LerpClampsItsFactor)
{
    const CRectF a(0, 0, 10, 20);
    const CRectF b(10, -10, 30, 20);
    EXPECT_EQ(CRectF(5, -5, 20, 20), Lerp(a, b, 0.5f));
    EXPECT_EQ(b, Lerp(a, b, 3.0f));
    EXPECT_EQ(a, Lerp(a, b, -0.5f));
}

TEST(Rect, CopiesAndCompares)
{
    CRect r(1, -2, 3, 4);
    CRect copy;
    copy = r;
    EXPECT_EQ(r, copy);
    // Only the last value differs, which catches a comparison that stops early.
    EXPECT_NE(r, CRect(1, -2, 3, 5));
}

TEST(RGBA, MemoryOrderAndDeviceWord)
{
    const CRGBA colour(0x11, 0x22, 0x33, 0x44);
    uint8_t bytes[4];
    std::memcpy(bytes, &colour, sizeof(bytes));
    EXPECT_EQ(0x11, bytes[0]);
    EXPECT_EQ(0x22, bytes[1]);
    EXPECT_EQ(0x33, bytes[2]);
    EXPECT_EQ(0x44, bytes[3]);
    // The packed word holds alpha in the top byte, then red, green and blue. Reading the four
    // bytes as a little-endian integer would give 0x44332211, so the conversion cannot be replaced
    // by a plain copy.
    EXPECT_EQ(0x44112233u, colour.ToDXColor());
    EXPECT_EQ(0xFFFFFFFFu, CRGBA(255, 255, 255, 255).ToDXColor());
}

TEST(RGBA, DiffersWhenAnyByteDiffers)
{
    // One channel is changed at a time, so a comparison that skips a channel is caught.
    const CRGBA base(1, 2, 3, 4);
    EXPECT_FALSE(base != CRGBA(1, 2, 3, 4));
    EXPECT_TRUE(base != CRGBA(9, 2, 3, 4));
    EXPECT_TRUE(base != CRGBA(1, 9, 3, 4));
    EXPECT_TRUE(base != CRGBA(1, 2, 9, 4));
    EXPECT_TRUE(base != CRGBA(1, 2, 3, 9));
}

TEST(RGBA, LerpTruncatesTowardZero)
{
    const struct
    {
        uint8_t from;
        uint8_t to;
        float t;
        uint8_t expected;
    } cases[] = {
        {0, 255, 0.5f, 127},                         // 127.5 truncated
        {10, 0, 0.5f, 5},       {0, 3, 0.9f, 2},     // 2.7 -> 2
        {3, 0, 0.9f, 1},                             // 3 + trunc(-2.7) = 1, not 3 + floor(-2.7) = 0
        {200, 100, 0.25f, 175}, {0, 255, 2.0f, 255}, // factor clamped
        {0, 255, -1.0f, 0},     {0, 255, 1.0f, 255}, {40, 200, NAN, 40},
    };
    for (const auto& c : cases)
    {
        // Green gets its own target of 0, so mixing up channels shows: 200 toward 0 at 0.25 gives
        // 150, not the expected 175. Green itself is checked by the whole-colour comparisons after
        // the loop.
        const CRGBA result = Lerp(CRGBA(c.from, c.from, c.from, c.from), CRGBA(c.to, 0, c.to, c.to), c.t);
        EXPECT_EQ(c.expected, result.red) << int(c.from) << " -> " << int(c.to) << " at " << c.t;
        EXPECT_EQ(c.expected, result.blue);
        EXPECT_EQ(c.expected, result.alpha);
    }
    const CRGBA a(10, 20, 30, 40);
    const CRGBA b(250, 0, 130, 40);
    EXPECT_EQ(b, Lerp(a, b, 2.0f));
    EXPECT_EQ(a, Lerp(a, b, -1.0f));
    EXPECT_EQ(CRGBA(130, 10, 80, 40), Lerp(a, b, 0.5f));
}

TEST(Quad, CornersFromRect)
{
    const CQuad quad(CRectF(1, 2, 3, 4));
    // Corners run left-top, right-top, right-bottom, left-bottom, so neighbouring indices share an
    // edge.
    EXPECT_EQ(CVector2(1, 2), quad[0]);
    EXPECT_EQ(CVector2(3, 2), quad[1]);
    EXPECT_EQ(CVector2(3, 4), quad[2]);
    EXPECT_EQ(CVector2(1, 4), quad[3]);

    CQuad moved = quad;
    // Each corner is moved on its own and keeps its index. Unlike CRectF::Transform, nothing is
    // refitted to an axis-aligned box.
    moved.Transform(CMatrix3::Translation(CVector2(10, 0)));
    EXPECT_EQ(CVector2(11, 2), moved[0]);
    EXPECT_EQ(CVector2(11, 4), moved[3]);
}

TEST(Quad, ContainsPoint)
{
    const CQuad square(CRectF(0, 0, 1, 1));
    // A concave dart: the notch at (4, 5) cuts into the triangle (0,0) (10,5) (0,10).
    const CQuad dart(CVector2(0, 0), CVector2(10, 5), CVector2(0, 10), CVector2(4, 5));
    // The corners land on the axes about 1.414 from the centre. The point (0.9, 0.9) is within the
    // bounding box but outside the quad, since 0.9 + 0.9 exceeds 1.414.
    CQuad rotated(CRectF(-1, -1, 1, 1));
    rotated.Transform(CMatrix3::Rotation(PI / 4));
    // The same unit square with its corners listed in the opposite direction: the answer must not
    // depend on winding.
    const CQuad clockwise(CVector2(0, 0), CVector2(0, 1), CVector2(1, 1), CVector2(1, 0));

    // Points slightly outside still count: (-0.005, -0.005) is about 0.007 from the corner and
    // accepted, while (1.02, 1) is 0.02 away and rejected. For the dart, (2, 5) lies in the
    // triangle of the first three corners but left of the notch, so testing that triangle alone
    // would wrongly accept it.
    const struct
    {
        const char* name;
        // The table refers to the quads above instead of copying them, so they must be declared
        // before it and outlive it.
        const CQuad& quad;
        CVector2 point;
        bool inside;
    } cases[] = {
        {"square centre", square, {0.5f, 0.5f}, true},
        {"just outside a corner", square, {-0.005f, -0.005f}, true},
        {"near a corner, beyond 0.01", square, {1.02f, 1.0f}, false},
        {"outside beside an edge", square, {1.1f, 0.5f}, false},
        {"far away", square, {100, -50}, false},
        {"clockwise corners", clockwise, {0.5f, 0.5f}, true},
        {"dart body", dart, {6, 5}, true},
        {"dart wing", dart, {1, 1}, true},
        {"dart notch", dart, {2, 5}, false},
        {"beside the dart", dart, {9, 1}, false},
        {"rotated centre", rotated, {0, 0}, true},
        {"rotated tip", rotated, {0, 1.3f}, true},
        {"cut-off corner of the rotated quad", rotated, {0.9f, 0.9f}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.inside, c.quad.ContainsPoint(c.point)) << c.name;
}

TEST(Quad, ContainsAndIntersects)
{
    const CQuad big(CRectF(0, 0, 10, 10));
    const CQuad small(CRectF(2, 2, 4, 4));
    const CQuad horizontal(CRectF(0, 4, 10, 6));
    const CQuad vertical(CRectF(4, 0, 6, 10));
    const CQuad beside(CRectF(10, 0, 20, 10)); // shares only an edge with big
    const CQuad far(CRectF(50, 50, 60, 60));
    const CQuad overlapping(CRectF(5, 5, 15, 15));

    EXPECT_TRUE(big.Contains(small));
    EXPECT_FALSE(small.Contains(big));
    EXPECT_TRUE(big.Contains(big)); // corners within the tolerance count as inside
    EXPECT_FALSE(horizontal.Contains(vertical));

    // Neither test suffices alone: a quad inside another has no crossing edges, and the cross has
    // no corner inside the other quad. Touching along an edge is not an intersection, although the
    // shared corners would pass the tolerant corner test, so one corner found inside must not
    // decide the answer.
    const struct
    {
        const char* name;
        const CQuad& a;
        const CQuad& b;
        bool intersect;
    } cases[] = {
        {"containing", big, small, true},
        {"contained", small, big, true},
        {"cross without corners inside", horizontal, vertical, true},
        {"overlapping corners", big, overlapping, true},
        {"sharing an edge", big, beside, false},
        {"apart", big, far, false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.intersect, c.a.Intersects(c.b)) << c.name;
        // The relation is symmetric, so swapping the operands must not change the result.
        EXPECT_EQ(c.intersect, c.b.Intersects(c.a)) << c.name << " (swapped)";
    }
}

TEST(Quad, SegmentsIntersect)
{
    // Only a proper crossing in the interior of both segments counts; touching, overlapping and
    // zero-length segments do not. An end within EPS of the other line is treated as lying on it:
    // 0.00005 is below 0.0001, so that case is false although the ends are on opposite sides.
    // Lines that meet past a segment's end fail too, as when b passes x = 2 while a stops at x =
    // 1.
    const struct
    {
        const char* name;
        CVector2 a0, a1, b0, b1;
        bool cross;
    } cases[] = {
        {"diagonals of a square", {0, 0}, {1, 1}, {1, 0}, {0, 1}, true},
        {"plain cross", {0, 0}, {2, 0}, {1, 1}, {1, -1}, true},
        {"shared end point", {0, 0}, {1, 0}, {1, 0}, {1, 1}, false},
        {"collinear overlap", {0, 0}, {2, 0}, {1, 0}, {3, 0}, false},
        {"parallel", {0, 0}, {1, 0}, {0, 1}, {1, 1}, false},
        {"b0 within EPS of line a", {0, 0}, {2, 0}, {1, 0.00005f}, {1, -1}, false},
        {"b ends on a", {0, 0}, {2, 0}, {1, 1}, {1, 0}, false},
        {"would cross beyond a's end", {0, 0}, {1, 0}, {2, 1}, {2, -1}, false},
        {"would cross beyond b's end", {0, 0}, {2, 0}, {1, 3}, {1, 1}, false},
        {"a is a point", {1, 1}, {1, 1}, {0, 0}, {2, 2}, false},
        {"b is a point", {0, 0}, {2, 0}, {1, -1}, {1, -1}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.cross, SegmentsIntersect(c.a0, c.a1, c.b0, c.b1)) << c.name;
}

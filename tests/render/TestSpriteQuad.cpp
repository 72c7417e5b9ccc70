/*
 * Checks the corners of a TQuad, which run top left, bottom left, bottom right, top right with y
 * growing upwards, while v grows downwards through the texture.
 */
#include "render/SpriteQuad.h"

#include <gtest/gtest.h>

namespace
{
TEST(SpriteQuad, SetPutsTheTextureTopRowAtTheTopEdge)
{
    TQuad quad;
    quad.Set(CRectF(10, 20, 30, 60), CRectF(0.25f, 0.5f, 0.75f, 1.0f), CRGBA(1, 2, 3, 4));
    const struct
    {
        float x, y, u, v;
    } expected[4] = {
        {10, 60, 0.25f, 0.5f}, {10, 20, 0.25f, 1.0f}, {30, 20, 0.75f, 1.0f}, {30, 60, 0.75f, 0.5f}};
    for (int i = 0; i < 4; ++i)
    {
        const TVertexColorTextured& vertex = quad.GetVertices()[i];
        EXPECT_EQ(vertex.x, expected[i].x) << i;
        EXPECT_EQ(vertex.y, expected[i].y) << i;
        EXPECT_EQ(vertex.z, 0.0f) << i;
        EXPECT_EQ(vertex.u, expected[i].u) << i;
        EXPECT_EQ(vertex.v, expected[i].v) << i;
        // Alpha is the top byte, then red, green and blue: CRGBA(1, 2, 3, 4) gives 04 01 02 03.
        EXPECT_EQ(vertex.color, 0x04010203u) << i;
    }

    // Half the size on each side of the centre: x from 100 - 20 to 100 + 20, y from 50 - 10 to 50
    // + 10.
    quad.SetCentered(CVector2(100, 50), CVector2(40, 20), CRectF(0, 0, 1, 1), CRGBA(255, 255, 255, 255));
    EXPECT_EQ(quad.mVertices[0].x, 80.0f);
    EXPECT_EQ(quad.mVertices[0].y, 60.0f);
    EXPECT_EQ(quad.mVertices[2].x, 120.0f);
    EXPECT_EQ(quad.mVertices[2].y, 40.0f);

    quad.Clear();
    EXPECT_EQ(quad.mVertices[2].x, 0.0f);
    EXPECT_EQ(quad.mVertices[3].color, 0u);
}
} // namespace

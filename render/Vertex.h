#pragma once

#include "platform/gfx/GfxTypes.h"

#include <cstdint>
#include <type_traits>

// The vertex records the engine hands to the device. Colours are device words 0xAARRGGBB
// (CRGBA::ToDXColor). World space is y-up.

// A textured, coloured vertex in world units (XYZ | DIFFUSE | TEX1; 24 bytes).
struct TVertexColorTextured
{
    float x;
    float y;
    float z;
    uint32_t color;
    float u;
    float v;
};

// A coloured vertex in world units (XYZ | DIFFUSE; 16 bytes).
struct TVertexColor
{
    float x;
    float y;
    float z;
    uint32_t color;
};

// A pre-transformed textured vertex in render-target pixels, y down (XYZRHW | TEX1; 24 bytes). Corners of a
// quad covering pixels [x0, x1) lie at x0 - 0.5 and x1 - 0.5.
struct TVertex
{
    float x;
    float y;
    float z;
    float rhw;
    float u;
    float v;
};

constexpr uint32_t kFVFVertexColorTextured = GFXFVF_XYZ | GFXFVF_DIFFUSE | GFXFVF_TEX1;
constexpr uint32_t kFVFVertexColor = GFXFVF_XYZ | GFXFVF_DIFFUSE;
constexpr uint32_t kFVFVertex = GFXFVF_XYZRHW | GFXFVF_TEX1;

static_assert(sizeof(TVertexColorTextured) == 24 && sizeof(TVertexColor) == 16 && sizeof(TVertex) == 24,
              "vertex records have the device's strides");
static_assert(std::is_trivially_copyable<TVertexColorTextured>::value, "vertices are copied raw");

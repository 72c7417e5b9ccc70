#pragma once

// Shared by the files that implement CRenderer; not for other code.

#include "render/DXError.h"
#include "render/Renderer.h"
#include "render/Vertex.h"

#include <cstdint>

// Reports a failing device call of the current function (kFunction) with the call's text as written.
#define DX_CHECK(call, text) CheckDXResult((call), (text), kFunction, "Renderer", __LINE__)

constexpr uint32_t kVertexStride = sizeof(TVertexColorTextured);
constexpr uint32_t kColorStride = sizeof(TVertexColor);
constexpr uint32_t kSegmentBytes = CRenderer::kNumVerticesInSegment * kVertexStride;

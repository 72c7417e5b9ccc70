// Rectangle fills of CGlDevice drawn as clears: a location's background rectangle is a full-target fill
// every frame, which a rasteriser pays per pixel and a clear does not.
#include "platform/gfx/gl/GlDevice.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// What a program's colour or alpha comes out as, for a draw that samples no texture.
enum class EStageValue
{
    Diffuse, // the vertex colour, unchanged
    One,     // 1 whatever the vertex
    Other,
};

EStageValue ArgValue(uint8_t iArg, bool iSamples, EStageValue iCurrent)
{
    switch (iArg)
    {
    case GFXTA_DIFFUSE:
        return EStageValue::Diffuse;
    case GFXTA_CURRENT:
        return iCurrent;
    case GFXTA_TEXTURE:
        // An unread texture is opaque white (GlPrograms.h).
        return iSamples ? EStageValue::Other : EStageValue::One;
    default:
        return EStageValue::Other;
    }
}

EStageValue OperationValue(uint8_t iOp, const uint8_t iArgs[3], bool iSamples, EStageValue iCurrent)
{
    const EStageValue a1 = ArgValue(iArgs[1], iSamples, iCurrent);
    const EStageValue a2 = ArgValue(iArgs[2], iSamples, iCurrent);
    switch (iOp)
    {
    case GFXTOP_SELECTARG1:
        return a1;
    case GFXTOP_SELECTARG2:
        return a2;
    case GFXTOP_MODULATE:
        // Products with 1.0 are exact.
        return a1 == EStageValue::One ? a2 : a2 == EStageValue::One ? a1 : EStageValue::Other;
    default:
        return EStageValue::Other;
    }
}

// The colour and the alpha the key's program writes, as the stages of GlFragmentSource compute them.
void OutputValues(const TGlProgramKey& iKey, EStageValue& oColor, EStageValue& oAlpha)
{
    oColor = EStageValue::Diffuse;
    oAlpha = EStageValue::Diffuse;
    for (const TGlStageKey& stage : iKey.mStages)
    {
        if (stage.mColorOp == GFXTOP_DISABLE || stage.mColorOp == 0)
            break;
        const bool samples = stage.mSamples != 0;
        const EStageValue color = OperationValue(stage.mColorOp, stage.mColorArg, samples, oColor);
        if (stage.mAlphaOp != GFXTOP_DISABLE)
            oAlpha = OperationValue(stage.mAlphaOp, stage.mAlphaArg, samples, oAlpha);
        oColor = color;
    }
}

// A blend that writes the source unchanged when the source alpha is 1.
bool ReplacesAtFullAlpha(const uint32_t* iRenderStates)
{
    if (!iRenderStates[GFXRS_ALPHABLENDENABLE])
        return true;
    const uint32_t source = iRenderStates[GFXRS_SRCBLEND];
    const uint32_t destination = iRenderStates[GFXRS_DESTBLEND];
    return iRenderStates[GFXRS_BLENDOP] == GFXBLENDOP_ADD &&
           (source == GFXBLEND_SRCALPHA || source == GFXBLEND_ONE) &&
           (destination == GFXBLEND_INVSRCALPHA || destination == GFXBLEND_ZERO);
}

// The pixels [oFirst, oEnd) whose centres lie between the two edges of one axis, cut to [iLow, iHigh).
// False when an edge inside the target is too near a pixel centre for the rasteriser's snapping and its
// tie rules to be foreseen.
bool CoveredSpan(double iEdgeA, double iEdgeB, int32_t iLow, int32_t iHigh, double iMargin, int32_t& oFirst,
                 int32_t& oEnd)
{
    const double low = std::min(iEdgeA, iEdgeB);
    const double high = std::max(iEdgeA, iEdgeB);
    for (double edge : {low, high})
        if (edge > iLow - 1 && edge < iHigh + 1 && std::fabs(edge - std::nearbyint(edge)) < iMargin)
            return false;
    oFirst = low < iLow ? iLow : int32_t(std::ceil(low));
    oEnd = high >= iHigh ? iHigh : int32_t(std::floor(high)) + 1;
    oFirst = std::max(oFirst, iLow);
    oEnd = std::min(oEnd, iHigh);
    return true;
}
} // namespace

bool CGlDevice::ClearsInsteadOfDrawing(const TGfxDraw& iDraw)
{
    // The shape: four vertices of one colour as a fan, from client memory.
    constexpr uint32_t kFVF = GFXFVF_XYZ | GFXFVF_DIFFUSE;
    if (iDraw.mFVF != kFVF || iDraw.mType != GFXPT_TRIANGLEFAN || iDraw.mPrimitiveCount != 2 ||
        iDraw.mIndexFormat || !iDraw.mUserVertices || iDraw.mStride < 16 ||
        iDraw.mUserVertexBytes < 3 * iDraw.mStride + 16 || mFillMargin <= 0.0)
        return false;
    const TGfxState& state = State();
    const uint32_t* rs = state.mRenderStates;
    if (rs[GFXRS_STENCILENABLE] || rs[GFXRS_CULLMODE] != GFXCULL_NONE || !ReplacesAtFullAlpha(rs) ||
        (rs[GFXRS_COLORWRITEENABLE] & 0xF) != 0xF || state.mViewport.Width == 0 ||
        state.mViewport.Height == 0)
        return false;
    const bool hasTexture[TGfxState::kStageCount] = {BoundTexture(0) != nullptr, BoundTexture(1) != nullptr};
    EStageValue color, alpha;
    OutputValues(GlProgramKeyOf(state, hasTexture, false), color, alpha);
    uint32_t argb = 0;
    std::memcpy(&argb, iDraw.mUserVertices + 12, sizeof(argb));
    if (color != EStageValue::Diffuse ||
        !(alpha == EStageValue::One || (alpha == EStageValue::Diffuse && (argb >> 24) == 0xFF)))
        return false;

    // Where the corners land, as the vertex shader puts them: target pixels with centres at whole numbers.
    float transform[16];
    TransformOf(state.mWorld, transform);
    if (!IsAffine(transform))
        return false;
    const TGfxViewport& vp = state.mViewport;
    double x[4], y[4];
    for (int i = 0; i < 4; ++i)
    {
        const uint8_t* vertex = iDraw.mUserVertices + size_t(i) * iDraw.mStride;
        uint32_t vertexColor = 0;
        std::memcpy(&vertexColor, vertex + 12, sizeof(vertexColor));
        float position[3];
        std::memcpy(position, vertex, sizeof(position));
        // Depth is clipped on the drawing path: only depths the clip volume surely holds go the same way, an
        // exact 0 (its near plane) or clearly inside.
        const bool zeroDepth = transform[2] == 0.0f && transform[6] == 0.0f &&
                               position[2] * transform[10] == 0.0f && transform[14] == 0.0f;
        const double z = double(position[0]) * transform[2] + double(position[1]) * transform[6] +
                         double(position[2]) * transform[10] + transform[14];
        if (vertexColor != argb || !(zeroDepth || (z > 1e-5 && z < 1.0 - 1e-5)))
            return false;
        const double clipX = double(position[0]) * transform[0] + double(position[1]) * transform[4] +
                             double(position[2]) * transform[8] + transform[12];
        const double clipY = double(position[0]) * transform[1] + double(position[1]) * transform[5] +
                             double(position[2]) * transform[9] + transform[13];
        x[i] = vp.X + (clipX + 1.0) * 0.5 * vp.Width;
        y[i] = vp.Y + (1.0 - clipY) * 0.5 * vp.Height;
    }
    // An axis-aligned rectangle, corners in turn (so that the fan's two triangles tile it).
    const bool sidesFirst = x[0] == x[1] && y[1] == y[2] && x[2] == x[3] && y[3] == y[0];
    const bool topsFirst = y[0] == y[1] && x[1] == x[2] && y[2] == y[3] && x[3] == x[0];
    if (!sidesFirst && !topsFirst)
        return false;
    int32_t column = 0, columnEnd = 0, row = 0, rowEnd = 0;
    if (!CoveredSpan(x[0], x[2], int32_t(vp.X), int32_t(vp.X + vp.Width), mFillMargin, column, columnEnd) ||
        !CoveredSpan(y[0], y[2], int32_t(vp.Y), int32_t(vp.Y + vp.Height), mFillMargin, row, rowEnd))
        return false;

    Activate();
    FlushBatch();
    if (!BindTarget() || column >= columnEnd || row >= rowEnd)
        return true; // the draw would have drawn nothing
    float rgba[4];
    ColorToFloats(argb, rgba);
    rgba[3] = 1.0f;
    glEnable(GL_SCISSOR_TEST);
    glScissor(column, row, columnEnd - column, rowEnd - row);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(rgba[0], rgba[1], rgba[2], rgba[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    mPendingDirty |= GfxDirtyBlend | GfxDirtyViewport;
    return true;
}

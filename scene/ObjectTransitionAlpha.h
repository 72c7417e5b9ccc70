#pragma once

#include "render/RenderTarget.h"
#include "scene/ObjectTransition.h"

#include <cstdint>

// The cross-fade: each object is drawn into a render target of its own (1024 x 512, no depth-stencil,
// cleared to opaque white) and both are mixed over the viewport with the weight alpha/255 for the begin
// object. Alpha is 255 at progress 0 and 0 at the end; a duration of 0 pins it at 255. Nothing is drawn
// while the targets cannot be made (no usable device). Kind 1; its data in the saved form is the alpha byte.
class CObjectTransitionAlpha : public CObjectTransition
{
public:
    CObjectTransitionAlpha(CGameObject* iBegin, CGameObject* iEnd);

    // Alpha := 255 - trunc(progress x 255 / duration), clamped to 0..255, when the duration is above 1e-4;
    // else 255.
    void ApplyProgress() override;
    void Render() override;

    uint8_t GetAlpha() const { return mAlpha; }
    CRenderTarget& GetBeginTarget() { return mBeginObjectRenderTarget; }
    CRenderTarget& GetEndTarget() { return mEndObjectRenderTarget; }

protected:
    bool SaveKindData(CStream& iStream) override;
    bool LoadKindData(CStream& iStream) override;

private:
    // Draws the object into the target, cleared to opaque white first.
    void RenderInto(CRenderTarget& iTarget, CGameObject* iObject, int iClearLine);

    uint8_t mAlpha = 0;
    CRenderTarget mBeginObjectRenderTarget;
    CRenderTarget mEndObjectRenderTarget;
};

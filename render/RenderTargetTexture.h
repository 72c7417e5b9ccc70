#pragma once

#include "render/Texture.h"

#include <memory>

class CRenderTarget;

// A texture drawn into instead of loaded: it owns a render target (sides rounded up to powers of two, no
// depth-stencil surface) and takes its size. Type 5, kind flags 0x103; never valid, never loaded from a
// stream, never cached by a manager. Code that binds a texture tests the kind flag 0x100 and binds the
// render target's own device texture.
class CRenderTargetTexture : public CTexture
{
public:
    CRenderTargetTexture(const std::string& iName, int32_t iWidth, int32_t iHeight);
    // Deletes the render target, then the texture.
    ~CRenderTargetTexture() override;

    // Refuses: false, nothing read.
    bool Load(CMemoryStream* iStream) override;
    // Nothing: there are no pixels.
    void ReleaseData() override {}
    // Always false: a render-target texture has no pixels.
    bool IsValid() const override { return false; }

    CRenderTarget* GetRenderTarget() const { return mRenderTarget.get(); }

private:
    std::unique_ptr<CRenderTarget> mRenderTarget;
};

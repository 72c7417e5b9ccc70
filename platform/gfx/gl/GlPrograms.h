#pragma once

// The GL programs of the device: one per distinct texture-stage setup, generated from the setup and kept by
// its key, so that no pixel branches on a uniform. A program emulates the two texture stages with exactly the
// arithmetic of each operation (MODULATE a1·a2, LERP a0·a1 + (1 − a0)·a2, SELECTARGn an) on exactly the
// arguments it reads; a stage's texture is sampled only when one of its arguments reads it and a texture is
// bound (an unbound stage reads opaque white). Internal to the GL backend.

#include "platform/gfx/GfxState.h"

#include <epoxy/gl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One stage of a program key. Operations and arguments hold the device's values; what a stage does not
// read is 0.
struct TGlStageKey
{
    uint8_t mColorOp = 0;
    uint8_t mColorArg[3] = {0, 0, 0};
    uint8_t mAlphaOp = 0;
    uint8_t mAlphaArg[3] = {0, 0, 0};
    uint8_t mSamples = 0; // 1 when the stage samples its texture
};

// What a program computes. Two setups that draw the same give the same key: a disabled stage and everything
// after it is left out, and so are the arguments an operation does not read.
struct TGlProgramKey
{
    TGlStageKey mStages[TGfxState::kStageCount];
    uint8_t mPretransformed = 0; // XYZRHW vertices, already in target pixels

    bool operator==(const TGlProgramKey& iOther) const;
    bool operator!=(const TGlProgramKey& iOther) const { return !(*this == iOther); }
};

// The key of the state's stage setup, with the stages' textures bound or not.
TGlProgramKey GlProgramKeyOf(const TGfxState& iState, const bool iHasTexture[TGfxState::kStageCount],
                             bool iPretransformed);
// The fragment shader of a key (GLSL 3.30).
std::string GlFragmentSource(const TGlProgramKey& iKey);

// A linked program and the uniform values it holds: each value has a version, and a program whose version
// differs is sent the value before it draws.
struct TGlProgram
{
    TGlProgramKey mKey;
    GLuint mName = 0;
    GLint mTransform = -1;
    GLint mViewport = -1;
    GLint mTextureFactor = -1;
    uint32_t mTransformVersion = 0;
    uint32_t mViewportVersion = 0;
    uint32_t mTextureFactorVersion = 0;
};

// The programs made so far, by key. Needs the device's context current.
class CGlProgramCache
{
public:
    CGlProgramCache() = default;
    ~CGlProgramCache();
    CGlProgramCache(const CGlProgramCache&) = delete;
    CGlProgramCache& operator=(const CGlProgramCache&) = delete;

    // Compiles the two vertex shaders; false with oError when they do not compile.
    bool Open(std::string& oError);
    // Deletes every program and shader.
    void Release();
    // The key's program, built at its first use; null when it cannot be built (oError tells why).
    TGlProgram* Get(const TGlProgramKey& iKey, std::string& oError);
    size_t GetCount() const { return mPrograms.size(); }

private:
    GLuint mVertexShaders[2] = {0, 0}; // transformed, pre-transformed
    std::vector<std::unique_ptr<TGlProgram>> mPrograms;
};

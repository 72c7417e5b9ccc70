#pragma once

#include "particles/MagicApi.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The contents of one effect file as read (docs/particle-effects.md): folders, emitters, their layers and
// particle types with their textures. Immutable once read and shared by every emitter made from it, so the
// texture records and names it hands out live as long as any of them.

// Where a particle type's particles are born around the emitter.
enum class EEmitShape : int32_t
{
    Point,
    Rectangle, // width x height, centred
    Circle,    // radius := width
};

struct TParticleTypeDef
{
    std::string mName;
    bool mIntensive = false;
    float mRate = 10.0f; // particles per second while emitting
    int32_t mMaxParticles = 10000;
    float mLifeMin = 1000.0f; // milliseconds
    float mLifeMax = 1000.0f;
    float mSpeedMin = 0.0f; // pixels per second
    float mSpeedMax = 0.0f;
    float mAngle = 90.0f;    // degrees from the emitter's heading
    float mSpread = 0.0f;    // degrees, the whole width of the cone
    float mSizeStart = 1.0f; // multiples of the texture size
    float mSizeEnd = 1.0f;
    float mRotationMin = 0.0f; // degrees
    float mRotationMax = 0.0f;
    float mSpinMin = 0.0f; // degrees per second
    float mSpinMax = 0.0f;
    float mGravityX = 0.0f; // pixels per second squared, y down
    float mGravityY = 0.0f;
    uint32_t mColorStart = 0xFFFFFFFF; // 0xAARRGGBB
    uint32_t mColorEnd = 0xFFFFFFFF;
    EEmitShape mShape = EEmitShape::Point;
    float mShapeWidth = 0.0f;
    float mShapeHeight = 0.0f;
    float mFrameRate = 0.0f;                   // frames per second; 0 keeps the first frame
    std::vector<std::vector<uint8_t>> mImages; // PNG files
    std::vector<TMagicTexture> mTextures;      // one record per image
};

// A sub-emitter: particle types and further sub-emitters.
struct TLayerDef
{
    std::string mName;
    bool mNamed = false;
    std::vector<TParticleTypeDef> mTypes;
    std::vector<TLayerDef> mLayers;
};

// The settings an emitter starts with.
struct TEmitterSettings
{
    double mDuration = 1000.0; // milliseconds
    int32_t mLoop = 0;
    double mInterval1 = 0.0;
    double mInterval2 = 0.0;
    bool mRandom = false;
    float mScale = 1.0f;
    bool mPositionMode = false;
    bool mDirectionMode = false;
    int32_t mColorMode = 0;
    uint32_t mTint = 0xFFFFFF; // red bits 0-7, green 8-15, blue 16-23
    float mTintStrength = 0.0f;
};

struct TEmitterDef
{
    std::string mName;
    bool mNamed = false;
    TEmitterSettings mSettings;
    std::vector<TLayerDef> mLayers;
};

struct TEffectFolderEntry
{
    bool mIsEmitter = false;
    int32_t mIndex = 0; // into the effect's folders or emitters
};

struct TFolderDef
{
    std::string mName;
    int32_t mParent = -1; // -1 for the root
    std::vector<TEffectFolderEntry> mEntries;
};

struct TEffectDef
{
    std::vector<TFolderDef> mFolders; // the root first
    std::vector<TEmitterDef> mEmitters;
};

// Limits checked while reading.
constexpr uint32_t kMaxEffectFileBytes = 64u << 20;
constexpr int32_t kMaxEffectFolders = 256;
constexpr int32_t kMaxEffectEmitters = 256;
constexpr int32_t kMaxFolderDepth = 16;
constexpr int32_t kMaxLayerDepth = 4;
constexpr int32_t kMaxLayersPerEmitter = 64;
constexpr int32_t kMaxTypesPerEmitter = 64;
constexpr int32_t kMaxTexturesPerType = 64;
constexpr int32_t kMaxTextureSide = 1024;
constexpr int32_t kMaxParticlesPerType = 10000;
constexpr double kMaxEffectTime = 3600000.0; // durations and intervals: one hour
constexpr float kMaxParticleLife = 60000.0f; // one minute

// Reads an effect file; null when it is malformed or beyond the limits, and then oReason, when given, says
// why, naming the element and attribute at fault ("attribute \"scale\" of EMITTER \"torch\": \"1e308\" is
// out of range (0 to 1000)"); "" after a success.
std::shared_ptr<const TEffectDef> ReadEffectFile(const void* iData, uint32_t iLength,
                                                 std::string* oReason = nullptr);

#pragma once

#include "particles/EffectFile.h"
#include "particles/MagicApi.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CParticleEmitter;

// One particle type of an emitter in play: its living particles and the texture ID the engine stored. The
// particles' storage is reserved for as many as the type's rate and life can keep alive, so emitting does
// not allocate.
class CParticleTypeState
{
public:
    CParticleTypeState(const TParticleTypeDef& iDef, CParticleEmitter* iEmitter);

    const TParticleTypeDef& GetDef() const { return *mDef; }
    // The emitter whose settings (scale, tint) hold for the type.
    CParticleEmitter* GetEmitter() const { return mEmitter; }
    int32_t GetTextureId() const { return mTextureId; }
    void SetTextureId(int32_t iId) { mTextureId = iId; }
    std::vector<TMagicParticle>& GetParticles() { return mParticles; }

private:
    friend class CParticleEmitter;

    const TParticleTypeDef* mDef;
    CParticleEmitter* mEmitter;
    int32_t mTextureId = -1;
    double mEmitDebt = 0.0; // particles owed, below one while emission runs freely
    std::vector<TMagicParticle> mParticles;
};

// An emitter or one of its layers (sub-emitters): a name, particle types and sub-emitters.
class CParticleNode
{
public:
    virtual ~CParticleNode() = default;
    CParticleNode(const CParticleNode&) = delete;
    CParticleNode& operator=(const CParticleNode&) = delete;

    // Null for an unnamed node.
    const char* GetName() const { return mName ? mName->c_str() : nullptr; }
    // The top-level emitter the node belongs to (itself for an emitter).
    CParticleEmitter* GetEmitter() const { return mEmitter; }
    bool IsEmitter() const;
    std::vector<std::unique_ptr<CParticleNode>>& GetChildren() { return mChildren; }
    std::vector<CParticleTypeState>& GetTypes() { return mTypes; }

    // The library's handle of the node; 0 until it has one.
    int32_t mHandle = 0;

protected:
    CParticleNode(const std::string* iName, CParticleEmitter* iEmitter);
    // Builds the layer's types and sub-layers below this node.
    void AddLayer(const TLayerDef& iLayer);
    // Appends the types of this node and of every node below it, parents first.
    void CollectTypes(std::vector<CParticleTypeState*>& oTypes);

private:
    const std::string* mName; // in the effect's definitions; null when unnamed
    CParticleEmitter* mEmitter;
    std::vector<std::unique_ptr<CParticleNode>> mChildren;
    std::vector<CParticleTypeState> mTypes;
};

// A top-level emitter in play: its settings, playback position and random state, and the simulation of
// the particles of all its layers. Deterministic: the same settings, seed and calls give the same particles.
// Times in milliseconds; positions in pixels, y down; angles in degrees counter-clockwise on the screen.
class CParticleEmitter : public CParticleNode
{
public:
    // The simulation's step.
    static constexpr double kStep = 16.0;
    // The most one update simulates.
    static constexpr double kLongestUpdate = 1000.0;

    // An emitter made from its definition, ready to play from 0.
    CParticleEmitter(std::shared_ptr<const TEffectDef> iEffect, const TEmitterDef& iDef);

    // A new emitter with this one's settings and texture IDs, without particles, ready to play from 0; null
    // when no memory came.
    std::unique_ptr<CParticleEmitter> Duplicate() const;

    // Moves the emitter; with the position mode on the particles move along.
    void SetPlacement(float iX, float iY);
    // Turns the emitter; with the direction mode on the particles turn along about it.
    void SetDirection(float iDegrees);
    float GetScale() const { return mScale; }
    void SetScale(float iScale);
    bool GetPositionMode() const { return mPositionMode; }
    void SetPositionMode(bool iMode) { mPositionMode = iMode; }
    bool GetDirectionMode() const { return mDirectionMode; }
    void SetDirectionMode(bool iMode) { mDirectionMode = iMode; }
    bool IsInterrupted() const { return mInterrupted; }
    void SetInterrupted(bool iInterrupted) { mInterrupted = iInterrupted; }
    double GetPosition() const { return mPosition; }
    // Replays from 0 to the position; see Magic_SetPosition.
    void SetPosition(double iPosition);
    double GetDuration() const { return mDuration; }
    double GetInterval1() const { return mInterval1; }
    void SetInterval1(double iInterval);
    double GetInterval2() const { return mInterval2; }
    void SetInterval2(double iInterval);
    bool IsRandomMode() const { return mRandomMode; }
    void SetRandomMode(bool iRandom) { mRandomMode = iRandom; }
    int32_t GetLoopMode() const { return mLoop; }
    void SetLoopMode(int32_t iMode) { mLoop = iMode; }
    int32_t GetColorMode() const { return mColorMode; }
    void SetColorMode(int32_t iMode) { mColorMode = iMode; }
    uint32_t GetTint() const { return mTint; }
    void SetTint(uint32_t iTint) { mTint = iTint & 0xFFFFFF; }
    float GetTintStrength() const { return mTintStrength; }
    void SetTintStrength(float iStrength);

    // See Magic_Update, Magic_Restart and Magic_Stop.
    bool Update(double iStep);
    void Restart();
    void Stop();

private:
    bool IsLooping() const { return mLoop > 0; }
    // One step of at most kStep: ages and moves the particles, emits, advances the position.
    void Step(double iStep);
    void Emit(CParticleTypeState& ioType, double iStep);
    TMagicParticle NewParticle(const TParticleTypeDef& iDef);
    // Size, colour and frame of every particle from its age.
    void Refresh();
    void Clear();
    bool HasParticles() const;
    // Still within the playback (or looping), not interrupted.
    bool IsPlaying() const;
    // Emitting at the current position.
    bool InWindow() const;
    // 0 <= value < 1, from the emitter's random state.
    float NextRandom();
    float RandomBetween(float iMin, float iMax) { return iMin + (iMax - iMin) * NextRandom(); }
    // The seed of a run: fixed with the random mode off, fresh with it on.
    uint32_t ChooseSeed() const;

    std::shared_ptr<const TEffectDef> mEffect; // keeps names, definitions and textures alive
    const TEmitterDef* mDef;
    std::vector<CParticleTypeState*> mAllTypes; // every type of every layer, in a fixed order
    double mLongestLife = 0.0;
    float mX = 0.0f;
    float mY = 0.0f;
    float mDirection = 0.0f;
    float mScale;
    bool mPositionMode;
    bool mDirectionMode;
    bool mInterrupted = false;
    bool mFinished = false;
    double mPosition = 0.0;
    double mDuration;
    double mInterval1;
    double mInterval2;
    bool mRandomMode;
    int32_t mLoop;
    int32_t mColorMode;
    uint32_t mTint;
    float mTintStrength;
    uint32_t mRunSeed = 1;
    uint32_t mRandom = 1;
};

#pragma once

#include "core/RGBA.h"
#include "core/SimpleProperty.h"
#include "render/Resource.h"
#include "scene/GameObject.h"
#include "scene/GameObjectListener.h"
#include "scene/ParticleSystemStrategies.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CMagicEmitter;
class CMagicParticleSystem;
class CMagicTextureSet;
class CTexture;

// Places one emitter of a particle effect in a scene: type code 9 (PARTICLE_SYSTEM), class bit 0x200. The
// effect is the particle-effect manager's resource named by `particle_system`; the object plays its own
// duplicate of the effect's emitter named by `emitter`, mirrors the emitter's settings in its properties
// (which hold seconds where the emitter counts milliseconds), positions it from its own transform relative
// to its frame, advances it each frame through the default or the delay strategy and draws its particles in
// one batch per particle type. Its shape test always answers false.
//
// The frame the particles live in is the space object (an ancestor) when there is one, else the location
// the object is in, else the world. Through the location the particles go wherever the location is drawn: a
// slide moves them with it, a cross-fade draws them into its render target at their place.
//
// Every property but `start_playing` has a setter hook that stores the value itself (values read from XML or
// a saved game are stored as they stand). The binary form is the object's, then one byte: playing.
class CParticleSystem : public CGameObject, public IGameObjectListener, public IResourceListener
{
public:
    // The eighteen properties; no effect, no emitter, no space object; the default strategy active.
    explicit CParticleSystem(const std::string& iName);
    // Tells the destroy listeners, lets go of the effect and the space object, unloads the emitter, then
    // takes the properties out of the set.
    ~CParticleSystem() override;

    // "PARTICLE_SYSTEM".
    const std::string& GetTypeName() const override;
    // The object's clone, then the space object (kept only when it is an ancestor of the clone, so none) and
    // the playing flag; the clone loads its effect and emitter as a loaded game does, so it plays as well.
    CGameObject* Clone() override;
    // The object's update, then, while playing with an emitter, the active strategy's; Stop when it answers
    // false. The emitter is placed first when its frame changed since the last placing (the object joined a
    // tree after it started, or its space object was found), so nothing is emitted in the old frame.
    void Update() override;
    // The particles: each sub-emitter of the emitter from the last to the first, each of its particle types
    // from the last to the first, in one batch per type with the type's atlas, additive for intensive types;
    // the destination blend is back to INVSRCALPHA afterwards. Nothing without an effect or while stopped.
    void DrawSelf() override;
    bool HitTestShape(const CVector2& iPoint) override { return false; }
    // The object's XML, then the effect, the emitter (given the loaded settings) and the strategy; plays when
    // `start_playing` is on.
    bool LoadFromXml(const TiXmlElement* iElement) override;
    // The object's link pass, then the space object from `space_path`. Runs after an XML load and, through
    // PostLoad at the top of the loaded tree, after a binary one.
    void Link() override;
    bool Save(CStream& iStream) override;
    // Properties and the playing flag; `space_path` is kept as saved until the link pass finds its object.
    bool Load(CStream& iStream) override;
    // PostLoad, the effect, the emitter and the strategy; the active strategy starts when the playing flag
    // is set. With the default strategy the emitter then goes back to its saved `progress`, with the
    // particles it had there, at the first update or draw (once the object is placed in its frame).
    void AfterLoad() override;

    // The active strategy's Start, then playing (a saved position still to resume is dropped).
    void Start();
    // The active strategy's Stop, then not playing (likewise).
    void Stop();
    bool IsPlaying() const { return mPlaying; }
    // An emitter exists and is interrupted.
    bool GetInterrupt();
    // The active strategy's SetInterrupt.
    void SetInterrupt(bool iInterrupt);
    // Accepts only an ancestor of this object (else none); `space_path` := its path or empty (no hook).
    void SetSpaceObject(CGameObject* iObject);
    CGameObject* GetSpaceObject() const { return mSpaceObject; }
    // The space object of a path as CGameObject::GetPath writes it, from this object's root: empty gives
    // none, a path without "/" the root, otherwise the root's FindByPath of what follows the first "/".
    void ResolveSpacePath(const std::string& iPath);
    // The space object, else the location at the root of the object's tree, else none (the world).
    CGameObject* GetFrame() const;
    // The emitter at the object's place relative to its frame and heading, in the library's coordinates (y
    // down, degrees). A transform without an x axis keeps the last heading.
    void PlaceEmitter();
    // Nothing without an emitter. From the emitter: every mirrored property takes the emitter's value. To the
    // emitter: every value is passed to it first, then taken back.
    void SyncEmitter(bool iFromEmitter);
    // DESTBLEND ONE for true, INVSRCALPHA for false, unless already so during this draw.
    void SetIntense(bool iIntense);
    // The effect from the manager by `particle_system`; an emitter of another effect is replaced by the new
    // effect's emitter of the same name; none is left when the effect has no such emitter.
    void ReloadEffect();
    // A new duplicate of the effect's emitter named by `emitter` (none when there is none), with the
    // properties' settings.
    void RecreateEmitter();
    // The delay strategy when `use_random_delay` is on, else the default one; while playing the old one stops
    // and the new one starts.
    void ChooseStrategy();

    CMagicEmitter* GetEmitter() const { return mEmitter.get(); }
    // The effect held, or null.
    CMagicParticleSystem* GetEffect() const;
    CParticleSystemUpdateStrategy* GetActiveStrategy() const { return mActive; }
    CDefaultParticleSystemUpdateStrategy* GetDefaultStrategy() const { return mDefaultStrategy.get(); }
    CDelayParticleSystemUpdateStrategy* GetDelayStrategy() const { return mDelayStrategy.get(); }
    // The texture set of the effect for a texture ID; null when it names none.
    CMagicTextureSet* GetTextureSet(int32_t iTextureId) const;
    // `progress` stored directly (the strategies' report of the emitter's position).
    void StoreProgress(float iSeconds) { mProgress.Store(iSeconds); }

    // IGameObjectListener: the space object goes.
    void OnObjectDestroyed(CGameObject* iObject) override;
    // IResourceListener: the effect's data came (the emitter is made again, restarting while playing) or goes
    // (the emitter goes).
    void OnResourceLoaded(CResource* iResource) override;
    void OnResourceUnloading(CResource* iResource) override;

    // Property values; the setters are the notifying Set (hooks run).
    const std::string& GetParticleSystemId() const { return mParticleSystem.GetValue(); }
    void SetParticleSystemId(const std::string& iId) { mParticleSystem.Set(iId); }
    const std::string& GetEmitterName() const { return mEmitterName.GetValue(); }
    void SetEmitterName(const std::string& iName) { mEmitterName.Set(iName); }
    const std::string& GetSpacePath() const { return mSpacePath.GetValue(); }
    void SetSpacePath(const std::string& iPath) { mSpacePath.Set(iPath); }
    bool GetStartPlaying() const { return mStartPlaying.GetValue(); }
    bool GetUseRandomDelay() const { return mUseRandomDelay.GetValue(); }
    void SetUseRandomDelay(bool iUse) { mUseRandomDelay.Set(iUse); }
    float GetRandomDelayMin() const { return mRandomDelayMin.GetValue(); }
    void SetRandomDelayMin(float iSeconds) { mRandomDelayMin.Set(iSeconds); }
    float GetRandomDelayMax() const { return mRandomDelayMax.GetValue(); }
    void SetRandomDelayMax(float iSeconds) { mRandomDelayMax.Set(iSeconds); }
    float GetEmitterScale() const { return mEmitterScale.GetValue(); }
    void SetEmitterScale(float iScale) { mEmitterScale.Set(iScale); }
    bool GetMoveParticlesTogether() const { return mMoveTogether.GetValue(); }
    void SetMoveParticlesTogether(bool iOn) { mMoveTogether.Set(iOn); }
    bool GetRotateParticlesTogether() const { return mRotateTogether.GetValue(); }
    void SetRotateParticlesTogether(bool iOn) { mRotateTogether.Set(iOn); }
    float GetProgress() const { return mProgress.GetValue(); }
    void SetProgress(float iSeconds) { mProgress.Set(iSeconds); }
    float GetInterval1() const { return mInterval1.GetValue(); }
    void SetInterval1(float iSeconds) { mInterval1.Set(iSeconds); }
    float GetInterval2() const { return mInterval2.GetValue(); }
    void SetInterval2(float iSeconds) { mInterval2.Set(iSeconds); }
    bool GetRandom() const { return mRandom.GetValue(); }
    void SetRandom(bool iRandom) { mRandom.Set(iRandom); }
    int GetLoop() const { return mLoop.GetValue(); }
    void SetLoop(int iLoop) { mLoop.Set(iLoop); }
    int GetColorMode() const { return mColorMode.GetValue(); }
    void SetColorMode(int iMode) { mColorMode.Set(iMode); }
    const CRGBA& GetTint() const { return mTint.GetValue(); }
    void SetTint(const CRGBA& iTint) { mTint.Set(iTint); }
    float GetTintStrength() const { return mTintStrength.GetValue(); }
    void SetTintStrength(float iStrength) { mTintStrength.Set(iStrength); }

private:
    // Setter hooks.
    void OnParticleSystemSet(CSimpleProperty<std::string>* iProperty, const std::string& iValue);
    void OnEmitterSet(CSimpleProperty<std::string>* iProperty, const std::string& iValue);
    void OnSpacePathSet(CSimpleProperty<std::string>* iProperty, const std::string& iValue);
    void OnUseRandomDelaySet(CSimpleProperty<bool>* iProperty, const bool& iValue);
    void OnRandomDelayMinSet(CSimpleProperty<float>* iProperty, const float& iValue);
    void OnRandomDelayMaxSet(CSimpleProperty<float>* iProperty, const float& iValue);
    void OnEmitterScaleSet(CSimpleProperty<float>* iProperty, const float& iValue);
    void OnMoveTogetherSet(CSimpleProperty<bool>* iProperty, const bool& iValue);
    void OnRotateTogetherSet(CSimpleProperty<bool>* iProperty, const bool& iValue);
    void OnProgressSet(CSimpleProperty<float>* iProperty, const float& iValue);
    void OnInterval1Set(CSimpleProperty<float>* iProperty, const float& iValue);
    void OnInterval2Set(CSimpleProperty<float>* iProperty, const float& iValue);
    void OnRandomSet(CSimpleProperty<bool>* iProperty, const bool& iValue);
    void OnLoopSet(CSimpleProperty<int>* iProperty, const int& iValue);
    void OnColorModeSet(CSimpleProperty<int>* iProperty, const int& iValue);
    void OnTintSet(CSimpleProperty<CRGBA>* iProperty, const CRGBA& iValue);
    void OnTintStrengthSet(CSimpleProperty<float>* iProperty, const float& iValue);

    // Holds the effect and listens to it; true when it changed.
    bool SetEffectHandle(const CResourceHandle& iHandle);
    // PlaceEmitter with the frame given.
    void PlaceEmitterIn(const CGameObject* iFrame);
    // Unloads and deletes the emitter.
    void DropEmitter();
    // The emitter to the position a load left to resume (see AfterLoad), once; nothing when none is left.
    void ResumeSavedRun();
    // The particle types of one sub-emitter, the last first.
    void DrawEmitter(CMagicEmitter& iEmitter);

    CSimpleProperty<std::string> mParticleSystem;
    CSimpleProperty<std::string> mEmitterName;
    CSimpleProperty<std::string> mSpacePath;
    CSimpleProperty<bool> mStartPlaying;
    CSimpleProperty<bool> mUseRandomDelay;
    CSimpleProperty<float> mRandomDelayMin; // seconds of game time
    CSimpleProperty<float> mRandomDelayMax;
    CSimpleProperty<float> mEmitterScale;
    CSimpleProperty<bool> mMoveTogether;
    CSimpleProperty<bool> mRotateTogether;
    CSimpleProperty<float> mProgress; // seconds
    CSimpleProperty<float> mInterval1;
    CSimpleProperty<float> mInterval2;
    CSimpleProperty<bool> mRandom;
    CSimpleProperty<int> mLoop;
    CSimpleProperty<int> mColorMode;
    CSimpleProperty<CRGBA> mTint;
    CSimpleProperty<float> mTintStrength;

    CResourceHandle mEffect;
    std::unique_ptr<CMagicEmitter> mEmitter;
    CGameObject* mSpaceObject = nullptr;       // not owned; we are among its destroy listeners
    const CGameObject* mPlacedFrame = nullptr; // the frame of the last placing; only compared, never followed
    bool mPlaying = false;
    bool mIntense = false;             // the destination blend is additive during this draw
    CTexture* mTextureCache = nullptr; // bound last during this draw
    bool mTextureCached = false;       // whether mTextureCache says what stage 0 holds
    std::unique_ptr<CDefaultParticleSystemUpdateStrategy> mDefaultStrategy;
    std::unique_ptr<CDelayParticleSystemUpdateStrategy> mDelayStrategy;
    CParticleSystemUpdateStrategy* mActive = nullptr;
    float mResumeAt = -1.0f; // seconds: the saved position a loaded emitter goes back to; negative for none
    std::vector<CProperty*> mOwnProperties;
};

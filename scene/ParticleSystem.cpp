/*
 * Plays a private duplicate of one emitter out of a shared particle effect and draws its particles
 * as textured quads. A change of effect or emitter name ends in ReloadEffect, RecreateEmitter or
 * DropEmitter, while a strategy object decides how the emitter runs over time. Loading and cloning
 * follow a fixed order: effect, emitter, strategy, then start. Update and DrawSelf both see to the
 * emitter's place before they resume a saved position, and only then advance or draw it. The
 * effect can come and go underneath through the resource callbacks, so the code has to cope with a
 * missing emitter at many points.
 */
#include "scene/ParticleSystem.h"

#include "core/Matrix3.h"
#include "core/Stream.h"
#include "render/DXError.h"
#include "render/MagicEmitter.h"
#include "render/MagicEmitterSet.h"
#include "render/MagicParticleSystem.h"
#include "render/MagicParticleSystemMan.h"
#include "render/Renderer.h"
#include "render/Texture.h"
#include "scene/GameObjectTypes.h"
#include "scene/SceneMath.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace
{
// Turns the particle library's y-down coordinates into the engine's y-up ones.
const CMatrix3 sYFlip = CMatrix3::Scale(CVector2(1.0f, -1.0f));

// std::atan2 answers in radians and the emitter is given degrees: 1.5708 becomes 90.
constexpr float kRadiansToDegrees = 180.0f / 3.14159265358979f;
} // namespace

CParticleSystem::CParticleSystem(const std::string& iName)
    : CGameObject(iName), mParticleSystem("particle_system", std::string(), std::string()),
      mEmitterName("emitter", std::string(), std::string()),
      mSpacePath("space_path", std::string(), std::string()), mStartPlaying("start_playing", false, false),
      mUseRandomDelay("use_random_delay", false, false), mRandomDelayMin("random_delay_min", 0.0f, 0.0f),
      mRandomDelayMax("random_delay_max", 1.0f, 0.0f), mEmitterScale("emitter_scale", 1.0f, 1.0f),
      mMoveTogether("move_particles_together", false, false),
      mRotateTogether("rotate_particles_together", false, false), mProgress("progress", 0.0f, 0.0f),
      mInterval1("interval1", 0.0f, 0.0f), mInterval2("interval2", 0.0f, 0.0f),
      mRandom("random", false, false), mLoop("loop", 0, 0), mColorMode("color_mode", 0, 0),
      mTint("tint", CRGBA(255, 255, 255, 255), CRGBA(255, 255, 255, 255)),
      mTintStrength("tint_strength", 0.0f, 0.0f),
      mDefaultStrategy(new CDefaultParticleSystemUpdateStrategy(this)),
      mDelayStrategy(new CDelayParticleSystemUpdateStrategy(this))
{
    SetTypeCode(GameObjectTypeParticleSystem);
    mOwnProperties = {&mParticleSystem, &mEmitterName,    &mSpacePath,    &mStartPlaying, &mUseRandomDelay,
                      &mRandomDelayMin, &mRandomDelayMax, &mEmitterScale, &mMoveTogether, &mRotateTogether,
                      &mProgress,       &mInterval1,      &mInterval2,    &mRandom,       &mLoop,
                      &mColorMode,      &mTint,           &mTintStrength};
    // The list is kept as a member so that the destructor can take out exactly what was added
    // here.
    GetProperties().AddProperties(mOwnProperties);
    mParticleSystem.SetHooks<nullptr, &CParticleSystem::OnParticleSystemSet>(this);
    mEmitterName.SetHooks<nullptr, &CParticleSystem::OnEmitterSet>(this);
    mSpacePath.SetHooks<nullptr, &CParticleSystem::OnSpacePathSet>(this);
    mUseRandomDelay.SetHooks<nullptr, &CParticleSystem::OnUseRandomDelaySet>(this);
    mRandomDelayMin.SetHooks<nullptr, &CParticleSystem::OnRandomDelayMinSet>(this);
    mRandomDelayMax.SetHooks<nullptr, &CParticleSystem::OnRandomDelayMaxSet>(this);
    mEmitterScale.SetHooks<nullptr, &CParticleSystem::OnEmitterScaleSet>(this);
    mMoveTogether.SetHooks<nullptr, &CParticleSystem::OnMoveTogetherSet>(this);
    mRotateTogether.SetHooks<nullptr, &CParticleSystem::OnRotateTogetherSet>(this);
    mProgress.SetHooks<nullptr, &CParticleSystem::OnProgressSet>(this);
    mInterval1.SetHooks<nullptr, &CParticleSystem::OnInterval1Set>(this);
    mInterval2.SetHooks<nullptr, &CParticleSystem::OnInterval2Set>(this);
    mRandom.SetHooks<nullptr, &CParticleSystem::OnRandomSet>(this);
    mLoop.SetHooks<nullptr, &CParticleSystem::OnLoopSet>(this);
    mColorMode.SetHooks<nullptr, &CParticleSystem::OnColorModeSet>(this);
    mTint.SetHooks<nullptr, &CParticleSystem::OnTintSet>(this);
    mTintStrength.SetHooks<nullptr, &CParticleSystem::OnTintStrengthSet>(this);
    // Points at one of the two owned strategies from here until the destructor, which is why the
    // playing methods call through it without a null test.
    mActive = mDefaultStrategy.get();
}

CParticleSystem::~CParticleSystem()
{
    // Comes first, so the listeners hear of the end while the effect, the emitter and the
    // properties still exist.
    NotifyDestroyOnce();
    // An empty handle takes this object off the effect's listeners; otherwise a later load or
    // unload would call into a deleted object.
    SetEffectHandle(CResourceHandle());
    SetSpaceObject(nullptr);
    // Only an alias of one of the strategies, so it is cleared before they are deleted.
    mActive = nullptr;
    mDefaultStrategy.reset();
    mDelayStrategy.reset();
    DropEmitter();
    // The property set belongs to the base, which outlives these members; left in, its pointers
    // would dangle.
    GetProperties().RemoveProperties(mOwnProperties);
}

const std::string& CParticleSystem::GetTypeName() const
{
    return GetGameObjectTypeName(GameObjectTypeParticleSystem);
}

// ---- Setter hooks -----------------------------------------------------------------------------------------

void CParticleSystem::OnParticleSystemSet(CSimpleProperty<std::string>* iProperty, const std::string& iValue)
{
    // Stored first, because ReloadEffect reads the name back from the property.
    iProperty->Store(iValue);
    ReloadEffect();
}

void CParticleSystem::OnEmitterSet(CSimpleProperty<std::string>* iProperty, const std::string& iValue)
{
    // Stored first, because RecreateEmitter looks the emitter up by the property's value.
    iProperty->Store(iValue);
    RecreateEmitter();
}

void CParticleSystem::OnSpacePathSet(CSimpleProperty<std::string>* iProperty, const std::string& iValue)
{
    // The given text is not stored as it stands: SetSpaceObject writes the path of the object it
    // accepted, so a path that leads to no ancestor reads back as empty.
    ResolveSpacePath(iValue);
}

void CParticleSystem::OnUseRandomDelaySet(CSimpleProperty<bool>* iProperty, const bool& iValue)
{
    // ChooseStrategy reads the property, so the new value must already be in it.
    iProperty->Store(iValue);
    ChooseStrategy();
}

void CParticleSystem::OnRandomDelayMinSet(CSimpleProperty<float>* iProperty, const float& iValue)
{
    // Negative delays become 0. A minimum above the maximum pulls the maximum up: with a maximum
    // of 1, setting 3 leaves both at 3. Store changes the other limit without running its hook.
    const float value = iValue < 0.0f ? 0.0f : iValue;
    iProperty->Store(value);
    if (value > mRandomDelayMax.GetValue())
        mRandomDelayMax.Store(value);
}

void CParticleSystem::OnRandomDelayMaxSet(CSimpleProperty<float>* iProperty, const float& iValue)
{
    // The mirror case: with a minimum of 2, setting 0.5 leaves both at 0.5, so minimum <= maximum
    // holds whichever one was set last.
    const float value = iValue < 0.0f ? 0.0f : iValue;
    iProperty->Store(value);
    if (value < mRandomDelayMin.GetValue())
        mRandomDelayMin.Store(value);
}

void CParticleSystem::OnEmitterScaleSet(CSimpleProperty<float>* iProperty, const float& iValue)
{
    // With no emitter the value waits in the property until RecreateEmitter makes one and
    // SyncEmitter(false) hands it over. The hooks below for the other emitter settings work the
    // same way.
    if (!mEmitter)
        return iProperty->Store(iValue);
    mEmitter->SetScale(iValue);
    // Read back rather than stored as given, so the property shows what the emitter really uses if
    // it adjusted the request.
    iProperty->Store(mEmitter->GetScale());
}

void CParticleSystem::OnMoveTogetherSet(CSimpleProperty<bool>* iProperty, const bool& iValue)
{
    if (!mEmitter)
        return iProperty->Store(iValue);
    mEmitter->SetEmitterPositionMode(iValue);
    iProperty->Store(mEmitter->GetEmitterPositionMode());
}

void CParticleSystem::OnRotateTogetherSet(CSimpleProperty<bool>* iProperty, const bool& iValue)
{
    if (!mEmitter)
        return iProperty->Store(iValue);
    mEmitter->SetEmitterDirectionMode(iValue);
    iProperty->Store(mEmitter->GetEmitterDirectionMode());
}

void CParticleSystem::OnProgressSet(CSimpleProperty<float>* iProperty, const float& iValue)
{
    // A position set now stands over the one a load left to resume.
    mResumeAt = -1.0f;
    if (!mEmitter)
        return iProperty->Store(iValue);
    // 1.5 seconds goes in as 1500. The product is taken in double and narrowed to float only on
    // the way back.
    mEmitter->SetPosition(double(iValue) * 1000.0);
    iProperty->Store(float(mEmitter->GetPosition() * 0.001));
}

void CParticleSystem::OnInterval1Set(CSimpleProperty<float>* iProperty, const float& iValue)
{
    if (!mEmitter)
        return iProperty->Store(iValue);
    mEmitter->SetInterval1(double(iValue) * 1000.0);
    iProperty->Store(float(mEmitter->GetInterval1() * 0.001));
}

void CParticleSystem::OnInterval2Set(CSimpleProperty<float>* iProperty, const float& iValue)
{
    if (!mEmitter)
        return iProperty->Store(iValue);
    mEmitter->SetInterval2(double(iValue) * 1000.0);
    iProperty->Store(float(mEmitter->GetInterval2() * 0.001));
}

void CParticleSystem::OnRandomSet(CSimpleProperty<bool>* iProperty, const bool& iValue)
{
    if (!mEmitter)
        return iProperty->Store(iValue);
    mEmitter->SetRandomMode(iValue);
    iProperty->Store(mEmitter->IsRandomMode());
}

void CParticleSystem::OnLoopSet(CSimpleProperty<int>* iProperty, const int& iValue)
{
    if (!mEmitter)
        return iProperty->Store(iValue);
    mEmitter->SetLoopMode(iValue);
    iProperty->Store(mEmitter->GetLoopMode());
}

void CParticleSystem::OnColorModeSet(CSimpleProperty<int>* iProperty, const int& iValue)
{
    if (!mEmitter)
        return iProperty->Store(iValue);
    mEmitter->SetColorMode(iValue);
    iProperty->Store(mEmitter->GetColorMode());
}

void CParticleSystem::OnTintSet(CSimpleProperty<CRGBA>* iProperty, const CRGBA& iValue)
{
    if (!mEmitter)
        return iProperty->Store(iValue);
    mEmitter->SetTint(iValue);
    iProperty->Store(mEmitter->GetTint());
}

void CParticleSystem::OnTintStrengthSet(CSimpleProperty<float>* iProperty, const float& iValue)
{
    if (!mEmitter)
        return iProperty->Store(iValue);
    mEmitter->SetTintStrength(iValue);
    iProperty->Store(mEmitter->GetTintStrength());
}

// ---- Emitter settings -------------------------------------------------------------------------------------

void CParticleSystem::SyncEmitter(bool iFromEmitter)
{
    CMagicEmitter* emitter = mEmitter.get();
    if (!emitter)
        return;
    // When the properties lead, they must be pushed before the reads below; in the other order a
    // new duplicate's own settings would overwrite them.
    if (!iFromEmitter)
    {
        emitter->SetScale(mEmitterScale.GetValue());
        emitter->SetEmitterPositionMode(mMoveTogether.GetValue());
        emitter->SetEmitterDirectionMode(mRotateTogether.GetValue());
        // Moves a new duplicate to the stored `progress` instead of leaving it at the position it
        // was copied with.
        emitter->SetPosition(double(mProgress.GetValue()) * 1000.0);
        emitter->SetInterval1(double(mInterval1.GetValue()) * 1000.0);
        emitter->SetInterval2(double(mInterval2.GetValue()) * 1000.0);
        emitter->SetRandomMode(mRandom.GetValue());
        emitter->SetLoopMode(mLoop.GetValue());
        emitter->SetColorMode(mColorMode.GetValue());
        emitter->SetTint(mTint.GetValue());
        emitter->SetTintStrength(mTintStrength.GetValue());
    }
    // The properties take what the emitter accepted.
    mEmitterScale.Store(emitter->GetScale());
    mMoveTogether.Store(emitter->GetEmitterPositionMode());
    mRotateTogether.Store(emitter->GetEmitterDirectionMode());
    mProgress.Store(float(emitter->GetPosition() * 0.001));
    mInterval1.Store(float(emitter->GetInterval1() * 0.001));
    mInterval2.Store(float(emitter->GetInterval2() * 0.001));
    mRandom.Store(emitter->IsRandomMode());
    mLoop.Store(emitter->GetLoopMode());
    mColorMode.Store(emitter->GetColorMode());
    mTint.Store(emitter->GetTint());
    mTintStrength.Store(emitter->GetTintStrength());
}

// ---- Effect and emitter -----------------------------------------------------------------------------------

CMagicParticleSystem* CParticleSystem::GetEffect() const
{
    // The cast relies on ReloadEffect, which lets only handles of the particle type into mEffect.
    return static_cast<CMagicParticleSystem*>(mEffect.Get());
}

bool CParticleSystem::SetEffectHandle(const CResourceHandle& iHandle)
{
    // The same resource again changes nothing, so this object is not registered twice with one
    // effect.
    if (iHandle.Get() == mEffect.Get())
        return false;
    // The old effect has to be left before the assignment, after which mEffect no longer reaches
    // it.
    if (mEffect)
        mEffect->RemoveListener(this);
    mEffect = iHandle;
    if (mEffect)
        mEffect->AddListener(this);
    return true;
}

void CParticleSystem::ReloadEffect()
{
    // Without a manager the handle stays empty, which ends below in DropEmitter.
    CMagicParticleSystemMan* manager = SMagicParticleSystemMan();
    CResourceHandle handle = manager ? manager->Get(mParticleSystem.GetValue()) : CResourceHandle();
    // Only particle effects are taken (a manager hands out nothing else).
    if (handle && handle->GetType() != RESOURCE_TYPE_PARTICLE_SYSTEM)
        handle = CResourceHandle();
    // Tells apart two cases in which the emitter name is found: the same effect keeps the running
    // emitter, another one replaces it. Where no emitter exists, none is made here; OnEmitterSet
    // and the load and clone paths call RecreateEmitter themselves.
    const bool changed = SetEffectHandle(handle);
    CMagicParticleSystem* effect = GetEffect();
    if (effect && effect->GetEmitter(mEmitterName.GetValue()))
    {
        // The emitter stays, unless it was another effect's: its texture IDs name that effect's atlases.
        if (changed && mEmitter)
            RecreateEmitter();
        return;
    }
    DropEmitter();
}

void CParticleSystem::RecreateEmitter()
{
    // The old emitter goes even when no successor is found, so an unknown name leaves none and the
    // final SyncEmitter does nothing.
    DropEmitter();
    CMagicParticleSystem* effect = GetEffect();
    CMagicEmitter* source = effect ? effect->GetEmitter(mEmitterName.GetValue()) : nullptr;
    // The duplicate is owned here, so the settings pushed into it do not land on the effect's own
    // emitter, from which other objects make theirs.
    if (source)
        mEmitter.reset(source->Duplicate());
    SyncEmitter(false);
}

void CParticleSystem::DropEmitter()
{
    // Repeated calls are harmless, for example from the destructor after OnResourceUnloading has
    // already dropped the emitter.
    if (!mEmitter)
        return;
    mEmitter->Unload();
    mEmitter.reset();
}

void CParticleSystem::ChooseStrategy()
{
    // The cast gives both arms of the conditional a common pointer type; the two strategy classes
    // would not convert to each other.
    CParticleSystemUpdateStrategy* wanted =
        mUseRandomDelay.GetValue() ? static_cast<CParticleSystemUpdateStrategy*>(mDelayStrategy.get())
                                   : mDefaultStrategy.get();
    // Choosing the strategy already active leaves its run and a position still to resume
    // untouched.
    if (wanted == mActive)
        return;
    // A position to resume is meant for the default strategy's run, so a switch drops it.
    mResumeAt = -1.0f;
    // The old strategy must stop before mActive moves on. mPlaying stays as it is, since only the
    // driver changes and not whether the object plays.
    if (mPlaying)
        mActive->Stop();
    mActive = wanted;
    if (mPlaying)
        mActive->Start();
}

CMagicTextureSet* CParticleSystem::GetTextureSet(int32_t iTextureId) const
{
    CMagicParticleSystem* effect = GetEffect();
    // Each missing step (effect, emitter set) gives null, and DrawEmitter then skips the particle
    // type.
    CMagicEmitterSet* set = effect ? effect->GetEmitterSet() : nullptr;
    return set ? set->GetTextureSet(iTextureId) : nullptr;
}

void CParticleSystem::OnResourceLoaded(CResource* iResource)
{
    if (iResource != mEffect.Get())
        return;
    // Stops the strategy directly, not through Stop(), which would clear mPlaying, needed again
    // below, and the position to resume. An effect that arrives after AfterLoad can therefore
    // still go back to its saved position.
    if (mPlaying)
        mActive->Stop();
    RecreateEmitter();
    if (mPlaying)
        mActive->Start();
}

void CParticleSystem::OnResourceUnloading(CResource* iResource)
{
    // mPlaying is kept, so Update merely idles without an emitter and OnResourceLoaded can take up
    // playing again.
    if (iResource == mEffect.Get())
        DropEmitter();
}

// ---- Playing ----------------------------------------------------------------------------------------------

void CParticleSystem::Start()
{
    mResumeAt = -1.0f;
    mActive->Start();
    mPlaying = true;
}

void CParticleSystem::Stop()
{
    mResumeAt = -1.0f;
    mActive->Stop();
    mPlaying = false;
}

bool CParticleSystem::GetInterrupt()
{
    return mEmitter && mEmitter->IsInterrupt();
}

void CParticleSystem::SetInterrupt(bool iInterrupt)
{
    mActive->SetInterrupt(iInterrupt);
}

void CParticleSystem::Update()
{
    CGameObject::Update();
    // The base update has already run at this point; only the particle part is skipped.
    if (!mPlaying || !mEmitter)
        return;
    const CGameObject* frame = GetFrame();
    // Update places the emitter only on a change of frame, whereas DrawSelf does it for each draw
    // that has something to show.
    if (frame != mPlacedFrame)
        PlaceEmitterIn(frame);
    // Has to follow the placing, because going back to a position brings particles with it, and
    // they would appear in the old frame.
    ResumeSavedRun();
    // A strategy that answers false has finished; Stop clears mPlaying, so later updates return
    // early.
    if (!mActive->Update())
        Stop();
}

// ---- Space object -----------------------------------------------------------------------------------------

void CParticleSystem::SetSpaceObject(CGameObject* iObject)
{
    // Leaving the old object first also covers setting the same object again: it is removed and
    // added once, not listed twice.
    if (mSpaceObject)
        mSpaceObject->RemoveDestroyListener(this);
    // Null and objects that are not ancestors both end as no space object, and the stored path is
    // emptied to match.
    mSpaceObject = iObject && IsDescendantOf(iObject) ? iObject : nullptr;
    mSpacePath.Store(mSpaceObject ? mSpaceObject->GetPath() : std::string());
    if (mSpaceObject)
        mSpaceObject->AddDestroyListener(this);
}

void CParticleSystem::ResolveSpacePath(const std::string& iPath)
{
    CGameObject* root = GetRoot();
    CGameObject* found = nullptr;
    if (!iPath.empty())
    {
        // For "level/room/lamp" the root is asked for "room/lamp". The part before the first slash
        // is not compared with the root's name.
        const size_t slash = iPath.find('/');
        if (slash == std::string::npos)
            found = root;
        else if (root)
            found = root->FindByPath(iPath.substr(slash + 1));
    }
    SetSpaceObject(found);
}

void CParticleSystem::OnObjectDestroyed(CGameObject* iObject)
{
    // The pointer has to go now, for GetFrame would otherwise hand out a deleted object at the
    // next update or draw.
    if (iObject == mSpaceObject)
        SetSpaceObject(nullptr);
}

CGameObject* CParticleSystem::GetFrame() const
{
    if (mSpaceObject)
        return mSpaceObject;
    CGameObject* root = GetRoot();
    // A root of another type is no frame; positions are then world positions.
    return root && root->GetTypeCode() == GameObjectTypeLocation ? root : nullptr;
}

void CParticleSystem::PlaceEmitter()
{
    PlaceEmitterIn(GetFrame());
}

void CParticleSystem::PlaceEmitterIn(const CGameObject* iFrame)
{
    if (!mEmitter)
        return;
    // Noted before the inversion can fail, so Update does not retry a flat frame each time; the
    // next draw tries again.
    mPlacedFrame = iFrame;
    CMatrix3 matrix = GetWorldMatrix();
    if (iFrame)
    {
        CMatrix3 inverse;
        if (!InvertMatrix(iFrame->GetWorldMatrix(), inverse))
            return; // a flat frame: the emitter stays where it was
        // World transform times inverse frame gives the transform inside the frame: an object at
        // (130, 40) in an unrotated, unscaled frame at (100, 10) ends at (30, 30).
        matrix = matrix * inverse;
    }
    const float* m = matrix.m;
    // m[6] and m[7] are the translation. (30, 30) is passed on as (30, -30) for the y-down
    // library; a value that is not finite leaves the emitter where it was.
    if (std::isfinite(m[6]) && std::isfinite(m[7]))
        mEmitter->SetEmitterPosition(CVector2(m[6], -m[7]));
    // Without an x axis (a zero scale) there is no heading: the last one stays.
    const float length = std::sqrt(m[0] * m[0] + m[1] * m[1]);
    // The limit also keeps the division away from zero. An x axis of (0, 2) has length 2, so
    // atan2(1, 0) gives 90 degrees.
    if (std::isfinite(length) && length > 1e-6f)
        mEmitter->SetDirection(std::atan2(m[1] / length, m[0] / length) * kRadiansToDegrees);
}

// ---- Drawing ----------------------------------------------------------------------------------------------

void CParticleSystem::SetIntense(bool iIntense)
{
    // Skips the device call when the blend is already right; this relies on DrawSelf resetting
    // mIntense at the start of each draw.
    if (iIntense == mIntense)
        return;
    CRenderer* renderer = SRenderer();
    IGfxDevice* device = renderer ? renderer->GetDevice() : nullptr;
    // With no device the flag still follows the request, and only the render state call is left
    // out.
    if (device)
    {
        if (iIntense)
            CheckDXResult(device->SetRenderState(GFXRS_DESTBLEND, GFXBLEND_ONE),
                          "device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE)",
                          "CParticleSystem::SetIntense", "ParticleSystem", 346);
        else
            CheckDXResult(device->SetRenderState(GFXRS_DESTBLEND, GFXBLEND_INVSRCALPHA),
                          "device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA)",
                          "CParticleSystem::SetIntense", "ParticleSystem", 348);
    }
    mIntense = iIntense;
}

void CParticleSystem::DrawSelf()
{
    CGameObject::DrawSelf();
    // The blend and texture notes hold for one draw only, as other drawing may change the device
    // in between. Starting at false assumes that the destination blend comes in as INVSRCALPHA.
    mIntense = false;
    mTextureCache = nullptr;
    mTextureCached = false;
    CMagicParticleSystem* effect = GetEffect();
    CRenderer* renderer = SRenderer();
    if (!effect || !effect->GetEmitterSet() || !mPlaying || !mEmitter || !renderer)
        return;
    const CGameObject* frame = GetFrame();
    PlaceEmitterIn(frame);
    // Repeated here because an object may be drawn before its first update, or without any.
    ResumeSavedRun();
    // The flip applies first, then the frame: the emitter's (30, -30) becomes (30, 30) and, in a
    // frame at (100, 10), lands at (130, 40), which undoes what PlaceEmitterIn did.
    renderer->SetModelViewMatrix(frame ? sYFlip * frame->GetWorldMatrix() : sYFlip);
    const auto& children = mEmitter->GetChildren();
    // Counts down with an unsigned index: the test comes before the decrement, so size 3 visits 2,
    // 1, 0 and an empty list ends at once.
    for (size_t i = children.size(); i-- > 0;)
        DrawEmitter(*children[i]);
    // Whatever is drawn next expects the normal blend, even if the last type was intensive.
    SetIntense(false);
}

void CParticleSystem::DrawEmitter(CMagicEmitter& iEmitter)
{
    CRenderer* renderer = SRenderer();
    for (int32_t index = iEmitter.GetParticlesTypeCount(); index-- > 0;)
    {
        // Declared inside the loop body so that it outlives every use of the type in this pass,
        // and ends with the pass on the early continue too.
        CMagicParticleTypeLock lock(iEmitter, index);
        CMagicParticleType* type = lock.Get();
        CMagicTextureSet* set = type ? GetTextureSet(type->GetTextureID()) : nullptr;
        if (!set)
            continue;
        SetIntense(type->IsIntensive());
        CTexture* atlas = set->mAtlas.get();
        // The flag is needed beside the pointer because an atlas can itself be null: as the first
        // one it would equal the reset cache and never be bound.
        if (!mTextureCached || atlas != mTextureCache)
        {
            renderer->SetTexture0(atlas);
            mTextureCache = atlas;
            mTextureCached = true;
        }
        const size_t frames = set->mEntries.size();
        // The type hands out an iterator, and a null particle marks its end.
        for (CMagicParticleIterator* particles = type->NextParticle(); particles->GetParticle();
             particles->Next())
        {
            const TMagicParticle* particle = particles->GetParticle();
            // With four entries only frames 0 to 3 are drawn; a particle with another frame is
            // skipped, not clamped.
            if (particle->mFrame < 0 || size_t(particle->mFrame) >= frames)
                continue;
            const CMagicTexture* entry = set->mEntries[size_t(particle->mFrame)].get();
            // An empty entry or a particle without a rectangle adds no quad, and the rest of the
            // batch goes on.
            const TMagicCorners* corners = entry ? particles->GetRectangle(entry->mRecord) : nullptr;
            if (!corners)
                continue;
            // The colour is packed with alpha on top: 0x80FF4020 gives red 0xFF, green 0x40, blue
            // 0x20 and alpha 0x80, each cast keeping the low byte.
            const uint32_t color = particle->mColor;
            renderer->AddTexturedQuad(
                CVector2(corners->mX[0], corners->mY[0]), CVector2(corners->mX[1], corners->mY[1]),
                CVector2(corners->mX[2], corners->mY[2]), CVector2(corners->mX[3], corners->mY[3]),
                entry->mRect,
                CRGBA(uint8_t(color >> 16), uint8_t(color >> 8), uint8_t(color), uint8_t(color >> 24)));
        }
        // Flushed before the next type can change blend or texture; quads held over would be drawn
        // with the wrong state.
        renderer->DrawAddedTexturedQuads();
    }
}

// ---- Forms ------------------------------------------------------------------------------------------------

bool CParticleSystem::LoadFromXml(const TiXmlElement* iElement)
{
    if (!CGameObject::LoadFromXml(iElement))
        return false;
    // Stored without the setters: the delays keep their limits for a file's values too.
    mRandomDelayMin.Store(std::max(mRandomDelayMin.GetValue(), 0.0f));
    // Uses the minimum corrected just above, so the order matters: -1 and -2 become 0 and 0, while
    // 3 and 1 become 3 and 3.
    mRandomDelayMax.Store(std::max(mRandomDelayMax.GetValue(), mRandomDelayMin.GetValue()));
    ReloadEffect();
    // Needed even after ReloadEffect, which makes no first emitter and would leave an existing one
    // without the newly loaded settings.
    RecreateEmitter();
    // Chosen before Start, so that the loaded `use_random_delay` decides which strategy is
    // started.
    ChooseStrategy();
    if (mStartPlaying.GetValue())
        Start();
    return true;
}

void CParticleSystem::Link()
{
    CGameObject::Link();
    // The argument refers to the property's own string, which SetSpaceObject overwrites. That
    // works because ResolveSpacePath has finished reading the path by then.
    ResolveSpacePath(mSpacePath.GetValue());
}

bool CParticleSystem::Save(CStream& iStream)
{
    return CGameObject::Save(iStream) && iStream.WriteValue(uint8_t(mPlaying ? 1 : 0));
}

bool CParticleSystem::Load(CStream& iStream)
{
    uint8_t playing = 0;
    // The flag is taken over only when both reads succeed. Nothing starts yet, since the effect
    // and emitter are not made before AfterLoad.
    if (!CGameObject::Load(iStream) || !iStream.ReadValue(playing))
        return false;
    mPlaying = playing != 0;
    return true;
}

void CParticleSystem::AfterLoad()
{
    PostLoad();
    // Read before the emitter is made and started, because SyncEmitter and the strategies' reports
    // write `progress`.
    const float saved = mProgress.GetValue();
    ReloadEffect();
    RecreateEmitter();
    ChooseStrategy();
    if (!mPlaying)
        return;
    // Started before mResumeAt is set below, so that the start cannot undo the position gone back
    // to later.
    mActive->Start();
    // The default strategy plays the emitter straight on: it goes back to where it was saved, its particles
    // with it, so that a location drawn but not updated (one sliding out) shows them as they were. That is
    // done once the object is placed in its frame: a loaded object joins its tree after it loaded.
    if (mActive == mDefaultStrategy.get())
        mResumeAt = saved;
}

void CParticleSystem::ResumeSavedRun()
{
    // Without an emitter the position is kept, to be used once the effect's data has come.
    if (mResumeAt < 0.0f || !mEmitter)
        return;
    const float at = mResumeAt;
    // Cleared before use, so whichever of Update and DrawSelf comes first does this once.
    // SetProgress goes through the hook and so moves the emitter as well as the property.
    mResumeAt = -1.0f;
    SetProgress(at);
}

CGameObject* CParticleSystem::Clone()
{
    CGameObject* copy = CGameObject::Clone();
    // The type code is checked before the cast; a null or foreign copy is returned untouched.
    CParticleSystem* system = copy && copy->GetTypeCode() == GameObjectTypeParticleSystem
                                  ? static_cast<CParticleSystem*>(copy)
                                  : nullptr;
    if (!system)
        return copy;
    system->SetSpaceObject(mSpaceObject);
    // Set before ChooseStrategy, which looks at it. A position still to resume is not passed on to
    // the clone.
    system->mPlaying = mPlaying;
    // Loaded as a saved object is, so the clone plays and draws like its source.
    system->ReloadEffect();
    system->RecreateEmitter();
    system->ChooseStrategy();
    if (system->mPlaying)
        system->mActive->Start();
    return copy;
}

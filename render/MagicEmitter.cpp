/*
 * Wraps particle library emitters, forwarding settings and playback by handle and keeping no copy
 * of a setting, so a getter asks the library each time. Particle data is reached in a fixed order:
 * lock a type, read its textures and particles through the type object and its iterator, then
 * unlock. The library calls for a locked type take no emitter or type argument, so they depend on
 * that lock, and the type object's mLocked flag guards them.
 */
#include "render/MagicEmitter.h"

#include "render/ParticleLock.h"

#include <new>

// ---- CMagicParticleIterator -------------------------------------------------------------------------------

bool CMagicParticleIterator::Next()
{
    mCurrent = Magic_GetNextParticle();
    return mCurrent != nullptr;
}

const TMagicCorners* CMagicParticleIterator::GetRectangle(const TMagicTexture* iTexture) const
{
    // The library is asked only when both the particle and the texture record exist.
    if (!mCurrent || !iTexture)
        return nullptr;
    return Magic_GetParticleRectangle(mCurrent, iTexture);
}

// ---- CMagicParticleType -----------------------------------------------------------------------------------

int32_t CMagicParticleType::GetTextureCount()
{
    return mLocked ? Magic_GetTextureCount() : 0;
}

const TMagicTexture* CMagicParticleType::GetTexture(int32_t iIndex)
{
    return mLocked ? Magic_GetTexture(iIndex) : nullptr;
}

int32_t CMagicParticleType::GetTextureID()
{
    return mLocked ? Magic_GetTextureID() : -1;
}

void CMagicParticleType::SetTextureID(int32_t iId)
{
    if (mLocked)
        Magic_SetTextureID(iId);
}

bool CMagicParticleType::IsIntensive()
{
    return mLocked && Magic_IsIntensive();
}

// Makes the same library call as Next, so it already takes a particle: read it with GetParticle
// before calling Next, or it is skipped.
CMagicParticleIterator* CMagicParticleType::NextParticle()
{
    mIterator.mCurrent = mLocked ? Magic_GetNextParticle() : nullptr;
    return &mIterator;
}

// ---- CMagicEmitter ----------------------------------------------------------------------------------------

CMagicEmitter::CMagicEmitter(int32_t iHandle, bool iOwnsHandle, bool iWithChildren)
    : mHandle(iHandle), mParticleType(new (std::nothrow) CMagicParticleType(this)), mOwnsHandle(iOwnsHandle)
{
    // Sub-emitter wrappers are built with this flag off, which stops the wrapping at one level.
    if (!iWithChildren)
        return;
    const int32_t count = MagicCall(Magic_GetEmitterCount, mHandle);
    for (int32_t i = 0; i < count; ++i)
    {
        const int32_t child = MagicCall(Magic_GetEmitter, mHandle, i);
        // Handle 0 stands for no emitter, here as in Unload. Skipped entries leave no gap, so a
        // place in mChildren can differ from the library's index.
        if (child == 0)
            continue;
        // The child does not own its handle: it belongs to the parent's emitter, and unloading it
        // here as well would release it twice.
        std::unique_ptr<CMagicEmitter> wrapper(new (std::nothrow) CMagicEmitter(child, false, false));
        if (wrapper)
            mChildren.push_back(std::move(wrapper));
    }
}

CMagicEmitter::~CMagicEmitter()
{
    Unload();
}

// Can be called again, as the destructor does after an explicit Unload: the zeroed handle keeps
// the library from unloading the same emitter twice. Child wrappers go first, while the parent
// handle they depend on is still loaded.
void CMagicEmitter::Unload()
{
    mParticleType.reset();
    for (std::unique_ptr<CMagicEmitter>& child : mChildren)
        child->Unload();
    mChildren.clear();
    if (mHandle == 0)
        return;
    if (mOwnsHandle)
        MagicCall(Magic_UnloadEmitter, mHandle);
    mHandle = 0;
}

// The caller owns the returned wrapper. The copy gets wrappers for its own sub-emitters, not the
// ones held here.
CMagicEmitter* CMagicEmitter::Duplicate()
{
    int32_t copy = 0;
    if (MagicCall(Magic_DuplicateEmitter, mHandle, &copy) != kMagicSuccess)
        return nullptr;
    CMagicEmitter* emitter = new (std::nothrow) CMagicEmitter(copy, true, true);
    // Without a wrapper nothing else would own the copied handle, so it is unloaded here.
    if (!emitter)
        MagicCall(Magic_UnloadEmitter, copy);
    return emitter;
}

const char* CMagicEmitter::GetName()
{
    return MagicCall(Magic_GetEmitterName, mHandle);
}

void CMagicEmitter::SetEmitterPosition(const CVector2& iPosition)
{
    MagicCall(Magic_SetEmitterPosition, mHandle, iPosition.x, iPosition.y);
}

void CMagicEmitter::SetDirection(float iDegrees)
{
    MagicCall(Magic_SetEmitterDirection, mHandle, iDegrees);
}

float CMagicEmitter::GetScale()
{
    return MagicCall(Magic_GetScale, mHandle);
}

void CMagicEmitter::SetScale(float iScale)
{
    MagicCall(Magic_SetScale, mHandle, iScale);
}

bool CMagicEmitter::GetEmitterPositionMode()
{
    return MagicCall(Magic_GetEmitterPositionMode, mHandle);
}

void CMagicEmitter::SetEmitterPositionMode(bool iMode)
{
    MagicCall(Magic_SetEmitterPositionMode, mHandle, iMode);
}

bool CMagicEmitter::GetEmitterDirectionMode()
{
    return MagicCall(Magic_GetEmitterDirectionMode, mHandle);
}

void CMagicEmitter::SetEmitterDirectionMode(bool iMode)
{
    MagicCall(Magic_SetEmitterDirectionMode, mHandle, iMode);
}

bool CMagicEmitter::IsInterrupt()
{
    return MagicCall(Magic_IsInterrupt, mHandle);
}

void CMagicEmitter::SetInterrupt(bool iInterrupt)
{
    MagicCall(Magic_SetInterrupt, mHandle, iInterrupt);
}

// The place in the playback time, unlike SetEmitterPosition, which takes a point.
double CMagicEmitter::GetPosition()
{
    return MagicCall(Magic_GetPosition, mHandle);
}

void CMagicEmitter::SetPosition(double iPosition)
{
    MagicCall(Magic_SetPosition, mHandle, iPosition);
}

double CMagicEmitter::GetDuration()
{
    return MagicCall(Magic_GetDuration, mHandle);
}

double CMagicEmitter::GetInterval1()
{
    return MagicCall(Magic_GetInterval1, mHandle);
}

void CMagicEmitter::SetInterval1(double iInterval)
{
    MagicCall(Magic_SetInterval1, mHandle, iInterval);
}

double CMagicEmitter::GetInterval2()
{
    return MagicCall(Magic_GetInterval2, mHandle);
}

void CMagicEmitter::SetInterval2(double iInterval)
{
    MagicCall(Magic_SetInterval2, mHandle, iInterval);
}

bool CMagicEmitter::IsRandomMode()
{
    return MagicCall(Magic_IsRandomMode, mHandle);
}

void CMagicEmitter::SetRandomMode(bool iRandom)
{
    MagicCall(Magic_SetRandomMode, mHandle, iRandom);
}

int32_t CMagicEmitter::GetLoopMode()
{
    return MagicCall(Magic_GetLoopMode, mHandle);
}

void CMagicEmitter::SetLoopMode(int32_t iMode)
{
    MagicCall(Magic_SetLoopMode, mHandle, iMode);
}

int32_t CMagicEmitter::GetColorMode()
{
    return MagicCall(Magic_GetColorMode, mHandle);
}

void CMagicEmitter::SetColorMode(int32_t iMode)
{
    MagicCall(Magic_SetColorMode, mHandle, iMode);
}

CRGBA CMagicEmitter::GetTint()
{
    const uint32_t tint = MagicCall(Magic_GetTint, mHandle);
    // Red is the lowest byte: 0x00FF8040 gives red 64, green 128 and blue 255.
    return CRGBA(uint8_t(tint), uint8_t(tint >> 8), uint8_t(tint >> 16), 255);
}

void CMagicEmitter::SetTint(const CRGBA& iTint)
{
    // The reverse packing: red 64, green 128 and blue 255 become 0x00FF8040, with the top byte 0.
    MagicCall(Magic_SetTint, mHandle,
              uint32_t(iTint.red) | uint32_t(iTint.green) << 8 | uint32_t(iTint.blue) << 16);
}

float CMagicEmitter::GetTintStrength()
{
    return MagicCall(Magic_GetTintStrength, mHandle);
}

void CMagicEmitter::SetTintStrength(float iStrength)
{
    MagicCall(Magic_SetTintStrength, mHandle, iStrength);
}

bool CMagicEmitter::Update(double iStep)
{
    return MagicCall(Magic_Update, mHandle, iStep);
}

void CMagicEmitter::Restart()
{
    MagicCall(Magic_Restart, mHandle);
}

void CMagicEmitter::Stop()
{
    MagicCall(Magic_Stop, mHandle);
}

int32_t CMagicEmitter::GetParticlesTypeCount()
{
    return MagicCall(Magic_GetParticlesTypeCount, mHandle);
}

// The library is called directly, because the particle lock is entered by hand and must stay held
// after the return. A null result still needs UnlockParticlesType, or the particle lock is never
// left.
CMagicParticleType* CMagicEmitter::LockParticlesType(int32_t iIndex)
{
    EnterParticleLock();
    const bool locked = Magic_LockParticlesType(mHandle, iIndex) == kMagicSuccess;
    // The type object is missing after Unload or when its allocation failed.
    if (!mParticleType)
        return nullptr;
    mParticleType->mLocked = locked;
    return locked ? mParticleType.get() : nullptr;
}

// The particle lock is left last, so no other thread can enter it while the library still has this
// type locked. The flag is cleared first, which turns later calls on the type object into no-ops.
void CMagicEmitter::UnlockParticlesType()
{
    if (mParticleType)
        mParticleType->mLocked = false;
    Magic_UnlockParticlesType();
    LeaveParticleLock();
}

#pragma once

#include "core/RGBA.h"
#include "core/Vector2.h"
#include "particles/MagicApi.h"

#include <cstdint>
#include <memory>
#include <vector>

class CMagicEmitter;

// Walks the particles of a locked particle type. Used only while its type is locked.
class CMagicParticleIterator
{
public:
    // current := the library's next particle; true while there is one.
    bool Next();
    // The current particle, or null.
    TMagicParticle* GetParticle() const { return mCurrent; }
    // The corners of the current particle drawn with the texture record (top-left, top-right, bottom-right,
    // bottom-left of the picture, y down); null without a current particle or a record.
    const TMagicCorners* GetRectangle(const TMagicTexture* iTexture) const;

private:
    friend class CMagicParticleType;
    TMagicParticle* mCurrent = nullptr;
};

// The particle type of an emitter while it is locked (between CMagicEmitter::LockParticlesType and
// UnlockParticlesType, which hold the particle lock): its textures, texture ID, blending and particles. Its
// calls take no lock of their own.
class CMagicParticleType
{
public:
    explicit CMagicParticleType(CMagicEmitter* iEmitter) : mEmitter(iEmitter) {}

    bool IsLocked() const { return mLocked; }
    // The type's number of textures; 0 when not locked.
    int32_t GetTextureCount();
    // The library's texture record of that index; null when not locked or out of range.
    const TMagicTexture* GetTexture(int32_t iIndex);
    // The stored texture ID; -1 when not locked.
    int32_t GetTextureID();
    // Stores the ID; nothing when not locked.
    void SetTextureID(int32_t iId);
    // True only when locked and the type adds its light.
    bool IsIntensive();
    // Sets the iterator to the type's first particle (none when not locked) and returns it.
    CMagicParticleIterator* NextParticle();

private:
    friend class CMagicEmitter;
    CMagicEmitter* mEmitter; // the emitter the type belongs to
    bool mLocked = false;
    CMagicParticleIterator mIterator;
};

// One emitter of the particle library, by its handle: wrappers of its direct sub-emitters (whose handles
// belong to it), its settings, its playback and its particle types. Every call holds the particle lock.
class CMagicEmitter
{
public:
    // Keeps the handle; with iWithChildren wraps each direct sub-emitter (without their own sub-emitters).
    // iOwnsHandle: Unload unloads the handle in the library.
    CMagicEmitter(int32_t iHandle, bool iOwnsHandle, bool iWithChildren);
    // Unload.
    ~CMagicEmitter();
    CMagicEmitter(const CMagicEmitter&) = delete;
    CMagicEmitter& operator=(const CMagicEmitter&) = delete;

    // Drops the particle type and the sub-emitter wrappers and unloads an owned handle; handle 0 afterwards.
    void Unload();
    // A new emitter (owning its handle) copied in the library; null when the library refuses.
    CMagicEmitter* Duplicate();

    int32_t GetHandle() const { return mHandle; }
    const std::vector<std::unique_ptr<CMagicEmitter>>& GetChildren() const { return mChildren; }

    // The library's name (owned by it), or null.
    const char* GetName();
    void SetEmitterPosition(const CVector2& iPosition);
    void SetDirection(float iDegrees);
    float GetScale();
    void SetScale(float iScale);
    bool GetEmitterPositionMode();
    void SetEmitterPositionMode(bool iMode);
    bool GetEmitterDirectionMode();
    void SetEmitterDirectionMode(bool iMode);
    bool IsInterrupt();
    void SetInterrupt(bool iInterrupt);
    // Milliseconds.
    double GetPosition();
    void SetPosition(double iPosition);
    double GetDuration();
    double GetInterval1();
    void SetInterval1(double iInterval);
    double GetInterval2();
    void SetInterval2(double iInterval);
    bool IsRandomMode();
    void SetRandomMode(bool iRandom);
    int32_t GetLoopMode();
    void SetLoopMode(int32_t iMode);
    int32_t GetColorMode();
    void SetColorMode(int32_t iMode);
    // Red, green and blue from the library's word; alpha 255.
    CRGBA GetTint();
    // Red, green and blue to the library; the alpha is not passed.
    void SetTint(const CRGBA& iTint);
    float GetTintStrength();
    void SetTintStrength(float iStrength);
    // Advances by the step (milliseconds); false once the emitter has finished.
    bool Update(double iStep);
    void Restart();
    void Stop();
    int32_t GetParticlesTypeCount();

    // Enters the particle lock and locks the type: the type object on success, else null. The lock stays
    // held in both cases until UnlockParticlesType, which must follow every call (CMagicParticleTypeLock
    // pairs them).
    CMagicParticleType* LockParticlesType(int32_t iIndex);
    // Unlocks the type and leaves the particle lock.
    void UnlockParticlesType();

private:
    int32_t mHandle;
    std::vector<std::unique_ptr<CMagicEmitter>> mChildren;
    std::unique_ptr<CMagicParticleType> mParticleType;
    bool mOwnsHandle;
};

// Holds one particle type of an emitter locked (and the particle lock held) for its own lifetime; Get is
// null when the lock failed, and the type is unlocked all the same.
class CMagicParticleTypeLock
{
public:
    CMagicParticleTypeLock(CMagicEmitter& iEmitter, int32_t iIndex)
        : mEmitter(iEmitter), mType(iEmitter.LockParticlesType(iIndex))
    {
    }
    ~CMagicParticleTypeLock() { mEmitter.UnlockParticlesType(); }
    CMagicParticleTypeLock(const CMagicParticleTypeLock&) = delete;
    CMagicParticleTypeLock& operator=(const CMagicParticleTypeLock&) = delete;

    CMagicParticleType* Get() const { return mType; }

private:
    CMagicEmitter& mEmitter;
    CMagicParticleType* mType;
};

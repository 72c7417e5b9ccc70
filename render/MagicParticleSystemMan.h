#pragma once

#include "core/Singleton.h"

// The particle-effect manager: effects by ID from the index "particles.xml". For now the index is empty.
class CMagicParticleSystemMan : public CSingleton
{
public:
    CMagicParticleSystemMan() = default;
    CMagicParticleSystemMan(const CMagicParticleSystemMan&) = delete;
    CMagicParticleSystemMan& operator=(const CMagicParticleSystemMan&) = delete;

    // Drops the cached resources that nothing else holds.
    void CollectGarbage();
};

// The shared instance, or null before the holder sets it.
inline CMagicParticleSystemMan* SMagicParticleSystemMan()
{
    return CSingletonSlot<CMagicParticleSystemMan>::Get();
}
inline void SetMagicParticleSystemMan(CMagicParticleSystemMan* iMagicParticleSystemMan)
{
    CSingletonSlot<CMagicParticleSystemMan>::Set(iMagicParticleSystemMan);
}

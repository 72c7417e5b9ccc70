#pragma once

#include "render/ResourceMan.h"

// The particle-effect manager: effects by ID from the index "particles.xml" (resources of type 3). Each new
// effect has the renderer (when there is one) as its listener, so its atlases are uploaded when it loads. An
// effect that cannot be loaded shows no message box; the manager writes one log line naming its ID and path.
class CMagicParticleSystemMan : public CResourceMan
{
public:
    CMagicParticleSystemMan();

    // A new empty CMagicParticleSystem with the renderer as listener.
    CResource* CreateResource(const std::string& iName, const std::wstring& iPath) override;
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

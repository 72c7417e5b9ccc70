/*
 * Supplies empty particle effects to the manager of the index particles.xml; the renderer, when
 * there is one, becomes a listener at creation, before the effect has loaded anything.
 */
#include "render/MagicParticleSystemMan.h"

#include "core/Log.h"
#include "core/StringUtils.h"
#include "render/MagicParticleSystem.h"
#include "render/Renderer.h"

#include <new>

CMagicParticleSystemMan::CMagicParticleSystemMan()
    : CResourceMan(RESOURCE_TYPE_PARTICLE_SYSTEM, L"particles.xml")
{
}

CResource* CMagicParticleSystemMan::CreateResource(const std::string& iName, const std::wstring& iPath)
{
    CMagicParticleSystem* effect = new (std::nothrow) CMagicParticleSystem(iName);
    if (effect && SRenderer())
        effect->AddListener(SRenderer());
    return effect;
}

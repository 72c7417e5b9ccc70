/*
 * Makes an effect file available as an engine resource whose emitters are found by name. Load
 * builds a CMagicEmitterSet, which owns everything, then fills a list and a name index with plain
 * pointers into it. The set, list and index therefore have to be replaced, swapped and cleared
 * together. Only the atlases are registered with the renderer.
 */
#include "render/MagicParticleSystem.h"

#include "core/NameHash.h"
#include "render/MagicEmitter.h"
#include "render/MagicEmitterSet.h"
#include "render/Renderer.h"
#include "render/Texture.h"

#include <new>
#include <utility>

CMagicParticleSystem::CMagicParticleSystem(const std::string& iName) : CResource(iName)
{
    mType = RESOURCE_TYPE_PARTICLE_SYSTEM;
    mKindFlags |= RESOURCE_KIND_PARTICLE_SYSTEM;
}

CMagicParticleSystem::~CMagicParticleSystem()
{
    UnloadOnce();
    Clear();
}

bool CMagicParticleSystem::Load(CMemoryStream* iStream)
{
    Clear();
    mValid = false;
    std::unique_ptr<CMagicEmitterSet> set(new (std::nothrow) CMagicEmitterSet());
    mLoadFailure.clear();
    if (!set || !set->Load(iStream, &mLoadFailure))
        return false;
    mEmitterSet = std::move(set);
    for (const std::unique_ptr<CMagicEmitter>& emitter : mEmitterSet->GetEmitters())
    {
        const char* name = emitter->GetName();
        // An emitter without a name stays in the set but is missing from the list and the index.
        if (!name)
            continue;
        mEmitters.push_back(emitter.get());
        // When two emitters share a name the later one is found by GetEmitter; the list keeps
        // both.
        mIndex[CNameHash(std::string(name))] = emitter.get();
    }
    mValid = IsValid();
    return mValid;
}

void CMagicParticleSystem::ReleaseData()
{
    if (!mEmitterSet)
        return;
    for (const std::unique_ptr<CMagicTextureSet>& set : mEmitterSet->GetTextureSets())
    {
        // Textures left out of an atlas keep their pixels.
        if (set->mAtlas)
            set->mAtlas->ReleaseData();
    }
}

void CMagicParticleSystem::Swap(CResource* iOther)
{
    // The type check is what makes the cast below valid.
    if (!iOther || iOther->GetType() != GetType())
        return;
    CMagicParticleSystem* other = static_cast<CMagicParticleSystem*>(iOther);
    if (other != this)
    {
        // The emitters live on the heap, so the swapped pointers stay valid. The load failure text
        // is not exchanged.
        std::swap(mEmitterSet, other->mEmitterSet);
        std::swap(mEmitters, other->mEmitters);
        std::swap(mIndex, other->mIndex);
    }
    mValid = IsValid();
    other->mValid = other->IsValid();
}

bool CMagicParticleSystem::IsValid() const
{
    // A file that opened but holds no emitters still counts as valid.
    return mEmitterSet != nullptr;
}

void CMagicParticleSystem::RegisterTextures(CRenderer* iRenderer)
{
    if (!iRenderer || !mEmitterSet)
        return;
    for (const std::unique_ptr<CMagicTextureSet>& set : mEmitterSet->GetTextureSets())
    {
        if (set->mAtlas)
            iRenderer->RegisterTexture(set->mAtlas.get());
    }
}

void CMagicParticleSystem::UnregisterTextures(CRenderer* iRenderer)
{
    if (!iRenderer || !mEmitterSet)
        return;
    for (const std::unique_ptr<CMagicTextureSet>& set : mEmitterSet->GetTextureSets())
    {
        if (set->mAtlas)
            iRenderer->UnregisterTexture(set->mAtlas.get());
    }
}

CMagicEmitter* CMagicParticleSystem::GetEmitter(const std::string& iName) const
{
    auto found = mIndex.find(CNameHash(iName));
    return found == mIndex.end() ? nullptr : found->second;
}

void CMagicParticleSystem::Clear()
{
    // The index and the list go before the set that owns their emitters.
    mIndex.clear();
    mEmitters.clear();
    mEmitterSet.reset();
}

#pragma once

#include "render/Resource.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CMagicEmitter;
class CMagicEmitterSet;
class CRenderer;

// The resource holding one particle effect file: its emitter set (emitters and atlases), the emitters that
// have a name, and those by the CNameHash of their names (of two with the same name, the later). Type 3,
// kind flag 0x20. Scene objects play duplicates of its emitters, never the emitters themselves.
class CMagicParticleSystem : public CResource
{
public:
    // No emitter set; not valid.
    explicit CMagicParticleSystem(const std::string& iName);
    // Tells the listeners (the renderer releases the atlases while they exist), then Clear.
    ~CMagicParticleSystem() override;

    // Clear, then a new emitter set loaded from the stream; its named emitters listed and indexed. False
    // (no set) when the file does not open; GetLoadFailure then says why.
    bool Load(CMemoryStream* iStream) override;
    // What in the file made the last Load fail ("attribute \"scale\" of EMITTER ..."); "" after a success.
    std::string GetLoadFailure() const override { return mLoadFailure; }
    // Frees the atlases' pixels once the renderer holds them.
    void ReleaseData() override;
    // With another effect: exchanges the sets, the lists and the indexes; recomputes both valid flags.
    void Swap(CResource* iOther) override;
    // An emitter set is present.
    bool IsValid() const override;

    // Uploads every atlas, in texture-ID order.
    void RegisterTextures(CRenderer* iRenderer);
    // Releases every atlas's device texture.
    void UnregisterTextures(CRenderer* iRenderer);
    // The indexed emitter of that name, or null.
    CMagicEmitter* GetEmitter(const std::string& iName) const;
    // The emitter set, or null while nothing is loaded.
    CMagicEmitterSet* GetEmitterSet() const { return mEmitterSet.get(); }
    // The named emitters in load order.
    const std::vector<CMagicEmitter*>& GetEmitters() const { return mEmitters; }
    // Empties index and list and deletes the emitter set.
    void Clear();

private:
    std::string mLoadFailure;
    std::unique_ptr<CMagicEmitterSet> mEmitterSet;
    std::vector<CMagicEmitter*> mEmitters;               // not owned: the set's
    std::unordered_map<uint32_t, CMagicEmitter*> mIndex; // by CNameHash of the name
};

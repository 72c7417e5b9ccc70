#pragma once

#include "core/Rect.h"
#include "particles/MagicApi.h"

#include <cstdint>
#include <memory>
#include <vector>

class CMagicEmitter;
class CMemoryStream;
class CTexture;

// One particle texture: the library's texture record (owned by the library), the engine texture decoded from
// it, and its rectangle in the type's atlas (0..1; all 0 until the atlas is built, and when the texture is
// not in it).
struct CMagicTexture
{
    const TMagicTexture* mRecord = nullptr;
    std::unique_ptr<CTexture> mTexture;
    CRectF mRect{0.0f, 0.0f, 0.0f, 0.0f};

    CMagicTexture();
    ~CMagicTexture();
};

// The textures of one particle type, in the library's texture order (null where a texture could not be
// made), and their atlas (null when none was built).
struct CMagicTextureSet
{
    std::vector<std::unique_ptr<CMagicTexture>> mEntries;
    std::unique_ptr<CTexture> mAtlas;

    CMagicTextureSet();
    ~CMagicTextureSet();
};

// The contents of one effect file: every emitter of every folder, in load order, and one texture set per
// particle type of the emitters and their direct sub-emitters; a set's place in the list is the texture ID
// stored for its type. May be loaded on the background loader's worker.
class CMagicEmitterSet
{
public:
    CMagicEmitterSet();
    // Unload.
    ~CMagicEmitterSet();
    CMagicEmitterSet(const CMagicEmitterSet&) = delete;
    CMagicEmitterSet& operator=(const CMagicEmitterSet&) = delete;

    // Unloads, then reads the stream's whole content as an effect file: loads every emitter of every folder
    // (depth first, in the file's order), decodes the particle textures and packs one atlas per particle
    // type. False when the library does not open the file (the set stays empty); oReason, when given, then
    // receives the library's reason.
    bool Load(CMemoryStream* iStream, std::string* oReason = nullptr);
    // Unloads every emitter and deletes every texture set with its textures and atlas.
    void Unload();

    const std::vector<std::unique_ptr<CMagicEmitter>>& GetEmitters() const { return mEmitters; }
    const std::vector<std::unique_ptr<CMagicTextureSet>>& GetTextureSets() const { return mTextureSets; }
    // The texture set of a texture ID; null for an ID naming none.
    CMagicTextureSet* GetTextureSet(int32_t iTextureId) const;

    // Packs the set's decoded textures into a new atlas (a step of Load; public for tests): the
    // textures with pixels and a size, by the atlas rule (particles/AtlasPacking.h), copied into a W x H
    // transparent texture named "zlibu"; each copied texture's pixels are released and its entry gets its
    // rectangle. When they do not fit, no atlas: rectangles stay 0 and the textures keep their pixels.
    static void BuildAtlas(CMagicTextureSet& ioSet);

private:
    void LoadFolder(int32_t iFile, const char* iPath);
    // A texture set for each particle type of the emitter, in type order.
    void AddParticleTypes(CMagicEmitter& iEmitter);
    // The decoded texture of a library record; null when there are no bytes or they do not decode.
    static std::unique_ptr<CMagicTexture> MakeTexture(const TMagicTexture* iRecord);

    std::vector<std::unique_ptr<CMagicEmitter>> mEmitters;
    std::vector<std::unique_ptr<CMagicTextureSet>> mTextureSets;
};

/*
 * Turns an effect file held in memory into emitters, decoded particle textures and one atlas per
 * particle type. Load first walks the folders to collect the emitters, then visits the particle
 * types of each emitter and its direct sub-emitters. The link between the two lists is the texture
 * ID written into each type, which is the index of its set in mTextureSets, so sets may only be
 * appended in step with the IDs.
 */
#include "render/MagicEmitterSet.h"

#include "core/MemoryStream.h"
#include "particles/AtlasPacking.h"
#include "render/MagicEmitter.h"
#include "render/ParticleLock.h"
#include "render/Texture.h"

#include <cstring>
#include <new>
#include <string>

// Defined here because the header only forward-declares the types held by unique_ptr, and
// destroying them needs the full definitions.
CMagicTexture::CMagicTexture() = default;
CMagicTexture::~CMagicTexture() = default;
CMagicTextureSet::CMagicTextureSet() = default;
CMagicTextureSet::~CMagicTextureSet() = default;

CMagicEmitterSet::CMagicEmitterSet() = default;

CMagicEmitterSet::~CMagicEmitterSet()
{
    Unload();
}

bool CMagicEmitterSet::Load(CMemoryStream* iStream, std::string* oReason)
{
    // Emptying the lists first makes the texture IDs of the new file start at 0.
    Unload();
    if (!iStream)
        return false;
    int32_t file = 0;
    if (MagicCall(Magic_OpenFileInMemory, static_cast<const void*>(iStream->GetData()), iStream->GetSize(),
                  &file) != kMagicSuccess)
    {
        if (oReason)
            *oReason = MagicCall(Magic_GetOpenFileError);
        return false;
    }
    LoadFolder(file, "");
    // An emitter's own types come before those of its children. With two types on the first
    // emitter and one on its child, the IDs are 0, 1 and 2, and the next emitter starts at 3.
    for (std::unique_ptr<CMagicEmitter>& emitter : mEmitters)
    {
        AddParticleTypes(*emitter);
        for (const std::unique_ptr<CMagicEmitter>& child : emitter->GetChildren())
            AddParticleTypes(*child);
    }
    MagicCall(Magic_CloseFile, file);
    return true;
}

void CMagicEmitterSet::LoadFolder(int32_t iFile, const char* iPath)
{
    MagicCall(Magic_SetCurrentFolder, iFile, iPath);
    TMagicFind find;
    for (const char* name = MagicCall(Magic_FindFirst, iFile, &find, kMagicFindAll); name;
         name = MagicCall(Magic_FindNext, iFile, &find))
    {
        if (find.mEmitter)
        {
            int32_t handle = 0;
            // An emitter that does not load is left out, and the rest of the folder is still read.
            if (MagicCall(Magic_LoadEmitter, iFile, name, &handle) != kMagicSuccess)
                continue;
            std::unique_ptr<CMagicEmitter> emitter(new (std::nothrow) CMagicEmitter(handle, true, true));
            if (emitter)
                mEmitters.push_back(std::move(emitter));
            else
                MagicCall(Magic_UnloadEmitter, handle);
        }
        else
        {
            // The name comes from the library, so it is copied before the nested walk makes find
            // calls of its own.
            const std::string folder = name;
            LoadFolder(iFile, folder.c_str());
        }
    }
    // Back to the parent folder, so that the caller's walk goes on where it stood.
    MagicCall(Magic_SetCurrentFolder, iFile, "..");
}

void CMagicEmitterSet::AddParticleTypes(CMagicEmitter& iEmitter)
{
    const int32_t count = iEmitter.GetParticlesTypeCount();
    for (int32_t index = 0; index < count; ++index)
    {
        std::unique_ptr<CMagicTextureSet> set;
        {
            // The type's textures are decoded while it is locked: the library's records are read in place.
            CMagicParticleTypeLock lock(iEmitter, index);
            CMagicParticleType* type = lock.Get();
            if (!type)
                continue;
            set.reset(new (std::nothrow) CMagicTextureSet());
            if (!set)
                continue;
            // The set is appended further down, so the current size is its future index: with
            // three sets present the type gets ID 3. Types skipped above use up no ID.
            type->SetTextureID(int32_t(mTextureSets.size()));
            const int32_t textures = type->GetTextureCount();
            // Failed textures are stored as null, which keeps an entry's index equal to the
            // library's texture index.
            for (int32_t texture = 0; texture < textures; ++texture)
                set->mEntries.push_back(MakeTexture(type->GetTexture(texture)));
        }
        // Packing works on the decoded copies alone, so the type no longer needs to be locked.
        BuildAtlas(*set);
        mTextureSets.push_back(std::move(set));
    }
}

std::unique_ptr<CMagicTexture> CMagicEmitterSet::MakeTexture(const TMagicTexture* iRecord)
{
    if (!iRecord || !iRecord->mData || iRecord->mLength <= 0)
        return nullptr;
    std::unique_ptr<CTexture> texture(new (std::nothrow) CTexture(std::string()));
    std::unique_ptr<CMagicTexture> entry(new (std::nothrow) CMagicTexture());
    if (!texture || !entry)
        return nullptr;
    texture->SetKeepAlphaMask(false);
    // Bound to the library's bytes without a copy; the stream never frees them.
    CBindableMemoryStream stream(const_cast<uint8_t*>(iRecord->mData), uint32_t(iRecord->mLength));
    // Decoding ends before the stream goes out of scope, and an entry is returned only when it
    // worked.
    if (!texture->LoadFromStream(&stream))
        return nullptr;
    entry->mRecord = iRecord;
    entry->mTexture = std::move(texture);
    return entry;
}

void CMagicEmitterSet::BuildAtlas(CMagicTextureSet& ioSet)
{
    ioSet.mAtlas.reset();
    std::vector<CMagicTexture*> candidates;
    // Runs parallel to candidates: slot i must remain the place of candidate i, since the copy
    // below pairs them by index.
    std::vector<TAtlasSlot> slots;
    for (std::unique_ptr<CMagicTexture>& entry : ioSet.mEntries)
    {
        CTexture* texture = entry ? entry->mTexture.get() : nullptr;
        if (!texture || !texture->GetData() || texture->GetWidth() <= 0 || texture->GetHeight() <= 0)
            continue;
        candidates.push_back(entry.get());
        slots.push_back(TAtlasSlot{texture->GetWidth(), texture->GetHeight(), 0, 0});
    }
    int32_t width = 0;
    int32_t height = 0;
    if (!PackParticleAtlas(slots.data(), slots.size(), width, height))
        return;
    // The trailing parentheses zero the buffer, so areas no texture covers stay transparent.
    std::unique_ptr<uint8_t[]> pixels(new (std::nothrow) uint8_t[size_t(width) * size_t(height) * 4]());
    if (!pixels)
        return;
    for (size_t i = 0; i < candidates.size(); ++i)
    {
        CTexture* texture = candidates[i]->mTexture.get();
        const TAtlasSlot& slot = slots[i];
        const size_t rowBytes = size_t(slot.mWidth) * 4;
        // Rows are copied one by one because the atlas is usually wider than the texture. For a
        // 32-pixel-wide slot at x 64, y 0 in a 128-wide atlas, row 2 goes from source byte 256 to
        // atlas byte 1280.
        for (int32_t row = 0; row < slot.mHeight; ++row)
            std::memcpy(&pixels[(size_t(slot.mY + row) * size_t(width) + size_t(slot.mX)) * 4],
                        texture->GetData() + size_t(row) * rowBytes, rowBytes);
        texture->ReleaseData();
        const float w = float(width);
        const float h = float(height);
        // Pixels become fractions of the atlas: a 32 x 16 slot at (64, 0) in a 128 x 64 atlas
        // gives left 0.5, top 0, right 0.75 and bottom 0.25.
        candidates[i]->mRect =
            CRectF(float(slot.mX) / w, float(slot.mY) / h, float(slot.mX) / w + float(slot.mWidth) / w,
                   float(slot.mY) / h + float(slot.mHeight) / h);
    }
    ioSet.mAtlas.reset(new (std::nothrow) CTexture("zlibu", width, height, std::move(pixels), false));
}

CMagicTextureSet* CMagicEmitterSet::GetTextureSet(int32_t iTextureId) const
{
    // The sign is tested before the cast to size_t; the -1 reported by an unlocked type ends here
    // too.
    if (iTextureId < 0 || size_t(iTextureId) >= mTextureSets.size())
        return nullptr;
    return mTextureSets[size_t(iTextureId)].get();
}

void CMagicEmitterSet::Unload()
{
    for (std::unique_ptr<CMagicEmitter>& emitter : mEmitters)
        emitter->Unload();
    mEmitters.clear();
    mTextureSets.clear();
}

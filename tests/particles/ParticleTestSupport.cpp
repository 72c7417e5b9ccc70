/*
 * Opens effect text held in memory, loads emitters from it, and plays and draws them through the
 * library's handle calls, so that tests need no files or renderer. Particles are read under a type
 * lock: lock, step through them, unlock. The file walk plays each loaded emitter and its
 * duplicate, then enters the sub-folders. The current folder is state kept by the open file, so
 * the walk steps back out of each folder it enters.
 */
#include "tests/particles/ParticleTestSupport.h"

#include "tests/support/EffectWriter.h"

COpenEffect::COpenEffect(const std::string& iText)
{
    int32_t file = 0;
    if (Magic_OpenFileInMemory(iText.data(), uint32_t(iText.size()), &file) == kMagicSuccess)
        mFile = file;
}

COpenEffect::~COpenEffect()
{
    // An emitter lives on after its file is closed, so closing the file would not release these;
    // each handle has to be unloaded itself.
    for (int32_t emitter : mEmitters)
        Magic_UnloadEmitter(emitter);
    Magic_CloseFile(mFile);
}

int32_t COpenEffect::Load(const char* iName)
{
    int32_t emitter = 0;
    if (Magic_LoadEmitter(mFile, iName, &emitter) != kMagicSuccess)
        return 0;
    mEmitters.push_back(emitter);
    return emitter;
}

bool Opens(const std::string& iText)
{
    int32_t file = 0;
    const bool opened = Magic_OpenFileInMemory(iText.data(), uint32_t(iText.size()), &file) == kMagicSuccess;
    Magic_CloseFile(file);
    return opened;
}

std::vector<TMagicParticle> ParticlesOf(int32_t iEmitter, int32_t iType)
{
    std::vector<TMagicParticle> particles;
    // A refused lock gives an empty list. The unlock below runs either way.
    if (Magic_LockParticlesType(iEmitter, iType) == kMagicSuccess)
    {
        while (const TMagicParticle* particle = Magic_GetNextParticle())
            particles.push_back(*particle);
    }
    Magic_UnlockParticlesType();
    return particles;
}

std::vector<TMagicParticle> LayerParticles(int32_t iEmitter)
{
    return ParticlesOf(Magic_GetEmitter(iEmitter, 0), 0);
}

namespace
{
void DrawNode(int32_t iNode)
{
    for (int32_t type = 0; type < Magic_GetParticlesTypeCount(iNode); ++type)
    {
        if (Magic_LockParticlesType(iNode, type) == kMagicSuccess)
        {
            const int32_t textures = Magic_GetTextureCount();
            Magic_SetTextureID(type);
            while (const TMagicParticle* particle = Magic_GetNextParticle())
            {
                // A type without textures has a count of 0, so the range check keeps its particles
                // from asking for a texture that does not exist.
                if (particle->mFrame >= 0 && particle->mFrame < textures)
                    Magic_GetParticleRectangle(particle, Magic_GetTexture(particle->mFrame));
            }
        }
        Magic_UnlockParticlesType();
    }
    for (int32_t i = 0; i < Magic_GetEmitterCount(iNode); ++i)
        DrawNode(Magic_GetEmitter(iNode, i));
}

void PlayEmitter(int32_t iEmitter)
{
    Magic_Restart(iEmitter);
    Magic_SetEmitterPosition(iEmitter, 10.0f, 20.0f);
    for (int step = 0; step < 8; ++step)
    {
        Magic_Update(iEmitter, 16.0);
        Magic_SetEmitterDirection(iEmitter, float(step * 10));
        DrawNode(iEmitter);
    }
    Magic_SetPosition(iEmitter, 1.0e12);
    DrawNode(iEmitter);
}

void ExerciseFolder(int32_t iFile, int iDepth)
{
    TMagicFind find;
    std::vector<std::string> folders;
    // Folder names are only collected here and entered after the listing ends, so the current
    // folder does not change under a running find.
    for (const char* name = Magic_FindFirst(iFile, &find, kMagicFindAll); name;
         name = Magic_FindNext(iFile, &find))
    {
        if (!find.mEmitter)
        {
            folders.push_back(name);
            continue;
        }
        int32_t emitter = 0;
        if (Magic_LoadEmitter(iFile, name, &emitter) != kMagicSuccess)
            continue;
        PlayEmitter(emitter);
        int32_t copy = 0;
        if (Magic_DuplicateEmitter(emitter, &copy) == kMagicSuccess)
        {
            PlayEmitter(copy);
            Magic_UnloadEmitter(copy);
        }
        Magic_UnloadEmitter(emitter);
    }
    // Folders at depth 21 still have their emitters played, but nothing below them is entered.
    if (iDepth > 20)
        return;
    for (const std::string& folder : folders)
    {
        if (Magic_SetCurrentFolder(iFile, folder.c_str()) == kMagicSuccess)
        {
            ExerciseFolder(iFile, iDepth + 1);
            Magic_SetCurrentFolder(iFile, "..");
        }
    }
}
} // namespace

void ExerciseFile(int32_t iFile)
{
    Magic_SetCurrentFolder(iFile, "");
    ExerciseFolder(iFile, 0);
}

std::string Layer(const std::string& iTypeAttributes, const std::string& iTextures)
{
    return "<LAYER name=\"layer\"><PARTICLE_TYPE " + iTypeAttributes + ">" + iTextures +
           "</PARTICLE_TYPE></LAYER>";
}

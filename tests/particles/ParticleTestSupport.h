#pragma once

#include "particles/MagicApi.h"

#include <cstdint>
#include <string>
#include <vector>

// An effect file opened for the test's length and closed after.
class COpenEffect
{
public:
    explicit COpenEffect(const std::string& iText);
    ~COpenEffect();
    COpenEffect(const COpenEffect&) = delete;
    COpenEffect& operator=(const COpenEffect&) = delete;

    bool IsOpen() const { return mFile != 0; }
    int32_t GetFile() const { return mFile; }
    // A new emitter of that name from the current folder (0 when it fails); unloaded with this object.
    int32_t Load(const char* iName);

private:
    int32_t mFile = 0;
    std::vector<int32_t> mEmitters;
};

// Whether the library opens the text (the file is closed again).
bool Opens(const std::string& iText);
// Copies of the particles of the type of an emitter or sub-emitter, through the lock.
std::vector<TMagicParticle> ParticlesOf(int32_t iEmitter, int32_t iType = 0);
// The particles of the first type of the emitter's first layer.
std::vector<TMagicParticle> LayerParticles(int32_t iEmitter);
// Everything an engine does with an opened file: walks every folder, loads each emitter, plays, draws and
// duplicates it, then unloads. Survives any file the library accepted.
void ExerciseFile(int32_t iFile);

// A layer with one particle type: the type's attributes and its TEXTURE elements.
std::string Layer(const std::string& iTypeAttributes, const std::string& iTextures = std::string());

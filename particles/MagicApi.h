#pragma once

// The engine's particle library: effect files (docs/particle-effects.md) opened from memory, their emitters
// loaded, duplicated, placed and played, their particle types with textures and living particles handed out
// for drawing.
//
// Conventions: files and emitters are named by int32 handles, 0 for none; a handle carries a generation,
// so a handle of something unloaded is refused (a stale handle is never used). Functions that can fail answer
// kMagicSuccess (-1) on success. Times are milliseconds, angles degrees counter-clockwise as seen on the
// screen, positions pixels with y running down. A function given a refused handle does nothing and answers
// false, 0, 0.0 or null.
//
// The library keeps one set of tables for the process and is not thread-safe: its callers serialise every
// call (the engine holds its particle lock around each one, and from Magic_LockParticlesType to
// Magic_UnlockParticlesType). It does no input or output.

#include <cstdint>

constexpr int32_t kMagicSuccess = -1;
constexpr int32_t kMagicError = -2;

// Search modes of Magic_FindFirst: entries that are emitters, folders, or both.
constexpr int32_t kMagicFindEmitters = 1;
constexpr int32_t kMagicFindFolders = 2;
constexpr int32_t kMagicFindAll = 3;

// A position in a folder listing. Filled by Magic_FindFirst and moved on by Magic_FindNext.
struct TMagicFind
{
    int32_t mFolder;  // the folder listed (the library's)
    int32_t mNext;    // the entry after the one returned (the library's)
    int32_t mEmitter; // non-zero when the entry returned is an emitter, 0 for a folder
    int32_t mMode;    // the search mode
};

// One texture (animation frame) of a particle type: the bytes of a PNG file and the picture's size. Owned by
// the library; valid while any emitter of the effect exists.
struct TMagicTexture
{
    int32_t mLength;      // bytes of the image file
    const uint8_t* mData; // the image file
    int32_t mWidth;       // pixels
    int32_t mHeight;
};

// One living particle. Drawing reads its frame and colour; the rest is the simulation's.
struct TMagicParticle
{
    int32_t mFrame;  // index into the type's textures
    uint32_t mColor; // 0xAARRGGBB
    float mX;        // centre, pixels
    float mY;
    float mSize;      // multiple of the texture's size (before the emitter's scale)
    float mAngle;     // degrees
    float mVelocityX; // pixels per second
    float mVelocityY;
    float mSpin; // degrees per second
    float mAge;  // milliseconds
    float mLife; // milliseconds
};

// The corners of a particle drawn with one texture, in the order top-left, top-right, bottom-right,
// bottom-left of the picture; pixels, y down.
struct TMagicCorners
{
    float mX[4];
    float mY[4];
};

// ---- Files and emitters
// Parses a whole effect file of iLength bytes (copied as needed; the caller keeps its buffer). kMagicSuccess
// and the file's handle, or kMagicError (oFile 0) for a malformed file or one beyond the limits.
int32_t Magic_OpenFileInMemory(const void* iData, uint32_t iLength, int32_t* oFile);
// Why the calling thread's last Magic_OpenFileInMemory refused its file, naming the element and attribute
// at fault where there is one; "" after a success. Valid until that thread opens another file.
const char* Magic_GetOpenFileError();
// Forgets the file; emitters loaded from it stay valid.
void Magic_CloseFile(int32_t iFile);
// Makes a folder current: "" the root, ".." the parent (the root stays), otherwise a path of folder names
// separated by "/" below the current folder (from the root when it starts with "/"). kMagicSuccess, or
// kMagicError with the current folder unchanged.
int32_t Magic_SetCurrentFolder(int32_t iFile, const char* iPath);
// The name of the first entry of the current folder that the mode lets through, in file order; null when
// there is none. ioFind's mEmitter tells emitters from folders. An unnamed emitter lists as "".
const char* Magic_FindFirst(int32_t iFile, TMagicFind* oFind, int32_t iMode);
// The next entry after the one ioFind holds, as Magic_FindFirst; null at the end.
const char* Magic_FindNext(int32_t iFile, TMagicFind* ioFind);
// Makes a new emitter from the named emitter of the current folder: the entry the last Magic_FindFirst or
// Magic_FindNext returned when it has that name, else the first of that name. kMagicSuccess and its handle,
// or kMagicError (oEmitter 0).
int32_t Magic_LoadEmitter(int32_t iFile, const char* iName, int32_t* oEmitter);
// Destroys an emitter loaded or duplicated, with its sub-emitters; sub-emitter handles are refused here.
void Magic_UnloadEmitter(int32_t iEmitter);
// A new emitter with the same settings and the same texture IDs on its particle types, without particles,
// at playback position 0. kMagicSuccess and its handle, or kMagicError (oDuplicate 0).
int32_t Magic_DuplicateEmitter(int32_t iEmitter, int32_t* oDuplicate);
// The number of direct sub-emitters (the layers) of an emitter or a sub-emitter.
int32_t Magic_GetEmitterCount(int32_t iEmitter);
// The handle of a direct sub-emitter (owned by its parent); 0 for an index out of range.
int32_t Magic_GetEmitter(int32_t iEmitter, int32_t iIndex);

// ---- One emitter. Except for the name, the particle types and the sub-emitters, these take the handle of
// an emitter loaded or duplicated, not of a sub-emitter. Values that are not finite are ignored.
// The emitter's name, or null when it has none; owned by the library.
const char* Magic_GetEmitterName(int32_t iEmitter);
// Where the emitter stands. With the position mode on, living particles move along.
void Magic_SetEmitterPosition(int32_t iEmitter, float iX, float iY);
// The emitter's heading. With the direction mode on, living particles turn along about the emitter.
void Magic_SetEmitterDirection(int32_t iEmitter, float iDegrees);
// Scale of sizes, speeds, spawn shapes and gravity; a negative value becomes 0.
float Magic_GetScale(int32_t iEmitter);
void Magic_SetScale(int32_t iEmitter, float iScale);
bool Magic_GetEmitterPositionMode(int32_t iEmitter);
void Magic_SetEmitterPositionMode(int32_t iEmitter, bool iMode);
bool Magic_GetEmitterDirectionMode(int32_t iEmitter);
void Magic_SetEmitterDirectionMode(int32_t iEmitter, bool iMode);
// Interrupted: no more particles are emitted, the living ones live on; false emits again.
bool Magic_IsInterrupt(int32_t iEmitter);
void Magic_SetInterrupt(int32_t iEmitter, bool iInterrupt);
// The playback position, 0..duration.
double Magic_GetPosition(int32_t iEmitter);
// Plays the emitter from 0 to the position (clamped to 0..duration; modulo the duration when looping; NaN
// gives 0) in steps of 16 ms, simulating only the stretch whose particles can still live.
void Magic_SetPosition(int32_t iEmitter, double iPosition);
// The length of one emission window.
double Magic_GetDuration(int32_t iEmitter);
// Nothing is emitted before interval 1, nor after interval 2 (0: until the duration). Negative becomes 0.
double Magic_GetInterval1(int32_t iEmitter);
void Magic_SetInterval1(int32_t iEmitter, double iInterval);
double Magic_GetInterval2(int32_t iEmitter);
void Magic_SetInterval2(int32_t iEmitter, double iInterval);
// Off: each restart replays the same random draws. On: each restart draws afresh.
bool Magic_IsRandomMode(int32_t iEmitter);
void Magic_SetRandomMode(int32_t iEmitter, bool iRandom);
// 0 plays the window once; above 0 repeats it.
int32_t Magic_GetLoopMode(int32_t iEmitter);
void Magic_SetLoopMode(int32_t iEmitter, int32_t iMode);
// 0 draws the particles' own colours; 1 moves their red, green and blue toward the tint by its strength.
int32_t Magic_GetColorMode(int32_t iEmitter);
void Magic_SetColorMode(int32_t iEmitter, int32_t iMode);
// Red in bits 0-7, green 8-15, blue 16-23; the top byte is cleared.
uint32_t Magic_GetTint(int32_t iEmitter);
void Magic_SetTint(int32_t iEmitter, uint32_t iTint);
// 0..1 (clamped).
float Magic_GetTintStrength(int32_t iEmitter);
void Magic_SetTintStrength(int32_t iEmitter, float iStrength);
// Advances by the step (capped at the duration and at one second, at least one 16 ms step) in steps of at
// most 16 ms. False once the emitter has finished: stopped, or past its window (not looping) or interrupted,
// with no particle left. A finished emitter stays so until Magic_Restart.
bool Magic_Update(int32_t iEmitter, double iStep);
// Back to position 0 without particles, emitting (interrupt off); reseeds the random draws.
void Magic_Restart(int32_t iEmitter);
// Drops every particle; the emitter has finished.
void Magic_Stop(int32_t iEmitter);
// The particle types of an emitter or a sub-emitter (an emitter's own types are always none: they live in
// its layers).
int32_t Magic_GetParticlesTypeCount(int32_t iEmitter);
// Makes a particle type of the emitter or sub-emitter the locked one for the functions below.
// kMagicSuccess, or kMagicError (nothing locked).
int32_t Magic_LockParticlesType(int32_t iEmitter, int32_t iIndex);
// Nothing is locked afterwards.
void Magic_UnlockParticlesType();

// ---- The locked particle type (answers 0, -1 or null while none is locked)
int32_t Magic_GetTextureCount();
// The texture record of the index; null out of range.
const TMagicTexture* Magic_GetTexture(int32_t iIndex);
// The number the engine stored for the type (-1 until it stores one); duplicates keep it.
int32_t Magic_GetTextureID();
void Magic_SetTextureID(int32_t iId);
// Whether the type adds its light (drawn with additive blending).
bool Magic_IsIntensive();
// The locked type's particles one by one: the first call after the lock gives the first; null at the end.
TMagicParticle* Magic_GetNextParticle();
// The corners of a particle of the locked type drawn with one of its textures: the texture's size times the
// particle's size and the emitter's scale, turned by the particle's angle about its centre. The library's
// one corner record, valid until the next call; null for a particle or a texture not of the locked type.
const TMagicCorners* Magic_GetParticleRectangle(const TMagicParticle* iParticle,
                                                const TMagicTexture* iTexture);

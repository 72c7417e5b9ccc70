#pragma once

struct lua_State;
class CGameObject;

// The shared code behind the particle-system entries of "particleSystem", "gui" and the layout-window item
// tables: starting and stopping, the interrupt, the space object and one getter and setter per property. A
// table checks its argument count, resolves its target and calls one of these with the library word it was
// registered under (used in failures: "<library>.<function> failed: <reason>"), the target (null, or an
// object that is no particle system: each function then fails with "Particle system not found") and, for
// the setters, the offset: the stack index of the target's own argument, after which the value is read
// (offset+1). Each returns the number of values it pushed. Setters read flags with GetBoolArg (default false,
// so only a boolean counts), numbers with GetFloatArg or GetIntArg (default 0) and texts with ReadStringArg
// (a number in its text form, anything else the empty text), and change the property through Set, so the
// particle system's own setter runs. Main thread only; every function works on the state L it is given.
namespace CParticleSystemLibImpl
{
int start(lua_State* L, const char* iLibrary, CGameObject* iObject);
int stop(lua_State* L, const char* iLibrary, CGameObject* iObject);
int isPlaying(lua_State* L, const char* iLibrary, CGameObject* iObject);
// Whether an emitter exists and is interrupted.
int getInterrupt(lua_State* L, const char* iLibrary, CGameObject* iObject);
int setInterrupt(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
// The space object: iSpace when it is an ancestor of the particle system, else none (null included);
// `space_path` follows.
int setSpace(lua_State* L, const char* iLibrary, CGameObject* iObject, CGameObject* iSpace);

int getUseRandomDelay(lua_State* L, const char* iLibrary, CGameObject* iObject);
int setUseRandomDelay(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
int getRandomDelayMin(lua_State* L, const char* iLibrary, CGameObject* iObject);
int setRandomDelayMin(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
int getRandomDelayMax(lua_State* L, const char* iLibrary, CGameObject* iObject);
int setRandomDelayMax(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
int getSpacePath(lua_State* L, const char* iLibrary, CGameObject* iObject);
int setSpacePath(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
// `particle_system`: the particle effect's ID.
int getParticleSystem(lua_State* L, const char* iLibrary, CGameObject* iObject);
int setParticleSystem(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
int getEmitter(lua_State* L, const char* iLibrary, CGameObject* iObject);
int setEmitter(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
int getEmitterScale(lua_State* L, const char* iLibrary, CGameObject* iObject);
int setEmitterScale(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
int getMoveParticlesTogether(lua_State* L, const char* iLibrary, CGameObject* iObject);
int setMoveParticlesTogether(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
int getRotateParticlesTogether(lua_State* L, const char* iLibrary, CGameObject* iObject);
int setRotateParticlesTogether(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
int getProgress(lua_State* L, const char* iLibrary, CGameObject* iObject);
int setProgress(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
int getInterval1(lua_State* L, const char* iLibrary, CGameObject* iObject);
int setInterval1(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
int getInterval2(lua_State* L, const char* iLibrary, CGameObject* iObject);
int setInterval2(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
int getRandom(lua_State* L, const char* iLibrary, CGameObject* iObject);
int setRandom(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
// `loop`.
int getLoopMode(lua_State* L, const char* iLibrary, CGameObject* iObject);
int setLoopMode(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
int getColorMode(lua_State* L, const char* iLibrary, CGameObject* iObject);
int setColorMode(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
// Red, green and blue of `tint` (not alpha).
int getTint(lua_State* L, const char* iLibrary, CGameObject* iObject);
// Red, green, blue at offset+1..offset+3, each clamped to 0..255, with alpha 255.
int setTint(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
int getTintStrength(lua_State* L, const char* iLibrary, CGameObject* iObject);
int setTintStrength(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset);
} // namespace CParticleSystemLibImpl

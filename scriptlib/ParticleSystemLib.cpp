/*
 * Exposes the particle systems of the current level to Lua as a table of thin functions. A script
 * call goes through a wrapper that checks the argument count, turns the ID at argument 1 into an
 * object of the level registry and hands it to the function of the same name in
 * CParticleSystemLibImpl, whose count of pushed values goes back to Lua. Nothing is kept between
 * calls, so the object is looked up anew each time. A new function needs both a wrapper here and a
 * line in kEntries ahead of kEndOfTable, or scripts cannot reach it.
 */
#include "scene/GameObject.h"
#include "scene/GameObjectTypes.h"
#include "scene/SceneServices.h"
#include "scripting/ScriptArgs.h"
#include "scriptlib/ParticleSystemLibImpl.h"
#include "scriptlib/ScriptTables.h"

#include <lua.h>

namespace
{
// The library word that each wrapper passes on. It only labels failures, so a script error names
// the table it was called through, while "gui" and the item tables pass their own word to the same
// shared code.
const char* const kLibrary = "particleSystem";

// The particle system (class flag 0x200) of the level registry named by the ID at argument 1, or null.
CGameObject* GetParticleSystem(lua_State* L)
{
    // The class flag makes an ID of some other kind of object resolve to null, just like an
    // unknown ID. The null is deliberately not tested here: the shared functions test it and raise
    // the failure, which keeps the message the same for all tables.
    return GetObjectArg<CGameObject>(L, SLevelObjectRegistry(), 1, GameObjectClassParticleSystem);
}

// Entries that take only the ID: start, stop, isPlaying and the getters.
#define PARTICLE_GETTER(iName)                                                                               \
    int iName(lua_State* L)                                                                                  \
    {                                                                                                        \
        CheckArgCount(L, 1);                                                                                 \
        return CParticleSystemLibImpl::iName(L, kLibrary, GetParticleSystem(L));                             \
    }
// Entries that take the ID and their values after it (offset 1).
#define PARTICLE_SETTER(iName, iCount)                                                                       \
    int iName(lua_State* L)                                                                                  \
    {                                                                                                        \
        CheckArgCount(L, iCount);                                                                            \
        return CParticleSystemLibImpl::iName(L, kLibrary, GetParticleSystem(L), 1);                          \
    }

// The number given to PARTICLE_SETTER counts the ID as well as the values: 2 is the ID and one
// value at index 2, while setTint has 4 for the ID and red, green and blue at indices 2, 3 and 4.
// The macro uses one name for both the wrapper and the shared function, so a name listed here must
// exist in CParticleSystemLibImpl with the matching signature.
PARTICLE_GETTER(start)
PARTICLE_GETTER(stop)
PARTICLE_GETTER(isPlaying)
PARTICLE_GETTER(getInterrupt)
PARTICLE_SETTER(setInterrupt, 2)
PARTICLE_GETTER(getUseRandomDelay)
PARTICLE_SETTER(setUseRandomDelay, 2)
PARTICLE_GETTER(getRandomDelayMin)
PARTICLE_SETTER(setRandomDelayMin, 2)
PARTICLE_GETTER(getRandomDelayMax)
PARTICLE_SETTER(setRandomDelayMax, 2)
PARTICLE_GETTER(getSpacePath)
PARTICLE_SETTER(setSpacePath, 2)
PARTICLE_GETTER(getParticleSystem)
PARTICLE_SETTER(setParticleSystem, 2)
PARTICLE_GETTER(getEmitter)
PARTICLE_SETTER(setEmitter, 2)
PARTICLE_GETTER(getEmitterScale)
PARTICLE_SETTER(setEmitterScale, 2)
PARTICLE_GETTER(getMoveParticlesTogether)
PARTICLE_SETTER(setMoveParticlesTogether, 2)
PARTICLE_GETTER(getRotateParticlesTogether)
PARTICLE_SETTER(setRotateParticlesTogether, 2)
PARTICLE_GETTER(getProgress)
PARTICLE_SETTER(setProgress, 2)
PARTICLE_GETTER(getInterval1)
PARTICLE_SETTER(setInterval1, 2)
PARTICLE_GETTER(getInterval2)
PARTICLE_SETTER(setInterval2, 2)
PARTICLE_GETTER(getRandom)
PARTICLE_SETTER(setRandom, 2)
PARTICLE_GETTER(getLoopMode)
PARTICLE_SETTER(setLoopMode, 2)
PARTICLE_GETTER(getColorMode)
PARTICLE_SETTER(setColorMode, 2)
PARTICLE_GETTER(getTint)
PARTICLE_SETTER(setTint, 4)
PARTICLE_GETTER(getTintStrength)
PARTICLE_SETTER(setTintStrength, 2)

// (id, space id): the space object is any object of the level registry, or none.
int setSpace(lua_State* L)
{
    // Both IDs count, so clearing the space object also takes two arguments, the second being an
    // ID that resolves to nothing.
    CheckArgCount(L, 2);
    // Written out by hand because the second argument is an object to resolve, not a value to read
    // after an offset. Only a null particle system is a failure; a null space goes through as a
    // valid request. C++ leaves the order of the two lookups open, so neither may rely on the
    // other.
    return CParticleSystemLibImpl::setSpace(L, kLibrary, GetParticleSystem(L),
                                            GetObjectArg<CGameObject>(L, SLevelObjectRegistry(), 2, 0));
}
} // namespace

// The "particleSystem" table.
const CScriptEntry CParticleSystemLib::kEntries[] = {
    ScriptEntry<start>("start"),
    ScriptEntry<stop>("stop"),
    ScriptEntry<isPlaying>("isPlaying"),
    ScriptEntry<getInterrupt>("getInterrupt"),
    ScriptEntry<setInterrupt>("setInterrupt"),
    ScriptEntry<getUseRandomDelay>("getUseRandomDelay"),
    ScriptEntry<setUseRandomDelay>("setUseRandomDelay"),
    ScriptEntry<getRandomDelayMin>("getRandomDelayMin"),
    ScriptEntry<setRandomDelayMin>("setRandomDelayMin"),
    ScriptEntry<getRandomDelayMax>("getRandomDelayMax"),
    ScriptEntry<setRandomDelayMax>("setRandomDelayMax"),
    ScriptEntry<getSpacePath>("getSpacePath"),
    ScriptEntry<setSpacePath>("setSpacePath"),
    ScriptEntry<setSpace>("setSpace"),
    ScriptEntry<getParticleSystem>("getParticleSystem"),
    ScriptEntry<setParticleSystem>("setParticleSystem"),
    ScriptEntry<getEmitter>("getEmitter"),
    ScriptEntry<setEmitter>("setEmitter"),
    ScriptEntry<getEmitterScale>("getEmitterScale"),
    ScriptEntry<setEmitterScale>("setEmitterScale"),
    ScriptEntry<getMoveParticlesTogether>("getMoveParticlesTogether"),
    ScriptEntry<setMoveParticlesTogether>("setMoveParticlesTogether"),
    ScriptEntry<getRotateParticlesTogether>("getRotateParticlesTogether"),
    ScriptEntry<setRotateParticlesTogether>("setRotateParticlesTogether"),
    ScriptEntry<getProgress>("getProgress"),
    ScriptEntry<setProgress>("setProgress"),
    ScriptEntry<getInterval1>("getInterval1"),
    ScriptEntry<setInterval1>("setInterval1"),
    ScriptEntry<getInterval2>("getInterval2"),
    ScriptEntry<setInterval2>("setInterval2"),
    ScriptEntry<getRandom>("getRandom"),
    ScriptEntry<setRandom>("setRandom"),
    ScriptEntry<getLoopMode>("getLoopMode"),
    ScriptEntry<setLoopMode>("setLoopMode"),
    ScriptEntry<getColorMode>("getColorMode"),
    ScriptEntry<setColorMode>("setColorMode"),
    ScriptEntry<getTint>("getTint"),
    ScriptEntry<setTint>("setTint"),
    ScriptEntry<getTintStrength>("getTintStrength"),
    ScriptEntry<setTintStrength>("setTintStrength"),
    kEndOfTable,
};

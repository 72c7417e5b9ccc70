/*
 * Carries out the particle-system script functions for whichever table calls them. Each function
 * casts its target to CParticleSystem, raises a failure if that gives null, and otherwise calls
 * one method of the particle system. Most go through the templates Get and Set, which take a
 * pointer to that method and let its type decide how the value is pushed (the Push overloads) or
 * read (the Read specialisations). The functions that don't fit this shape, such as the tint with
 * its three values, repeat the same cast and test by hand. Arguments are read only after the
 * target has passed the test.
 */
#include "scriptlib/ParticleSystemLibImpl.h"

#include "core/RGBA.h"
#include "scene/ParticleSystem.h"
#include "scripting/ScriptArgs.h"

#include <lua.h>

#include <string>
#include <type_traits>

namespace
{
// The reason part of the failure text. With the library word "particleSystem", a failed start
// reads "particleSystem.CParticleSystemLibImpl::start failed: Particle system not found", since
// the function names passed below carry the namespace.
const char* const kNotFound = "Particle system not found";

CParticleSystem* AsParticleSystem(CGameObject* iObject)
{
    // dynamic_cast gives null for a null pointer as well as for an object of another class, so the
    // callers need a single test for both cases.
    return dynamic_cast<CParticleSystem*>(iObject);
}

// Needed as its own overload: without it a bool would be promoted to int and pushed as a number,
// and Lua counts the number 0 as true, so "if isPlaying(id)" would always succeed.
void Push(lua_State* L, bool iValue)
{
    lua_pushboolean(L, iValue ? 1 : 0);
}

void Push(lua_State* L, float iValue)
{
    // The float is widened to Lua's number type, so with the usual double a script that stored 0.1
    // reads back about 0.100000001 and should not compare for equality.
    lua_pushnumber(L, iValue);
}

void Push(lua_State* L, int iValue)
{
    lua_pushnumber(L, iValue);
}

// Takes std::string getters, by value or by reference. A getter returning const char* would not
// land here but in the bool overload, because C++ prefers the built-in pointer conversion to
// building a string.
void Push(lua_State* L, const std::string& iValue)
{
    // Lua makes its own copy, so a temporary string is fine here, and passing the length keeps any
    // zero bytes inside the text.
    lua_pushlstring(L, iValue.data(), iValue.size());
}

// The setter's value at iIndex, read as its kind reads.
template <class T> T Read(lua_State* L, int iIndex);
// The general template has no body, so only the four kinds specialised here can be used. A setter
// with a parameter of another type, an enum for instance, compiles but fails to link until a Read
// for it is added.
template <> bool Read<bool>(lua_State* L, int iIndex)
{
    return GetBoolArg(L, iIndex, false);
}
template <> float Read<float>(lua_State* L, int iIndex)
{
    return GetFloatArg(L, iIndex, 0.0f);
}
template <> int Read<int>(lua_State* L, int iIndex)
{
    return GetIntArg(L, iIndex, 0);
}
template <> std::string Read<std::string>(lua_State* L, int iIndex)
{
    // Starts empty so that an argument ReadStringArg takes no text from ends up as the empty text.
    std::string text;
    ReadStringArg(L, iIndex, text);
    return text;
}

// A getter entry: pushes what the particle system's getter answers.
template <class TValue>
int Get(lua_State* L, const char* iLibrary, CGameObject* iObject, const char* iFunction,
        TValue (CParticleSystem::*iGetter)() const)
{
    // TValue is deduced from the getter, references included, and then selects the Push overload.
    // Only const methods without parameters fit the pointer type.
    CParticleSystem* system = AsParticleSystem(iObject);
    if (!system)
        return RaiseFailure(L, iLibrary, iFunction, kNotFound);
    Push(L, (system->*iGetter)());
    return 1;
}

// A setter entry: the value after the offset through the particle system's notifying setter.
template <class TParameter>
int Set(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset, const char* iFunction,
        void (CParticleSystem::*iSetter)(TParameter))
{
    // The decayed parameter type selects the reader: a setter taking const std::string& uses
    // Read<std::string>. That string is a temporary which dies when the setter returns, so the
    // setter must copy what it keeps. With iOffset 1 the value comes from index 2.
    CParticleSystem* system = AsParticleSystem(iObject);
    if (!system)
        return RaiseFailure(L, iLibrary, iFunction, kNotFound);
    (system->*iSetter)(Read<std::decay_t<TParameter>>(L, iOffset + 1));
    return 0;
}
} // namespace

namespace CParticleSystemLibImpl
{
int start(lua_State* L, const char* iLibrary, CGameObject* iObject)
{
    CParticleSystem* system = AsParticleSystem(iObject);
    if (!system)
        return RaiseFailure(L, iLibrary, "CParticleSystemLibImpl::start", kNotFound);
    system->Start();
    return 0;
}

int stop(lua_State* L, const char* iLibrary, CGameObject* iObject)
{
    CParticleSystem* system = AsParticleSystem(iObject);
    if (!system)
        return RaiseFailure(L, iLibrary, "CParticleSystemLibImpl::stop", kNotFound);
    system->Stop();
    return 0;
}

int isPlaying(lua_State* L, const char* iLibrary, CGameObject* iObject)
{
    return Get(L, iLibrary, iObject, "CParticleSystemLibImpl::isPlaying", &CParticleSystem::IsPlaying);
}

int getInterrupt(lua_State* L, const char* iLibrary, CGameObject* iObject)
{
    CParticleSystem* system = AsParticleSystem(iObject);
    if (!system)
        return RaiseFailure(L, iLibrary, "CParticleSystemLibImpl::getInterrupt", kNotFound);
    // Same steps as Get, written out; the return type of GetInterrupt still picks the Push
    // overload.
    Push(L, system->GetInterrupt());
    return 1;
}

int setInterrupt(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    return Set(L, iLibrary, iObject, iOffset, "CParticleSystemLibImpl::setInterrupt",
               &CParticleSystem::SetInterrupt);
}

int setSpace(lua_State* L, const char* iLibrary, CGameObject* iObject, CGameObject* iSpace)
{
    CParticleSystem* system = AsParticleSystem(iObject);
    if (!system)
        return RaiseFailure(L, iLibrary, "CParticleSystemLibImpl::setSpace", kNotFound);
    // iSpace is passed on untested, since null is a valid value here; only the particle system
    // itself can cause a failure.
    system->SetSpaceObject(iSpace);
    return 0;
}

int getUseRandomDelay(lua_State* L, const char* iLibrary, CGameObject* iObject)
{
    return Get(L, iLibrary, iObject, "CParticleSystemLibImpl::getUseRandomDelay",
               &CParticleSystem::GetUseRandomDelay);
}

int setUseRandomDelay(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    return Set(L, iLibrary, iObject, iOffset, "CParticleSystemLibImpl::setUseRandomDelay",
               &CParticleSystem::SetUseRandomDelay);
}

int getRandomDelayMin(lua_State* L, const char* iLibrary, CGameObject* iObject)
{
    return Get(L, iLibrary, iObject, "CParticleSystemLibImpl::getRandomDelayMin",
               &CParticleSystem::GetRandomDelayMin);
}

int setRandomDelayMin(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    // The lower and upper delay are set by separate calls and are not compared with each other
    // here, so a script changing both passes through a state with one new and one old value.
    return Set(L, iLibrary, iObject, iOffset, "CParticleSystemLibImpl::setRandomDelayMin",
               &CParticleSystem::SetRandomDelayMin);
}

int getRandomDelayMax(lua_State* L, const char* iLibrary, CGameObject* iObject)
{
    return Get(L, iLibrary, iObject, "CParticleSystemLibImpl::getRandomDelayMax",
               &CParticleSystem::GetRandomDelayMax);
}

int setRandomDelayMax(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    return Set(L, iLibrary, iObject, iOffset, "CParticleSystemLibImpl::setRandomDelayMax",
               &CParticleSystem::SetRandomDelayMax);
}

int getSpacePath(lua_State* L, const char* iLibrary, CGameObject* iObject)
{
    return Get(L, iLibrary, iObject, "CParticleSystemLibImpl::getSpacePath", &CParticleSystem::GetSpacePath);
}

int setSpacePath(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    return Set(L, iLibrary, iObject, iOffset, "CParticleSystemLibImpl::setSpacePath",
               &CParticleSystem::SetSpacePath);
}

int getParticleSystem(lua_State* L, const char* iLibrary, CGameObject* iObject)
{
    // This ID belongs to the effect being shown and is unrelated to the registry ID by which a
    // script names the object.
    return Get(L, iLibrary, iObject, "CParticleSystemLibImpl::getParticleSystem",
               &CParticleSystem::GetParticleSystemId);
}

int setParticleSystem(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    return Set(L, iLibrary, iObject, iOffset, "CParticleSystemLibImpl::setParticleSystem",
               &CParticleSystem::SetParticleSystemId);
}

int getEmitter(lua_State* L, const char* iLibrary, CGameObject* iObject)
{
    // Answers with the emitter's name, not with an object or an ID.
    return Get(L, iLibrary, iObject, "CParticleSystemLibImpl::getEmitter", &CParticleSystem::GetEmitterName);
}

int setEmitter(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    return Set(L, iLibrary, iObject, iOffset, "CParticleSystemLibImpl::setEmitter",
               &CParticleSystem::SetEmitterName);
}

int getEmitterScale(lua_State* L, const char* iLibrary, CGameObject* iObject)
{
    return Get(L, iLibrary, iObject, "CParticleSystemLibImpl::getEmitterScale",
               &CParticleSystem::GetEmitterScale);
}

int setEmitterScale(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    return Set(L, iLibrary, iObject, iOffset, "CParticleSystemLibImpl::setEmitterScale",
               &CParticleSystem::SetEmitterScale);
}

int getMoveParticlesTogether(lua_State* L, const char* iLibrary, CGameObject* iObject)
{
    return Get(L, iLibrary, iObject, "CParticleSystemLibImpl::getMoveParticlesTogether",
               &CParticleSystem::GetMoveParticlesTogether);
}

int setMoveParticlesTogether(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    return Set(L, iLibrary, iObject, iOffset, "CParticleSystemLibImpl::setMoveParticlesTogether",
               &CParticleSystem::SetMoveParticlesTogether);
}

int getRotateParticlesTogether(lua_State* L, const char* iLibrary, CGameObject* iObject)
{
    return Get(L, iLibrary, iObject, "CParticleSystemLibImpl::getRotateParticlesTogether",
               &CParticleSystem::GetRotateParticlesTogether);
}

int setRotateParticlesTogether(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    return Set(L, iLibrary, iObject, iOffset, "CParticleSystemLibImpl::setRotateParticlesTogether",
               &CParticleSystem::SetRotateParticlesTogether);
}

int getProgress(lua_State* L, const char* iLibrary, CGameObject* iObject)
{
    return Get(L, iLibrary, iObject, "CParticleSystemLibImpl::getProgress", &CParticleSystem::GetProgress);
}

int setProgress(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    // No range is applied at this level: the value reaches SetProgress as it was read, and a
    // missing or unreadable one as the default of its kind.
    return Set(L, iLibrary, iObject, iOffset, "CParticleSystemLibImpl::setProgress",
               &CParticleSystem::SetProgress);
}

int getInterval1(lua_State* L, const char* iLibrary, CGameObject* iObject)
{
    return Get(L, iLibrary, iObject, "CParticleSystemLibImpl::getInterval1", &CParticleSystem::GetInterval1);
}

int setInterval1(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    return Set(L, iLibrary, iObject, iOffset, "CParticleSystemLibImpl::setInterval1",
               &CParticleSystem::SetInterval1);
}

int getInterval2(lua_State* L, const char* iLibrary, CGameObject* iObject)
{
    return Get(L, iLibrary, iObject, "CParticleSystemLibImpl::getInterval2", &CParticleSystem::GetInterval2);
}

int setInterval2(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    return Set(L, iLibrary, iObject, iOffset, "CParticleSystemLibImpl::setInterval2",
               &CParticleSystem::SetInterval2);
}

int getRandom(lua_State* L, const char* iLibrary, CGameObject* iObject)
{
    return Get(L, iLibrary, iObject, "CParticleSystemLibImpl::getRandom", &CParticleSystem::GetRandom);
}

int setRandom(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    return Set(L, iLibrary, iObject, iOffset, "CParticleSystemLibImpl::setRandom",
               &CParticleSystem::SetRandom);
}

int getLoopMode(lua_State* L, const char* iLibrary, CGameObject* iObject)
{
    // The script name and the method name differ here: getLoopMode and setLoopMode work on GetLoop
    // and SetLoop.
    return Get(L, iLibrary, iObject, "CParticleSystemLibImpl::getLoopMode", &CParticleSystem::GetLoop);
}

int setLoopMode(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    return Set(L, iLibrary, iObject, iOffset, "CParticleSystemLibImpl::setLoopMode",
               &CParticleSystem::SetLoop);
}

int getColorMode(lua_State* L, const char* iLibrary, CGameObject* iObject)
{
    return Get(L, iLibrary, iObject, "CParticleSystemLibImpl::getColorMode", &CParticleSystem::GetColorMode);
}

int setColorMode(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    return Set(L, iLibrary, iObject, iOffset, "CParticleSystemLibImpl::setColorMode",
               &CParticleSystem::SetColorMode);
}

int getTint(lua_State* L, const char* iLibrary, CGameObject* iObject)
{
    CParticleSystem* system = AsParticleSystem(iObject);
    if (!system)
        return RaiseFailure(L, iLibrary, "CParticleSystemLibImpl::getTint", kNotFound);
    // Three results don't fit Get, which pushes one. A script receives them as "r, g, b =
    // getTint(id)", so the push order is part of the interface.
    const CRGBA& tint = system->GetTint();
    lua_pushnumber(L, tint.red);
    lua_pushnumber(L, tint.green);
    lua_pushnumber(L, tint.blue);
    return 3;
}

int setTint(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    CParticleSystem* system = AsParticleSystem(iObject);
    if (!system)
        return RaiseFailure(L, iLibrary, "CParticleSystemLibImpl::setTint", kNotFound);
    // With iOffset 1, the call (id, 300, -5, 128) reads indices 2 to 4 and sets the colour (255,
    // 0, 128, 255). Because alpha is fixed, writing back the values from getTint replaces whatever
    // alpha the tint had with 255.
    system->SetTint(CRGBA(GetColorComponentArg(L, iOffset + 1), GetColorComponentArg(L, iOffset + 2),
                          GetColorComponentArg(L, iOffset + 3), 255));
    return 0;
}

int getTintStrength(lua_State* L, const char* iLibrary, CGameObject* iObject)
{
    return Get(L, iLibrary, iObject, "CParticleSystemLibImpl::getTintStrength",
               &CParticleSystem::GetTintStrength);
}

int setTintStrength(lua_State* L, const char* iLibrary, CGameObject* iObject, int iOffset)
{
    // The strength is a property of its own: setTint leaves it alone, and this leaves the colour
    // alone, as far as the calls made here go.
    return Set(L, iLibrary, iObject, iOffset, "CParticleSystemLibImpl::setTintStrength",
               &CParticleSystem::SetTintStrength);
}
} // namespace CParticleSystemLibImpl

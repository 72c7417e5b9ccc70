#include "app/GUIMan.h"
#include "app/LevelMan.h"
#include "render/SoundData.h"
#include "scripting/ScriptArgs.h"
#include "scriptlib/ScriptTables.h"
#include "sound/SoundMan.h"
#include "sound/SoundObject.h"

#include <lua.h>

// Sounds by their ID in the sound manager's registry; sound data by its ID in "sounds.xml". IDs are pushed
// as unsigned numbers, but for the playing-sound entries, which push -1 for none.
namespace
{
const char* const kLibrary = "sound";
const char* const kDataNotFound = "Sound data not found";
const char* const kSoundNotFound = "Sound not found";
const char* const kObjectNotFound = "Sound object not found";
// A fade counts only above this many seconds.
constexpr float kShortestFade = 0.0001f;

void PushID(lua_State* L, int32_t iID)
{
    lua_pushnumber(L, static_cast<lua_Number>(static_cast<uint32_t>(iID)));
}

// The sound named by argument 1, or null.
CSound* GetSound(lua_State* L)
{
    CSoundMan* soundMan = SSoundMan();
    return soundMan ? dynamic_cast<CSound*>(GetRegisteredArg(L, &soundMan->GetRegistry(), 1)) : nullptr;
}

// The sound after the count check; raises "Sound not found" for iFunction when there is none.
CSound* RequireSound(lua_State* L, std::initializer_list<int> iCounts, const char* iFunction)
{
    CheckArgCount(L, iCounts);
    CSound* sound = GetSound(L);
    if (!sound)
        RaiseFailure(L, kLibrary, iFunction, kSoundNotFound);
    return sound;
}

// The sound data named by argument 1; raises "Sound data not found" for iFunction when it is unknown.
CResourceHandle RequireData(lua_State* L, const char* iFunction)
{
    std::string id;
    ReadStringArg(L, 1, id);
    CSoundDataMan* dataMan = SSoundDataMan();
    CResourceHandle data = dataMan ? dataMan->Get(id) : CResourceHandle();
    if (!data || !SSoundMan())
        RaiseFailure(L, kLibrary, iFunction, kDataNotFound);
    return data;
}

// The optional number at iIndex (a fade), 0 when absent.
float OptionalFloat(lua_State* L, int iIndex)
{
    return GetFloatArg(L, iIndex, 0.0f);
}

// A volume, clamped to 0..1 (0 for what is no number).
float VolumeArg(lua_State* L, int iIndex)
{
    return GetClampedFloatArg(L, iIndex, 0.0f, 1.0f, 0.0f);
}

// An unclamped priority (the voice pool clamps its own level), saturated rather than wrapped, so that a huge
// number is no music priority 0; 0 for what is no number.
int32_t PriorityArg(lua_State* L)
{
    return GetClampedIntArg(L, 2, INT32_MIN, INT32_MAX, 0);
}

// Starts a sound at the priority, faded in over iFadeIn seconds when that counts; a fade-out that counts
// becomes a stop scheduled to fade the sound out over its last iFadeOut seconds, measured from now.
void Start(CSound* iSound, int32_t iPriority, float iFadeIn, float iFadeOut)
{
    CSoundMan* soundMan = SSoundMan();
    if (iFadeIn > kShortestFade)
        soundMan->PlayWithFadeIn(iSound, iPriority, iFadeIn);
    else
        iSound->Play(iPriority);
    if (iFadeOut > kShortestFade)
        soundMan->ScheduleStop(iSound, iSound->GetDuration() - iFadeOut, iFadeOut);
}

// A new temporary sound of the data named by argument 1; the fades follow at iFadeIndex.
int PlayNew(lua_State* L, const char* iFunction, int32_t iPriority, int iFadeIndex)
{
    CResourceHandle data = RequireData(L, iFunction);
    CSoundMan* soundMan = SSoundMan();
    CSound* sound = soundMan->CreateSound();
    sound->SetData(data);
    soundMan->AddTemporarySound(sound);
    Start(sound, iPriority, OptionalFloat(L, iFadeIndex), OptionalFloat(L, iFadeIndex + 1));
    PushID(L, sound->GetRegistryID());
    return 1;
}

// play and playMusicByID (iRewind) or resume: unscheduled and stopped, then started again.
void Restart(CSound* iSound, bool iRewind, int32_t iPriority, float iFadeIn, float iFadeOut)
{
    SSoundMan()->Unschedule(iSound);
    iSound->Stop();
    if (iRewind)
        iSound->SetProgress(0.0f);
    Start(iSound, iPriority, iFadeIn, iFadeOut);
}

// The sound object named by argument 1 in iRegistry; raises "Sound object not found" when there is none.
int PushObjectSoundID(lua_State* L, CRegistry* iRegistry, const char* iFunction)
{
    CheckArgCount(L, 1);
    CSoundObject* object =
        iRegistry ? dynamic_cast<CSoundObject*>(GetRegisteredArg(L, iRegistry, 1)) : nullptr;
    if (!object || !object->IsKindOf(GameObjectClassSoundObject))
        return RaiseFailure(L, kLibrary, iFunction, kObjectNotFound);
    PushID(L, object->GetSound()->GetRegistryID());
    return 1;
}

int getSystemVolume(lua_State* L)
{
    CheckArgCount(L, 0);
    lua_pushnumber(L, SSoundMan() ? SSoundMan()->GetSystemVolume() : 0.0f);
    return 1;
}

int setSystemVolume(lua_State* L)
{
    CheckArgCount(L, 1);
    if (CSoundMan* soundMan = SSoundMan())
        soundMan->SetSystemVolume(VolumeArg(L, 1));
    return 0;
}

int getSoundVolume(lua_State* L)
{
    CheckArgCount(L, 0);
    lua_pushnumber(L, SSoundMan() ? SSoundMan()->GetSoundVolume() : 0.0f);
    return 1;
}

int setSoundVolume(lua_State* L)
{
    CheckArgCount(L, 1);
    if (CSoundMan* soundMan = SSoundMan())
        soundMan->SetSoundVolume(VolumeArg(L, 1));
    return 0;
}

int getMusicVolume(lua_State* L)
{
    CheckArgCount(L, 0);
    lua_pushnumber(L, SSoundMan() ? SSoundMan()->GetMusicVolume() : 0.0f);
    return 1;
}

int setMusicVolume(lua_State* L)
{
    CheckArgCount(L, 1);
    if (CSoundMan* soundMan = SSoundMan())
        soundMan->SetMusicVolume(VolumeArg(L, 1));
    return 0;
}

// Priority 4 unless a second argument gives one (not clamped: the voice pool clamps its own level).
int playSound(lua_State* L)
{
    CheckArgCount(L, {1, 2, 3, 4});
    const int32_t priority = lua_gettop(L) >= 2 ? PriorityArg(L) : 4;
    return PlayNew(L, "CSoundLib::playSound", priority, 3);
}

int playMusic(lua_State* L)
{
    CheckArgCount(L, {1, 2, 3});
    return PlayNew(L, "CSoundLib::playMusic", 0, 2);
}

int load(lua_State* L)
{
    CheckArgCount(L, 1);
    CResourceHandle data = RequireData(L, "CSoundLib::load");
    CSoundMan* soundMan = SSoundMan();
    CSound* sound = soundMan->CreateSound();
    sound->SetData(data);
    soundMan->AddLoadedSound(sound);
    PushID(L, sound->GetRegistryID());
    return 1;
}

int isLoaded(lua_State* L)
{
    CSound* sound = RequireSound(L, {1}, "CSoundLib::isLoaded");
    lua_pushboolean(L, SSoundMan()->IsLoaded(sound) ? 1 : 0);
    return 1;
}

// Only a loaded sound is unloaded; any other ID, known or not, is let be.
int unload(lua_State* L)
{
    CheckArgCount(L, {1, 2});
    CSound* sound = GetSound(L);
    CSoundMan* soundMan = SSoundMan();
    if (sound && soundMan->IsLoaded(sound))
    {
        soundMan->GetRegistry().Unregister(sound);
        delete sound;
    }
    return 0;
}

int unloadAll(lua_State* L)
{
    CheckArgCount(L, 0);
    if (CSoundMan* soundMan = SSoundMan())
        soundMan->UnloadAll();
    return 0;
}

int stopAll(lua_State* L)
{
    CheckArgCount(L, 0);
    if (CSoundMan* soundMan = SSoundMan())
        soundMan->StopAll();
    return 0;
}

int getIDFromLocation(lua_State* L)
{
    CLevelMan* levelMan = SLevelMan();
    return PushObjectSoundID(L, levelMan ? &levelMan->GetObjectRegistry() : nullptr,
                             "CSoundLib::getIDFromLocation");
}

int getIDFromGUI(lua_State* L)
{
    CGUIMan* guiMan = SGUIMan();
    return PushObjectSoundID(L, guiMan ? &guiMan->GetObjectRegistry() : nullptr, "CSoundLib::getIDFromGUI");
}

int isValid(lua_State* L)
{
    CheckArgCount(L, 1);
    lua_pushboolean(L, GetSound(L) ? 1 : 0);
    return 1;
}

// From the beginning, at priority 4 unless a second argument gives one (clamped to 1..4).
int play(lua_State* L)
{
    CSound* sound = RequireSound(L, {1, 2, 3, 4}, "CSoundLib::play");
    const int32_t priority = lua_gettop(L) >= 2 ? GetClampedIntArg(L, 2, 1, 4, 1) : 4;
    Restart(sound, true, priority, OptionalFloat(L, 3), OptionalFloat(L, 4));
    return 0;
}

int stop(lua_State* L)
{
    CSound* sound = RequireSound(L, {1, 2}, "CSoundLib::stop");
    const float fadeOut = OptionalFloat(L, 2);
    if (fadeOut > kShortestFade)
        SSoundMan()->FadeOut(sound, fadeOut);
    else
        sound->Stop();
    return 0;
}

// On from the current progress, at priority 4 unless a second argument gives one (not clamped).
int resume(lua_State* L)
{
    CSound* sound = RequireSound(L, {1, 2, 3, 4}, "CSoundLib::resume");
    const int32_t priority = lua_gettop(L) >= 2 ? PriorityArg(L) : 4;
    Restart(sound, false, priority, OptionalFloat(L, 3), OptionalFloat(L, 4));
    return 0;
}

int isPlaying(lua_State* L)
{
    lua_pushboolean(L, RequireSound(L, {1}, "CSoundLib::isPlaying")->IsPlaying() ? 1 : 0);
    return 1;
}

int playMusicByID(lua_State* L)
{
    CSound* sound = RequireSound(L, {1, 2, 3}, "CSoundLib::playMusicByID");
    Restart(sound, true, 0, OptionalFloat(L, 2), OptionalFloat(L, 3));
    return 0;
}

// The slot's sound ID, -1 when there is none.
void PushSlot(lua_State* L, int32_t iPriority)
{
    CSoundMan* soundMan = SSoundMan();
    CSound* sound = soundMan ? soundMan->GetPlayingSound(iPriority) : nullptr;
    lua_pushnumber(L, sound ? static_cast<lua_Number>(static_cast<uint32_t>(sound->GetRegistryID())) : -1.0);
}

int getPlayingMusic(lua_State* L)
{
    CheckArgCount(L, 0);
    PushSlot(L, 0);
    return 1;
}

int getPlayingSound(lua_State* L)
{
    CheckArgCount(L, 1);
    PushSlot(L, GetIntArg(L, 1, 0));
    return 1;
}

int getDuration(lua_State* L)
{
    lua_pushnumber(L, RequireSound(L, {1}, "CSoundLib::getDuration")->GetDuration());
    return 1;
}

int getProgress(lua_State* L)
{
    lua_pushnumber(L, RequireSound(L, {1}, "CSoundLib::getProgress")->GetProgress());
    return 1;
}

int setProgress(lua_State* L)
{
    CSound* sound = RequireSound(L, {2}, "CSoundLib::setProgress");
    sound->SetProgress(GetClampedFloatArg(L, 2, 0.0f, sound->GetDuration(), 0.0f));
    return 0;
}

int getVolume(lua_State* L)
{
    lua_pushnumber(L, RequireSound(L, {1}, "CSoundLib::getVolume")->GetVolume());
    return 1;
}

int setVolume(lua_State* L)
{
    RequireSound(L, {2}, "CSoundLib::setVolume")->SetVolume(VolumeArg(L, 2));
    return 0;
}

int getLoop(lua_State* L)
{
    lua_pushboolean(L, RequireSound(L, {1}, "CSoundLib::getLoop")->GetLoop() ? 1 : 0);
    return 1;
}

int setLoop(lua_State* L)
{
    RequireSound(L, {2}, "CSoundLib::setLoop")->SetLoop(GetBoolArg(L, 2, false));
    return 0;
}
} // namespace

// The "sound" table.
const CScriptEntry CSoundLib::kEntries[] = {
    ScriptEntry<getSystemVolume>("getSystemVolume"),
    ScriptEntry<setSystemVolume>("setSystemVolume"),
    ScriptEntry<getSoundVolume>("getSoundVolume"),
    ScriptEntry<setSoundVolume>("setSoundVolume"),
    ScriptEntry<getMusicVolume>("getMusicVolume"),
    ScriptEntry<setMusicVolume>("setMusicVolume"),
    ScriptEntry<playSound>("playSound"),
    ScriptEntry<playMusic>("playMusic"),
    ScriptEntry<load>("load"),
    ScriptEntry<isLoaded>("isLoaded"),
    ScriptEntry<unload>("unload"),
    ScriptEntry<unloadAll>("unloadAll"),
    ScriptEntry<stopAll>("stopAll"),
    ScriptEntry<getIDFromLocation>("getIDFromLocation"),
    ScriptEntry<getIDFromGUI>("getIDFromGUI"),
    ScriptEntry<isValid>("isValid"),
    ScriptEntry<play>("play"),
    ScriptEntry<stop>("stop"),
    ScriptEntry<resume>("resume"),
    ScriptEntry<isPlaying>("isPlaying"),
    ScriptEntry<playMusicByID>("playMusicByID"),
    ScriptEntry<getPlayingMusic>("getPlayingMusic"),
    ScriptEntry<getPlayingSound>("getPlayingSound"),
    ScriptEntry<getDuration>("getDuration"),
    ScriptEntry<getProgress>("getProgress"),
    ScriptEntry<setProgress>("setProgress"),
    ScriptEntry<getVolume>("getVolume"),
    ScriptEntry<setVolume>("setVolume"),
    ScriptEntry<getLoop>("getLoop"),
    ScriptEntry<setLoop>("setLoop"),
    kEndOfTable,
};

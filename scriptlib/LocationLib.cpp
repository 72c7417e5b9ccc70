/*
 * Connects Lua scripts to the level manager's location packs and to the location inside each pack.
 * Pack-level work such as unloading, switching the current location and resource loading goes
 * through PackArg, while visibility and hint settings go through LocationArg, which builds on it.
 * Both rest on GetPack and raise an error instead of returning null, so the entries use their
 * results directly. Two kinds of ID occur: location IDs from the location registry, and object IDs
 * from the level's object registry, which getObjectIDByPath returns and deleteFromClickQueue
 * takes.
 */
#include "app/LevelMan.h"
#include "app/LocationPack.h"
#include "core/StringUtils.h"
#include "scene/Location.h"
#include "scripting/ScriptArgs.h"
#include "scriptlib/ScriptTables.h"

#include <lua.h>

#include <string>

// The "location" table: the location packs of the level manager by their IDs in its location registry,
// the current location, the locations' visibility and hint settings, the level's click queue and deferred
// resource loading.
namespace
{
const char* const kLibrary = "location";
const char* const kNotFound = "Location pack not found";

std::string StringArg(lua_State* L, int iIndex)
{
    // Stays empty if the read stores nothing, so callers then work with an empty name or path.
    std::string text;
    ReadStringArg(L, iIndex, text);
    return text;
}

// Pushes three values and leaves alpha out; a caller that reports alpha pushes it afterwards and
// returns 4 instead of 3.
void PushColor(lua_State* L, const CRGBA& iColor)
{
    lua_pushnumber(L, iColor.red);
    lua_pushnumber(L, iColor.green);
    lua_pushnumber(L, iColor.blue);
}

// The registered location pack of the ID of argument 1 (with its location), or null.
CLocationPack* GetPack(lua_State* L)
{
    CLevelMan* levelMan = SLevelMan();
    // The dynamic_cast turns a registered object of another type into null, so it counts as no
    // pack at all.
    auto* pack = levelMan
                     ? dynamic_cast<CLocationPack*>(GetRegisteredArg(L, &levelMan->GetLocationRegistry(), 1))
                     : nullptr;
    // A pack without a location is treated as not found. LocationArg depends on this, since it
    // passes the location on untested.
    return pack && pack->GetLocation() ? pack : nullptr;
}

// The pack of argument 1; raises iReason (naming the entry) when there is none.
CLocationPack* PackArg(lua_State* L, const char* iFunction, const char* iReason = kNotFound)
{
    CLocationPack* pack = GetPack(L);
    // Callers use the returned pack without a test, so the raised error must leave this function.
    // A pack that is returned also proves that the level manager exists, as GetPack yields null
    // without one.
    if (!pack)
        RaiseFailure(L, kLibrary, iFunction, iReason);
    return pack;
}

CLocation* LocationArg(lua_State* L, const char* iFunction)
{
    return PackArg(L, iFunction)->GetLocation();
}

int getIDByName(lua_State* L)
{
    CheckArgCount(L, 1);
    CLevelMan* levelMan = SLevelMan();
    lua_pushnumber(L, levelMan ? levelMan->GetLocationRegistry().GetIDByName(StringArg(L, 1)) : -1);
    return 1;
}

int getCurrentID(lua_State* L)
{
    CheckArgCount(L, 0);
    CLevelMan* levelMan = SLevelMan();
    CLocationPack* current = levelMan ? levelMan->GetCurrentLocation() : nullptr;
    // By the current root's name: a pack unloaded this frame is current but no longer registered.
    const int32_t id = current ? levelMan->GetLocationRegistry().GetIDByName(current->GetName()) : -1;
    // With no current location the id is -1, which the cast turns into 4294967295 before it
    // becomes a Lua number, so scripts do not see a negative value here.
    lua_pushnumber(L, static_cast<uint32_t>(id));
    return 1;
}

// Takes a location ID and a path searched from that location, and returns an ID of the object
// registry, not of the location registry.
int getObjectIDByPath(lua_State* L)
{
    CheckArgCount(L, 2);
    CLocation* location =
        PackArg(L, "CLocationLib::getObjectIDByPath", "location pack not found")->GetLocation();
    CGameObject* object = location->FindByPath(StringArg(L, 2));
    // The second lookup uses the path the found object reports for itself, not the script's
    // argument. A missing object gives -1, pushed as 4294967295 by the cast below.
    const int32_t id = object ? SLevelMan()->GetObjectRegistry().GetIDByName(object->GetPath()) : -1;
    lua_pushnumber(L, static_cast<uint32_t>(id));
    return 1;
}

int load(lua_State* L)
{
    CheckArgCount(L, 1);
    const std::string name = StringArg(L, 1);
    CLevelMan* levelMan = SLevelMan();
    // The argument is a pack name, not an ID, because the pack has no registered ID to give before
    // it is loaded. A missing level manager and a failed load end in the same error, which quotes
    // the name.
    if (!levelMan || !levelMan->LoadLocationPack(name))
        return RaiseFailure(L, kLibrary, "CLocationLib::load",
                            FormatString("Error loading Location pack '%s'", name.c_str()).c_str());
    return 0;
}

int unload(lua_State* L)
{
    CheckArgCount(L, 1);
    CLocationPack* pack = PackArg(L, "CLocationLib::unload");
    // The level manager needs no test here, because PackArg finds a pack only when there is one.
    SLevelMan()->UnloadLocationPack(pack);
    return 0;
}

int setCurrent(lua_State* L)
{
    CheckArgCount(L, 1);
    CLocationPack* pack = PackArg(L, "CLocationLib::setCurrent");
    SLevelMan()->SetCurrentLocation(pack);
    return 0;
}

int resetCurrent(lua_State* L)
{
    CheckArgCount(L, 0);
    // Null means no current location. This entry takes no ID, so the level manager has to be
    // tested here, unlike in setCurrent.
    if (CLevelMan* levelMan = SLevelMan())
        levelMan->SetCurrentLocation(nullptr);
    return 0;
}

int getVisible(lua_State* L)
{
    CheckArgCount(L, 1);
    lua_pushboolean(L, LocationArg(L, "CLocationLib::getVisible")->IsVisible());
    return 1;
}

int setVisible(lua_State* L)
{
    CheckArgCount(L, 2);
    LocationArg(L, "CLocationLib::setVisible")->SetVisible(GetBoolArg(L, 2, false));
    return 0;
}

int getHintTextColor(lua_State* L)
{
    CheckArgCount(L, 1);
    PushColor(L, LocationArg(L, "CLocationLib::getHintTextColor")->GetHintTextColor());
    return 3;
}

int setHintTextColor(lua_State* L)
{
    CheckArgCount(L, 4);
    CLocation* location = LocationArg(L, "CLocationLib::setHintTextColor");
    // Alpha is fixed at 255, which matches the getter: it reports only red, green and blue.
    location->SetHintTextColor(
        CRGBA(GetColorComponentArg(L, 2), GetColorComponentArg(L, 3), GetColorComponentArg(L, 4), 255));
    return 0;
}

int getHintBackColor(lua_State* L)
{
    CheckArgCount(L, 1);
    const CRGBA& color = LocationArg(L, "CLocationLib::getHintBackColor")->GetHintBackColor();
    PushColor(L, color);
    lua_pushnumber(L, color.alpha);
    return 4;
}

int setHintBackColor(lua_State* L)
{
    const int count = CheckArgCount(L, {4, 5});
    CLocation* location = LocationArg(L, "CLocationLib::setHintBackColor");
    // The argument count decides, not the value: a call with (ID, red, green, blue) gets alpha
    // 255, and a fifth argument replaces it.
    const uint8_t alpha = count == 5 ? GetColorComponentArg(L, 5) : 255;
    location->SetHintBackColor(
        CRGBA(GetColorComponentArg(L, 2), GetColorComponentArg(L, 3), GetColorComponentArg(L, 4), alpha));
    return 0;
}

int getHintFont(lua_State* L)
{
    CheckArgCount(L, 1);
    const CResourceHandle& font = LocationArg(L, "CLocationLib::getHintFont")->GetHintFont();
    // Without a font the script gets nil, not an empty name.
    if (!font)
    {
        lua_pushnil(L);
        return 1;
    }
    const std::string& name = font->GetName();
    lua_pushlstring(L, name.data(), name.size());
    return 1;
}

int setHintFont(lua_State* L)
{
    CheckArgCount(L, 2);
    LocationArg(L, "CLocationLib::setHintFont")->SetHintFontId(StringArg(L, 2));
    return 0;
}

int clearClickQueue(lua_State* L)
{
    CheckArgCount(L, 0);
    if (CLevelMan* levelMan = SLevelMan())
        levelMan->ClearClickQueue();
    return 0;
}

int deleteFromClickQueue(lua_State* L)
{
    CheckArgCount(L, 1);
    CLevelMan* levelMan = SLevelMan();
    // Argument 1 is an object ID here, unlike the location ID most entries take, and class mask 0
    // sets no class condition. Without a level manager the object stays null, so the test below
    // covers both cases and levelMan can be used after it.
    CGameObject* object =
        levelMan ? GetObjectArg<CGameObject>(L, &levelMan->GetObjectRegistry(), 1, 0) : nullptr;
    if (!object)
        return RaiseFailure(L, kLibrary, "CLocationLib::deleteFromClickQueue", "object not found");
    levelMan->RemoveFromClickQueue(object);
    return 0;
}

int isDeferredResourceLoading(lua_State* L)
{
    CheckArgCount(L, 1);
    lua_pushboolean(L,
                    LocationArg(L, "CLocationLib::isDeferredResourceLoading")->IsDeferredResourceLoading());
    return 1;
}

int getResourceLoadingState(lua_State* L)
{
    CheckArgCount(L, 1);
    // The state goes out as its plain number, so renumbering the enumerators would change what
    // scripts see. isResourcesLoaded spares them the number by comparing with rlsLoaded.
    lua_pushnumber(L, PackArg(L, "CLocationLib::getResourceLoadingState")->GetResourceState());
    return 1;
}

int isResourcesLoaded(lua_State* L)
{
    CheckArgCount(L, 1);
    lua_pushboolean(L, PackArg(L, "CLocationLib::isResourcesLoaded")->GetResourceState() == rlsLoaded);
    return 1;
}

int loadResources(lua_State* L)
{
    CheckArgCount(L, 1);
    // The entry returns no result; a script learns how loading stands from getResourceLoadingState
    // or isResourcesLoaded.
    PackArg(L, "CLocationLib::loadResources")->LoadResources();
    return 0;
}
} // namespace

// The functions above have internal linkage and are referred to only here, so a new entry needs a
// line in this table, before kEndOfTable.
const CScriptEntry CLocationLib::kEntries[] = {
    ScriptEntry<getIDByName>("getIDByName"),
    ScriptEntry<getCurrentID>("getCurrentID"),
    ScriptEntry<getObjectIDByPath>("getObjectIDByPath"),
    ScriptEntry<load>("load"),
    ScriptEntry<unload>("unload"),
    ScriptEntry<setCurrent>("setCurrent"),
    ScriptEntry<resetCurrent>("resetCurrent"),
    ScriptEntry<getVisible>("getVisible"),
    ScriptEntry<setVisible>("setVisible"),
    ScriptEntry<getHintTextColor>("getHintTextColor"),
    ScriptEntry<setHintTextColor>("setHintTextColor"),
    ScriptEntry<getHintBackColor>("getHintBackColor"),
    ScriptEntry<setHintBackColor>("setHintBackColor"),
    ScriptEntry<getHintFont>("getHintFont"),
    ScriptEntry<setHintFont>("setHintFont"),
    ScriptEntry<clearClickQueue>("clearClickQueue"),
    ScriptEntry<deleteFromClickQueue>("deleteFromClickQueue"),
    ScriptEntry<isDeferredResourceLoading>("isDeferredResourceLoading"),
    ScriptEntry<getResourceLoadingState>("getResourceLoadingState"),
    ScriptEntry<isResourcesLoaded>("isResourcesLoaded"),
    ScriptEntry<loadResources>("loadResources"),
    kEndOfTable,
};

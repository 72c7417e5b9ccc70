/*
 * Gives scripts the "profile" table, a thin layer over the profile manager. Some entries address a
 * profile by display name and others by index, and the two lookups are kept in NameArg and
 * ProfileArg. Creating, deleting and reading names by index raise a script error on failure, while
 * saving, loading, clearing and choosing the current profile do nothing when there is no manager.
 * Wide strings are converted to UTF-8 on the way out and back to wide on the way in.
 */
#include "app/Profile.h"
#include "app/ProfileMan.h"
#include "core/StringUtils.h"
#include "scripting/ScriptArgs.h"
#include "scriptlib/ScriptTables.h"

#include <lua.h>

#include <string>

// The "profile" table: the player profiles of the profile manager. Display names come and go as UTF-8.
namespace
{
const char* const kLibrary = "profile";

// The display name argument: a string (or a number as text), else empty.
std::wstring NameArg(lua_State* L)
{
    std::string name;
    ReadStringArg(L, 1, name);
    return Utf8ToWide(name);
}

void PushWide(lua_State* L, const std::wstring& iText)
{
    const std::string text = WideToUtf8(iText);
    // The length is passed along, so the text does not depend on a terminating zero.
    lua_pushlstring(L, text.data(), text.size());
}

// The profile at the index argument (GetUIntArg, default 0xFFFFFFFF), or null.
CProfile* ProfileArg(lua_State* L)
{
    // The default is the largest 32-bit value, so an argument that yields no index is not mistaken
    // for profile 0. The script's number reaches GetProfile unshifted.
    const uint32_t index = GetUIntArg(L, 1, 0xFFFFFFFFu);
    CProfileMan* profiles = SProfileMan();
    return profiles ? profiles->GetProfile(index) : nullptr;
}

int exists(lua_State* L)
{
    CheckArgCount(L, 1);
    const std::wstring name = NameArg(L);
    CProfileMan* profiles = SProfileMan();
    // Without a manager the answer is false and Exists is not called.
    lua_pushboolean(L, profiles && profiles->Exists(name));
    return 1;
}

int create(lua_State* L)
{
    CheckArgCount(L, 1);
    const std::wstring name = NameArg(L);
    CProfileMan* profiles = SProfileMan();
    // A missing manager and a refused creation end in the same error; success returns nothing to
    // the script.
    if (!profiles || !profiles->CreateProfile(name))
        return RaiseFailure(L, kLibrary, "CProfileLib::create", "Error creating profile");
    return 0;
}

// The underscore is there because delete is a C++ keyword; the table below registers the entry as
// "delete".
int delete_(lua_State* L)
{
    CheckArgCount(L, 1);
    const std::wstring name = NameArg(L);
    CProfileMan* profiles = SProfileMan();
    if (!profiles || !profiles->DeleteProfile(name))
        return RaiseFailure(L, kLibrary, "CProfileLib::delete_", "Error deleting profile");
    return 0;
}

int save(lua_State* L)
{
    CheckArgCount(L, 0);
    if (CProfileMan* profiles = SProfileMan())
        profiles->Save();
    return 0;
}

int load(lua_State* L)
{
    CheckArgCount(L, 0);
    if (CProfileMan* profiles = SProfileMan())
        profiles->Load();
    return 0;
}

int clear(lua_State* L)
{
    CheckArgCount(L, 0);
    if (CProfileMan* profiles = SProfileMan())
        profiles->Clear();
    return 0;
}

int getCurrent(lua_State* L)
{
    CheckArgCount(L, 0);
    CProfileMan* profiles = SProfileMan();
    // No manager and no current profile look the same to the script: both give nil.
    CProfile* current = profiles ? profiles->GetCurrentProfile() : nullptr;
    if (current)
        PushWide(L, current->GetDisplayName());
    else
        lua_pushnil(L);
    return 1;
}

int setCurrent(lua_State* L)
{
    CheckArgCount(L, 1);
    const std::wstring name = NameArg(L);
    // Nothing is returned to the script, so one that must know the outcome has to ask getCurrent
    // afterwards.
    if (CProfileMan* profiles = SProfileMan())
        profiles->SetCurrentProfileByName(name);
    return 0;
}

int getCount(lua_State* L)
{
    CheckArgCount(L, 0);
    CProfileMan* profiles = SProfileMan();
    lua_pushnumber(L, profiles ? profiles->GetProfileCount() : 0);
    return 1;
}

int getDirectoryName(lua_State* L)
{
    CheckArgCount(L, 1);
    CProfile* profile = ProfileArg(L);
    // The same error covers a missing manager and an index for which the manager has no profile.
    if (!profile)
        return RaiseFailure(L, kLibrary, "CProfileLib::getDirectoryName", "profile not found");
    PushWide(L, profile->GetFolderName());
    return 1;
}

int getDisplayName(lua_State* L)
{
    CheckArgCount(L, 1);
    CProfile* profile = ProfileArg(L);
    if (!profile)
        return RaiseFailure(L, kLibrary, "CProfileLib::getDisplayName", "profile not found");
    PushWide(L, profile->GetDisplayName());
    return 1;
}
} // namespace

// The names in quotes are the ones scripts use. The array is declared without a length, so
// kEndOfTable has to stay last and new entries go before it.
const CScriptEntry CProfileLib::kEntries[] = {
    ScriptEntry<exists>("exists"),
    ScriptEntry<create>("create"),
    ScriptEntry<delete_>("delete"),
    ScriptEntry<save>("save"),
    ScriptEntry<load>("load"),
    ScriptEntry<clear>("clear"),
    ScriptEntry<getCurrent>("getCurrent"),
    ScriptEntry<setCurrent>("setCurrent"),
    ScriptEntry<getCount>("getCount"),
    ScriptEntry<getDirectoryName>("getDirectoryName"),
    ScriptEntry<getDisplayName>("getDisplayName"),
    kEndOfTable,
};

/*
 * Lets scripts end the program, query and change the display, and store or restore the player's
 * settings. Each entry defined here checks its argument count first, then asks the global
 * accessors for the application, renderer or profile manager at call time, so no pointer is kept
 * between calls. Reads answer with defaults and setters do nothing when the renderer is absent,
 * but a mode description or a settings entry without what it needs raises a script failure. The
 * table at the end binds these functions, plus two borrowed from the cursor library, to their
 * script names.
 */
#include "app/Application.h"
#include "app/ProfileMan.h"
#include "core/ConfigMan.h"
#include "core/MemoryStream.h"
#include "core/Settings.h"
#include "core/Source.h"
#include "render/DisplayModes.h"
#include "render/Renderer.h"
#include "scripting/ScriptArgs.h"
#include "scriptlib/CursorLib.h"
#include "scriptlib/ScriptTables.h"

#include <lua.h>

#include <memory>

// The "system" table: ending the program, the display, the system cursor and the player's settings in the
// current profile's folder.
namespace
{
const char* const kLibrary = "system";
const wchar_t* const kSettingsFile = L"settings.xml";
const char* const kNoProfile = "Profile does not exists";

// Null without a renderer, so callers test the result before using it.
CDisplayModes* DisplayModes()
{
    CRenderer* renderer = SRenderer();
    return renderer ? renderer->GetDisplayModes() : nullptr;
}

// The return value is the number of results Lua takes from the stack, so it must match the pushes:
// a 1920 x 1080 mode of 32 bits gives 1920, 1080, 32 and returns 3, or 1920, 1080 and returns 2
// without depth.
int PushMode(lua_State* L, const TDisplayMode& iMode, bool iWithDepth)
{
    lua_pushnumber(L, iMode.mWidth);
    lua_pushnumber(L, iMode.mHeight);
    if (!iWithDepth)
        return 2;
    lua_pushnumber(L, iMode.mBitsPerPixel);
    return 3;
}

// The current profile's folder, or null.
CSource* ProfileFolder()
{
    CProfileMan* profiles = SProfileMan();
    return profiles ? profiles->GetCurrentProfileSource() : nullptr;
}

void ApplyDefaultSettings()
{
    if (CConfigMan* config = SConfigMan())
        config->GetDefaultSettings().Apply();
}

// The underscore keeps this function apart from the C library's exit, with which an unqualified
// use would be ambiguous; scripts see the plain name from the table.
int exit_(lua_State* L)
{
    CheckArgCount(L, 0);
    if (CApplication* application = SApplication())
        application->Quit();
    return 0;
}

int getDesktopResolution(lua_State* L)
{
    CheckArgCount(L, 0);
    CDisplayModes* modes = DisplayModes();
    // Without display modes a default-constructed mode is pushed, so the script still receives
    // three values.
    return PushMode(L, modes ? modes->GetDesktopMode() : TDisplayMode(), true);
}

int getWindowResolution(lua_State* L)
{
    CheckArgCount(L, 0);
    CDisplayModes* modes = DisplayModes();
    return PushMode(L, modes ? modes->GetCurrentMode() : TDisplayMode(), true);
}

int setWindowResolution(lua_State* L)
{
    CheckArgCount(L, 2);
    const int32_t width = GetIntArg(L, 1, 0);
    const int32_t height = GetIntArg(L, 2, 0);
    if (CRenderer* renderer = SRenderer())
        renderer->SetResolution(width, height);
    return 0;
}

int isFullScreenMode(lua_State* L)
{
    CheckArgCount(L, 0);
    CRenderer* renderer = SRenderer();
    // The && turns a missing renderer into false before IsFullscreen could be called on null.
    lua_pushboolean(L, renderer && renderer->IsFullscreen());
    return 1;
}

int setFullScreenMode(lua_State* L)
{
    CheckArgCount(L, 1);
    const bool fullscreen = GetBoolArg(L, 1, false);
    if (CRenderer* renderer = SRenderer())
        renderer->SetFullscreen(fullscreen);
    return 0;
}

int getVideoModeCount(lua_State* L)
{
    CheckArgCount(L, 0);
    CDisplayModes* modes = DisplayModes();
    lua_pushnumber(L, modes ? modes->GetModeCount() : 0);
    return 1;
}

int getVideoModeDesc(lua_State* L)
{
    CheckArgCount(L, 1);
    const int32_t index = GetIntArg(L, 1, 0);
    CDisplayModes* modes = DisplayModes();
    // Indexes are zero-based, unlike Lua's own arrays: with 3 modes, 0 to 2 pass and 3 fails. The
    // null test has to come first, and a missing mode list is reported as an invalid index too.
    if (!modes || index < 0 || index >= modes->GetModeCount())
        return RaiseFailure(L, kLibrary, "CSystemLib::getVideoModeDesc", "Invalid index");
    return PushMode(L, modes->GetMode(index), false);
}

int isSettingsExists(lua_State* L)
{
    CheckArgCount(L, 0);
    CSource* folder = ProfileFolder();
    if (!folder)
        return RaiseFailure(L, kLibrary, "CSystemLib::isSettingsExists", kNoProfile);
    lua_pushboolean(L, folder->FileExists(kSettingsFile));
    return 1;
}

int saveSettings(lua_State* L)
{
    CheckArgCount(L, 0);
    CSource* folder = ProfileFolder();
    if (!folder)
        return RaiseFailure(L, kLibrary, "CSystemLib::saveSettings", kNoProfile);
    // The manager needs no null test of its own here, because a non-null folder can only have come
    // from an existing manager.
    SProfileMan()->SaveSettingsInForce();
    return 0;
}

int loadSettings(lua_State* L)
{
    CheckArgCount(L, 0);
    CSource* folder = ProfileFolder();
    if (!folder)
        return RaiseFailure(L, kLibrary, "CSystemLib::loadSettings", kNoProfile);
    // The unique_ptr owns the opened stream and deletes it on return; LoadFromStream merely
    // borrows it.
    std::unique_ptr<CMemoryStream> stream(folder->Open(kSettingsFile));
    CSettings settings;
    // Settings that fail to load are no script error: the configured defaults are applied instead.
    if (settings.LoadFromStream(stream.get()))
        settings.Apply();
    else
        ApplyDefaultSettings();
    return 0;
}

// Asks for no profile folder, so unlike the other settings entries it also works before a profile
// exists.
int resetSettings(lua_State* L)
{
    CheckArgCount(L, 0);
    ApplyDefaultSettings();
    return 0;
}
} // namespace

// kEndOfTable closes the list and has to stay last; new entries go above it.
const CScriptEntry CSystemLib::kEntries[] = {
    ScriptEntry<exit_>("exit"),
    ScriptEntry<getDesktopResolution>("getDesktopResolution"),
    ScriptEntry<getWindowResolution>("getWindowResolution"),
    ScriptEntry<setWindowResolution>("setWindowResolution"),
    ScriptEntry<isFullScreenMode>("isFullScreenMode"),
    ScriptEntry<setFullScreenMode>("setFullScreenMode"),
    ScriptEntry<CCursorLib::isUseSystemCursor>("isUseSystemCursor"),
    ScriptEntry<CCursorLib::setUseSystemCursor>("setUseSystemCursor"),
    ScriptEntry<getVideoModeCount>("getVideoModeCount"),
    ScriptEntry<getVideoModeDesc>("getVideoModeDesc"),
    ScriptEntry<isSettingsExists>("isSettingsExists"),
    ScriptEntry<saveSettings>("saveSettings"),
    ScriptEntry<loadSettings>("loadSettings"),
    ScriptEntry<resetSettings>("resetSettings"),
    kEndOfTable,
};

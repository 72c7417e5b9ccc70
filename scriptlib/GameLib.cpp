/*
 * Gives Lua scripts access to saving, pausing and handler texts through thin functions of one
 * shape: check the argument count, read the arguments, ask a manager, push the results. Accessors
 * such as SSaveMan() and SApplication() supply the managers, and their null result is tested at
 * each use. Without its manager a command does nothing, a yes-or-no question answers false and a
 * handler getter gives an empty text; getLoaderScreen raises a failure. The value an entry returns
 * tells Lua how many results it pushed.
 */
#include "app/Application.h"
#include "app/GameMan.h"
#include "app/SaveMan.h"
#include "core/TimeMan.h"
#include "scripting/ScriptArgs.h"
#include "scriptlib/ScriptTables.h"

#include <lua.h>

#include <string>

// The "game" table: save and load requests and the questions about saved games, the release of unused
// resources, the pause and focus of the application, and eight of its handler texts. Save names are the
// file names of the saves without ".sav".
namespace
{
std::string StringArg(lua_State* L, int iIndex)
{
    // Starts empty, so a read that leaves the variable untouched yields an empty name or text.
    std::string text;
    ReadStringArg(L, iIndex, text);
    return text;
}

void PushString(lua_State* L, const std::string& iText)
{
    // The length is passed along, so a text with zero bytes inside arrives whole. Lua makes its
    // own copy, which lets callers hand in a temporary.
    lua_pushlstring(L, iText.data(), iText.size());
}

int saveState(lua_State* L)
{
    CheckArgCount(L, 1);
    const std::string name = StringArg(L, 1);
    if (CSaveMan* saveMan = SSaveMan())
        saveMan->RequestSave(name);
    return 0;
}

int loadState(lua_State* L)
{
    CheckArgCount(L, 1);
    const std::string name = StringArg(L, 1);
    if (CSaveMan* saveMan = SSaveMan())
        saveMan->RequestLoad(name);
    return 0;
}

int isSaveExists(lua_State* L)
{
    CheckArgCount(L, 1);
    const std::string name = StringArg(L, 1);
    CSaveMan* saveMan = SSaveMan();
    // The && stops before the call when there is no manager, so the script gets false rather than
    // an error.
    lua_pushboolean(L, saveMan && saveMan->IsSaveExists(name));
    return 1;
}

int deleteSave(lua_State* L)
{
    CheckArgCount(L, 1);
    const std::string name = StringArg(L, 1);
    if (CSaveMan* saveMan = SSaveMan())
        saveMan->DeleteSave(name);
    return 0;
}

int getLoaderScreen(lua_State* L)
{
    CheckArgCount(L, 1);
    const std::string name = StringArg(L, 1);
    CSaveMan* saveMan = SSaveMan();
    std::string screen;
    // A missing manager and a failed lookup end in the same failure text. The screen is filled
    // through the reference and pushed only after the lookup succeeds.
    if (!saveMan || !saveMan->GetSaveLoaderScreen(name, screen))
        return RaiseFailure(L, "game", "CGameLib::getLoaderScreen", "Save does not exists");
    PushString(L, screen);
    return 1;
}

int unloadUnusedResources(lua_State* L)
{
    CheckArgCount(L, 0);
    if (CGameMan* gameMan = SGameMan())
        gameMan->RequestUnload();
    return 0;
}

int isPaused(lua_State* L)
{
    CheckArgCount(L, 0);
    CApplication* application = SApplication();
    // Asks for the script's own pause only; isActualPaused asks the time manager instead, so the
    // two answers can differ.
    lua_pushboolean(L, application && application->IsPausedByScript());
    return 1;
}

int setPaused(lua_State* L)
{
    CheckArgCount(L, 1);
    const bool paused = GetBoolArg(L, 1, false);
    if (CApplication* application = SApplication())
        application->SetPausedByScript(paused);
    return 0;
}

int isActualPaused(lua_State* L)
{
    CheckArgCount(L, 0);
    CTimeMan* timeMan = STimeMan();
    lua_pushboolean(L, timeMan && timeMan->IsGamePaused());
    return 1;
}

int isActive(lua_State* L)
{
    CheckArgCount(L, 0);
    CApplication* application = SApplication();
    lua_pushboolean(L, application && application->IsActive());
    return 1;
}

// The getter and the setter of one of the application's handler texts.
template <EApplicationHandler tHandler> int getHandler(lua_State* L)
{
    CheckArgCount(L, 0);
    CApplication* application = SApplication();
    PushString(L, application ? application->GetHandler(tHandler).GetValue() : std::string());
    return 1;
}

// The handler is a template argument because the table entries name functions that take the
// lua_State alone; each value of tHandler therefore gives a function of its own.
template <EApplicationHandler tHandler> int setHandler(lua_State* L)
{
    CheckArgCount(L, 1);
    const std::string text = StringArg(L, 1);
    if (CApplication* application = SApplication())
        application->GetHandler(tHandler).Set(text);
    return 0;
}
} // namespace

// kEndOfTable closes the list, so new entries go above it. A handler needs two lines with the same
// enumerator; a mismatch would still compile, and the getter would read a different text from the
// one the setter writes.
const CScriptEntry CGameLib::kEntries[] = {
    ScriptEntry<saveState>("saveState"),
    ScriptEntry<loadState>("loadState"),
    ScriptEntry<isSaveExists>("isSaveExists"),
    ScriptEntry<deleteSave>("deleteSave"),
    ScriptEntry<getLoaderScreen>("getLoaderScreen"),
    ScriptEntry<unloadUnusedResources>("unloadUnusedResources"),
    ScriptEntry<isPaused>("isPaused"),
    ScriptEntry<setPaused>("setPaused"),
    ScriptEntry<isActualPaused>("isActualPaused"),
    ScriptEntry<isActive>("isActive"),
    ScriptEntry<getHandler<ApplicationOnUpdate>>("getOnUpdate"),
    ScriptEntry<setHandler<ApplicationOnUpdate>>("setOnUpdate"),
    ScriptEntry<getHandler<ApplicationOnExit>>("getOnExit"),
    ScriptEntry<setHandler<ApplicationOnExit>>("setOnExit"),
    ScriptEntry<getHandler<ApplicationOnPaused>>("getOnPaused"),
    ScriptEntry<setHandler<ApplicationOnPaused>>("setOnPaused"),
    ScriptEntry<getHandler<ApplicationOnActivated>>("getOnActivated"),
    ScriptEntry<setHandler<ApplicationOnActivated>>("setOnActivated"),
    ScriptEntry<getHandler<ApplicationOnSaveState>>("getOnSaveState"),
    ScriptEntry<setHandler<ApplicationOnSaveState>>("setOnSaveState"),
    ScriptEntry<getHandler<ApplicationOnLoadState>>("getOnLoadState"),
    ScriptEntry<setHandler<ApplicationOnLoadState>>("setOnLoadState"),
    ScriptEntry<getHandler<ApplicationOnShiftM>>("getOnShiftM"),
    ScriptEntry<setHandler<ApplicationOnShiftM>>("setOnShiftM"),
    ScriptEntry<getHandler<ApplicationOnShiftH>>("getOnShiftH"),
    ScriptEntry<setHandler<ApplicationOnShiftH>>("setOnShiftH"),
    kEndOfTable,
};

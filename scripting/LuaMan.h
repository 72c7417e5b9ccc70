#pragma once

#include "core/Singleton.h"
#include "scripting/ScriptFiles.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

// Engine code includes this header to run scripts; it does not pull in Lua's headers.
struct lua_State;
class CScriptEntry;
struct TScriptTable;

// The script manager: owns the one Lua 5.1 state of the program, defines the script constants and tables in
// it, and runs code texts. Every Lua error that reaches it is shown as a panic and the code that raised it
// is abandoned. Main thread only.
class CLuaMan : public CSingleton
{
public:
    // A table name with its entries.
    using TTableList = std::vector<std::pair<std::string, const CScriptEntry*>>;

    // Takes the script tables Init registers, in their order: the program hands over the engine's list,
    // tests their own. No state yet, Init creates it.
    explicit CLuaMan(const std::vector<TScriptTable>& iTables);
    // A manager that registers no script table.
    CLuaMan();
    // Closes the state.
    ~CLuaMan() override;
    CLuaMan(const CLuaMan&) = delete;
    CLuaMan& operator=(const CLuaMan&) = delete;

    // Closes any previous state and opens a fresh one: the standard libraries, the script constants, the
    // script tables, and the snapshot of the globals stored in the Lua registry under "__perm". The stack is
    // left empty. False, with the state closed, when no state could be made or a step raised a Lua error
    // (reported as a panic; a table list whose dotted name meets a non-table does).
    bool Init() override;
    // Closes the state when there is one and forgets it.
    void Close();

    // Steps of Init, on the manager's state; they may raise Lua errors, so they run inside a protected call.
    // Sets the 49 script constants as globals, in their order.
    void RegisterConstants();
    // Registers the tables in list order (RegisterScriptTable) and leaves the stack as it found it; a change
    // of its height is reported ("Invald stack size").
    void RegisterLibraries();
    // Copies every key and value of the table at iSource (a stack index or LUA_GLOBALSINDEX) into the table
    // at iTarget with raw sets (no metamethods). A change of the stack height is reported as the panic
    // "Invald stack size".
    void CopyTable(int iTarget, int iSource);

    // Compiles the text as one fresh chunk and calls it with no arguments; its results are dropped. An empty
    // text is success and runs nothing. A compile or run error is reported (ReportError) and gives false, as
    // does any text while there is no state.
    bool RunString(const std::string& iCode);
    // Runs the scripts' texts in list order. At the first that fails, after its own report, the panic
    // "Error in <name> file" and false; the rest do not run. True when all ran (also for an empty list).
    bool RunScripts(const TScriptList& iScripts);
    // Protected call of the function under its iArgCount arguments on top of the stack, with no message
    // handler. An error is reported (ReportError) and gives false; the error value is popped. The one place
    // that calls into Lua.
    bool PCall(int iArgCount, int iResultCount);
    // Runs the queued commands and the scheduled ones that are due; once per unpaused frame. Scripts cannot
    // queue commands yet, so there is nothing to run.
    void ProcessCommands();
    // Shows the error value on top of the stack as a panic ("Unknown error" when it is neither a string nor a
    // number) and pops it.
    void ReportError();

    // The state, or null before Init and after Close.
    lua_State* GetState() const { return mState; }
    // The tables Init registers, in order.
    const TTableList& GetScriptTables() const { return mScriptTables; }

private:
    // Init's steps after the state exists, run as a protected call with the manager as argument 1.
    static int InitState(lua_State* L);

    lua_State* mState = nullptr;
    // Code texts queued by scripts, run in order by the frame; the scheduled commands, ordered by due time,
    // go next to them.
    std::vector<std::string> mCommands;
    TTableList mScriptTables;
    // Requests to drop the queued and the scheduled commands.
    bool mClearCommands = false;
    bool mClearScheduled = false;
    // Texts of queued and scheduled commands that are cancelled.
    std::set<std::string> mCancelledCommands;
    std::set<std::string> mCancelledScheduled;
};

// The shared script manager, or null before the holder sets it.
inline CLuaMan* SLuaMan()
{
    return CSingletonSlot<CLuaMan>::Get();
}
// Installs the shared script manager (null clears it). While one is installed, handler texts run by core
// (RunScriptHook) reach its RunString.
void SetLuaMan(CLuaMan* iLuaMan);

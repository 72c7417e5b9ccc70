#pragma once

#include "core/Serializable.h"
#include "core/Singleton.h"
#include "scripting/LuaPersist.h"
#include "scripting/ScriptFiles.h"

#include <cstdint>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Engine code includes this header to run scripts; it does not pull in Lua's headers.
struct lua_State;
class CLuaStateHeap;
class CMemoryStream;
class CScriptEntry;
struct TScriptTable;

// One scheduled command: Lua code that runs once the game clock has passed its due time.
struct CScheduledCommand
{
    float mTime = 0.0f; // due game time, seconds
    std::string mCode;
    // Whether the command survives saving and loading the game.
    bool mKeepOnLoad = true;
};

// A script-state record of a saved game as read, before anything of it is loaded (docs/script-state.md).
struct TScriptStateRecord
{
    // The saved globals: held in mBlob, or, read from a memory stream, where they lie in its buffer
    // (mBlobData, mBlobSize bytes), which must outlive the record's use.
    std::string mBlob;
    const uint8_t* mBlobData = nullptr;
    uint32_t mBlobSize = 0;
    const uint8_t* GetBlobData() const
    {
        return mBlobData ? mBlobData : reinterpret_cast<const uint8_t*>(mBlob.data());
    }
    uint32_t GetBlobSize() const { return mBlobData ? mBlobSize : static_cast<uint32_t>(mBlob.size()); }
    std::vector<std::string> mCommands;
    std::set<std::string> mCancelledCommands;
    bool mClearCommands = false;
    std::list<CScheduledCommand> mSchedule; // only the entries to keep on load
    std::set<std::string> mCancelledScheduled;
    bool mClearScheduled = false;
};

// The script manager: owns the one Lua 5.1 state of the program, defines the script constants and tables in
// it, and runs code texts. Every Lua error that reaches it is shown as a panic and the code that raised it
// is abandoned. It also keeps the commands scripts queue and schedule, and saves and restores the script
// state of a saved game. Main thread only.
class CLuaMan : public CSingleton, public ISerializable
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
    // script tables, and the permanents of saved states stored in the Lua registry under "__perm": the
    // globals as they are then, plus the C functions of their tables and the dotted tables with theirs, named
    // by path ("math.floor", "cursor.primary"). The stack is left empty. False, with the state closed, when
    // no state could be made or a step raised a Lua error (reported as a panic; a table list whose dotted
    // name meets a non-table does).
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
    // does any text while there is no state. Lua's messages name the chunk by iChunkName in Lua's form ("@"
    // and a file's path, "=" and a name of its own) or, when it is empty, by the start of the text.
    bool RunString(const std::string& iCode, const std::string& iChunkName = std::string());
    // Runs the scripts' texts in list order, each chunk named by the script's path (its file name when it has
    // none), so that Lua's messages give the file and line. At the first that fails, after its own report,
    // the panic "Error in <name> file" and false; the rest do not run. True when all ran (also for an empty
    // list).
    bool RunScripts(const TScriptList& iScripts);
    // Protected call of the function under its iArgCount arguments on top of the stack, with no message
    // handler. An error is reported (ReportError) and gives false; the error value is popped. The one place
    // that calls into Lua.
    bool PCall(int iArgCount, int iResultCount);

    // The command queue: code that runs once in the next unpaused frame, in the order of appending.
    void AppendCommand(const std::string& iCode);
    // Cancels every queued command with exactly this text for the next pass only.
    void DeleteCommand(const std::string& iCode);
    // Asks the next pass to stop after the command it is running (or after its first one) and drop the rest.
    void ClearCommands();
    // Schedules the code to run once the game clock has passed now + iDelay seconds (a negative delay gives a
    // due time in the past). Entries with equal due times run in the order they were scheduled.
    void ScheduleCommand(float iDelay, const std::string& iCode, bool iKeepOnLoad);
    // Cancels the earliest scheduled command with exactly this text that comes due from now on.
    void DeleteScheduledCommand(const std::string& iCode);
    // Asks the next schedule pass to stop after the entry it is handling and drop the whole schedule.
    void ClearScheduledCommands();
    // Runs the queued commands, then the scheduled ones whose due time lies before now; once per unpaused
    // frame. A failing command is reported and the pass goes on.
    void ProcessCommands();
    // Hands what the state's heap has kept free for a while back to the system (CLuaStateHeap::Tidy); once a
    // frame, paused or not.
    void TidyHeap();

    // The script state of a saved game: the globals (docs/script-state.md), then the queue, the schedule, the
    // cancel sets and the clear flags. False on a value that cannot be saved (reported as a panic that names
    // where it was found; the state is left as it was), on a stack that is not as the save built it (the
    // panic "LUA stack size invalid") and on a failed write (what was written stays written).
    bool Save(CStream& iStream) override;
    // Whether the last Save failed for lack of memory (its panic said "Script state not saved: not enough
    // memory").
    bool HasSaveLackedMemory() const { return mSaveLackedMemory; }
    // ReadRecord, then LoadRecord with the save's code run in this process. The game runs a saved game's
    // code only in the check process (ScriptStateCheck.h), which this serves, and loads what that made.
    bool Load(CStream& iStream) override;
    // Reads a whole script-state record; false for one cut short or damaged (its counts are checked against
    // what remains). From a memory stream the blob is not copied: the record points into the stream's buffer.
    static bool ReadRecord(CStream& iStream, TScriptStateRecord& oRecord);
    // Loads the record into a fresh state that replaces the running one only when the blob was restored: the
    // globals the save held overwrite the fresh ones, and the schedule's entries come back with their saved
    // due times. With iRunsCode the save's code (the functions __persist gave) runs, kept to making values
    // (CSavedCodeGuard, UnpersistLuaValue), and the load's time is that of a blob of its size
    // (SavedCodeLimitsForBlob) and of its counted steps; without, a blob that holds such code is refused as
    // damaged, and the load is bounded by its count alone, whatever it costs in this state's heap. A damaged
    // blob or refused code gives false and a panic, kept as GetLoadError, and leaves the running state, the
    // queue, the schedule, the sets and the flags as they were. ioScan: the blob's scan with its tables'
    // sizes (ScanPersistBlob), when the caller made it, which the load takes; null to scan the blob.
    bool LoadRecord(const TScriptStateRecord& iRecord, bool iRunsCode, TPersistBlobScan* ioScan = nullptr);
    // Whether the last load's blob ran the save's code.
    bool HasLoadRunCode() const { return mLoadRanCode; }
    // The globals as a blob appended to oBlob, written as they are: no __persist function runs, and every
    // table and userdata is saved as it is (PersistLuaValue): what a load made, handed on. A userdata that
    // newproxy made and left without a __persist in its metatable gets one of true first, so that later saves
    // keep it as it is (a load function sees a fresh state's globals: a __persist its maker takes from a
    // global of the game is nil there). What a later save of the game could not save is refused here, naming
    // it: false, with the panic, on such a value (any other userdata whose metatable has no __persist of true
    // or a Lua function, a table or userdata whose __persist is false or a C function, a suspended
    // coroutine, a C function that is no permanent).
    bool SaveValuesAsMade(CMemoryStream& oBlob);
    // Why the last Load's blob did not load (the panic it gave); "" when it loaded or the record was short.
    const std::string& GetLoadError() const { return mLoadError; }
    // What becomes of the states this manager loads (the game's own by default): a check's are thrown away,
    // with no finalizer of the save's code left in them; the check process's are written out and never
    // closed.
    void SetStateUse(ELoadedStateUse iUse) { mStateUse = iUse; }
    // Shows the error value on top of the stack as a panic ("Unknown error" when it is neither a string nor a
    // number) and pops it.
    void ReportError();

    // The state, or null before Init and after Close.
    lua_State* GetState() const { return mState; }
    // The tables Init registers, in order.
    const TTableList& GetScriptTables() const { return mScriptTables; }
    // The queue and the schedule as they stand.
    const std::vector<std::string>& GetCommands() const { return mCommands; }
    const std::list<CScheduledCommand>& GetScheduledCommands() const { return mSchedule; }

private:
    // Makes a fresh state as Init does, as mState on a heap of its own (mHeap), which must both be null;
    // false (nothing made) on failure.
    bool CreateState();
    // Appends the globals' blob to ioBlob (SaveState); false, with the panic, when they cannot be saved.
    bool WriteBlob(CMemoryStream& ioBlob, bool iAsMade);
    // The record's blob length and blob, written at the stream's position; false, the stream as it was when
    // it is a memory stream, when the globals cannot be saved.
    bool SaveBlob(CStream& iStream);
    // Init's steps after the state exists, run as a protected call with the manager as argument 1.
    static int InitState(lua_State* L);
    // The game clock as a float; 0 without a time manager.
    static float Now();

    lua_State* mState = nullptr;
    // The heap the state allocates from (CLuaStateHeap), which outlives it.
    std::unique_ptr<CLuaStateHeap> mHeap;
    // Code texts queued by scripts, run in order by the frame.
    std::vector<std::string> mCommands;
    // The scheduled commands, ordered by due time.
    std::list<CScheduledCommand> mSchedule;
    TTableList mScriptTables;
    // Requests to drop the queued and the scheduled commands.
    bool mClearCommands = false;
    bool mClearScheduled = false;
    // Texts of queued and scheduled commands that are cancelled.
    std::set<std::string> mCancelledCommands;
    std::set<std::string> mCancelledScheduled;
    std::string mLoadError;
    bool mLoadRanCode = false;
    bool mSaveLackedMemory = false;
    ELoadedStateUse mStateUse = ELoadedStateUse::Kept;
};

// The shared script manager, or null before the holder sets it.
inline CLuaMan* SLuaMan()
{
    return CSingletonSlot<CLuaMan>::Get();
}
// Installs the shared script manager (null clears it). While one is installed, handler texts run by core
// (RunScriptHook) reach its RunString.
void SetLuaMan(CLuaMan* iLuaMan);

#pragma once

#include "scripting/LuaMan.h"
#include "scripting/ScriptStateAnswer.h"

#include <string>

// A saved game's script state is checked in a process of its own, the program that runs started again
// from its running image with kScriptStateCheckArgument (whatever has become of its file since), before any
// of it replaces the running game's. That process maps the blob from a file in memory, loads it into a
// scratch state with sealed script tables (CSealedScriptTables) and runs the code the save holds, kept to
// making values (CSavedCodeGuard); it is the only place that code runs. When code ran, the whole state comes
// back as plain values, as a later save of the game could write them: the game loads those, and none of the
// save's code, and takes them only for a save whose blob holds code. The process is ended once it has used
// the load's time in processor time (TSavedCodeLimits, which it also keeps itself), and the time of handing
// on once more, however long one instruction, one insert, one C call or one check of it takes; once it
// makes no progress for a while when it could (TSavedCodeLimits::mStallSeconds: stopped, blocked); a crash
// inside it refuses the save.

// The argument that makes the executable the check process. Every program that checks saved games starts:
//   int main(int argc, char** argv) { if (IsScriptStateCheckCall(argc, argv)) return RunScriptStateCheck();
extern const char* const kScriptStateCheckArgument;
// The reason for the player when the game lacks the memory to load a script state the check passed, the
// saved one or what its code made.
extern const char* const kScriptStateLacksMemory;
// Lua's message for its lack of memory.
extern const char* const kLuaLacksMemory;

// Checks the blob of a script-state record in the check process, with the script tables of iTables sealed
// and the limits in force, the time of its steps given (the game's scan of the blob counts them, which it
// keeps in oScan when given, for the game's own load of the blob; a blob whose count passes the bound is
// refused for it, as the check's loader would, without a process). False when it does not load:
// oVerdict.mError says why, and oVerdict.mCheckFailure too when the check itself failed.
bool CheckScriptStateBlob(const CLuaMan::TTableList& iTables, const uint8_t* iBlob, uint32_t iBlobSize,
                          TScriptStateVerdict& oVerdict, TPersistBlobScan* oScan = nullptr);

bool IsScriptStateCheckCall(int iArgc, char** iArgv);
// The check process: reads its request on its standard input and answers on descriptor 3. Exit status 0
// when it answered, kCheckOutOfMemory when it ran out of memory.
constexpr int kCheckOutOfMemory = 3;
int RunScriptStateCheck();

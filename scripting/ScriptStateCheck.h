#pragma once

#include "scripting/LuaMan.h"

#include <string>

// A saved game's script state is checked in a process of its own, the game's executable started again with
// kScriptStateCheckArgument, before any of it replaces the running game's. That process loads the blob into
// a scratch state with sealed script tables (CSealedScriptTables) and runs the code the save holds, kept to
// making values (CSavedCodeGuard); it is the only place that code runs. What the code made comes back as
// plain values: the game then loads those, and none of the save's code. The process is ended once it has
// used the load's time in processor time (TSavedCodeLimits, which it also keeps itself), however long one
// instruction, one insert, one C call or one check of it takes; a crash inside it refuses the save. It
// loads its own answer again before giving it, so the game's load of it costs what it measured.

// The argument that makes the executable the check process. Every program that checks saved games starts:
//   int main(int argc, char** argv) { if (IsScriptStateCheckCall(argc, argv)) return RunScriptStateCheck();
extern const char* const kScriptStateCheckArgument;

// What the check found.
struct TScriptStateVerdict
{
    bool mLoads = false;
    // Why it does not load: the load's error ("Script state not loaded: ...", as CLuaMan::GetLoadError has
    // it), or how the check ended ("Script state not loaded: it takes more than 5 seconds of processor time
    // to check").
    std::string mError;
    // The first function of the game's tables its code called ("level.load"); empty when none was.
    std::string mFirstSealedCall;
    // When the save's code ran: the globals as it made them, written as they are, for the game to load in
    // place of the saved blob; empty otherwise.
    std::string mMadeBlob;
    // The processor time the check process used, as last seen.
    double mCheckSeconds = 0.0;
};

// Checks the blob of a script-state record in the check process, with the script tables of iTables sealed
// and the limits in force. False when it does not load (oVerdict.mError says why).
bool CheckScriptStateBlob(const CLuaMan::TTableList& iTables, const std::string& iBlob,
                          TScriptStateVerdict& oVerdict);

bool IsScriptStateCheckCall(int iArgc, char** iArgv);
// The check process: reads its request on its standard input and answers on descriptor 3. Exit status 0
// when it answered.
int RunScriptStateCheck();

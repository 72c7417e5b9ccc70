#pragma once

#include <vector>

struct TScriptTable;

// The caption and text of the refusal of a second copy.
constexpr const char* kGameCaption = "Vellomire";
constexpr const char* kAlreadyRunningText = "Another copy of game already running";
// The name of the single-instance lock.
constexpr const char* kInstanceLockName = "Zavri_Pellorin";

// The program: only one copy of the game runs (a second one shows "Another copy of game already running" and
// returns 0; a lock file that may not be opened is shown with its reason and returns 1; a lock that cannot
// be made is reported on stderr and the game runs unprotected); otherwise the application starts, runs until
// the quit message and shuts down. Returns 0 after a normal quit and 1 when the start-up failed. SIGINT,
// SIGTERM and SIGHUP end the program like the quit message.
// Started by the crash handler with its reserved first argument, it only shows the crash box and returns 0.
// iScriptTables: the script tables the game's scripts reach, in registration order.
int GameMain(int iArgc, char** iArgv, const std::vector<TScriptTable>& iScriptTables);

#pragma once

// The caption of the box that tells the player of a crash.
constexpr const char* kCrashCaption = "Crash";

// Makes the crash handler (platform/os/CrashSignals.h) catch the program's fatal signals on every thread:
// the report goes to stderr and, once the store has opened the personal folder, into "Dump.txt" and
// "Dump.dmp" there; the player sees it in the "Crash" box, shown by a fresh copy of the program (see
// HandleCrashBoxArguments), except where the game's messages go to stderr only (no display,
// VELLOMIRE_PANIC=stderr). Installed by GameMain right after it copied the arguments.
void InstallCrashHandler();

// The fresh copy's side: when the first argument is the crash box's reserved one, shows the report (the
// second argument) as the message captioned "Crash" and answers true; the program then ends without
// starting. False for every other command line.
bool HandleCrashBoxArguments(int iArgc, char** iArgv);

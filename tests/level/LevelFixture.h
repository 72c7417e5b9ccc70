#pragma once

#include "tests/level/GameWorld.h"

#include <string>

// The level "Main" of the tests of level files, saved games and the level tables, written into a game world:
// - the application script log.lua: Log(x) appends x and a blank to the global `trace`;
// - loader screens: "loading" (GUI pack "Loading", bar "Loading/Bar") and "plain" (the same pack, its bar
//   named without "/", so it has none);
// - location packs "A", "B", "C" (a layer "L" with sprites "s1", "s2", "s3"; "A" also a sound object "Hum"),
//   each with a script "<name>.lua" that logs "<name>.script", and root texts that log "<name>.init",
//   "<name>.load" and "<name>.current";
// - GUI packs "G1" and "G2" (a button "b"), logging "<name>.init" and "<name>.load";
// - the level: loader screen "loading", start location "B", texts logging "level.init", "level.load",
//   "level.saving", "level.loaded", and four scripts logging "s1" to "s4";
// - the sound data "tone" (2 s of 8-bit mono at 8000 Hz).
void WriteLevelFixture(CGameWorld& ioWorld);

// The log the level fixture's start writes: the level's scripts, its on_init, the packs' starts (location
// packs, then GUI packs), its on_load, the packs' on_load, then the start location becoming current.
extern const char* const kLevelStartTrace;

#pragma once

#include <cstddef>

// The C library's own random generator (random(), which Lua's math.random draws from through rand()): its
// state can be switched for another and back, each keeping its place.

// Makes iState (iSize bytes, aligned for int32_t, at least 8) the generator's state, its sequence started
// from iSeed; returns the state it replaced, null when it could not switch.
char* SwitchLibraryRandom(char* iState, size_t iSize, unsigned iSeed);
// Makes a state a switch returned the generator's state again, where its sequence stood.
void RestoreLibraryRandom(char* iState);

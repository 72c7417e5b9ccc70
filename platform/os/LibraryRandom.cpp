/*
 * Swaps the state buffer behind random(), so separate sequences can take turns.
 */
#include "platform/os/LibraryRandom.h"

#include <cstdlib>

char* SwitchLibraryRandom(char* iState, size_t iSize, unsigned iSeed)
{
    return initstate(iSeed, iState, iSize);
}

void RestoreLibraryRandom(char* iState)
{
    setstate(iState);
}

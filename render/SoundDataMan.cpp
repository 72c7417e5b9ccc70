/*
 * Does nothing on garbage collection, because the class holds no resources.
 */
#include "render/SoundDataMan.h"

void CSoundDataMan::CollectGarbage()
{
}

#include "render/MagicParticleSystemMan.h"

void CMagicParticleSystemMan::CollectGarbage()
{
}

#include "render/FontMan.h"

void CFontMan::CollectGarbage()
{
}

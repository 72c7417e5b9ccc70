#include "render/TextureMan.h"

void CTextureMan::CollectGarbage()
{
}

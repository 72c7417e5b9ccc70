#include "render/BackgroundResourceLoader.h"

void CBackgroundResourceLoader::DeliverResults()
{
}

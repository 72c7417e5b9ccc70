/*
 * Empty frame steps; saving and loading succeed without touching the stream.
 */
#include "render/LightMask.h"

void CLightMask::Update()
{
}

void CLightMask::Render()
{
}

bool CLightMask::Save(CStream& iStream)
{
    return true;
}

bool CLightMask::Load(CStream& iStream)
{
    return true;
}

/*
 * Keeps the one installed registry pointer; it is null until set.
 */
#include "scene/anim/AnimationRegistry.h"

namespace
{
CRegistry* sRegistry = nullptr; // main thread only
}

CRegistry* SAnimationRegistry()
{
    return sRegistry;
}

void SetAnimationRegistry(CRegistry* iRegistry)
{
    sRegistry = iRegistry;
}

#include "scene/anim/AnimationMan.h"

void CAnimationMan::UpdateAutorelease()
{
}

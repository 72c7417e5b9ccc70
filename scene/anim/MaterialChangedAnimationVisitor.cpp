#include "scene/anim/MaterialChangedAnimationVisitor.h"

#include "scene/anim/Animation.h"

void CMaterialChangedAnimationVisitor::VisitSimple(CAnimation* iAnimation) {}

#pragma once

#include "scene/anim/AnimationVisitor.h"

class CMaterial;

// Rebinds property animations when a sprite's material is replaced: an animation whose target is a
// property of the old material is bound to the same-named property of the new material (unbound when the
// new material has none, or there is no new material). Other animations are left alone.
class CMaterialChangedAnimationVisitor : public CAnimationVisitor
{
public:
    // Either material may be null; nothing is owned.
    CMaterialChangedAnimationVisitor(CMaterial* iOld, CMaterial* iNew) : mOld(iOld), mNew(iNew) {}

    // Nothing without an old material or for an animation that is not a property animation (flag 0x10,
    // reached through IAnimationPropertyTarget).
    void VisitSimple(CAnimation* iAnimation) override;

private:
    CMaterial* mOld;
    CMaterial* mNew;
};

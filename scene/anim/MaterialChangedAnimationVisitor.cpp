/*
 * Keeps a running animation working through a material swap: if its target belongs to the old
 * material, the property of the same name in the new one takes over.
 */
#include "scene/anim/MaterialChangedAnimationVisitor.h"

#include "render/Material.h"
#include "scene/anim/Animation.h"
#include "scene/anim/AnimationTarget.h"

namespace
{
// The class bit of property animations.
constexpr uint32_t kPropertyAnimationFlag = 1u << (AnimationTypeProperty + 1);
} // namespace

void CMaterialChangedAnimationVisitor::VisitSimple(CAnimation* iAnimation)
{
    if (!mOld || !iAnimation || !(iAnimation->GetClassFlags() & kPropertyAnimationFlag))
        return;
    IAnimationPropertyTarget* target = dynamic_cast<IAnimationPropertyTarget*>(iAnimation);
    if (!target)
        return;
    CProperty* property = target->GetTargetProperty();
    if (!property || !mOld->OwnsProperty(property))
        return;
    // The name is read from the old property, so the old material must still exist.
    target->SetTargetProperty(mNew ? mNew->FindProperty(property->GetName()) : nullptr);
}

// The engine's own animation kinds in the factories' table.
#include "scene/anim/Animation.h"
#include "scene/anim/BezierPathAnimation.h"
#include "scene/anim/CompositeAnimation.h"
#include "scene/anim/FrameSequenceAnimation.h"
#include "scene/anim/MoveAnimation.h"
#include "scene/anim/PropertyAnimation.h"

#include <new>

namespace
{
// One instance per class, so the table can hold a plain function pointer for each kind although a
// constructor has no address to take.
template <class T> CAnimation* Construct(CGameObject* iOwner)
{
    // A failed allocation gives null instead of an exception. The name is empty until the
    // animation is loaded or renamed.
    return new (std::nothrow) T(iOwner, std::string());
}
} // namespace

void RegisterBuiltinAnimationKinds()
{
    // Each id is also written into binary data and each tag is an element name in XML, so changing
    // either makes existing data unreadable for that kind.
    RegisterAnimationKind(AnimationTypeComposite, "COMPOSITE", &Construct<CCompositeAnimation>);
    RegisterAnimationKind(AnimationTypeFloat, "FLOAT_PROPERTY", &Construct<CFloatPropertyAnimation>);
    RegisterAnimationKind(AnimationTypeVector2, "VECTOR2_PROPERTY", &Construct<CVector2PropertyAnimation>);
    RegisterAnimationKind(AnimationTypeColor, "COLOR_PROPERTY", &Construct<CColorPropertyAnimation>);
    RegisterAnimationKind(AnimationTypeRectF, "RECTF_PROPERTY", &Construct<CRectFPropertyAnimation>);
    RegisterAnimationKind(AnimationTypeMove, "MOVE", &Construct<CMoveAnimation>);
    RegisterAnimationKind(AnimationTypeFrameSequence, "FRAMESEQUENCE", &Construct<CFrameSequenceAnimation>);
    RegisterAnimationKind(AnimationTypeBezierPath, "BEZIER_PATH", &Construct<CBezierPathAnimation>);
}

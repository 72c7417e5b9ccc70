/*
 * Turns keyframe values into offsets by adding an origin, read from the target at the first apply
 * and written back on unapply. The origin travels with the keys through copy, save and load.
 */
#include "scene/anim/MoveAnimation.h"

#include "core/Stream.h"

CMoveAnimation::CMoveAnimation(CGameObject* iOwner, const std::string& iName)
    : CSimplePropertyAnimation<CVector2>(iOwner, iName)
{
    SetTypeId(AnimationTypeMove);
}

CMoveAnimation::~CMoveAnimation()
{
    NotifyDestroyOnce();
}

void CMoveAnimation::Apply()
{
    // Applied again, it keeps the origin it captured the first time.
    if (!IsApplied() && mTarget)
        mOrigin = static_cast<CSimpleProperty<CVector2>*>(mTarget)->GetValue();
    // Needs the origin captured first, since the base apply evaluates and writes through SetValue.
    CSimplePropertyAnimation<CVector2>::Apply();
}

void CMoveAnimation::Unapply()
{
    // Runs before the base call clears the applied state that this test reads.
    if (IsApplied() && mTarget)
        static_cast<CSimpleProperty<CVector2>*>(mTarget)->Set(mOrigin);
    CSimplePropertyAnimation<CVector2>::Unapply();
}

void CMoveAnimation::SetValue(const CVector2& iValue)
{
    // With origin (100, 50) a key value of (10, 0) sets the target to (110, 50).
    CSimplePropertyAnimation<CVector2>::SetValue(CVector2(iValue.x + mOrigin.x, iValue.y + mOrigin.y));
}

void CMoveAnimation::CopyFrom(const CAnimation& iOther)
{
    CSimplePropertyAnimation<CVector2>::CopyFrom(iOther);
    if (const auto* other = dynamic_cast<const CMoveAnimation*>(&iOther))
        mOrigin = other->mOrigin;
}

bool CMoveAnimation::Save(CStream& iStream)
{
    return CSimplePropertyAnimation<CVector2>::Save(iStream) && iStream.WriteValue(mOrigin.x) &&
           iStream.WriteValue(mOrigin.y);
}

bool CMoveAnimation::Load(CStream& iStream)
{
    return CSimplePropertyAnimation<CVector2>::Load(iStream) && iStream.ReadValue(mOrigin.x) &&
           iStream.ReadValue(mOrigin.y);
}

#pragma once

#include "core/Vector2.h"
#include "scene/anim/PropertyAnimation.h"

// A relative move (type id 8, MOVE): a CVector2 keyframe animation whose keys are offsets from the value
// the target held when the animation was applied; unapplying puts that value back. The XML names the target
// (normally "position"). Binary form: the keyframe form, then the origin as two floats.
class CMoveAnimation : public CSimplePropertyAnimation<CVector2>
{
public:
    CMoveAnimation(CGameObject* iOwner, const std::string& iName);
    ~CMoveAnimation() override;

    // When not applied yet and bound, origin := the target's value; then the base Apply (evaluates).
    void Apply() override;
    // When applied and bound, the target's notifying Set back to the origin; then applied := false.
    void Unapply() override;
    // The target := value + origin.
    void SetValue(const CVector2& iValue) override;
    // The keyframe copy, then the other's origin (when it is a move animation).
    void CopyFrom(const CAnimation& iOther) override;

    bool Save(CStream& iStream) override;
    bool Load(CStream& iStream) override;

    const CVector2& GetOrigin() const { return mOrigin; }

private:
    CVector2 mOrigin;
};

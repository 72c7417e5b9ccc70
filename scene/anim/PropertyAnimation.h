#pragma once

#include "core/RGBA.h"
#include "core/Rect.h"
#include "core/Serializable.h"
#include "core/SimpleProperty.h"
#include "core/Vector2.h"
#include "scene/anim/Animation.h"
#include "scene/anim/AnimationTarget.h"

#include <string>
#include <vector>

class CProperty;
class TiXmlElement;

// An animation that drives one property of its owner, found by the path in its `property` property
// ("a/b" descends into composite properties such as a sprite's material). The target is not owned: an
// animation must not outlive its owner. Type id 3, flag 0x10; never created on its own. Walks that rebind
// animations (a material replaced under them) reach the target through IAnimationPropertyTarget.
class CPropertyAnimation : public CSimpleAnimation, public IAnimationPropertyTarget
{
public:
    // The `property` property (empty path), no target.
    CPropertyAnimation(CGameObject* iOwner, const std::string& iName);
    ~CPropertyAnimation() override;

    // SetTargetProperty with the property the path names in the owner's set (null without owner or when
    // nothing is found).
    void ResolveTarget();
    // Binds the target when it suits the animation, else binds nothing.
    void SetTargetProperty(CProperty* iProperty) override = 0;
    CProperty* GetTargetProperty() const override { return mTarget; }

    // Another property animation of the same owner bound to the same property (two unbound ones count as
    // the same target).
    bool IsSameTarget(const CAnimation* iOther) const override;
    // The properties, then ResolveTarget.
    void LoadFromXml(const TiXmlElement* iElement) override;
    // The base copy, then ResolveTarget in this animation's own owner.
    void CopyFrom(const CAnimation& iOther) override;

    // The base form only.
    bool Save(CStream& iStream) override;
    // Target := null, then the base form.
    bool Load(CStream& iStream) override;
    // ResolveTarget.
    void AfterLoad() override;

    const std::string& GetPropertyPath() const { return mPropertyPath.GetValue(); }
    // The notifying Set: the target is resolved again, and the animation unapplied when none is found.
    void SetPropertyPath(const std::string& iPath) { mPropertyPath.Set(iPath); }

private:
    void OnPropertyPathChanged(CProperty* iProperty);

    CSimpleProperty<std::string> mPropertyPath;

protected:
    // Last, so that it shares the frame's cache lines with the keyframe animations' key segment.
    CProperty* mTarget = nullptr; // owned by the owner
};

// One key of a keyframe animation: a time in seconds within the animation and a value. Binary form: float
// time, then the value's bytes (float 4; CVector2 x, y; CRGBA red, green, blue, alpha; CRectF left, top,
// right, bottom).
template <class T> class CAnimationKey : public ISerializable
{
public:
    CAnimationKey() = default;
    CAnimationKey(float iTime, const T& iValue) : mTime(iTime), mValue(iValue) {}

    // Time 0, the zero value.
    void Reset()
    {
        mTime = 0.0f;
        mValue = T();
    }
    // Reset, then "time" (0 when missing or not numeric) and "value" (iDefault when missing or not parsed
    // completely); the element's name is not checked.
    void LoadFromXml(const TiXmlElement* iElement, const T& iDefault);
    bool Save(CStream& iStream) override;
    bool Load(CStream& iStream) override;

    float mTime = 0.0f;
    T mValue = T();
};

// A keyframe animation of one value type: for each progress it interpolates between the keys around it and
// sets the target through its notifying Set, so the owner's hooks run. Exists for float (type id 4,
// FLOAT_PROPERTY), CVector2 (5, VECTOR2_PROPERTY), CRGBA (6, COLOR_PROPERTY) and CRectF (7,
// RECTF_PROPERTY); each binds only a target of its own value type.
//
// XML: a KEYS child whose child elements (any name) carry "time" and "value". Binary form: the base form,
// int32 key count, the keys in list order.
template <class T> class CSimplePropertyAnimation : public CPropertyAnimation
{
public:
    using TKey = CAnimationKey<T>;

    // No keys; the instance's type id and flag.
    CSimplePropertyAnimation(CGameObject* iOwner, const std::string& iName);
    ~CSimplePropertyAnimation() override;

    // Binds a property of the instance's value type; anything else (null included) leaves no target.
    void SetTargetProperty(CProperty* iProperty) override;
    // The target's notifying Set, when a target is bound.
    virtual void SetValue(const T& iValue);

    // Inserts the key after every key whose time is not greater than its own.
    void AddKey(const TKey& iKey);
    void ClearKeys()
    {
        mKeys.clear();
        ForgetSegment();
    }
    const std::vector<TKey>& GetKeys() const { return mKeys; }
    // oBefore := the last key with time < p (bit 1 of the result), oAfter := the first key with time >= p
    // (bit 2); both are reset first, and a key not found stays reset.
    int FindKeys(float iProgress, TKey& oBefore, TKey& oAfter) const;
    // Whether the first key is earlier than the second: the order of the stable key sort.
    static bool CompareKeyTimes(const TKey& iFirst, const TKey& iSecond)
    {
        return iFirst.mTime < iSecond.mTime;
    }

    // The property animation's XML, then the keys of the first KEYS child, sorted stably by time.
    void LoadFromXml(const TiXmlElement* iElement) override;
    // The property animation's copy, then copies of the other's keys (when it is of this value type).
    void CopyFrom(const CAnimation& iOther) override;
    // When applied and bound and there are keys: the value between the keys around the progress.
    void OnProgressChanged(CProperty* iProgress) override;

    bool Save(CStream& iStream) override;
    // The base form, then the keys in stream order (not sorted); false at a short stream, keeping the keys
    // read before.
    bool Load(CStream& iStream) override;

protected:
    // Every change of the keys calls it, so the next progress searches the keys again.
    void ForgetSegment();

private:
    // The two keys FindKeys gives for every progress in (mLow, mHigh]: a frame that stays between the same
    // keys reads neither the key list nor its memory. NaN bounds: nothing remembered.
    struct TSegment
    {
        float mLow;
        float mHigh;
        float mTime; // the earlier key's time
        float mSpan; // 0 when the keys switch without blending
        T mFrom;
        T mTo;
    };

    // FindKeys for the progress, remembered with the range of progress that finds the same keys; false
    // without keys.
    bool FindSegment(float iProgress);

    // Before the keys, beside the base's target: what a frame reads is together.
    TSegment mSegment;

protected:
    std::vector<TKey> mKeys;
};

extern template class CAnimationKey<float>;
extern template class CAnimationKey<CVector2>;
extern template class CAnimationKey<CRGBA>;
extern template class CAnimationKey<CRectF>;
extern template class CSimplePropertyAnimation<float>;
extern template class CSimplePropertyAnimation<CVector2>;
extern template class CSimplePropertyAnimation<CRGBA>;
extern template class CSimplePropertyAnimation<CRectF>;

using CFloatPropertyAnimation = CSimplePropertyAnimation<float>;
using CVector2PropertyAnimation = CSimplePropertyAnimation<CVector2>;
using CColorPropertyAnimation = CSimplePropertyAnimation<CRGBA>;
using CRectFPropertyAnimation = CSimplePropertyAnimation<CRectF>;

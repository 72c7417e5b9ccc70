/*
 * Binds an animation to a property of its owner by path and writes values interpolated between
 * keys into it. A path change, an XML load, a copy and AfterLoad go through ResolveTarget, which
 * leaves the type check to SetTargetProperty. When progress changes, the surrounding keys come
 * from a remembered segment, and the list is searched again only once progress leaves its range.
 * Code that changes mKeys must therefore call ForgetSegment, or old key values stay in use.
 */
#include "scene/anim/PropertyAnimation.h"

#include "core/MathUtils.h"
#include "core/Stream.h"
#include "core/XmlHelpers.h"
#include "scene/GameObject.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <tinyxml.h>

namespace
{
// What differs between the four keyframe kinds.
template <class T> struct TKeyframeKind;
template <> struct TKeyframeKind<float>
{
    static constexpr int32_t kTypeId = AnimationTypeFloat;
    static float Default() { return 0.0f; }
    static float Interpolate(float iFrom, float iTo, float iFactor)
    {
        const float t = ClampLerpFactor(iFactor);
        return iFrom + t * (iTo - iFrom);
    }
};
template <> struct TKeyframeKind<CVector2>
{
    static constexpr int32_t kTypeId = AnimationTypeVector2;
    static CVector2 Default() { return CVector2(); }
    static CVector2 Interpolate(const CVector2& iFrom, const CVector2& iTo, float iFactor)
    {
        return CVector2::Lerp(iFrom, iTo, iFactor);
    }
};
template <> struct TKeyframeKind<CRGBA>
{
    static constexpr int32_t kTypeId = AnimationTypeColor;
    // A colour key whose XML value is missing or unreadable becomes opaque white.
    static CRGBA Default() { return CRGBA(255, 255, 255, 255); }
    static CRGBA Interpolate(const CRGBA& iFrom, const CRGBA& iTo, float iFactor)
    {
        return Lerp(iFrom, iTo, iFactor);
    }
};
template <> struct TKeyframeKind<CRectF>
{
    static constexpr int32_t kTypeId = AnimationTypeRectF;
    static CRectF Default() { return CRectF(); }
    static CRectF Interpolate(const CRectF& iFrom, const CRectF& iTo, float iFactor)
    {
        return Lerp(iFrom, iTo, iFactor);
    }
};

// Keys closer in time than this switch without blending.
constexpr float kMinKeySpan = 0.0001f;
} // namespace

// CPropertyAnimation

CPropertyAnimation::CPropertyAnimation(CGameObject* iOwner, const std::string& iName)
    : CSimpleAnimation(iOwner, iName), mPropertyPath("property", std::string(), std::string())
{
    SetTypeId(AnimationTypeProperty);
    GetProperties().AddProperty(&mPropertyPath);
    // Hooked up only after the property holds its empty path, so construction never reaches
    // ResolveTarget, whose SetTargetProperty is still pure virtual here.
    mPropertyPath.SetChangedHook<&CPropertyAnimation::OnPropertyPathChanged>(this);
}

CPropertyAnimation::~CPropertyAnimation()
{
    NotifyDestroyOnce();
    // The property is a member and is destroyed after this body, so the set must not keep its
    // pointer.
    GetProperties().RemoveProperty(&mPropertyPath);
}

void CPropertyAnimation::ResolveTarget()
{
    CGameObject* owner = GetOwner();
    // Null is passed on too, so that a target bound through an earlier path does not stay behind.
    SetTargetProperty(owner ? owner->GetProperties().FindByPath(mPropertyPath.GetValue()) : nullptr);
}

void CPropertyAnimation::OnPropertyPathChanged(CProperty* iProperty)
{
    ResolveTarget();
    // mTarget is already null here, so a move animation's Unapply skips writing its origin back.
    if (!mTarget)
        Unapply();
}

bool CPropertyAnimation::IsSameTarget(const CAnimation* iOther) const
{
    // AnimationTypeProperty is 3, so the bit is 1 << 4 = 0x10. The static_cast below relies on
    // this test.
    if (!iOther || (iOther->GetClassFlags() & (1u << (AnimationTypeProperty + 1))) == 0)
        return false;
    return CSimpleAnimation::IsSameTarget(iOther) &&
           static_cast<const CPropertyAnimation*>(iOther)->mTarget == mTarget;
}

void CPropertyAnimation::LoadFromXml(const TiXmlElement* iElement)
{
    CSimpleAnimation::LoadFromXml(iElement);
    ResolveTarget();
}

void CPropertyAnimation::CopyFrom(const CAnimation& iOther)
{
    CSimpleAnimation::CopyFrom(iOther);
    ResolveTarget();
}

bool CPropertyAnimation::Save(CStream& iStream)
{
    return CSimpleAnimation::Save(iStream);
}

bool CPropertyAnimation::Load(CStream& iStream)
{
    // Drops the binding made for the former path; AfterLoad resolves the one just read.
    mTarget = nullptr;
    return CSimpleAnimation::Load(iStream);
}

void CPropertyAnimation::AfterLoad()
{
    ResolveTarget();
}

// CAnimationKey<T>

template <class T> void CAnimationKey<T>::LoadFromXml(const TiXmlElement* iElement, const T& iDefault)
{
    Reset();
    float time = 0.0f;
    if (ReadXmlFloat(iElement, "time", time))
        mTime = time;
    mValue = GetXmlAttribute(iElement, "value", iDefault);
}

template <class T> bool CAnimationKey<T>::Save(CStream& iStream)
{
    return iStream.WriteValue(mTime) && iStream.WriteValue(mValue);
}

template <class T> bool CAnimationKey<T>::Load(CStream& iStream)
{
    return iStream.ReadValue(mTime) && iStream.ReadValue(mValue);
}

// CSimplePropertyAnimation<T>

template <class T>
CSimplePropertyAnimation<T>::CSimplePropertyAnimation(CGameObject* iOwner, const std::string& iName)
    : CPropertyAnimation(iOwner, iName)
{
    SetTypeId(TKeyframeKind<T>::kTypeId);
    // mSegment has no initialisers of its own, so its bounds must be set before the first progress
    // change.
    ForgetSegment();
}

template <class T> CSimplePropertyAnimation<T>::~CSimplePropertyAnimation()
{
    NotifyDestroyOnce();
}

template <class T> void CSimplePropertyAnimation<T>::SetTargetProperty(CProperty* iProperty)
{
    // Only a property of the value type: a partly fitting target is never bound.
    const bool fits = iProperty && iProperty->GetTypeId() == TPropertyTypeOf<T>::Value &&
                      dynamic_cast<CSimpleProperty<T>*>(iProperty) != nullptr;
    // The static_casts to the value type elsewhere rely on this check.
    mTarget = fits ? iProperty : nullptr;
}

template <class T> void CSimplePropertyAnimation<T>::SetValue(const T& iValue)
{
    if (mTarget)
        static_cast<CSimpleProperty<T>*>(mTarget)->Set(iValue);
}

template <class T> void CSimplePropertyAnimation<T>::AddKey(const TKey& iKey)
{
    // Relies on keys in time order. Equal times keep the order of adding: among 0, 1, 1, 2 a new
    // key at 1 goes to index 3.
    auto place = std::upper_bound(mKeys.begin(), mKeys.end(), iKey, &CompareKeyTimes);
    mKeys.insert(place, iKey);
    ForgetSegment();
}

template <class T> void CSimplePropertyAnimation<T>::ForgetSegment()
{
    // Comparisons with NaN are false, so the range test in OnProgressChanged fails for any
    // progress and leads to a search.
    const float none = std::numeric_limits<float>::quiet_NaN();
    mSegment = TSegment{none, none, 0.0f, 0.0f, T(), T()};
}

template <class T> bool CSimplePropertyAnimation<T>::FindSegment(float iProgress)
{
    // FindKeys' walk: the first key not earlier than the progress, and the one before it. The same keys come
    // back for every progress after the latest earlier key, up to the found key's time; the list need not
    // be sorted (a binary form keeps its stream order).
    ForgetSegment();
    if (mKeys.empty())
        return false;
    const size_t count = mKeys.size();
    float low = -std::numeric_limits<float>::infinity();
    size_t after = 0;
    while (after < count && mKeys[after].mTime < iProgress)
    {
        // The maximum matters for unsorted keys: with times 3, 1, 5 and progress 4 the earlier key
        // is the one at 1, yet the range starts at 3, because a progress of 2 would already stop
        // at the first key.
        low = std::max(low, mKeys[after].mTime);
        ++after;
    }
    // Outside the keys both ends are the same key, which holds its value: with keys at 1 and 3,
    // progress 0.5 gives the first twice and progress 4 the last twice.
    const TKey& from = mKeys[after == 0 ? 0 : after - 1];
    const TKey& to = mKeys[after == count ? count - 1 : after];
    const float span = to.mTime - from.mTime;
    mSegment.mLow = low;
    mSegment.mHigh = after == count ? std::numeric_limits<float>::infinity() : to.mTime;
    mSegment.mTime = from.mTime;
    // The span can be negative in an unsorted list, hence fabs. Storing 0 for a tiny one spares
    // OnProgressChanged a division by almost nothing.
    mSegment.mSpan = std::fabs(span) > kMinKeySpan ? span : 0.0f;
    mSegment.mFrom = from.mValue;
    mSegment.mTo = to.mValue;
    return true;
}

template <class T>
int CSimplePropertyAnimation<T>::FindKeys(float iProgress, TKey& oBefore, TKey& oAfter) const
{
    oBefore.Reset();
    oAfter.Reset();
    int found = 0;
    // The same walk as FindSegment, so the two must change together. With keys at 0 and 2,
    // progress 2 finds both and returns 3.
    for (const TKey& key : mKeys)
    {
        if (key.mTime < iProgress)
        {
            oBefore = key;
            found |= 1;
        }
        else
        {
            oAfter = key;
            found |= 2;
            break;
        }
    }
    return found;
}

template <class T> void CSimplePropertyAnimation<T>::LoadFromXml(const TiXmlElement* iElement)
{
    CPropertyAnimation::LoadFromXml(iElement);
    // The keys are replaced, so XML without a KEYS child leaves none.
    ClearKeys();
    const TiXmlElement* keys = iElement ? iElement->FirstChildElement("KEYS") : nullptr;
    if (keys)
    {
        for (const TiXmlElement* element = keys->FirstChildElement(); element;
             element = element->NextSiblingElement())
        {
            TKey key;
            key.LoadFromXml(element, TKeyframeKind<T>::Default());
            mKeys.push_back(key);
        }
    }
    // Stability lets two keys at the same time make a jump: the first in the document ends the
    // blend before it, the second starts the blend after it.
    std::stable_sort(mKeys.begin(), mKeys.end(), &CompareKeyTimes);
    ForgetSegment();
}

template <class T> void CSimplePropertyAnimation<T>::CopyFrom(const CAnimation& iOther)
{
    CPropertyAnimation::CopyFrom(iOther);
    if (const auto* other = dynamic_cast<const CSimplePropertyAnimation<T>*>(&iOther))
        mKeys = other->mKeys;
    ForgetSegment();
}

template <class T> void CSimplePropertyAnimation<T>::OnProgressChanged(CProperty* iProgress)
{
    if (!IsApplied() || !mTarget)
        return;
    const float progress = GetProgress();
    // With keys at 0, 2 and 5, progress 1 remembers (0, 2], progress 2 reuses it, and 2.1 searches
    // again and gets (2, 5].
    if (!(mSegment.mLow < progress && progress <= mSegment.mHigh) && !FindSegment(progress))
        return;
    // A missing key stands in for the other one with a span of 0.
    float t = 0.0f;
    // Keys at 2 and 4 with progress 3 give (3 - 2) / 2 = 0.5; a span of 0 leaves t at 0 and so the
    // earlier key's value.
    if (mSegment.mSpan != 0.0f)
        t = (progress - mSegment.mTime) / mSegment.mSpan;
    // Virtual, so a move animation adds its origin here while the segment keeps the plain key
    // values.
    SetValue(TKeyframeKind<T>::Interpolate(mSegment.mFrom, mSegment.mTo, t));
}

template <class T> bool CSimplePropertyAnimation<T>::Save(CStream& iStream)
{
    if (!CPropertyAnimation::Save(iStream) || !iStream.WriteValue(static_cast<int32_t>(mKeys.size())))
        return false;
    for (TKey& key : mKeys)
    {
        if (!key.Save(iStream))
            return false;
    }
    return true;
}

template <class T> bool CSimplePropertyAnimation<T>::Load(CStream& iStream)
{
    if (!CPropertyAnimation::Load(iStream))
        return false;
    // Cleared only once the base form has loaded; if that fails, the old keys stay.
    ClearKeys();
    int32_t count = 0;
    if (!iStream.ReadValue(count))
        return false;
    // Key by key: a damaged count runs out of data instead of driving an allocation.
    for (uint32_t i = 0; i < static_cast<uint32_t>(count); ++i)
    {
        TKey key;
        // A count of -1 becomes 4294967295 in the loop's cast, so such a form also ends here when
        // the data runs out.
        if (!key.Load(iStream))
            return false;
        mKeys.push_back(key);
        ForgetSegment();
    }
    return true;
}

// The template bodies live in this .cpp, so a further value type needs its lines here, the extern
// declarations in the header and a TKeyframeKind specialisation.
template class CAnimationKey<float>;
template class CAnimationKey<CVector2>;
template class CAnimationKey<CRGBA>;
template class CAnimationKey<CRectF>;
template class CSimplePropertyAnimation<float>;
template class CSimplePropertyAnimation<CVector2>;
template class CSimplePropertyAnimation<CRGBA>;
template class CSimplePropertyAnimation<CRectF>;

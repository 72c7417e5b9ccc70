/*
 * Turns game time into a progress value between 0 and the duration, and makes animations from a
 * table of constructors indexed by type id. Play records a start moment and a start progress;
 * Update derives progress from these two, so whatever moves progress on a running animation must
 * reset them, as Seek does. Both Update and the property's own setter pass through the same clamp
 * and end in OnProgressChanged, where a derived class can act on its owner. Create, CreateFromTag
 * and Clone share the one table.
 */
#include "scene/anim/Animation.h"

#include "core/MathUtils.h"
#include "core/Stream.h"
#include "core/StringUtils.h"
#include "core/TimeMan.h"
#include "core/XmlHelpers.h"
#include "scene/GameObject.h"
#include "scene/anim/AnimationVisitor.h"
#include "scene/anim/AttachedAnimations.h"

#include <cmath>
#include <cstring>
#include <new>

namespace
{
struct TAnimationKind
{
    const char* mTag = nullptr;
    TAnimationConstructor mConstructor = nullptr;
};

// Also the bounds check for indexing the table: 0, 1, 3, negative ids and 11 upwards are refused.
bool IsCreatable(int32_t iTypeId)
{
    return iTypeId == AnimationTypeComposite ||
           (iTypeId >= AnimationTypeFloat && iTypeId < AnimationTypeCount);
}

// Every animation ever made takes the next value as its registry name, so no two share one.
uint32_t sNextRegistryName = 0;

double GameTime()
{
    CTimeMan* time = STimeMan();
    return time ? time->GetGameTime() : 0.0;
}

TAnimationKind* Kinds()
{
    static TAnimationKind sKinds[AnimationTypeCount];
    static bool sFilled = false;
    if (!sFilled)
    {
        // Set before the call, because registering a kind comes back through Kinds; set
        // afterwards, the filling would recurse without end.
        sFilled = true;
        RegisterBuiltinAnimationKinds();
    }
    return sKinds;
}
} // namespace

bool RegisterAnimationKind(int32_t iTypeId, const char* iTag, TAnimationConstructor iConstructor)
{
    if (!IsCreatable(iTypeId) || !iTag || !iConstructor)
        return false;
    // The tag pointer is stored, not its text, so the string must outlive the table; a literal
    // does.
    Kinds()[iTypeId] = TAnimationKind{iTag, iConstructor};
    return true;
}

CAnimation::CAnimation(CGameObject* iOwner, const std::string& iName)
    : mOwner(iOwner), mProgress("progress", 0.0f, 0.0f), mDuration("duration", 0.0f, 0.0f),
      mLoop("loop", false, false), mName("name", iName, std::string()),
      mStartPlaying("start_playing", false, false), mOnStart("on_start", std::string(), std::string()),
      mOnStop("on_stop", std::string(), std::string())
{
    mDuration.MirrorInto(&mDurationValue);
    mLoop.MirrorInto(&mHotFlags, kHotLoop);
    mRegistryName = FormatString("%x", sNextRegistryName++);
    SetTypeId(AnimationTypeBase);
    mOwnProperties = {&mName, &mProgress, &mDuration, &mLoop, &mStartPlaying, &mOnStart, &mOnStop};
    mProperties.AddProperties(mOwnProperties);
    mProgress.SetHooks<&CAnimation::OnProgressChanged, &CAnimation::ProgressSetter>(this);
    mDuration.SetHooks<&CAnimation::OnDurationChanged, &CAnimation::DurationSetter>(this);
}

CAnimation::~CAnimation()
{
    NotifyDestroyOnce();
    // The set holds pointers to members, and some of these, such as mName, are destroyed before
    // the set itself.
    mProperties.RemoveProperties(mOwnProperties);
}

CAnimation* CAnimation::Create(CGameObject* iOwner, int32_t iTypeId)
{
    if (!IsCreatable(iTypeId) || !Kinds()[iTypeId].mConstructor)
        return nullptr;
    CAnimation* animation = Kinds()[iTypeId].mConstructor(iOwner);
    if (animation)
        animation->OnCreated();
    return animation;
}

CAnimation* CAnimation::CreateFromTag(CGameObject* iOwner, const std::string& iTag)
{
    for (int32_t id = 0; id < AnimationTypeCount; ++id)
    {
        const TAnimationKind& kind = Kinds()[id];
        // The constructor test comes first because an unfilled entry has a null tag, which must
        // not reach the string comparison.
        if (kind.mConstructor && iTag == kind.mTag)
            return Create(iOwner, id);
    }
    return nullptr;
}

void CAnimation::SetTypeId(int32_t iTypeId)
{
    mTypeId = iTypeId;
    // Each constructor in the hierarchy adds its bit while the id is overwritten: a
    // CSimpleAnimation gets 0x2, then 0x4, so it ends with id 1 and flags 0x6.
    mClassFlags |= 1u << (iTypeId + 1);
}

void CAnimation::NotifyDestroyed()
{
    if (mDestroyListener)
        mDestroyListener->OnAnimationDestroyed(this);
}

void CAnimation::NotifyDestroyOnce()
{
    if (mDestroyNotified)
        return;
    // Marked before notifying, so the calls from the base destructors do nothing. The most derived
    // destructor must call first, while overrides of NotifyDestroyed still dispatch to its class.
    mDestroyNotified = true;
    NotifyDestroyed();
    // The manager's detach finds an attached animation through its target; one whose target changed while
    // attached would otherwise stay in the list after its deletion.
    if (mOwner)
        mOwner->GetAttachedAnimations().Remove(this);
}

void CAnimation::Play()
{
    if (mPlaying)
        return;
    OnPlay();
    mPlaying = true;
}

void CAnimation::Stop()
{
    if (!mPlaying)
        return;
    OnStop();
    mPlaying = false;
}

void CAnimation::OnPlay()
{
    mStartTime = GameTime();
    // Playing resumes from the current progress: stopped at 2 of 5 seconds, it goes on from 2.
    // After a full run it stands at 5, so a replay needs progress set back to 0, or the next
    // Update stops it at once.
    mStartProgress = mProgress.GetValue();
    CGameObject::CTransformsNow transforms(mOwner);
    RunScriptHook(mOnStart.GetValue(), GetRegistryID());
}

void CAnimation::OnStop()
{
    CGameObject::CTransformsNow transforms(mOwner);
    RunScriptHook(mOnStop.GetValue(), GetRegistryID());
}

void CAnimation::Apply()
{
    mApplied = true;
    OnProgressChanged(&mProgress);
}

void CAnimation::Unapply()
{
    mApplied = false;
}

bool CAnimation::IsSameTarget(const CAnimation* iOther) const
{
    return iOther == this || (iOther && iOther->mOwner == mOwner);
}

void CAnimation::LoadFromXml(const TiXmlElement* iElement)
{
    mProperties.LoadFromXml(iElement);
}

void CAnimation::CopyFrom(const CAnimation& iOther)
{
    // The playing and applied states are not copied, so a copy of a running animation stays
    // stopped until Play.
    mProperties.CopyValues(iOther.mProperties);
    mStartTime = iOther.mStartTime;
    mStartProgress = iOther.mStartProgress;
}

void CAnimation::CopyFromSameType(const CAnimation* iOther)
{
    if (iOther && iOther != this && iOther->mTypeId == mTypeId)
        CopyFrom(*iOther);
}

CAnimation* CAnimation::Clone(CGameObject* iOwner) const
{
    CAnimation* copy = Create(iOwner, mTypeId);
    if (copy)
        copy->CopyFromSameType(this);
    return copy;
}

void CAnimation::AttachToOwner()
{
    if (mOwner)
        mOwner->GetAttachedAnimations().SetAttached(this, true);
}

void CAnimation::DetachFromOwner()
{
    if (mOwner)
        mOwner->GetAttachedAnimations().SetAttached(this, false);
}

void CAnimation::Update()
{
    if (!mPlaying)
        return;
    const double now = GameTime();
    const float duration = mDurationValue;
    // Tested before the loop flag, so a looping animation without a duration also stops, and the
    // remainder below never divides by zero.
    if (duration <= 0.0f)
    {
        AdvanceProgress(0.0f);
        Stop();
        return;
    }
    const double elapsed = now - mStartTime;
    if (mHotFlags & kHotLoop)
    {
        // With duration 2, start progress 0.5 and 4 seconds elapsed, 4.5 wraps to 0.5.
        AdvanceProgress(
            static_cast<float>(LoopRemainder(elapsed + mStartProgress, static_cast<double>(duration))));
        return;
    }
    // Computed from the start moment instead of adding frame steps, so rounding does not build up.
    // With duration 2, start progress 0.5 and 1.7 seconds elapsed, 2.2 is stored as 2, and the end
    // takes effect before on_stop runs.
    const double reached = mStartProgress + elapsed;
    AdvanceProgress(static_cast<float>(reached));
    if (reached >= duration)
        Stop();
}

void CAnimation::Seek(float iProgress)
{
    SetProgress(iProgress);
    if (!mPlaying)
        return;
    // Update measures progress from the start moment; without this the next frame jumps back.
    mStartTime = GameTime();
    // Read back because the setter clamps: seeking to 9 in a duration of 5 continues from 5.
    mStartProgress = mProgress.GetValue();
}

void CAnimation::AdvanceProgress(float iProgress)
{
    // What mProgress.Set does through the hooks bound at construction, without reading them.
    ProgressSetter(&mProgress, iProgress);
    OnProgressChanged(&mProgress);
}

void CAnimation::PrefetchForUpdate() const
{
    __builtin_prefetch(this);
    __builtin_prefetch(&mOwner);
    __builtin_prefetch(&mProgress.GetValue());
}

void CAnimation::ProgressSetter(CSimpleProperty<float>* iProperty, const float& iValue)
{
    // While the duration is 0 every progress becomes 0, so set the duration before the progress.
    iProperty->Store(Clamp(iValue, 0.0f, mDurationValue));
}

void CAnimation::DurationSetter(CSimpleProperty<float>* iProperty, const float& iValue)
{
    // Stored first, since the progress setter clamps against the duration's mirror. Shortening 5
    // to 3 at progress 4 moves progress to 3 and runs its change hook.
    iProperty->Store(iValue);
    mProgress.Set(Clamp(mProgress.GetValue(), 0.0f, iValue));
}

bool CAnimation::Save(CStream& iStream)
{
    return iStream.WriteValue(mTypeId) && CRegistryObject::Save(iStream) && mProperties.Serialize(iStream) &&
           iStream.WriteValue(mPlaying) && iStream.WriteValue(mApplied) &&
           iStream.WriteValue(static_cast<float>(mStartTime)) && iStream.WriteValue(mStartProgress);
}

bool CAnimation::Load(CStream& iStream)
{
    int32_t typeId = 0;
    // The object must already be of the saved kind; a mismatch is refused before any field
    // changes, while a later short read leaves the fields read so far.
    if (!iStream.ReadValue(typeId) || typeId != mTypeId)
        return false;
    // The playing flag is restored directly, without OnPlay, so on_start does not run again and
    // the saved start values stay in force.
    if (!CRegistryObject::Load(iStream) || !mProperties.Deserialize(iStream) ||
        !iStream.ReadValue(mPlaying) || !iStream.ReadValue(mApplied))
        return false;
    float startTime = 0.0f;
    if (!iStream.ReadValue(startTime))
        return false;
    mStartTime = startTime;
    return iStream.ReadValue(mStartProgress);
}

CSimpleAnimation::CSimpleAnimation(CGameObject* iOwner, const std::string& iName) : CAnimation(iOwner, iName)
{
    SetTypeId(AnimationTypeSimple);
}

CSimpleAnimation::~CSimpleAnimation()
{
    NotifyDestroyOnce();
}

void CSimpleAnimation::Accept(CAnimationVisitor& iVisitor)
{
    iVisitor.VisitSimple(this);
}

/*
 * Drives a timed change from one scene object to another. Playing creates an animator, and each
 * Update turns the real time elapsed into a progress, which SetProgress clamps and hands to the
 * kind's ApplyProgress. When time runs out the animator sets the final visibility and the
 * transition drops it. The duration must be set before playing, because a backward run starts from
 * it. The objects are held by plain pointer, so the transition listens for their destruction, and
 * they are saved as registry IDs.
 */
#include "scene/ObjectTransition.h"

#include "core/Matrix3.h"
#include "core/RGBA.h"
#include "core/Rect.h"
#include "core/Registry.h"
#include "core/SimpleProperty.h"
#include "core/Stream.h"
#include "core/TimeMan.h"
#include "render/ICamera.h"
#include "render/Renderer.h"
#include "scene/GameObject.h"
#include "scene/ObjectTransitionAlpha.h"
#include "scene/ObjectTransitionMove.h"
#include "scene/SceneServices.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace
{
double RealTime()
{
    CTimeMan* timeMan = STimeMan();
    return timeMan ? timeMan->GetRealTime() : 0.0;
}

// `visible` := true without its hooks.
void ShowWithoutHooks(CGameObject* iObject)
{
    if (!iObject)
        return;
    // A missing property, or one of another type, gives null here and is left alone.
    if (auto* visible = dynamic_cast<CSimpleProperty<bool>*>(iObject->GetProperties().FindByName("visible")))
        visible->Store(true);
}

int32_t IdOf(const CGameObject* iObject)
{
    return iObject ? iObject->GetRegistryID() : -1;
}

CGameObject* FindRegistered(int32_t iID)
{
    CRegistry* registry = SLevelObjectRegistry();
    // The cast also turns an ID held by some other kind of registered object into null, which
    // makes Load fail.
    return registry ? dynamic_cast<CGameObject*>(registry->Get(iID)) : nullptr;
}
} // namespace

// ---- CObjectTransitionAnimator

void CObjectTransitionAnimator::Play(bool iBackward)
{
    mBackward = iBackward;
    mStartTime = RealTime();
    mRunning = true;
    mTransition.SetProgress(iBackward ? mTransition.GetDuration() : 0.0f);
    ShowWithoutHooks(mTransition.GetBeginObject());
    ShowWithoutHooks(mTransition.GetEndObject());
}

void CObjectTransitionAnimator::Update()
{
    if (!mRunning)
        return;
    const double elapsed = RealTime() - mStartTime;
    const double duration = mTransition.GetDuration();
    // Strictly greater, so an update exactly at the duration still shows the last position and a
    // later one finishes.
    if (elapsed > duration)
    {
        Finish();
        return;
    }
    // With a duration of 2 and a start at 10, a clock of 10.5 gives progress 0.5 forward and 1.5
    // backward.
    mTransition.SetProgress(float(mBackward ? duration - elapsed : elapsed));
}

void CObjectTransitionAnimator::Finish()
{
    mTransition.SetProgress(mBackward ? 0.0f : mTransition.GetDuration());
    if (CGameObject* begin = mTransition.GetBeginObject())
        begin->SetVisible(mBackward);
    // Fetched only after the begin object's set, so an end object destroyed during that set is
    // already null here.
    if (CGameObject* end = mTransition.GetEndObject())
        end->SetVisible(!mBackward);
    mRunning = false;
}

bool CObjectTransitionAnimator::Save(CStream& iStream)
{
    const float start = float(mStartTime);
    return iStream.WriteValue(start) && iStream.WriteValue(mBackward) && iStream.WriteValue(mRunning);
}

bool CObjectTransitionAnimator::Load(CStream& iStream)
{
    float start = 0.0f;
    if (!iStream.ReadValue(start) || !iStream.ReadValue(mBackward) || !iStream.ReadValue(mRunning))
        return false;
    // An infinite or NaN start could keep the elapsed time from ever exceeding the duration, and
    // the run would not end.
    mStartTime = std::isfinite(start) ? start : 0.0;
    return true;
}

// ---- CObjectTransition

CObjectTransition* CObjectTransition::Create(int32_t iKind, CGameObject* iBegin, CGameObject* iEnd)
{
    switch (iKind)
    {
    case ObjectTransitionKindAlpha:
        // The allocation does not throw, so running out of memory also gives null. The caller owns
        // the result.
        return new (std::nothrow) CObjectTransitionAlpha(iBegin, iEnd);
    case ObjectTransitionKindMove:
        return new (std::nothrow) CObjectTransitionMove(iBegin, iEnd);
    default:
        return nullptr;
    }
}

CObjectTransition::CObjectTransition(int32_t iKind, CGameObject* iBegin, CGameObject* iEnd) : mKind(iKind)
{
    SetObjects(iBegin, iEnd);
}

CObjectTransition::~CObjectTransition()
{
    mAnimator.reset();
    // Takes this listener off both objects; otherwise their later destruction would call into a
    // deleted transition.
    SetObjects(nullptr, nullptr);
}

void CObjectTransition::SetProgress(float iProgress)
{
    // The outer maximum wins, so a negative duration gives 0. With a duration of 2, a value of 3
    // becomes 2 and -1 becomes 0.
    mProgress = std::isnan(iProgress) ? 0.0f : std::max(0.0f, std::min(iProgress, mDuration));
    ApplyProgress();
}

void CObjectTransition::PlayForward()
{
    // An earlier run is brought to its end state first, which hides one of the objects; Play then
    // shows both again.
    Stop();
    mAnimator = std::make_unique<CObjectTransitionAnimator>(*this);
    mAnimator->Play(false);
}

void CObjectTransition::PlayBackward()
{
    Stop();
    mAnimator = std::make_unique<CObjectTransitionAnimator>(*this);
    mAnimator->Play(true);
}

void CObjectTransition::Stop()
{
    if (!mAnimator)
        return;
    mAnimator->Finish();
    mAnimator.reset();
}

void CObjectTransition::Update()
{
    if (!mAnimator)
        return;
    // Without both objects there is nothing left to show: it ends where it is.
    if (HasBothObjects())
        mAnimator->Update();
    // Both objects are checked again because finishing sets their visibility, and an object may be
    // destroyed meanwhile.
    if (!HasBothObjects() || !mAnimator->IsRunning())
        mAnimator.reset();
}

bool CObjectTransition::IsPlaying() const
{
    return mAnimator && mAnimator->IsRunning();
}

void CObjectTransition::Render()
{
    CRenderer* renderer = SRenderer();
    if (!renderer)
        return;
    renderer->SetModelViewMatrix(CMatrix3(1.0f));
    const CVector2 view = renderer->GetCamera() ? renderer->GetCamera()->GetViewSize() : CVector2(1024, 768);
    renderer->FillRect(CRectF(0.0f, 0.0f, view.x, view.y), CRGBA(0, 128, 255, 255));
    if (mBeginObject)
        mBeginObject->Render();
    // Drawn last, so the end object covers the begin object where they overlap.
    if (mEndObject)
        mEndObject->Render();
}

bool CObjectTransition::Save(CStream& iStream)
{
    if (!iStream.WriteValue(IdOf(mBeginObject)) || !iStream.WriteValue(IdOf(mEndObject)) ||
        !iStream.WriteValue(mProgress) || !iStream.WriteValue(mDuration) ||
        !iStream.WriteValue(mAnimator != nullptr))
        return false;
    // The flag written just before tells Load whether this record follows.
    if (mAnimator && !mAnimator->Serialize(iStream))
        return false;
    return SaveKindData(iStream);
}

bool CObjectTransition::Load(CStream& iStream)
{
    int32_t beginID = -1;
    int32_t endID = -1;
    float progress = 0.0f;
    float duration = 0.0f;
    bool hasAnimator = false;
    if (!iStream.ReadValue(beginID) || !iStream.ReadValue(endID) || !iStream.ReadValue(progress) ||
        !iStream.ReadValue(duration) || !iStream.ReadValue(hasAnimator))
        return false;
    CGameObject* begin = FindRegistered(beginID);
    CGameObject* end = FindRegistered(endID);
    // Returns before anything is changed, so the transition keeps its former objects and progress.
    if (!begin || !end)
        return false;
    SetObjects(begin, end);
    // Written directly, not through SetProgress, so the value is not clamped and ApplyProgress
    // does not run here.
    mProgress = std::isfinite(progress) ? progress : 0.0f;
    mDuration = std::isfinite(duration) ? duration : 0.0f;
    mAnimator.reset();
    if (hasAnimator)
    {
        // Read into a local first, so a short record leaves the transition without an animator,
        // not with a half-read one.
        auto animator = std::make_unique<CObjectTransitionAnimator>(*this);
        if (!animator->Deserialize(iStream))
            return false;
        mAnimator = std::move(animator);
    }
    return LoadKindData(iStream);
}

void CObjectTransition::OnObjectDestroyed(CGameObject* iObject)
{
    // Two separate tests, because the same object may be both begin and end.
    if (iObject == mBeginObject)
        mBeginObject = nullptr;
    if (iObject == mEndObject)
        mEndObject = nullptr;
}

void CObjectTransition::SetObjects(CGameObject* iBegin, CGameObject* iEnd)
{
    // The old watches go before the new ones are added; the other order could leave an object
    // found in both pairs unwatched.
    Watch(mBeginObject, false);
    Watch(mEndObject, false);
    mBeginObject = iBegin;
    mEndObject = iEnd;
    Watch(mBeginObject, true);
    Watch(mEndObject, true);
}

void CObjectTransition::Watch(CGameObject* iObject, bool iWatch)
{
    if (!iObject)
        return;
    if (iWatch)
        iObject->AddDestroyListener(this);
    else
        iObject->RemoveDestroyListener(this);
}

#pragma once

#include "core/Serializable.h"
#include "scene/GameObjectListener.h"

#include <cstdint>
#include <memory>

class CGameObject;
class CObjectTransition;

// The kinds of transitions; the level manager writes the kind before a transition's record.
enum EObjectTransitionKind : int32_t
{
    ObjectTransitionKindNone = 0,
    ObjectTransitionKindAlpha = 1,
    ObjectTransitionKindMove = 2
};

// Runs a transition's progress from 0 to its duration (forward) or back (backward) in seconds of the real
// clock, so a pause does not hold it back. Timing is computed in double; the saved start time is a float.
//
// Saved form: float start time, byte direction (1 backward), byte running.
class CObjectTransitionAnimator : public ISerializable
{
public:
    // Idle. iTransition is not owned.
    explicit CObjectTransitionAnimator(CObjectTransition& iTransition) : mTransition(iTransition) {}

    // Starts now: progress 0 (forward) or the duration (backward), and both objects are made visible
    // directly (no hooks), so both are drawn while it runs.
    void Play(bool iBackward);
    // While running: the progress where the real clock puts it; once the duration has passed, Finish.
    void Update();
    // The end of the direction at once: progress at its end, the begin object's `visible` Set to the
    // direction (forward hides it) and the end object's to its negation; no longer running.
    void Finish();

    bool IsRunning() const { return mRunning; }
    bool IsBackward() const { return mBackward; }
    double GetStartTime() const { return mStartTime; }

    bool Save(CStream& iStream) override;
    // A start time that is not finite reads as 0.
    bool Load(CStream& iStream) override;

private:
    CObjectTransition& mTransition;
    double mStartTime = 0.0; // the real clock's total at the start
    bool mBackward = false;
    bool mRunning = false;
};

// The change from one scene object (the begin object) to another (the end object) over a duration: a
// cross-fade (CObjectTransitionAlpha) or a slide of both objects (CObjectTransitionMove). The level manager
// owns the one running transition, updates it every unpaused frame, draws it instead of the current
// location while it exists and deletes it once it no longer plays. The objects are not owned: the
// transition watches their destruction and forgets a destroyed one (it then stops playing and draws
// nothing of it). Main thread only.
//
// Saved form (after the int32 kind the level manager writes): int32 begin object ID, int32 end object ID
// (level registry), float progress, float duration, byte has-animator, the animator's record when 1, then
// the kind's own data.
class CObjectTransition : public ISerializable, public IGameObjectListener
{
public:
    // A new transition of the kind (1 cross-fade, 2 move) between the objects (either may be null, as for
    // a transition about to be loaded); null for any other kind.
    static CObjectTransition* Create(int32_t iKind, CGameObject* iBegin, CGameObject* iEnd);
    // Stops watching the objects and deletes the animator without finishing it: the objects stay as they are.
    ~CObjectTransition() override;
    CObjectTransition(const CObjectTransition&) = delete;
    CObjectTransition& operator=(const CObjectTransition&) = delete;

    int32_t GetKind() const { return mKind; }
    CGameObject* GetBeginObject() const { return mBeginObject; }
    CGameObject* GetEndObject() const { return mEndObject; }
    bool HasBothObjects() const { return mBeginObject && mEndObject; }
    float GetProgress() const { return mProgress; }
    float GetDuration() const { return mDuration; }
    // Seconds; set by the creator before the transition plays.
    void SetDuration(float iDuration) { mDuration = iDuration; }
    // Progress := the value clamped to 0..duration (a value that is not a number: 0), then ApplyProgress.
    void SetProgress(float iProgress);

    // Stop, then a new animator starts forward (progress 0 to the duration) or backward.
    void PlayForward();
    void PlayBackward();
    // With an animator: its end state at once (Finish), then the animator goes.
    void Stop();
    // Advances the animator; one that no longer runs goes. A transition that lost an object stops playing
    // where it is.
    void Update();
    // An animator exists and runs.
    bool IsPlaying() const;
    CObjectTransitionAnimator* GetAnimator() const { return mAnimator.get(); }

    // Draws the transition in place of the location: the move's backdrop and both objects; the cross-fade
    // overrides it.
    virtual void Render();
    // Puts the objects where the progress says; nothing in the base.
    virtual void ApplyProgress() {}
    // ApplyProgress.
    virtual void Refresh() { ApplyProgress(); }

    bool Save(CStream& iStream) override;
    // Finds both objects by ID in the level registry (SLevelObjectRegistry); false for a short read or a
    // missing object. With the animator flag set a new animator is read.
    bool Load(CStream& iStream) override;

    // A watched object is going: it is forgotten.
    void OnObjectDestroyed(CGameObject* iObject) override;

protected:
    // Progress and duration 0, no animator; watches the objects.
    CObjectTransition(int32_t iKind, CGameObject* iBegin, CGameObject* iEnd);
    // The kind's data after the common record.
    virtual bool SaveKindData(CStream& iStream) { return true; }
    virtual bool LoadKindData(CStream& iStream) { return true; }

private:
    // Watches the new objects instead of the old ones.
    void SetObjects(CGameObject* iBegin, CGameObject* iEnd);
    void Watch(CGameObject* iObject, bool iWatch);

    int32_t mKind = ObjectTransitionKindNone;
    CGameObject* mBeginObject = nullptr; // not owned
    CGameObject* mEndObject = nullptr;   // not owned
    float mProgress = 0.0f;
    float mDuration = 0.0f;
    std::unique_ptr<CObjectTransitionAnimator> mAnimator;
};

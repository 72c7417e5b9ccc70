#pragma once

#include "core/ObjectArena.h"
#include "core/PropertySet.h"
#include "core/Registry.h"
#include "core/SimpleProperty.h"

#include <cstdint>
#include <string>
#include <vector>

class CAnimation;
class CAnimationVisitor;
class CCompositeAnimation;
class CGameObject;
class TiXmlElement;

// Told when an animation is destroyed (the animation manager, while the animation is in its registry).
class IAnimationListener
{
public:
    virtual ~IAnimationListener() = default;

    virtual void OnAnimationDestroyed(CAnimation* iAnimation) = 0;
};

// Type ids of the animation classes; the class bit of a type id is 1 << (id + 1).
enum EAnimationType : int32_t
{
    AnimationTypeBase = 0,
    AnimationTypeSimple = 1,
    AnimationTypeComposite = 2,
    AnimationTypeProperty = 3,
    AnimationTypeFloat = 4,
    AnimationTypeVector2 = 5,
    AnimationTypeColor = 6,
    AnimationTypeRectF = 7,
    AnimationTypeMove = 8,
    AnimationTypeFrameSequence = 9,
    AnimationTypeBezierPath = 10,
    AnimationTypeCount = 11
};

// Makes an animation of one kind for an owner, with the empty name.
using TAnimationConstructor = CAnimation* (*)(CGameObject* iOwner);

// Fills (or replaces) the factories' entry of a creatable kind: type id 2 or 4..10, with its XML tag. False
// (nothing changes) for another id or a null constructor. The factories start with the engine's own kinds
// (RegisterBuiltinAnimationKinds); a kind without an entry makes Create and CreateFromTag answer null.
bool RegisterAnimationKind(int32_t iTypeId, const char* iTag, TAnimationConstructor iConstructor);
// Puts the engine's own kinds (composite, the four keyframe kinds, move, frame sequence, Bezier path) back
// into the factories, replacing whatever was registered under their ids.
void RegisterBuiltinAnimationKinds();

// The base of every animation: a named, registered, serialisable object that changes something of its owner
// as its progress runs from 0 to its duration, in seconds of game time. It advances only while attached to
// its owner (CAttachedAnimations) and playing. Main thread only.
class CAnimation : public IPropertyEventHandler, public CRegistryObject, public CArenaAllocated
{
public:
    // Builds the seven properties (name := iName), takes the next registry name; type id 0, flags 0x2.
    CAnimation(CGameObject* iOwner, const std::string& iName);
    // Tells the destroy listener (once), then takes the properties out of the set.
    ~CAnimation() override;
    CAnimation(const CAnimation&) = delete;
    CAnimation& operator=(const CAnimation&) = delete;

    // The factory by type id: the registered kind constructed with the owner and the empty name, then
    // OnCreated; null for an id no kind is registered under (0, 1 and 3 never are).
    static CAnimation* Create(CGameObject* iOwner, int32_t iTypeId);
    // The factory by XML tag, compared exactly; null for an unknown tag.
    static CAnimation* CreateFromTag(CGameObject* iOwner, const std::string& iTag);

    // Nothing in every class; the factories call it on what they make.
    virtual void OnCreated() {}
    // The destroy listener, when set, is told OnAnimationDestroyed.
    virtual void NotifyDestroyed();
    // NotifyDestroyed unless done before, then takes the animation out of its owner's attached list (by
    // pointer), so that no list keeps it whatever its target; the first step of every destructor.
    void NotifyDestroyOnce();

    // OnPlay then playing := true, when not playing.
    void Play();
    // OnStop then playing := false, when playing. Neither detaches nor unapplies.
    void Stop();
    // Start time := game time, start progress := progress, then on_start with the own registry ID (the
    // first "{0}" of the text).
    virtual void OnPlay();
    // on_stop with the own registry ID.
    virtual void OnStop();
    // applied := true, then OnProgressChanged so the progress takes effect at once.
    virtual void Apply();
    // applied := false.
    virtual void Unapply();
    // Whether the two animations drive the same target: the base says other is this one or has the same
    // owner.
    virtual bool IsSameTarget(const CAnimation* iOther) const;
    // The property set reads the element's attributes (missing ones give defaults); no hooks.
    virtual void LoadFromXml(const TiXmlElement* iElement);
    virtual void Accept(CAnimationVisitor& iVisitor) = 0;
    // Property values (by name and type, no hooks), start time and start progress.
    virtual void CopyFrom(const CAnimation& iOther);
    // Nothing in the base: the change hook of progress.
    virtual void OnProgressChanged(CProperty* iProgress) {}
    // Nothing in the base: the change hook of duration.
    virtual void OnDurationChanged(CProperty* iDuration) {}

    // CopyFrom when other is another animation of the same type id.
    void CopyFromSameType(const CAnimation* iOther);
    // Create with the owner and this type id, then CopyFromSameType; not registered, attached or playing.
    CAnimation* Clone(CGameObject* iOwner) const;
    // Attaches to the owner's attached animations, displacing one of the same target; nothing without owner.
    void AttachToOwner();
    void DetachFromOwner();
    // The per-frame advance on the game clock; only CAttachedAnimations::Update calls it. The elapsed time
    // is computed in double, so long sessions do not make animations stutter.
    void Update();
    // Asks the processor to fetch what Update reads first of the animation, so that a walk over many
    // objects waits less; a hint, with no effect on anything.
    void PrefetchForUpdate() const;

    // Type id, registry ID, property set, playing and applied bytes, start time (as a float) and start
    // progress.
    bool Save(CStream& iStream) override;
    // The same fields; false at a type id other than the own one or at a short read.
    bool Load(CStream& iStream) override;
    // The registry name: the hexadecimal counter taken at construction.
    std::string GetRegistryName() override { return mRegistryName; }

    int32_t GetTypeId() const { return mTypeId; }
    uint32_t GetClassFlags() const { return mClassFlags; }
    CGameObject* GetOwner() const { return mOwner; }
    CCompositeAnimation* GetParentComposite() const { return mParentComposite; }
    void SetParentComposite(CCompositeAnimation* iComposite) { mParentComposite = iComposite; }
    bool IsPlaying() const { return mPlaying; }
    bool IsApplied() const { return mApplied; }
    // Game seconds at the last OnPlay.
    double GetStartTime() const { return mStartTime; }
    float GetStartProgress() const { return mStartProgress; }
    IAnimationListener* GetDestroyListener() const { return mDestroyListener; }
    void SetDestroyListener(IAnimationListener* iListener) { mDestroyListener = iListener; }

    CPropertySet& GetProperties() { return mProperties; }
    const CPropertySet& GetProperties() const { return mProperties; }
    const std::string& GetName() const { return mName.GetValue(); }
    // The name value stored without hooks (the set gives it when it makes it unique).
    void StoreName(const std::string& iName) { mName.Store(iName); }
    float GetProgress() const { return mProgress.GetValue(); }
    // Notifying sets, with their hooks.
    void SetProgress(float iProgress) { mProgress.Set(iProgress); }
    // SetProgress, after which a playing animation goes on from the new moment: its start time becomes the
    // game time and its start progress the progress reached (no on_start runs).
    void Seek(float iProgress);
    float GetDuration() const { return mDuration.GetValue(); }
    void SetDuration(float iDuration) { mDuration.Set(iDuration); }
    bool GetLoop() const { return mLoop.GetValue(); }
    void SetLoop(bool iLoop) { mLoop.Set(iLoop); }
    bool GetStartPlaying() const { return mStartPlaying.GetValue(); }

protected:
    // Sets the type id of the constructing class and ORs its bit into the flags.
    void SetTypeId(int32_t iTypeId);

    bool mPlaying = false;
    bool mApplied = false;

private:
    void ProgressSetter(CSimpleProperty<float>* iProperty, const float& iValue);
    // The update's progress change: the setter and change hooks of progress, called directly.
    void AdvanceProgress(float iProgress);
    void DurationSetter(CSimpleProperty<float>* iProperty, const float& iValue);

    // What Update reads comes first, so that a frame touches few of the animation's lines: `loop` and
    // `duration` mirror their values here, and the progress property follows.
    enum : uint8_t
    {
        kHotLoop = 1,
    };
    uint8_t mHotFlags = 0;
    float mDurationValue = 0.0f;
    float mStartProgress = 0.0f;
    double mStartTime = 0.0;       // game seconds
    CGameObject* mOwner = nullptr; // not owned
    CSimpleProperty<float> mProgress;
    CSimpleProperty<float> mDuration;
    CSimpleProperty<bool> mLoop;

    std::string mRegistryName;
    bool mDestroyNotified = false;
    int32_t mTypeId = AnimationTypeBase;
    uint32_t mClassFlags = 0;
    CPropertySet mProperties;
    CSimpleProperty<std::string> mName;
    CSimpleProperty<bool> mStartPlaying;
    CSimpleProperty<std::string> mOnStart;
    CSimpleProperty<std::string> mOnStop;
    CCompositeAnimation* mParentComposite = nullptr; // not owned
    IAnimationListener* mDestroyListener = nullptr;  // not owned
    std::vector<CProperty*> mOwnProperties;
};

// The base of every leaf animation: type id 1, flag 0x4; visits as a simple animation.
class CSimpleAnimation : public CAnimation
{
public:
    CSimpleAnimation(CGameObject* iOwner, const std::string& iName);
    ~CSimpleAnimation() override;

    void Accept(CAnimationVisitor& iVisitor) override;
};

#pragma once

#include "scene/anim/Animation.h"
#include "scene/anim/AnimationSet.h"

#include <map>
#include <string>
#include <vector>

// One entry of a composite's timeline: a child of the composite's own set and the offset, in seconds of the
// composite's progress, at which it starts. The child is not owned by the entry.
class CAnimationOffset
{
public:
    CAnimationOffset(CAnimation* iChild, float iOffset) : mChild(iChild), mOffset(iOffset) {}

    // offset <= t <= offset + the child's duration.
    bool Contains(float iTime) const;

    CAnimation* mChild = nullptr;
    float mOffset = 0.0f;
};

// The entries of children that drive one target: at most one of them is active at a time. The track applies,
// plays, stops and unapplies its children as the composite's time crosses their entries. Entries are not
// owned.
class CAnimationTrack
{
public:
    CAnimationTrack() = default;
    CAnimationTrack(const CAnimationTrack&) = delete;
    CAnimationTrack& operator=(const CAnimationTrack&) = delete;

    // Time := x clamped to 0..duration, the active entry switched to the one found there, and its child's
    // progress set (wrapped by the child's duration when the child loops).
    void SetTime(float iTime);
    // Time and active entry only: no child is switched or given a progress.
    void SetTimeQuiet(float iTime);
    // The first entry containing t; otherwise the entry with the greatest offset below t when its child
    // loops; otherwise null.
    CAnimationOffset* FindEntry(float iTime) const;
    // Leaves the active child (when applied: progress to its end or start by the middle rule, OnStop when
    // playing, Unapply) and enters the new one (when applied: Apply, OnPlay when playing).
    void SwitchTo(CAnimationOffset* iEntry);

    // The active child's OnPlay (its on_start runs, its own playing flag stays), then playing := true.
    void OnPlay();
    // The active child's OnStop, then playing := false.
    void OnStop();
    // When not applied: the active child's Apply, applied := true.
    void Apply();
    // When applied: the active child's Unapply, applied := false.
    void Unapply();

    // Removes every occurrence of the entry first, then appends it. The active entry is not re-evaluated.
    void AddEntry(CAnimationOffset* iEntry);
    // Removes every occurrence of the entry; when it is the active one, no entry is active afterwards.
    void RemoveEntry(CAnimationOffset* iEntry);
    void ClearEntries();

    const std::vector<CAnimationOffset*>& GetEntries() const { return mEntries; }
    CAnimationOffset* GetCurrent() const { return mCurrent; }
    float GetTime() const { return mTime; }

    float mDuration = 0.0f;
    float mTime = 0.0f;
    bool mPlaying = false;
    bool mApplied = false;

private:
    CAnimationOffset* mCurrent = nullptr;
    std::vector<CAnimationOffset*> mEntries;
};

// Plays child animations on a shared timeline (type id 2, COMPOSITE): each entry puts a child of the
// composite's own set at an offset of the composite's progress. Leaf children on the same target share a
// track and take turns; other children and every composite child get tracks of their own. The children are
// never attached: the tracks apply, play and advance them from the composite's progress.
//
// XML: an INTERNAL child holding ANIMATIONS (the children) and ANIM_OFFSETS (elements with "animation", a
// child's name, and "offset"). Binary form: the base form, the own set, one byte (the composite's playing
// flag, taken as the tracks' playing flag when loading), int32 entry count, and per entry the child's name
// (string) and the offset (float).
class CCompositeAnimation : public CAnimation, public IAnimationSetListener
{
public:
    CCompositeAnimation(CGameObject* iOwner, const std::string& iName);
    ~CCompositeAnimation() override;

    // The base OnPlay, then every track's.
    void OnPlay() override;
    // The base OnStop, then every track's.
    void OnStop() override;
    // The base Apply (which evaluates), then every track's.
    void Apply() override;
    // Every track's Unapply, then applied := false.
    void Unapply() override;
    // Another composite of the same owner.
    bool IsSameTarget(const CAnimation* iOther) const override;
    // The properties, then the children and the entries of the INTERNAL child.
    void LoadFromXml(const TiXmlElement* iElement) override;
    // VisitComposite, then the own set.
    void Accept(CAnimationVisitor& iVisitor) override;
    // The base copy, then clones of the other's children and its entries, bound again by the children's names
    // (a name not found shows "animation not exists" and its entry is dropped).
    void CopyFrom(const CAnimation& iOther) override;
    // Every track's SetTime (progress).
    void OnProgressChanged(CProperty* iProgress) override;
    // Every track's duration := the duration.
    void OnDurationChanged(CProperty* iDuration) override;

    bool Save(CStream& iStream) override;
    // Empties the entries and the own set, then reads the form; an entry naming no child fails the load.
    bool Load(CStream& iStream) override;

    // Takes ownership of the entry (nothing for null) and gives it to the track of its child's target.
    void AddEntry(CAnimationOffset* iEntry);
    // Takes every occurrence of the entry out; a track left without entries is deleted. The caller deletes
    // the entry.
    void RemoveEntry(CAnimationOffset* iEntry);
    // Deletes every track (unapplied first when the composite is applied) and every entry; the children
    // stay.
    void ClearEntries();
    // A new track, not yet in the list, at the composite's duration and progress.
    CAnimationTrack* NewTrack();

    void OnAnimationAdded(CAnimationSet* iSet, CAnimation* iAnimation) override;
    void OnAnimationRemoved(CAnimationSet* iSet, CAnimation* iAnimation) override;
    void OnSetCleared(CAnimationSet* iSet, const TAnimationList& iFormer) override;

    CAnimationSet& GetChildren() { return mChildren; }
    const CAnimationSet& GetChildren() const { return mChildren; }
    const std::vector<CAnimationOffset*>& GetEntries() const { return mEntries; }
    const std::vector<CAnimationTrack*>& GetTracks() const { return mTracks; }
    // The track an entry's child plays on, or null.
    CAnimationTrack* FindTrack(const CAnimation* iChild) const;

private:
    // Drops every index entry of the track (it is being deleted).
    void ForgetTrack(const CAnimationTrack* iTrack);

    CAnimationSet mChildren;
    std::vector<CAnimationOffset*> mEntries; // owned, in the order of adding
    std::vector<CAnimationTrack*> mTracks;   // owned
    std::map<const CAnimation*, CAnimationTrack*> mLeafTracks;
    std::map<const CAnimation*, CAnimationTrack*> mCompositeTracks;
    bool mTrackPlaying = false; // as last read
};

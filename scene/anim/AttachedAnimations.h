#pragma once

#include "core/Serializable.h"

#include <cstddef>
#include <list>
#include <unordered_map>
#include <vector>

class CAnimation;
class CGameObject;

// The running animations of one object, at most one per target (CAnimation::IsSameTarget). The animations
// belong to the object's animation set; this list does not own them. Main thread only.
//
// Binary form: int32 count, then the registry ID of each attached animation in order.
class CAttachedAnimations : public ISerializable
{
public:
    // iOwner: the object whose animations may be attached here (loading accepts no other's).
    explicit CAttachedAnimations(CGameObject* iOwner);
    CAttachedAnimations(const CAttachedAnimations&) = delete;
    CAttachedAnimations& operator=(const CAttachedAnimations&) = delete;

    // Appends the animation; false for null or one attached already.
    bool Add(CAnimation* iAnimation);
    // False when the animation is not attached.
    bool Remove(CAnimation* iAnimation);
    bool Contains(const CAnimation* iAnimation) const;
    // Attaching displaces (removes and unapplies) the first attached animation of the same target, then
    // adds and applies this one; nothing when it is that one. Detaching removes and unapplies it when it is
    // attached.
    void SetAttached(CAnimation* iAnimation, bool iAttach);
    // CAnimation::Update on a copy of the list, so an animation may stop, detach or be displaced meanwhile.
    void Update();
    // CAnimation::PrefetchForUpdate on each attached animation; a hint.
    void PrefetchForUpdate() const;

    // False at an unregistered animation (ID -1).
    bool Save(CStream& iStream) override;
    // Empties the list, then looks each ID up in the animation registry: an animation found there and owned
    // by this list's object is added (a second time fails the load); any other ID is skipped. Nothing is
    // applied.
    bool Load(CStream& iStream) override;

    const std::list<CAnimation*>& GetAnimations() const { return mAttached; }
    size_t GetCount() const { return mAttached.size(); }

private:
    // One update walk in progress: its copy of the list, on its own frame's stack or in this object.
    struct TWalk
    {
        CAnimation** mItems;
        size_t mCount;
        TWalk* mOuter;
    };
    // The outermost walk copies a short list here, in the object's own memory, so a frame touches no other.
    static constexpr size_t kInlineWalk = 4;

    // mAttached as an array, which a walk reads without following nodes: in the object's own memory while
    // short, else in mOrderHeap.
    CAnimation* const* OrderBegin() const
    {
        return mOrderCount <= kInlineWalk ? mOrderInline : mOrderHeap.data();
    }
    void AppendToOrder(CAnimation* iAnimation);
    void RemoveFromOrder(const CAnimation* iAnimation);

    // What the update walk reads comes first.
    size_t mOrderCount = 0;
    CAnimation* mOrderInline[kInlineWalk] = {};
    TWalk* mWalks = nullptr;                   // the innermost walk in progress
    CAnimation* mWalkInline[kInlineWalk] = {}; // the outermost walk's copy of a short list
    CGameObject* mOwner = nullptr;             // not owned
    std::list<CAnimation*> mAttached;
    std::unordered_map<const CAnimation*, std::list<CAnimation*>::iterator> mIndex;
    std::vector<CAnimation*> mOrderHeap;
    std::vector<CAnimation*> mWalkCopy; // the outermost walk's copy of a longer list
};

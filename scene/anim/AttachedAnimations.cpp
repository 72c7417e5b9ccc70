/*
 * Runs the animations attached to one object and keeps at most one per target when they come in
 * through SetAttached. Each animation is held in a list, in an index of list positions and in an
 * array in the same order, which Update and PrefetchForUpdate read. Add and Remove must change all
 * three together. Update works on a copy, and walks in progress are chained through mWalks so that
 * Remove can blank an animation in each of them.
 */
#include "scene/anim/AttachedAnimations.h"

#include "core/Registry.h"
#include "core/Stream.h"
#include "scene/anim/Animation.h"
#include "scene/anim/AnimationRegistry.h"

#include <algorithm>

CAttachedAnimations::CAttachedAnimations(CGameObject* iOwner) : mOwner(iOwner)
{
}

bool CAttachedAnimations::Add(CAnimation* iAnimation)
{
    if (!iAnimation || Contains(iAnimation))
        return false;
    mIndex.emplace(iAnimation, mAttached.insert(mAttached.end(), iAnimation));
    AppendToOrder(iAnimation);
    return true;
}

bool CAttachedAnimations::Remove(CAnimation* iAnimation)
{
    auto found = mIndex.find(iAnimation);
    if (found == mIndex.end())
        return false;
    mAttached.erase(found->second);
    mIndex.erase(found);
    RemoveFromOrder(iAnimation);
    // An animation removed during an update walk is not advanced any more by that walk.
    for (TWalk* walk = mWalks; walk; walk = walk->mOuter)
    {
        for (size_t i = 0; i < walk->mCount; ++i)
        {
            if (walk->mItems[i] == iAnimation)
                walk->mItems[i] = nullptr;
        }
    }
    return true;
}

void CAttachedAnimations::AppendToOrder(CAnimation* iAnimation)
{
    if (mOrderCount < kInlineWalk)
        mOrderInline[mOrderCount] = iAnimation;
    else
    {
        // The fifth animation moves the list to the heap: the four inline ones are copied over
        // first, then the new one is appended. The inline array is not read again until the count
        // is back at four.
        if (mOrderCount == kInlineWalk)
            mOrderHeap.assign(mOrderInline, mOrderInline + kInlineWalk);
        mOrderHeap.push_back(iAnimation);
    }
    ++mOrderCount;
}

void CAttachedAnimations::RemoveFromOrder(const CAnimation* iAnimation)
{
    if (mOrderCount > kInlineWalk)
    {
        // Remove has already found the animation in mIndex, so the search succeeds and the result
        // can be erased without a check.
        mOrderHeap.erase(std::find(mOrderHeap.begin(), mOrderHeap.end(), iAnimation));
        // Going from five to four returns to the inline array, the mirror of the step in
        // AppendToOrder. OrderBegin picks the storage by count alone, so the move must happen
        // exactly here.
        if (--mOrderCount == kInlineWalk)
        {
            std::copy(mOrderHeap.begin(), mOrderHeap.end(), mOrderInline);
            mOrderHeap.clear();
        }
        return;
    }
    CAnimation** end = mOrderInline + mOrderCount;
    CAnimation** found = std::find(mOrderInline, end, iAnimation);
    if (found == end)
        return;
    // Closes the gap and keeps the order: removing B from A, B, C leaves A, C and a count of 2.
    // The old pointer behind the end is not read.
    std::copy(found + 1, end, found);
    --mOrderCount;
}

bool CAttachedAnimations::Contains(const CAnimation* iAnimation) const
{
    return iAnimation && mIndex.count(iAnimation) != 0;
}

void CAttachedAnimations::SetAttached(CAnimation* iAnimation, bool iAttach)
{
    if (!iAnimation)
        return;
    CAnimation* same = nullptr;
    for (CAnimation* attached : mAttached)
    {
        if (attached->IsSameTarget(iAnimation))
        {
            same = attached;
            break;
        }
    }
    if (iAttach)
    {
        if (same == iAnimation)
            return;
        if (same)
        {
            // The displaced animation leaves the list and lets go of the target before the new one
            // is added and applied, so two animations of one target are not attached together.
            Remove(same);
            same->Unapply();
        }
        Add(iAnimation);
        iAnimation->Apply();
    }
    else if (same == iAnimation)
    {
        Remove(iAnimation);
        iAnimation->Unapply();
    }
}

void CAttachedAnimations::Update()
{
    // A handler text run by an animation may update objects again, so walks can nest; each keeps its own
    // copy, and Remove clears the entry in all of them. The outermost walk copies a short list into the
    // object's own memory and a longer one into a buffer it keeps, so the per-frame walk allocates nothing.
    std::vector<CAnimation*> nested;
    CAnimation* const* order = OrderBegin();
    // Starts with the inline buffer and links to the walk around it, if there is one. The count is
    // fixed here: animations attached during the walk are first updated by the next one.
    TWalk walk{mWalkInline, mOrderCount, mWalks};
    if (mWalks || walk.mCount > kInlineWalk)
    {
        // An inner walk takes the local vector, because the outer walk is still reading
        // mWalkInline or mWalkCopy.
        std::vector<CAnimation*>& copy = mWalks ? nested : mWalkCopy;
        copy.assign(order, order + mOrderCount);
        walk.mItems = copy.data();
    }
    else
        std::copy(order, order + mOrderCount, mWalkInline);
    mWalks = &walk;
    for (size_t i = 0; i < walk.mCount; ++i)
    {
        // Null marks an animation that Remove took out after the copy was made; it may be deleted
        // by now.
        if (CAnimation* animation = walk.mItems[i])
            animation->Update();
    }
    // The walk lives on this stack frame, so it must be unlinked before returning, or Remove would
    // write through a dangling pointer.
    mWalks = walk.mOuter;
}

void CAttachedAnimations::PrefetchForUpdate() const
{
    CAnimation* const* order = OrderBegin();
    for (size_t i = 0; i < mOrderCount; ++i)
        order[i]->PrefetchForUpdate();
}

bool CAttachedAnimations::Save(CStream& iStream)
{
    if (!iStream.WriteValue(static_cast<int32_t>(mAttached.size())))
        return false;
    for (CAnimation* animation : mAttached)
    {
        // An unregistered animation has no ID to store, so the save fails rather than losing it
        // silently.
        const int32_t id = animation->GetRegistryID();
        if (id == -1 || !iStream.WriteValue(id))
            return false;
    }
    return true;
}

bool CAttachedAnimations::Load(CStream& iStream)
{
    // The index holds iterators into the list, so list, array and index are emptied together.
    mAttached.clear();
    mOrderCount = 0;
    mOrderHeap.clear();
    mIndex.clear();
    int32_t count = 0;
    if (!iStream.ReadValue(count))
        return false;
    CRegistry* registry = SAnimationRegistry();
    // A negative count becomes a very large one and ends at the first failing read.
    for (uint32_t i = 0; i < static_cast<uint32_t>(count); ++i)
    {
        int32_t id = 0;
        if (!iStream.ReadValue(id))
            return false;
        CAnimation* animation = registry ? dynamic_cast<CAnimation*>(registry->Get(id)) : nullptr;
        // Another object's animation would be left dangling here when its own owner drops it.
        if (!animation || animation->GetOwner() != mOwner)
            continue;
        if (!Add(animation))
            return false;
    }
    return true;
}

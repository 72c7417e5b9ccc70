/*
 * Empties, sizes and rehashes the slot array, whose power-of-two length lets mMask wrap a search.
 */
#include "scripting/PointerIndices.h"

#include <algorithm>

void CPointerIndices::Clear()
{
    std::fill(mSlots.begin(), mSlots.end(), TSlot{});
    mCount = 0;
}

void CPointerIndices::Reserve(size_t iCount)
{
    int bits = std::max(mBits, 10);
    // Room for 1000 numbers takes 2000 slots, so bits stops at 11.
    while ((size_t(1) << bits) < 2 * iCount)
        ++bits;
    if (bits != mBits)
        Resize(bits);
}

void CPointerIndices::Grow()
{
    Resize(mSlots.empty() ? 10 : mBits + 1);
}

void CPointerIndices::Resize(int iBits)
{
    std::vector<TSlot> old;
    old.swap(mSlots);
    mBits = iBits;
    mSlots.assign(size_t(1) << mBits, TSlot{});
    mData = mSlots.data();
    mMask = mSlots.size() - 1;
    // SlotOf depends on mBits, so each key kept is placed anew.
    for (const TSlot& entry : old)
    {
        if (entry.mKey)
            Place(entry);
    }
}

#include "scripting/PointerIndices.h"

#include <algorithm>

void CPointerIndices::Clear()
{
    std::fill(mSlots.begin(), mSlots.end(), TSlot{});
    mCount = 0;
}

void CPointerIndices::Grow()
{
    std::vector<TSlot> old;
    old.swap(mSlots);
    mBits = old.empty() ? 10 : mBits + 1;
    mSlots.assign(size_t(1) << mBits, TSlot{});
    mData = mSlots.data();
    mMask = mSlots.size() - 1;
    for (const TSlot& entry : old)
    {
        if (entry.mKey)
            Place(entry);
    }
}

#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Numbers by the addresses they were added under, which are theirs alone while what lies there lives: a
// string's bytes, a Lua closure's upvalue cell. Open addressing in one array, kept when cleared: no
// allocation for each number, and no cost of what lies at the address (long strings whose hashes Lua makes
// alike would cost all the others each in a Lua table).
class CPointerIndices
{
public:
    void Clear();
    // Makes room for iCount numbers at once, so that adding them grows nothing.
    void Reserve(size_t iCount);
    // The number added under iKey; false when it has none.
    bool Find(const void* iKey, uint32_t& oIndex) const
    {
        if (!mData)
            return false;
        for (size_t slot = SlotOf(iKey);; slot = (slot + 1) & mMask)
        {
            if (mData[slot].mKey == iKey)
            {
                oIndex = mData[slot].mIndex;
                return true;
            }
            if (!mData[slot].mKey)
                return false;
        }
    }
    // Adds a number under a key, not null, that has none yet.
    void Add(const void* iKey, uint32_t iIndex)
    {
        // At most half full, so that a search ends soon.
        if (2 * (mCount + 1) > mSlots.size())
            Grow();
        Place({iKey, iIndex});
        ++mCount;
    }
    size_t GetCount() const { return mCount; }

private:
    struct TSlot
    {
        const void* mKey = nullptr;
        uint32_t mIndex = 0;
    };

    size_t SlotOf(const void* iKey) const
    {
        // Fibonacci hashing: the high bits of the product mix all of the address's.
        const uint64_t mixed = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(iKey)) * 0x9E3779B97F4A7C15u;
        return static_cast<size_t>(mixed >> (64 - mBits));
    }
    void Place(const TSlot& iEntry)
    {
        size_t slot = SlotOf(iEntry.mKey);
        while (mData[slot].mKey)
            slot = (slot + 1) & mMask;
        mData[slot] = iEntry;
    }
    // Doubles the slots, or makes the first ones.
    void Grow();
    // Puts the numbers in 2^iBits slots.
    void Resize(int iBits);

    std::vector<TSlot> mSlots;
    TSlot* mData = nullptr; // mSlots' own, looked at directly
    size_t mMask = 0;
    size_t mCount = 0;
    int mBits = 0;
};

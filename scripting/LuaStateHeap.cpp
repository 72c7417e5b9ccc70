#include "scripting/LuaStateHeap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if !VELLOMIRE_PLAIN_LUA_HEAP
#include <mimalloc.h>
#endif

namespace
{
#if VELLOMIRE_PLAIN_LUA_HEAP
// The program's heap stands for every state's; a heap is only marked made.
char sPlainHeap;
void* NewHeap()
{
    return &sPlainHeap;
}
void DeleteHeap(void*)
{
}
void* Reallocate(void*, void* iBlock, size_t iSize)
{
    return std::realloc(iBlock, iSize);
}
void Release(void* iBlock)
{
    std::free(iBlock);
}
void Collect(void*)
{
}
#else
void* NewHeap()
{
    return mi_heap_new();
}
// Lua has freed every block by then: the heap's pages go back at once.
void DeleteHeap(void* iHeap)
{
    mi_heap_destroy(static_cast<mi_heap_t*>(iHeap));
}
void* Reallocate(void* iHeap, void* iBlock, size_t iSize)
{
    return mi_heap_realloc(static_cast<mi_heap_t*>(iHeap), iBlock, iSize);
}
void Release(void* iBlock)
{
    mi_free(iBlock);
}
// Frees the heap's empty pages, and the thread's and the process's cached segments, to the system.
void Collect(void* iHeap)
{
    mi_heap_collect(static_cast<mi_heap_t*>(iHeap), true);
}
#endif
} // namespace

const CLuaStateHeap::TSmallBlocks CLuaStateHeap::kStateBlocks = {&NewHeap, &DeleteHeap, &Reallocate, &Release,
                                                                 &Collect};

CLuaStateHeap::CLuaStateHeap(size_t iLimit, const TSmallBlocks& iSmall)
    : mSmall(iSmall), mHeap(iSmall.mNewHeap()), mLimit(iLimit)
{
}

CLuaStateHeap::~CLuaStateHeap()
{
    if (mHeap)
        mSmall.mDeleteHeap(mHeap);
}

bool CLuaStateHeap::IsMade() const
{
    return mHeap != nullptr;
}

void* CLuaStateHeap::Allocate(void* iHeap, void* iBlock, size_t iOldSize, size_t iNewSize)
{
    CLuaStateHeap* heap = static_cast<CLuaStateHeap*>(iHeap);
    const size_t oldSize = iBlock ? iOldSize : 0;
    if (iNewSize == 0)
    {
        if (iBlock)
            heap->Free(iBlock, oldSize);
        heap->mUsed -= oldSize;
        heap->NoteShrunk();
        return nullptr;
    }
    if (iNewSize > oldSize && iNewSize - oldSize > heap->mLimit - heap->mUsed)
        return nullptr;
    void* block = iBlock ? heap->Move(iBlock, oldSize, iNewSize) : heap->New(iNewSize);
    if (!block)
    {
        if (!iBlock || iNewSize > oldSize || !heap->KeepInPlace(iBlock, oldSize, iNewSize))
            return nullptr;
        block = iBlock;
    }
    heap->mUsed = heap->mUsed - oldSize + iNewSize;
    if (iNewSize < oldSize)
        heap->NoteShrunk();
    else
        heap->mMost = std::max(heap->mMost, heap->mUsed);
    return block;
}

void* CLuaStateHeap::New(size_t iSize)
{
    return iSize <= kMostSmall ? ResizeSmall(nullptr, iSize) : std::malloc(iSize);
}

void CLuaStateHeap::Free(void* iBlock, size_t iSize)
{
    if (IsSmall(iBlock, iSize))
    {
        mSmall.mFree(iBlock);
        return;
    }
    DropStray(iBlock);
    std::free(iBlock);
}

void* CLuaStateHeap::Move(void* iBlock, size_t iOldSize, size_t iNewSize)
{
    const bool wasSmall = IsSmall(iBlock, iOldSize);
    const bool small = iNewSize <= kMostSmall;
    if (wasSmall && small)
        return ResizeSmall(iBlock, iNewSize);
    if (!wasSmall && !small)
    {
        // Past kMostSmall, a stray is one of the program's blocks as any; it stays a stray where it does not grow.
        const bool stray = IsStray(iBlock);
        DropStray(iBlock);
        void* block = std::realloc(iBlock, iNewSize);
        if (!block && stray)
            mStrays[mStrayCount++] = iBlock;
        return block;
    }
    void* moved = New(iNewSize);
    if (!moved)
        return nullptr;
    std::memcpy(moved, iBlock, std::min(iOldSize, iNewSize));
    Free(iBlock, iOldSize);
    return moved;
}

void* CLuaStateHeap::ResizeSmall(void* iBlock, size_t iNewSize)
{
    void* block = mSmall.mResize(mHeap, iBlock, iNewSize);
    if (block)
        return block;
    // Pages that blocks of other sizes freed may be all that is left.
    mSmall.mGiveBack(mHeap);
    return mSmall.mResize(mHeap, iBlock, iNewSize);
}

bool CLuaStateHeap::KeepInPlace(void* iBlock, size_t iOldSize, size_t iNewSize)
{
    if (IsSmall(iBlock, iOldSize) || iNewSize > kMostSmall || IsStray(iBlock))
        return true;
    if (mStrayCount == kMostStrays)
        return false;
    mStrays[mStrayCount++] = iBlock;
    return true;
}

bool CLuaStateHeap::IsSmall(void* iBlock, size_t iSize) const
{
    return iSize <= kMostSmall && !IsStray(iBlock);
}

bool CLuaStateHeap::IsStray(void* iBlock) const
{
    return std::find(mStrays, mStrays + mStrayCount, iBlock) != mStrays + mStrayCount;
}

void CLuaStateHeap::DropStray(void* iBlock)
{
    void** const end = mStrays + mStrayCount;
    void** const at = std::find(mStrays, end, iBlock);
    if (at == end)
        return;
    *at = end[-1];
    --mStrayCount;
}

void CLuaStateHeap::NoteShrunk()
{
    if (mMost - mUsed < kGiveBackBytes || mUsed > mMost / 2)
        return;
    mSmall.mGiveBack(mHeap);
    mMost = mUsed;
}

#include "scripting/LuaStateHeap.h"

#include <algorithm>
#include <cstdlib>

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

CLuaStateHeap::CLuaStateHeap(size_t iLimit) : mHeap(NewHeap()), mLimit(iLimit)
{
}

CLuaStateHeap::~CLuaStateHeap()
{
    if (mHeap)
        DeleteHeap(mHeap);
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
            Release(iBlock);
        heap->mUsed -= oldSize;
        heap->NoteShrunk();
        return nullptr;
    }
    if (iNewSize > oldSize && iNewSize - oldSize > heap->mLimit - heap->mUsed)
        return nullptr;
    void* block = heap->Resize(iBlock, iNewSize);
    if (!block)
    {
        // A block that holds the smaller size already stands for it: Lua frees it by its address alone.
        if (!iBlock || iNewSize > oldSize)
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

void* CLuaStateHeap::Resize(void* iBlock, size_t iNewSize)
{
    void* block = Reallocate(mHeap, iBlock, iNewSize);
    if (block)
        return block;
    // Pages that blocks of other sizes freed may be all that is left.
    Collect(mHeap);
    return Reallocate(mHeap, iBlock, iNewSize);
}

void CLuaStateHeap::NoteShrunk()
{
    if (mMost - mUsed < kGiveBackBytes || mUsed > mMost / 2)
        return;
    Collect(mHeap);
    mMost = mUsed;
}

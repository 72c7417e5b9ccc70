#include "scripting/LuaStateHeap.h"

#include "platform/os/SharedLibrary.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if !VELLOMIRE_PLAIN_LUA_HEAP
#include <mimalloc.h>
#endif

namespace
{
// The program's heap, for every state alike: a heap is only marked made, and every block is one of it.
char sPlainHeap;
void* NewPlainHeap()
{
    return &sPlainHeap;
}
void DeletePlainHeap(void*)
{
}
void* PlainResize(void*, void* iBlock, size_t iSize)
{
    return std::realloc(iBlock, iSize);
}
void PlainFree(void* iBlock)
{
    std::free(iBlock);
}
bool PlainOwns(const void*)
{
    return true;
}
void PlainGiveBack(void*)
{
}
void PlainTidy(void*)
{
}

#if !VELLOMIRE_PLAIN_LUA_HEAP
// Free pages go back to the system once they have stayed free this long (ms), whole segments later: a script
// that drops a great deal and makes as much again at once finds the pages where they were.
constexpr long kPurgeDelay = 1000;
constexpr long kSegmentPurgeDelay = 2000;

// mimalloc's entries, from its library opened for the states alone.
struct TMimalloc
{
    decltype(&mi_heap_new) mHeapNew = nullptr;
    decltype(&mi_heap_destroy) mHeapDestroy = nullptr;
    decltype(&mi_heap_malloc) mHeapMalloc = nullptr;
    decltype(&mi_heap_realloc) mHeapRealloc = nullptr;
    decltype(&mi_free) mFree = nullptr;
    decltype(&mi_is_in_heap_region) mIsInHeapRegion = nullptr;
    decltype(&mi_heap_collect) mHeapCollect = nullptr;
    decltype(&mi_option_set) mOptionSet = nullptr;
};

template <typename TFunction>
bool Find(const CSharedLibrary& iLibrary, const char* iName, TFunction& oFunction)
{
    oFunction = reinterpret_cast<TFunction>(iLibrary.Find(iName));
    return oFunction != nullptr;
}

// Opened for the states alone: the program's malloc and operator new stay the C library's and the C++
// library's.
TMimalloc LoadMimalloc()
{
    static const CSharedLibrary sLibrary("libmimalloc.so.2");
    TMimalloc found;
    if (!Find(sLibrary, "mi_heap_new", found.mHeapNew) ||
        !Find(sLibrary, "mi_heap_destroy", found.mHeapDestroy) ||
        !Find(sLibrary, "mi_heap_malloc", found.mHeapMalloc) ||
        !Find(sLibrary, "mi_heap_realloc", found.mHeapRealloc) || !Find(sLibrary, "mi_free", found.mFree) ||
        !Find(sLibrary, "mi_is_in_heap_region", found.mIsInHeapRegion) ||
        !Find(sLibrary, "mi_heap_collect", found.mHeapCollect) ||
        !Find(sLibrary, "mi_option_set", found.mOptionSet))
        return TMimalloc();
    found.mOptionSet(mi_option_decommit_delay, kPurgeDelay);
    found.mOptionSet(mi_option_segment_decommit_delay, kSegmentPurgeDelay);
    return found;
}

const TMimalloc& Mimalloc()
{
    static const TMimalloc sLib = LoadMimalloc();
    return sLib;
}

bool HasMimalloc()
{
    return Mimalloc().mHeapNew != nullptr;
}

void* MiNewHeap()
{
    return HasMimalloc() ? static_cast<void*>(Mimalloc().mHeapNew()) : NewPlainHeap();
}
// Lua has freed every block by then: the heap's pages go back at once.
void MiDeleteHeap(void* iHeap)
{
    if (HasMimalloc())
        Mimalloc().mHeapDestroy(static_cast<mi_heap_t*>(iHeap));
    else
        DeletePlainHeap(iHeap);
}
void* MiResize(void* iHeap, void* iBlock, size_t iSize)
{
    if (!HasMimalloc())
        return PlainResize(iHeap, iBlock, iSize);
    mi_heap_t* heap = static_cast<mi_heap_t*>(iHeap);
    return iBlock ? Mimalloc().mHeapRealloc(heap, iBlock, iSize) : Mimalloc().mHeapMalloc(heap, iSize);
}
void MiFree(void* iBlock)
{
    if (HasMimalloc())
        Mimalloc().mFree(iBlock);
    else
        PlainFree(iBlock);
}
// Nothing else in the program allocates from mimalloc: a block in its memory is a state's.
bool MiOwns(const void* iBlock)
{
    return HasMimalloc() ? Mimalloc().mIsInHeapRegion(iBlock) : PlainOwns(iBlock);
}
// Frees the heap's empty pages, and the thread's and the process's cached segments, to the system at once.
void MiGiveBack(void* iHeap)
{
    if (HasMimalloc())
        Mimalloc().mHeapCollect(static_cast<mi_heap_t*>(iHeap), true);
    else
        PlainGiveBack(iHeap);
}
// Purges the heap's pages whose purge delay has passed.
void MiTidy(void* iHeap)
{
    if (HasMimalloc())
        Mimalloc().mHeapCollect(static_cast<mi_heap_t*>(iHeap), false);
    else
        PlainTidy(iHeap);
}
#endif
} // namespace

#if VELLOMIRE_PLAIN_LUA_HEAP
const CLuaStateHeap::TSmallBlocks CLuaStateHeap::kStateBlocks = {
    &NewPlainHeap, &DeletePlainHeap, &PlainResize, &PlainFree, &PlainOwns, &PlainGiveBack, &PlainTidy};
#else
const CLuaStateHeap::TSmallBlocks CLuaStateHeap::kStateBlocks = {
    &MiNewHeap, &MiDeleteHeap, &MiResize, &MiFree, &MiOwns, &MiGiveBack, &MiTidy};
#endif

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
            heap->Free(iBlock);
        heap->mUsed -= oldSize;
        return nullptr;
    }
    if (iNewSize > oldSize && iNewSize - oldSize > heap->mLimit - heap->mUsed)
        return heap->Lacks();
    void* block = iBlock ? heap->Resize(iBlock, oldSize, iNewSize) : heap->New(iNewSize);
    if (!block)
    {
        if (!iBlock || iNewSize > oldSize)
            return heap->Lacks();
        // A shrink keeps its block, which holds the smaller size too.
        block = iBlock;
    }
    heap->mUsed = heap->mUsed - oldSize + iNewSize;
    return block;
}

void CLuaStateHeap::Tidy(double iNow)
{
    if (mLacked)
    {
        mLacked = false;
        mSmall.mGiveBack(mHeap);
    }
    if (iNow < mNextTidy)
        return;
    mNextTidy = iNow + 1.0;
    mSmall.mTidy(mHeap);
}

void* CLuaStateHeap::Lacks()
{
    mLacked = true;
    return nullptr;
}

void* CLuaStateHeap::New(size_t iSize)
{
    return iSize <= kMostSmall ? ResizeSmall(nullptr, iSize) : std::malloc(iSize);
}

void CLuaStateHeap::Free(void* iBlock)
{
    if (mSmall.mOwns(iBlock))
        mSmall.mFree(iBlock);
    else
        std::free(iBlock);
}

void* CLuaStateHeap::Resize(void* iBlock, size_t iOldSize, size_t iNewSize)
{
    const bool own = mSmall.mOwns(iBlock);
    const bool small = iNewSize <= kMostSmall;
    if (own && small)
        return ResizeSmall(iBlock, iNewSize);
    if (!own && !small)
        return std::realloc(iBlock, iNewSize);
    void* moved = New(iNewSize);
    if (!moved)
        return nullptr;
    std::memcpy(moved, iBlock, std::min(iOldSize, iNewSize));
    Free(iBlock);
    return moved;
}

void* CLuaStateHeap::ResizeSmall(void* iBlock, size_t iNewSize)
{
    void* block = mSmall.mResize(mHeap, iBlock, iNewSize);
    if (block)
        return block;
    // Pages that blocks of other sizes freed, not yet handed back, may be all that is left.
    mSmall.mGiveBack(mHeap);
    return mSmall.mResize(mHeap, iBlock, iNewSize);
}

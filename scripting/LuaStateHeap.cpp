#include "scripting/LuaStateHeap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define VM_HEAP_POISON(iAddress, iSize) ASAN_POISON_MEMORY_REGION(iAddress, iSize)
#define VM_HEAP_UNPOISON(iAddress, iSize) ASAN_UNPOISON_MEMORY_REGION(iAddress, iSize)
#else
#define VM_HEAP_POISON(iAddress, iSize) ((void)(iAddress), (void)(iSize))
#define VM_HEAP_UNPOISON(iAddress, iSize) ((void)(iAddress), (void)(iSize))
#endif

namespace
{
// Lua's objects hold doubles and pointers; 16 bytes is what malloc gives on the machines we build for.
constexpr size_t kAlignment = 16;
constexpr size_t kFineClasses = 256 / kAlignment;
// Above 256 bytes, four classes per doubling from 2^8 up.
constexpr unsigned kFirstCoarseBit = 8;
// A chunk starts with the chunk before it and its own size, which keep the blocks after them aligned.
struct TChunkHeader
{
    char* mPrevious;
    size_t mSize;
};
static_assert(sizeof(TChunkHeader) == kAlignment, "blocks after a chunk's header stay aligned");

// Every byte a chunk holds outside the blocks Lua has is poisoned when the address sanitizer is built in, so
// that it reports a use of a freed Lua object as it would from malloc. A freed block keeps its link in its
// first bytes, poisoned in between.
void* ReadLink(void* iBlock)
{
    void* next = nullptr;
    VM_HEAP_UNPOISON(iBlock, sizeof(next));
    std::memcpy(&next, iBlock, sizeof(next));
    return next;
}

void WriteLink(void* iBlock, void* iNext)
{
    VM_HEAP_UNPOISON(iBlock, sizeof(iNext));
    std::memcpy(iBlock, &iNext, sizeof(iNext));
    VM_HEAP_POISON(iBlock, sizeof(iNext));
}

// A block of a class handed to Lua for iSize bytes: only those may be used.
void Expose(void* iBlock, size_t iSize, size_t iClassSize)
{
    VM_HEAP_POISON(iBlock, iClassSize);
    VM_HEAP_UNPOISON(iBlock, iSize);
}
} // namespace

CLuaStateHeap::CLuaStateHeap(size_t iLimit) : mLimit(iLimit)
{
}

CLuaStateHeap::~CLuaStateHeap()
{
    while (mChunks)
    {
        TChunkHeader header;
        std::memcpy(&header, mChunks, sizeof(header));
        VM_HEAP_UNPOISON(mChunks, header.mSize);
        std::free(mChunks);
        mChunks = header.mPrevious;
    }
}

size_t CLuaStateHeap::ClassOf(size_t iSize)
{
    if (iSize <= 256)
        return iSize <= kAlignment ? 0 : (iSize - 1) / kAlignment;
    if (iSize > 16384)
        return kClasses - 1;
    const unsigned long long last = iSize - 1;
    const unsigned top = 63 - static_cast<unsigned>(__builtin_clzll(last));
    return kFineClasses + (top - kFirstCoarseBit) * 4 + ((last >> (top - 2)) & 3);
}

size_t CLuaStateHeap::ClassSize(size_t iClass)
{
    if (iClass < kFineClasses)
        return (iClass + 1) * kAlignment;
    if (iClass == kClasses - 1)
        return kMaxSmall;
    const size_t coarse = iClass - kFineClasses;
    const unsigned top = kFirstCoarseBit + static_cast<unsigned>(coarse / 4);
    return (size_t(1) << top) + ((coarse % 4 + 1) << (top - 2));
}

void* CLuaStateHeap::Allocate(void* iHeap, void* iBlock, size_t iOldSize, size_t iNewSize)
{
    CLuaStateHeap* heap = static_cast<CLuaStateHeap*>(iHeap);
    const size_t oldSize = iBlock ? iOldSize : 0;
    void* block = nullptr;
    if (iNewSize == 0)
    {
        if (iBlock)
            heap->Delete(iBlock, oldSize);
    }
    else
    {
        block = iBlock ? heap->Resize(iBlock, oldSize, iNewSize) : heap->New(iNewSize);
        if (!block)
            return nullptr;
    }
    heap->mUsed = heap->mUsed - oldSize + iNewSize;
    return block;
}

void* CLuaStateHeap::Resize(void* iBlock, size_t iOldSize, size_t iNewSize)
{
    const bool oldSmall = iOldSize <= kMaxSmall;
    const bool newSmall = iNewSize <= kMaxSmall;
    if (oldSmall && newSmall && ClassOf(iOldSize) == ClassOf(iNewSize))
    {
        Expose(iBlock, iNewSize, ClassSize(ClassOf(iNewSize)));
        return iBlock;
    }
    if (!oldSmall && !newSmall)
    {
        if (iNewSize > iOldSize && !MayTake(iNewSize - iOldSize))
            return nullptr;
        void* block = std::realloc(iBlock, iNewSize);
        if (block)
            mTaken = mTaken - iOldSize + iNewSize;
        return block;
    }
    void* block = New(iNewSize);
    if (!block)
    {
        // A small block stands for a smaller one: Lua frees it as one of the smaller class, whose list takes
        // it. So a small block's shrink never fails.
        if (!oldSmall || iNewSize > iOldSize)
            return nullptr;
        Expose(iBlock, iNewSize, ClassSize(ClassOf(iOldSize)));
        return iBlock;
    }
    std::memcpy(block, iBlock, std::min(iOldSize, iNewSize));
    Delete(iBlock, iOldSize);
    return block;
}

void* CLuaStateHeap::New(size_t iSize)
{
    if (iSize <= kMaxSmall)
    {
        void* block = NewSmall(ClassOf(iSize));
        if (block)
            VM_HEAP_UNPOISON(block, iSize);
        return block;
    }
    if (!MayTake(iSize))
        return nullptr;
    void* block = std::malloc(iSize);
    if (block)
        mTaken += iSize;
    return block;
}

void CLuaStateHeap::Delete(void* iBlock, size_t iSize)
{
    if (iSize > kMaxSmall)
    {
        std::free(iBlock);
        mTaken -= iSize;
        return;
    }
    const size_t sizeClass = ClassOf(iSize);
    VM_HEAP_POISON(iBlock, ClassSize(sizeClass));
    WriteLink(iBlock, mFree[sizeClass]);
    mFree[sizeClass] = iBlock;
}

void* CLuaStateHeap::NewSmall(size_t iClass)
{
    if (void* block = mFree[iClass])
    {
        mFree[iClass] = ReadLink(block);
        return block;
    }
    const size_t size = ClassSize(iClass);
    // What is left of a chunk too small for the block stays unused: blocks are never split.
    if (size_t(mEnd - mCursor) < size && !AddChunk())
        return nullptr;
    void* block = mCursor;
    mCursor += size;
    return block;
}

bool CLuaStateHeap::AddChunk()
{
    const size_t size = mNextChunk;
    if (!MayTake(size))
        return false;
    char* chunk = static_cast<char*>(std::aligned_alloc(kAlignment, size));
    if (!chunk)
        return false;
    const TChunkHeader header = {mChunks, size};
    std::memcpy(chunk, &header, sizeof(header));
    VM_HEAP_POISON(chunk + sizeof(header), size - sizeof(header));
    mChunks = chunk;
    mCursor = chunk + sizeof(header);
    mEnd = chunk + size;
    mTaken += size;
    // A large state takes fewer, larger chunks.
    mNextChunk = std::min(2 * size, kLargestChunk);
    return true;
}

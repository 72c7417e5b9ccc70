/*
 * Serves small blocks out of 2 MB chunks: a request is rounded up to a size class, taken from that
 * class's free list when it holds a block, and otherwise cut from the newest chunk. Freeing masks
 * the address to find the chunk and reads the class from the chunk's table, so no size is passed.
 * One mutex guards all of this; the private helpers take no lock and rely on their caller holding
 * it. The class-level new and delete turn to the global heap for whatever the arena declines.
 */
#include "core/ObjectArena.h"

#include "platform/os/Memory.h"

#include <algorithm>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#define VM_ARENA_POISON(iAddress, iSize) ASAN_POISON_MEMORY_REGION(iAddress, iSize)
#define VM_ARENA_UNPOISON(iAddress, iSize) ASAN_UNPOISON_MEMORY_REGION(iAddress, iSize)
#else
#define VM_ARENA_POISON(iAddress, iSize) ((void)(iAddress), (void)(iSize))
#define VM_ARENA_UNPOISON(iAddress, iSize) ((void)(iAddress), (void)(iSize))
#endif

namespace
{
constexpr size_t kGranules = CObjectArena::kChunkSize / CObjectArena::kAlignment;

// A free block holds the next free block of its size in its first bytes, which stay poisoned in between.
void* ReadLink(void* iBlock)
{
    void* next = nullptr;
    // The link bytes lie poisoned, so even the arena's own read has to open them first.
    VM_ARENA_UNPOISON(iBlock, sizeof(next));
    std::memcpy(&next, iBlock, sizeof(next));
    VM_ARENA_POISON(iBlock, sizeof(next));
    return next;
}

void WriteLink(void* iBlock, void* iNext)
{
    VM_ARENA_UNPOISON(iBlock, sizeof(iNext));
    std::memcpy(iBlock, &iNext, sizeof(iNext));
    VM_ARENA_POISON(iBlock, sizeof(iNext));
}

char* ChunkBaseOf(const void* iBlock)
{
    // Works because each chunk is aligned to its own size, so clearing the low 21 bits gives the
    // base: 0x234580 becomes 0x200000.
    return reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(iBlock) & ~uintptr_t(CObjectArena::kChunkSize - 1));
}

void MapChunkForLeakCheck(char* iBase, bool iMapped)
{
#if defined(__SANITIZE_ADDRESS__)
    // Objects here hold the only pointers to much of the heap.
    if (iMapped)
        __lsan_register_root_region(iBase, CObjectArena::kChunkSize);
    else
        __lsan_unregister_root_region(iBase, CObjectArena::kChunkSize);
#else
    (void)iBase;
    (void)iMapped;
#endif
}
} // namespace

CObjectArena::~CObjectArena()
{
    for (TChunk& chunk : mChunks)
    {
        MapChunkForLeakCheck(chunk.mBase, false);
        // Poison marks belong to addresses, not to the mapping, so whatever is mapped here next
        // could inherit them if they stayed.
        VM_ARENA_UNPOISON(chunk.mBase, kChunkSize);
        OsUnmap(chunk.mBase, kChunkSize);
    }
}

CObjectArena& CObjectArena::SShared()
{
    static CObjectArena* arena = new CObjectArena();
    return *arena;
}

void* CObjectArena::Allocate(size_t iSize)
{
    if (iSize == 0 || iSize > kMaxBlock)
        return nullptr;
    // Rounds up to whole granules: 1 to 64 bytes give class 0, 65 give class 1 (a 128-byte block),
    // and kMaxBlock gives class 255, the highest that a uint8_t entry of mClasses can hold.
    const size_t sizeClass = (iSize + kAlignment - 1) / kAlignment - 1;
    const size_t blockSize = (sizeClass + 1) * kAlignment;
    std::lock_guard<std::mutex> lock(mMutex);
    void* block = TakeFree(sizeClass);
    if (!block)
    {
        // Both bump pointers start null, so the first request sees zero bytes left and maps a
        // chunk.
        if (size_t(mBumpEnd - mBump) < blockSize && !AddChunk())
            return nullptr;
        block = mBump;
        mBump += blockSize;
        TChunk* chunk = FindChunk(block);
        chunk->mClasses[size_t(static_cast<char*>(block) - chunk->mBase) / kAlignment] = uint8_t(sizeClass);
    }
    ++mLive;
    // Only the requested bytes are opened: for a 100-byte request the last 28 of its 128-byte
    // block stay poisoned, so an overrun into them is reported.
    VM_ARENA_UNPOISON(block, iSize);
    return block;
}

bool CObjectArena::Free(void* iBlock)
{
    if (!iBlock)
        return false;
    std::lock_guard<std::mutex> lock(mMutex);
    TChunk* chunk = FindChunk(iBlock);
    // The block is in no chunk, so it is left to the caller; the delete operators count on this to
    // recognise heap blocks.
    if (!chunk)
        return false;
    const size_t sizeClass = chunk->mClasses[size_t(static_cast<char*>(iBlock) - chunk->mBase) / kAlignment];
    VM_ARENA_POISON(iBlock, (sizeClass + 1) * kAlignment);
    PutFree(sizeClass, iBlock);
    if (--mLive == 0)
        ReleaseAllButLast();
    return true;
}

bool CObjectArena::Owns(const void* iBlock) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return iBlock && FindChunk(iBlock);
}

size_t CObjectArena::GetLiveBlocks() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mLive;
}

size_t CObjectArena::GetChunkCount() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mChunks.size();
}

bool CObjectArena::AddChunk()
{
    char* base = static_cast<char*>(OsMapAligned(kChunkSize, kChunkSize, true));
    if (!base)
        return false;
    TChunk chunk;
    chunk.mBase = base;
    chunk.mClasses.reset(new (std::nothrow) uint8_t[kGranules]);
    if (!chunk.mClasses)
    {
        OsUnmap(base, kChunkSize);
        return false;
    }
    VM_ARENA_POISON(base, kChunkSize);
    MapChunkForLeakCheck(base, true);
    mChunks.insert(ChunkAt(base), std::move(chunk));
    // The rest of the former chunk stays unused: blocks are never split.
    mBump = base;
    mBumpEnd = base + kChunkSize;
    return true;
}

void* CObjectArena::TakeFree(size_t iClass)
{
    TFreeList& list = mFree[iClass];
    void* block = list.mHead;
    if (!block)
        return nullptr;
    // Taking the last block must clear the tail too, or PutFree would link the next one behind a
    // block already handed out.
    list.mHead = ReadLink(block);
    if (!list.mHead)
        list.mTail = nullptr;
    return block;
}

void CObjectArena::PutFree(size_t iClass, void* iBlock)
{
    // Appending at the tail while TakeFree takes the head makes reuse first in, first out: after A
    // then B are freed, A is handed out first.
    TFreeList& list = mFree[iClass];
    WriteLink(iBlock, nullptr);
    if (list.mTail)
        WriteLink(list.mTail, iBlock);
    else
        list.mHead = iBlock;
    list.mTail = iBlock;
}

CObjectArena::TChunk* CObjectArena::FindChunk(const void* iBlock)
{
    return const_cast<TChunk*>(static_cast<const CObjectArena*>(this)->FindChunk(iBlock));
}

const CObjectArena::TChunk* CObjectArena::FindChunk(const void* iBlock) const
{
    const char* base = ChunkBaseOf(iBlock);
    auto at = ChunkAt(base);
    // The search may land on a higher chunk, so the base has to match exactly.
    return at != mChunks.end() && at->mBase == base ? &*at : nullptr;
}

std::vector<CObjectArena::TChunk>::const_iterator CObjectArena::ChunkAt(const char* iBase) const
{
    return std::lower_bound(mChunks.begin(), mChunks.end(), iBase,
                            [](const TChunk& iChunk, const char* iKey) { return iChunk.mBase < iKey; });
}

// The chunk being carved stays, emptied, so that a count going to zero and back costs no mapping.
void CObjectArena::ReleaseAllButLast()
{
    // One byte back, since a full chunk leaves mBump at its end, which would mask to the base
    // after it.
    char* kept = mBump ? ChunkBaseOf(mBump - 1) : nullptr;
    std::vector<TChunk> remaining;
    for (TChunk& chunk : mChunks)
    {
        if (chunk.mBase == kept)
        {
            remaining.push_back(std::move(chunk));
            continue;
        }
        MapChunkForLeakCheck(chunk.mBase, false);
        VM_ARENA_UNPOISON(chunk.mBase, kChunkSize);
        OsUnmap(chunk.mBase, kChunkSize);
    }
    mChunks = std::move(remaining);
    // No block is live here, so the lists are dropped whole: their links lead into unmapped chunks
    // or into the kept one, which is carved again from its start.
    for (TFreeList& list : mFree)
        list = TFreeList();
    if (kept)
    {
        VM_ARENA_POISON(kept, kChunkSize);
        mBump = kept;
        mBumpEnd = kept + kChunkSize;
    }
}

// ---- CArenaAllocated -------------------------------------------------------------------------------------

void* CArenaAllocated::operator new(size_t iSize)
{
    if (void* block = CObjectArena::SShared().Allocate(iSize))
        return block;
    return ::operator new(iSize);
}

void* CArenaAllocated::operator new(size_t iSize, const std::nothrow_t&) noexcept
{
    if (void* block = CObjectArena::SShared().Allocate(iSize))
        return block;
    return ::operator new(iSize, std::nothrow);
}

void* CArenaAllocated::operator new(size_t iSize, std::align_val_t iAlignment)
{
    // The arena guarantees 64-byte alignment and no more, so stricter requests go straight to the
    // heap.
    if (size_t(iAlignment) <= CObjectArena::kAlignment)
        if (void* block = CObjectArena::SShared().Allocate(iSize))
            return block;
    return ::operator new(iSize, iAlignment);
}

void* CArenaAllocated::operator new(size_t iSize, std::align_val_t iAlignment, const std::nothrow_t&) noexcept
{
    if (size_t(iAlignment) <= CObjectArena::kAlignment)
        if (void* block = CObjectArena::SShared().Allocate(iSize))
            return block;
    return ::operator new(iSize, iAlignment, std::nothrow);
}

void CArenaAllocated::operator delete(void* iBlock) noexcept
{
    if (!CObjectArena::SShared().Free(iBlock))
        ::operator delete(iBlock);
}

void CArenaAllocated::operator delete(void* iBlock, const std::nothrow_t&) noexcept
{
    if (!CObjectArena::SShared().Free(iBlock))
        ::operator delete(iBlock);
}

void CArenaAllocated::operator delete(void* iBlock, std::align_val_t iAlignment) noexcept
{
    // A heap block reaching this form came from the aligned operator new and must go back through
    // the matching aligned delete.
    if (!CObjectArena::SShared().Free(iBlock))
        ::operator delete(iBlock, iAlignment);
}

void CArenaAllocated::operator delete(void* iBlock, std::align_val_t iAlignment, const std::nothrow_t&) noexcept
{
    if (!CObjectArena::SShared().Free(iBlock))
        ::operator delete(iBlock, iAlignment);
}

#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

// Memory for the scene's many long-lived objects (game objects and animations). A frame walks thousands of
// them; from the global heap each lies on small pages of its own, and the walk waits on page-table lookups.
// Here they are carved in order from 2 MB chunks that the kernel is asked to back with huge pages. Blocks are
// 64-byte aligned and kept by size in steps of 64 bytes up to kMaxBlock. A freed block is reused only after
// every block of its size freed before it, so that a stale pointer meets a freed block for as long as
// possible (the address sanitizer, when built in, reports the access). When the last block is freed, every
// chunk but one goes back to the system. Safe to use from several threads.
class CObjectArena
{
public:
    static constexpr size_t kChunkSize = size_t(2) << 20;
    static constexpr size_t kAlignment = 64;
    static constexpr size_t kMaxBlock = size_t(16) << 10;

    CObjectArena() = default;
    ~CObjectArena();
    CObjectArena(const CObjectArena&) = delete;
    CObjectArena& operator=(const CObjectArena&) = delete;

    // A block of at least iSize bytes (1 to kMaxBlock); null for other sizes and when no memory is left.
    void* Allocate(size_t iSize);
    // Frees a block of this arena and returns true; returns false (and does nothing) for any other pointer.
    bool Free(void* iBlock);
    bool Owns(const void* iBlock) const;
    size_t GetLiveBlocks() const;
    size_t GetChunkCount() const;

    // The arena of the CArenaAllocated classes; never destroyed, as objects may outlive static destruction.
    static CObjectArena& SShared();

private:
    static constexpr size_t kClasses = kMaxBlock / kAlignment;

    struct TChunk
    {
        char* mBase = nullptr;
        // Per 64-byte granule, the size class (block size / 64 - 1) of the block starting there.
        std::unique_ptr<uint8_t[]> mClasses;
    };
    struct TFreeList
    {
        void* mHead = nullptr;
        void* mTail = nullptr;
    };

    bool AddChunk();
    void* TakeFree(size_t iClass);
    void PutFree(size_t iClass, void* iBlock);
    TChunk* FindChunk(const void* iBlock);
    const TChunk* FindChunk(const void* iBlock) const;
    // The first chunk at or above iBase, where a chunk there would go.
    std::vector<TChunk>::const_iterator ChunkAt(const char* iBase) const;
    void ReleaseAllButLast();

    mutable std::mutex mMutex;
    std::vector<TChunk> mChunks; // sorted by address
    char* mBump = nullptr;       // next unused byte of mBumpChunk
    char* mBumpEnd = nullptr;
    TFreeList mFree[kClasses];
    size_t mLive = 0;
};

// Base of the classes whose objects live in the shared arena: new and delete of them and of every class
// derived from them go through it (sizes above its largest block, and alignments above 64, to the heap).
class CArenaAllocated
{
public:
    static void* operator new(size_t iSize);
    static void* operator new(size_t iSize, const std::nothrow_t&) noexcept;
    static void* operator new(size_t iSize, std::align_val_t iAlignment);
    static void* operator new(size_t iSize, std::align_val_t iAlignment, const std::nothrow_t&) noexcept;
    static void operator delete(void* iBlock) noexcept;
    static void operator delete(void* iBlock, const std::nothrow_t&) noexcept;
    static void operator delete(void* iBlock, std::align_val_t iAlignment) noexcept;
    static void operator delete(void* iBlock, std::align_val_t iAlignment, const std::nothrow_t&) noexcept;
};

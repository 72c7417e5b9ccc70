#pragma once

#include <cstddef>
#include <cstdint>

// The heap of one Lua state. From the program's heap after hours of play a fresh state gets freed blocks
// scattered over hundreds of MB, and Lua's string table, which walks a bucket from string to string, then
// waits on memory at every step: a load's time would follow the game's past rather than its save. Here a
// state takes its small blocks from a heap of its own of mimalloc's, whose fresh pages hand out their blocks
// one after another, each size on pages of its own: what a fresh state makes lies in the order it makes it.
// mimalloc reuses a page whose blocks are all freed for blocks of any size; once the state holds less than
// half of what it held at its most, and that by kGiveBackBytes or more, its free pages go back to the system,
// their address space too (mimalloc keeps that otherwise, which the program's own allocations may lack under
// a limit); closing the state frees the heap whole.
//
// Larger blocks come from the program's heap, whose blocks lie a multiple of 16 bytes apart: mimalloc's sizes
// above kMostSmall lie a multiple of 128 to 1,024 bytes apart, so that long strings of one bucket, made one
// after another, would fall into a few sets of the processor's caches, and a walk along them wait on memory
// at every step. A walk along long strings crosses a page at each step wherever they lie.
//
// Built with a sanitizer, a state takes every block from the program's heap, which the sanitizer watches
// block by block. Main thread only, as its state: a mimalloc heap allocates in the thread that made it.
class CLuaStateHeap
{
public:
    static constexpr size_t kMostSmall = 448;
    static constexpr size_t kGiveBackBytes = size_t(64) << 20;

    // Where small blocks come from: a heap made for the state, its blocks resized (allocated from null, never
    // to 0) and freed, and its free pages given back. Tests put in their own.
    struct TSmallBlocks
    {
        void* (*mNewHeap)();
        void (*mDeleteHeap)(void* iHeap);
        void* (*mResize)(void* iHeap, void* iBlock, size_t iSize);
        void (*mFree)(void* iBlock);
        void (*mGiveBack)(void* iHeap);
    };
    // mimalloc's heaps, or the program's heap in a sanitizer build.
    static const TSmallBlocks kStateBlocks;

    // iLimit: the most bytes of blocks Lua may hold at once (tests meet a lack of memory with it).
    explicit CLuaStateHeap(size_t iLimit = SIZE_MAX, const TSmallBlocks& iSmall = kStateBlocks);
    // Frees the heap; the state must be closed by then.
    ~CLuaStateHeap();
    CLuaStateHeap(const CLuaStateHeap&) = delete;
    CLuaStateHeap& operator=(const CLuaStateHeap&) = delete;

    // Whether the heap was made: false only for a lack of memory.
    bool IsMade() const;

    // Lua's allocator (lua_Alloc), with iHeap the heap: allocates (iBlock null), resizes or frees (iNewSize
    // 0, giving null) a block of iOldSize bytes. Null when memory lacks; iBlock then stays as it was. A block
    // made smaller never fails (Lua takes that for granted): where no smaller block can be had, it stays where
    // it is.
    static void* Allocate(void* iHeap, void* iBlock, size_t iOldSize, size_t iNewSize);

    // The bytes of the blocks Lua holds, as it asked for them.
    size_t GetUsedBytes() const { return mUsed; }

private:
    // The program's blocks shrunk to a small size where the state's heap had none to take them, which stay
    // the program's: at most this many at once (a lack of memory beyond them fails the shrink).
    static constexpr size_t kMostStrays = 16;

    void* New(size_t iSize);
    void Free(void* iBlock, size_t iSize);
    // Resizes a block, moving it between the two heaps where its size goes past kMostSmall.
    void* Move(void* iBlock, size_t iOldSize, size_t iNewSize);
    // Allocates or resizes a small block in the state's heap, once more after giving back free pages.
    void* ResizeSmall(void* iBlock, size_t iNewSize);
    // A shrink that found no smaller block: whether the block may stay where it is (a stray noted).
    bool KeepInPlace(void* iBlock, size_t iOldSize, size_t iNewSize);
    // Whether a block of Lua's of that size lies in the state's heap.
    bool IsSmall(void* iBlock, size_t iSize) const;
    bool IsStray(void* iBlock) const;
    void DropStray(void* iBlock);
    // After Lua freed or shrank a block: gives the free pages back when the state has shrunk by that much.
    void NoteShrunk();

    const TSmallBlocks& mSmall;
    void* mHeap = nullptr;
    size_t mLimit;
    size_t mUsed = 0;
    size_t mMost = 0; // the most mUsed has been since the free pages last went back
    void* mStrays[kMostStrays] = {};
    size_t mStrayCount = 0;
};

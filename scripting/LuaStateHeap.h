#pragma once

#include <cstddef>
#include <cstdint>

// The heap of one Lua state. From the program's heap after hours of play a fresh state gets freed blocks
// scattered over hundreds of MB, and Lua's string table, which walks a bucket from string to string, then
// waits on memory at every step: a load's time would follow the game's past rather than its save. Here a
// state takes its blocks of up to kMostSmall bytes from a heap of its own of mimalloc's, whose fresh pages
// hand out their blocks one after another, each size on pages of its own: what a fresh state makes lies in
// the order it makes it, whatever the game did before. A page whose blocks are all freed serves blocks of any
// size; free pages go back to the system once they have stayed free for a while (mimalloc's purge delay,
// looked at by Tidy), so that values made again right after a large drop reuse them rather than fault them in
// anew. Closing the state frees the heap whole.
//
// Larger blocks come from the program's heap, whose blocks lie a multiple of 16 bytes apart: mimalloc's sizes
// above kMostSmall lie a multiple of 1,024 bytes apart, so that long strings of one bucket, made one after
// another, would fall into a few sets of the processor's caches, and a walk along them wait on memory at
// every step.
//
// Which heap a block lies in is told by its address, never by the size Lua gives: a block made smaller where
// no smaller one can be had stays where it lies, whatever its size, and is freed there later.
//
// mimalloc's library is opened for the states alone (RTLD_LOCAL): what else it defines (malloc, operator new)
// never stands for the program's own. Without it, or built with a sanitizer (which watches the program's heap
// block by block), a state takes every block from the program's heap. Main thread only, as its state: a
// mimalloc heap allocates in the thread that made it.
class CLuaStateHeap
{
public:
    static constexpr size_t kMostSmall = 2048;

    // Where small blocks come from: a heap made for the state, its blocks resized (allocated from null, never
    // to 0) and freed, whether a block lies in such a heap (any state's), the heap's free pages handed back
    // at once, and those that have stayed free past the purge delay. Tests put in their own.
    struct TSmallBlocks
    {
        void* (*mNewHeap)();
        void (*mDeleteHeap)(void* iHeap);
        void* (*mResize)(void* iHeap, void* iBlock, size_t iSize);
        void (*mFree)(void* iBlock);
        bool (*mOwns)(const void* iBlock);
        void (*mGiveBack)(void* iHeap);
        void (*mTidy)(void* iHeap);
    };
    // mimalloc's heaps, or the program's heap in a sanitizer build or without the library.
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
    // made smaller never fails (Lua takes that for granted): where no smaller block can be had, it stays
    // where it is.
    static void* Allocate(void* iHeap, void* iBlock, size_t iOldSize, size_t iNewSize);

    // The bytes of the blocks Lua holds, as it asked for them.
    size_t GetUsedBytes() const { return mUsed; }

    // Hands the pages that have stayed free past the purge delay back to the system, at most once a second
    // (iNow, in seconds of the monotonic clock): mimalloc looks at them only when asked. After a lack of
    // memory, every free page goes back at once, its address space too: the program's own allocations may
    // need it. Once a frame.
    void Tidy(double iNow);

private:
    // Notes a lack of memory; null.
    void* Lacks();
    void* New(size_t iSize);
    void Free(void* iBlock);
    // Resizes a block, moving it to the heap of its new size where it lies in the other; null when memory
    // lacks.
    void* Resize(void* iBlock, size_t iOldSize, size_t iNewSize);
    // Allocates or resizes a block in the state's heap, once more after its free pages went back.
    void* ResizeSmall(void* iBlock, size_t iNewSize);

    const TSmallBlocks& mSmall;
    void* mHeap = nullptr;
    size_t mLimit;
    size_t mUsed = 0;
    double mNextTidy = 0.0;
    bool mLacked = false; // memory lacked since the last Tidy
};

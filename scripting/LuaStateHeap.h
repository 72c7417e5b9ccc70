#pragma once

#include <cstddef>
#include <cstdint>

// The heap of one Lua state. From the program's heap after hours of play a fresh state gets freed blocks
// scattered over hundreds of MB, and Lua's string table, which walks a bucket from string to string, then
// waits on memory at every step: a load's time would follow the game's past rather than its save. Here a
// state allocates from a heap of its own of mimalloc's, whose fresh pages hand out their blocks one after
// another, each size class on pages of its own: what a fresh state makes lies in the order it makes it.
// mimalloc reuses a page whose blocks are all freed for blocks of any size; once the state holds less than
// half of what it held at its most, and that by kGiveBackBytes or more, its free pages go back to the system,
// their address space too (mimalloc keeps that otherwise, which the program's own allocations may lack under
// a limit); closing the state frees the heap whole. Built with a sanitizer, the state allocates
// from the program's heap instead, which the sanitizer watches block by block. Main thread only, as its
// state: a mimalloc heap allocates in the thread that made it.
class CLuaStateHeap
{
public:
    static constexpr size_t kGiveBackBytes = size_t(64) << 20;

    // iLimit: the most bytes of blocks Lua may hold at once (tests meet a lack of memory with it).
    explicit CLuaStateHeap(size_t iLimit = SIZE_MAX);
    // Frees the heap; the state must be closed by then.
    ~CLuaStateHeap();
    CLuaStateHeap(const CLuaStateHeap&) = delete;
    CLuaStateHeap& operator=(const CLuaStateHeap&) = delete;

    // Whether the heap was made: false only for a lack of memory.
    bool IsMade() const;

    // Lua's allocator (lua_Alloc), with iHeap the heap: allocates (iBlock null), resizes or frees (iNewSize
    // 0, giving null) a block of iOldSize bytes. Null when memory lacks; iBlock then stays as it was. A block
    // made smaller never fails: where no smaller block can be had, it stays where it is.
    static void* Allocate(void* iHeap, void* iBlock, size_t iOldSize, size_t iNewSize);

    // The bytes of the blocks Lua holds, as it asked for them.
    size_t GetUsedBytes() const { return mUsed; }

private:
    void* Resize(void* iBlock, size_t iNewSize);
    // After Lua freed or shrank a block: gives the free pages back when the state has shrunk by that much.
    void NoteShrunk();

    void* mHeap = nullptr;
    size_t mLimit;
    size_t mUsed = 0;
    size_t mMost = 0; // the most mUsed has been since the free pages last went back
};

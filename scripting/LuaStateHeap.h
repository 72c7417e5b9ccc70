#pragma once

#include <cstddef>
#include <cstdint>

// The heap of one Lua state. From the program's heap after hours of play a fresh state gets freed small
// blocks scattered over hundreds of MB, and Lua's string table, which walks a bucket from string to string,
// then waits on memory at every step: a load's time would follow the game's past rather than its save. Here
// the small blocks of a fresh state are carved one after another from chunks of its own, in the order it
// makes its objects. Lua 5.1 gives every block's true size when it frees or resizes it, so no block carries a
// header. Main thread only, as its state.
class CLuaStateHeap
{
public:
    // Blocks up to this many bytes are carved from chunks: a 16 KB string of Lua (its text, its 24-byte
    // header and its closing zero take 16,409 bytes) and the array part of a table of 1,024 values (16,384
    // bytes) are. Larger blocks go to the program's heap.
    static constexpr size_t kMaxSmall = 16448;
    // 16-byte steps up to 256 bytes, then four steps per doubling up to 16 KB, the last one kMaxSmall.
    static constexpr size_t kClasses = 40;
    static constexpr size_t kFirstChunk = size_t(1) << 20;
    static constexpr size_t kLargestChunk = size_t(16) << 20;

    // iLimit: the most bytes it takes from the program's heap, chunks and large blocks together (tests meet a
    // lack of memory with it).
    explicit CLuaStateHeap(size_t iLimit = SIZE_MAX);
    // Frees every chunk; the state must be closed by then.
    ~CLuaStateHeap();
    CLuaStateHeap(const CLuaStateHeap&) = delete;
    CLuaStateHeap& operator=(const CLuaStateHeap&) = delete;

    // Lua's allocator (lua_Alloc), with iHeap the heap: allocates (iBlock null), resizes or frees (iNewSize
    // 0, giving null) a block of iOldSize bytes. Null when memory lacks; iBlock then stays as it was.
    static void* Allocate(void* iHeap, void* iBlock, size_t iOldSize, size_t iNewSize);

    // The bytes of the blocks Lua holds, as it asked for them.
    size_t GetUsedBytes() const { return mUsed; }
    // The bytes taken from the program's heap: chunks and large blocks.
    size_t GetTakenBytes() const { return mTaken; }

    // The class of a small block of iSize bytes (1 to kMaxSmall), and the bytes of a block of a class.
    static size_t ClassOf(size_t iSize);
    static size_t ClassSize(size_t iClass);

private:
    void* Resize(void* iBlock, size_t iOldSize, size_t iNewSize);
    void* New(size_t iSize);
    void Delete(void* iBlock, size_t iSize);
    void* NewSmall(size_t iClass);
    // Makes a chunk the current one; false when memory lacks or the limit is met.
    bool AddChunk();
    bool MayTake(size_t iBytes) const { return iBytes <= mLimit - mTaken; }

    // Each class's freed blocks, the last freed first, linked through their first bytes.
    void* mFree[kClasses] = {};
    // The chunks, the newest first, each linked to the one before it through its first bytes.
    char* mChunks = nullptr;
    // The part of the newest chunk not carved yet.
    char* mCursor = nullptr;
    char* mEnd = nullptr;
    size_t mNextChunk = kFirstChunk;
    size_t mLimit;
    size_t mUsed = 0;
    size_t mTaken = 0;
};

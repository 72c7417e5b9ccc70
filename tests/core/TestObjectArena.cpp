/*
 * Exercises CObjectArena, which hands out aligned blocks from chunks, and CArenaAllocated, which
 * routes new and delete of a class to the shared arena. A block comes from Allocate, is filled or
 * tagged by the test and goes back through Free, while GetLiveBlocks and GetChunkCount show what
 * the arena still holds. Freed blocks wait by size and come back oldest first; once the last live
 * block is freed, the arena shrinks to one chunk. The later tests cover objects the arena does not
 * take and a read after a delete.
 */
#include "core/ObjectArena.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <thread>
#include <vector>

namespace
{
bool IsAligned(const void* iBlock, size_t iAlignment)
{
    return reinterpret_cast<uintptr_t>(iBlock) % iAlignment == 0;
}
} // namespace

TEST(ObjectArena, GivesAlignedBlocksForEverySizeItKeepsAndNoneForOthers)
{
    CObjectArena arena;
    const struct
    {
        size_t mSize;
        bool mKept;
    } cases[] = {{0, false}, {1, true}, {63, true}, {64, true}, {65, true}, {6144, true},
                 {CObjectArena::kMaxBlock, true}, {CObjectArena::kMaxBlock + 1, false}};
    for (const auto& entry : cases)
    {
        SCOPED_TRACE(entry.mSize);
        void* block = arena.Allocate(entry.mSize);
        EXPECT_EQ(entry.mKept, block != nullptr);
        if (!block)
            continue;
        EXPECT_TRUE(IsAligned(block, CObjectArena::kAlignment));
        EXPECT_TRUE(arena.Owns(block));
        std::memset(block, 0xA5, entry.mSize);
        EXPECT_TRUE(arena.Free(block));
    }
    // The two refused sizes, 0 and kMaxBlock + 1, must not have been counted as live either.
    EXPECT_EQ(0u, arena.GetLiveBlocks());
}

TEST(ObjectArena, BlocksOfMixedSizesAcrossChunksNeverOverlap)
{
    CObjectArena arena;
    const size_t sizes[] = {40, 1700, 6144, 8072, 130, 16384, 5376};
    std::vector<std::pair<unsigned char*, size_t>> blocks;
    // Enough for several chunks, so that blocks meet chunk ends.
    for (size_t i = 0; i < 1500; ++i)
    {
        const size_t size = sizes[i % (sizeof(sizes) / sizeof(sizes[0]))];
        auto* block = static_cast<unsigned char*>(arena.Allocate(size));
        ASSERT_NE(nullptr, block);
        // The low byte of the index marks the block. The contents are read back only after the
        // last allocation, so a later block laid over an earlier neighbour shows as a wrong byte.
        std::memset(block, int(i & 0xFF), size);
        blocks.emplace_back(block, size);
    }
    EXPECT_GT(arena.GetChunkCount(), 2u);
    for (size_t i = 0; i < blocks.size(); ++i)
        for (size_t b = 0; b < blocks[i].second; ++b)
            ASSERT_EQ(i & 0xFF, blocks[i].first[b]) << "block " << i << " byte " << b;
    EXPECT_EQ(blocks.size(), arena.GetLiveBlocks());
    for (auto& block : blocks)
        EXPECT_TRUE(arena.Free(block.first));
}

TEST(ObjectArena, ReusesAFreedBlockOnlyAfterTheOnesOfItsSizeFreedBefore)
{
    CObjectArena arena;
    void* keep = arena.Allocate(100); // keeps the arena from emptying
    void* first = arena.Allocate(1700);
    void* second = arena.Allocate(1700);
    void* other = arena.Allocate(300);
    ASSERT_TRUE(first && second && other);
    arena.Free(first);
    arena.Free(other);
    arena.Free(second);
    // Another size never takes them; its own size takes them in the order they were freed.
    void* fresh = arena.Allocate(3000);
    EXPECT_NE(first, fresh);
    EXPECT_NE(second, fresh);
    EXPECT_EQ(first, arena.Allocate(1700));
    // 1690 and 1700 both round up to 27 * 64 = 1728, so they draw on the same freed blocks.
    EXPECT_EQ(second, arena.Allocate(1690)); // the same 64-byte step
    EXPECT_EQ(other, arena.Allocate(300));
    // Live at this point are keep, fresh and the three blocks taken again.
    EXPECT_EQ(5u, arena.GetLiveBlocks());
    arena.Free(keep);
    arena.Free(fresh);
}

TEST(ObjectArena, LeavesForeignPointersAloneAndGivesChunksBackWhenEmptied)
{
    CObjectArena arena;
    int onStack = 0;
    auto heap = std::make_unique<int>(1);
    // The result of Free tells whether the block was the arena's own; a pointer from elsewhere is
    // refused and stays the caller's to release.
    EXPECT_FALSE(arena.Free(nullptr));
    EXPECT_FALSE(arena.Free(&onStack));
    EXPECT_FALSE(arena.Free(heap.get()));
    EXPECT_FALSE(arena.Owns(heap.get()));

    std::vector<void*> blocks;
    for (int i = 0; i < 1000; ++i)
        blocks.push_back(arena.Allocate(CObjectArena::kMaxBlock));
    EXPECT_GE(arena.GetChunkCount(), 7u);
    for (void* block : blocks)
        arena.Free(block);
    EXPECT_EQ(1u, arena.GetChunkCount());
    EXPECT_EQ(0u, arena.GetLiveBlocks());
    // A block freed when the arena emptied is no longer its own unless it lay in the chunk it kept.
    void* again = arena.Allocate(64);
    ASSERT_NE(nullptr, again);
    EXPECT_TRUE(arena.Owns(again));
    arena.Free(again);
}

TEST(ObjectArena, SeveralThreadsAllocateAndFreeTogether)
{
    CObjectArena arena;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&arena, t]
            {
                std::vector<unsigned char*> mine;
                for (int i = 0; i < 2000; ++i)
                {
                    auto* block = static_cast<unsigned char*>(arena.Allocate(64 + size_t(i % 7) * 200));
                    ASSERT_NE(nullptr, block);
                    // If two threads held the same block at once, one of them would find the
                    // other's number when it checks this byte before freeing.
                    block[0] = static_cast<unsigned char>(t);
                    mine.push_back(block);
                    // Frees the thread's oldest block on one turn in three, 667 of 2000, so
                    // allocations and frees of the threads mix while 1333 blocks pile up for the
                    // loop below.
                    if (i % 3 == 0)
                    {
                        ASSERT_EQ(t, mine.front()[0]);
                        arena.Free(mine.front());
                        mine.erase(mine.begin());
                    }
                }
                for (unsigned char* block : mine)
                {
                    ASSERT_EQ(t, block[0]);
                    arena.Free(block);
                }
            });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(0u, arena.GetLiveBlocks());
}

namespace
{
struct TSmall : CArenaAllocated
{
    // Needed for the delete through the base below, where the object is really a TDerived.
    virtual ~TSmall() = default;
    char mBytes[200] = {};
};
struct TDerived : TSmall
{
    alignas(64) char mMore[3000] = {};
};
struct THuge : CArenaAllocated
{
    char mBytes[CObjectArena::kMaxBlock + 64] = {};
};
// Small enough for a block, yet expected outside the arena because of its alignment alone.
struct alignas(256) TOverAligned : CArenaAllocated
{
    char mBytes[100] = {};
};
} // namespace

TEST(ArenaAllocated, ObjectsLiveInTheSharedArenaUnlessTooLargeOrTooAligned)
{
    CObjectArena& arena = CObjectArena::SShared();
    // The shared arena may already hold objects of other code, so the checks count from this
    // number instead of 0.
    const size_t live = arena.GetLiveBlocks();
    TSmall* small = new TSmall();
    TSmall* derived = new TDerived(); // deleted through its base
    TSmall* quiet = new (std::nothrow) TDerived();
    THuge* huge = new THuge();
    TOverAligned* aligned = new TOverAligned();
    EXPECT_TRUE(arena.Owns(small));
    EXPECT_TRUE(arena.Owns(derived));
    EXPECT_TRUE(arena.Owns(quiet));
    EXPECT_TRUE(IsAligned(static_cast<TDerived*>(derived)->mMore, 64));
    EXPECT_FALSE(arena.Owns(huge));
    EXPECT_FALSE(arena.Owns(aligned));
    EXPECT_TRUE(IsAligned(aligned, 256));
    EXPECT_EQ(live + 3, arena.GetLiveBlocks());
    delete small;
    delete derived;
    delete quiet;
    delete huge;
    delete aligned;
    EXPECT_EQ(live, arena.GetLiveBlocks());
}

#if defined(__SANITIZE_ADDRESS__)
// The statement runs in a child process, which must die with the expected text in its error
// output. The read lands on byte 108, past the eight bytes of the table pointer, on the
// mBytes[100] written before the delete. The arena's memory stays in place after the delete, so
// the read is caught only if the freed block was poisoned.
TEST(ArenaAllocatedDeathTest, TheAddressSanitizerReportsAnObjectUsedAfterItsDelete)
{
    EXPECT_DEATH(
        {
            // Another object keeps the arena from emptying, which would poison everything anyway.
            TSmall* other = new TSmall();
            TSmall* object = new TSmall();
            object->mBytes[100] = 1;
            delete object;
            // Through plain bytes: a member access would first read the freed object's table pointer.
            volatile char byte = reinterpret_cast<volatile char*>(object)[8 + 100];
            (void)byte;
            delete other;
        },
        "use-after-poison");
}
#endif

#include "scripting/LuaStateHeap.h"

#include <gtest/gtest.h>
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace
{
void* Allocate(CLuaStateHeap& ioHeap, void* iBlock, size_t iOldSize, size_t iNewSize)
{
    return CLuaStateHeap::Allocate(&ioHeap, iBlock, iOldSize, iNewSize);
}

void* New(CLuaStateHeap& ioHeap, size_t iSize)
{
    return Allocate(ioHeap, nullptr, 0, iSize);
}

uint8_t Pattern(size_t iAt, unsigned iSeed)
{
    return static_cast<uint8_t>(iAt * 7 + iSeed);
}

void Fill(void* iBlock, size_t iSize, unsigned iSeed)
{
    for (size_t i = 0; i < iSize; ++i)
        static_cast<uint8_t*>(iBlock)[i] = Pattern(i, iSeed);
}

bool HoldsFill(const void* iBlock, size_t iSize, unsigned iSeed)
{
    for (size_t i = 0; i < iSize; ++i)
    {
        if (static_cast<const uint8_t*>(iBlock)[i] != Pattern(i, iSeed))
            return false;
    }
    return true;
}

bool IsAligned(const void* iBlock)
{
    return reinterpret_cast<uintptr_t>(iBlock) % 16 == 0;
}

// Runs the code on the state; Lua's status (0 when it ran).
int RunCode(lua_State* L, const char* iCode)
{
    int status = luaL_loadstring(L, iCode);
    if (status == 0)
        status = lua_pcall(L, 0, 0, 0);
    if (status != 0)
        lua_pop(L, 1);
    return status;
}
} // namespace

TEST(LuaStateHeap, EachSmallSizeTakesTheLeastAlignedClassThatHoldsIt)
{
    EXPECT_EQ(CLuaStateHeap::kMaxSmall, CLuaStateHeap::ClassSize(CLuaStateHeap::kClasses - 1));
    for (size_t size = 1; size <= CLuaStateHeap::kMaxSmall; ++size)
    {
        const size_t sizeClass = CLuaStateHeap::ClassOf(size);
        ASSERT_LT(sizeClass, CLuaStateHeap::kClasses) << size;
        const size_t bytes = CLuaStateHeap::ClassSize(sizeClass);
        ASSERT_GE(bytes, size);
        ASSERT_EQ(0u, bytes % 16) << size;
        if (sizeClass > 0)
        {
            ASSERT_LT(CLuaStateHeap::ClassSize(sizeClass - 1), size);
        }
        // A block wastes less than a quarter of its size (16 bytes below 64).
        ASSERT_LT(bytes - size, std::max<size_t>(16, size / 4)) << size;
    }
}

TEST(LuaStateHeap, ResizesKeepTheContentsAndFreeIntoTheClassOfTheSize)
{
    struct TCase
    {
        size_t mFrom;
        size_t mTo;
        bool mStays; // the block keeps its place (its class holds both sizes); false: any place
    };
    const TCase cases[] = {
        {1, 16, true},         {16, 17, false},       {17, 9, false},       {256, 257, false},
        {257, 320, true},      {320, 321, false},     {640, 513, true},     {513, 512, false},
        {1000, 24, false},     {24, 1000, false},     {16384, 16448, true}, {16448, 16449, false},
        {16449, 40000, false}, {40000, 16449, false}, {100000, 40, false},  {40, 100000, false},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.mFrom << " -> " << c.mTo);
        CLuaStateHeap heap;
        void* block = New(heap, c.mFrom);
        ASSERT_NE(nullptr, block);
        Fill(block, c.mFrom, 3);
        void* resized = Allocate(heap, block, c.mFrom, c.mTo);
        ASSERT_NE(nullptr, resized);
        EXPECT_TRUE(IsAligned(resized));
        EXPECT_TRUE(HoldsFill(resized, std::min(c.mFrom, c.mTo), 3));
        if (c.mStays)
        {
            EXPECT_EQ(block, resized);
        }
        EXPECT_EQ(c.mTo, heap.GetUsedBytes());
        // A small block that moved was freed into its old size's class, which hands it out next.
        if (resized != block && c.mFrom <= CLuaStateHeap::kMaxSmall)
        {
            EXPECT_EQ(block, New(heap, c.mFrom));
            Allocate(heap, block, c.mFrom, 0);
        }
        // All of the new size is the block's (the address sanitizer would report a byte beyond).
        Fill(resized, c.mTo, 5);
        EXPECT_EQ(nullptr, Allocate(heap, resized, c.mTo, 0));
        if (c.mTo <= CLuaStateHeap::kMaxSmall)
        {
            void* again = New(heap, c.mTo);
            EXPECT_EQ(resized, again);
            Allocate(heap, again, c.mTo, 0);
        }
        EXPECT_EQ(0u, heap.GetUsedBytes());
    }
}

TEST(LuaStateHeap, SmallBlocksLieOneAfterAnotherAndFreedOnesComeBackLastFirst)
{
    CLuaStateHeap heap;
    const size_t sizes[] = {24, 40, 300, 16, 1000, 16448, 72, 40, 40, 5000};
    std::vector<char*> blocks;
    for (size_t size : sizes)
    {
        char* block = static_cast<char*>(New(heap, size));
        ASSERT_NE(nullptr, block);
        if (!blocks.empty())
        {
            const size_t previous = sizes[blocks.size() - 1];
            EXPECT_EQ(blocks.back() + CLuaStateHeap::ClassSize(CLuaStateHeap::ClassOf(previous)), block)
                << size;
        }
        blocks.push_back(block);
    }
    // The 40-byte blocks 1, 7 and 8 freed in turn come back the last first, for any size of their class.
    Allocate(heap, blocks[1], 40, 0);
    Allocate(heap, blocks[7], 40, 0);
    Allocate(heap, blocks[8], 40, 0);
    EXPECT_EQ(blocks[8], New(heap, 33));
    EXPECT_EQ(blocks[7], New(heap, 48));
    EXPECT_EQ(blocks[1], New(heap, 40));
    // Its list empty, the class carves again where the last block ended.
    EXPECT_EQ(blocks.back() + CLuaStateHeap::ClassSize(CLuaStateHeap::ClassOf(5000)), New(heap, 40));
}

TEST(LuaStateHeap, ALuaStateRunsOnItAndGivesEveryBlockBack)
{
    CLuaStateHeap heap;
    lua_State* L = lua_newstate(&CLuaStateHeap::Allocate, &heap);
    ASSERT_NE(nullptr, L);
    luaL_openlibs(L);
    // Several MB of small objects (more than one chunk), strings and arrays large enough for the program's
    // heap, and garbage.
    EXPECT_EQ(
        0,
        RunCode(
            L,
            "items = {}\n"
            "for i = 1, 60000 do items[i] = {name = 'item' .. i, text = string.rep('x', i % 300)} end\n"
            "for i = 1, 60000, 2 do items[i] = nil end\n"
            "long = string.rep('ab', 20000)\n"
            "collectgarbage()\n"
            "for i = 2, 60000, 2 do assert(items[i].name == 'item' .. i and #items[i].text == i % 300) end\n"
            "assert(#long == 40000)\n"));
    EXPECT_GT(heap.GetTakenBytes(), CLuaStateHeap::kFirstChunk);
    // Lua counts what it holds as the heap does.
    EXPECT_EQ(heap.GetUsedBytes(),
              size_t(lua_gc(L, LUA_GCCOUNT, 0)) * 1024 + size_t(lua_gc(L, LUA_GCCOUNTB, 0)));
    lua_close(L);
    EXPECT_EQ(0u, heap.GetUsedBytes());
}

TEST(LuaStateHeap, ALackOfMemoryGivesNullAndLeavesEveryBlockAsItWas)
{
    CLuaStateHeap heap(CLuaStateHeap::kFirstChunk);
    void* kept = New(heap, 100);
    ASSERT_NE(nullptr, kept);
    Fill(kept, 100, 1);
    // The one chunk the limit allows, filled to its last byte.
    std::vector<void*> blocks;
    while (void* block = New(heap, 1000))
        blocks.push_back(block);
    while (New(heap, 16))
    {
    }
    ASSERT_GE(blocks.size(), 2u);
    EXPECT_EQ(CLuaStateHeap::kFirstChunk, heap.GetTakenBytes());
    EXPECT_EQ(nullptr, New(heap, 20000));
    EXPECT_EQ(nullptr, Allocate(heap, kept, 100, 2000));
    EXPECT_EQ(nullptr, Allocate(heap, kept, 100, 20000));
    EXPECT_TRUE(HoldsFill(kept, 100, 1));
    // A shrink to a class with nothing free keeps its block.
    Fill(blocks[0], 1000, 2);
    EXPECT_EQ(blocks[0], Allocate(heap, blocks[0], 1000, 20));
    EXPECT_TRUE(HoldsFill(blocks[0], 20, 2));
    // A freed block serves a growth to its class.
    Allocate(heap, blocks[1], 1000, 0);
    EXPECT_EQ(blocks[1], Allocate(heap, kept, 100, 900));
    EXPECT_TRUE(HoldsFill(blocks[1], 100, 1));
    EXPECT_EQ(CLuaStateHeap::kFirstChunk, heap.GetTakenBytes());

    // Lua raises its memory error, and what it made before is whole (read through calls that allocate
    // nothing).
    CLuaStateHeap luaHeap(size_t(3) << 20);
    lua_State* L = lua_newstate(&CLuaStateHeap::Allocate, &luaHeap);
    ASSERT_NE(nullptr, L);
    luaL_openlibs(L);
    EXPECT_EQ(LUA_ERRMEM, RunCode(L, "t = {} for i = 1, 1e7 do t[i] = 'value' .. i end"));
    EXPECT_LE(luaHeap.GetTakenBytes(), size_t(3) << 20);
    lua_getglobal(L, "t");
    const int count = static_cast<int>(lua_objlen(L, -1));
    EXPECT_GT(count, 10000);
    for (int i = 1; i <= count; ++i)
    {
        lua_rawgeti(L, -1, i);
        ASSERT_EQ("value" + std::to_string(i), lua_tostring(L, -1));
        lua_pop(L, 1);
    }
    lua_close(L);
    EXPECT_EQ(0u, luaHeap.GetUsedBytes());
}

#if defined(__SANITIZE_ADDRESS__)
TEST(LuaStateHeapDeathTest, TheAddressSanitizerReportsABlockUsedAfterItIsFreed)
{
    EXPECT_DEATH(
        {
            CLuaStateHeap heap;
            char* block = static_cast<char*>(New(heap, 40));
            Allocate(heap, block, 40, 0);
            volatile char byte = block[20];
            (void)byte;
        },
        "use-after-poison");
}
#endif

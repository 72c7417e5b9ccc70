#include "scripting/LuaStateHeap.h"

#include <gtest/gtest.h>
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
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

TEST(LuaStateHeap, ResizesKeepTheContents)
{
    const size_t sizes[][2] = {
        {1, 16}, {16, 17}, {17, 9}, {256, 257}, {1000, 24}, {24, 1000}, {16384, 16449}, {100000, 40}, {40, 100000},
    };
    for (const auto& size : sizes)
    {
        const size_t from = size[0];
        const size_t to = size[1];
        SCOPED_TRACE(::testing::Message() << from << " -> " << to);
        CLuaStateHeap heap;
        ASSERT_TRUE(heap.IsMade());
        void* block = New(heap, from);
        ASSERT_NE(nullptr, block);
        Fill(block, from, 3);
        void* resized = Allocate(heap, block, from, to);
        ASSERT_NE(nullptr, resized);
        EXPECT_TRUE(IsAligned(resized));
        EXPECT_TRUE(HoldsFill(resized, std::min(from, to), 3));
        EXPECT_EQ(to, heap.GetUsedBytes());
        // All of the new size is the block's (the address sanitizer would report a byte beyond).
        Fill(resized, to, 5);
        EXPECT_EQ(nullptr, Allocate(heap, resized, to, 0));
        EXPECT_EQ(0u, heap.GetUsedBytes());
    }
}

namespace
{
// Small blocks from the program's heap, each known, and refused on demand: all of them, those of one size, or
// only the first try of each.
struct TCountedBlocks
{
    static std::set<void*> sLive;
    static bool sRefuse;
    static size_t sRefuseSize;
    static bool sRefuseFirstTry;
    static int sGivenBack;
    static int sRefused;

    static void Reset()
    {
        sLive.clear();
        sRefuse = false;
        sRefuseSize = 0;
        sRefuseFirstTry = false;
        sGivenBack = 0;
        sRefused = 0;
    }
    static void* NewHeap() { return &sLive; }
    static void DeleteHeap(void*) {}
    static void* Resize(void*, void* iBlock, size_t iSize)
    {
        if (sRefuse || iSize == sRefuseSize || (sRefuseFirstTry && sGivenBack == 0))
        {
            ++sRefused;
            return nullptr;
        }
        void* block = std::realloc(iBlock, iSize);
        if (block)
        {
            sLive.erase(iBlock);
            sLive.insert(block);
        }
        return block;
    }
    static void Free(void* iBlock)
    {
        EXPECT_EQ(1u, sLive.erase(iBlock)) << "a block the heap did not give";
        std::free(iBlock);
    }
    static bool Owns(const void* iBlock) { return sLive.count(const_cast<void*>(iBlock)) != 0; }
    static void GiveBack(void*) { ++sGivenBack; }
    static void Tidy(void*) {}
};
std::set<void*> TCountedBlocks::sLive;
bool TCountedBlocks::sRefuse = false;
size_t TCountedBlocks::sRefuseSize = 0;
bool TCountedBlocks::sRefuseFirstTry = false;
int TCountedBlocks::sGivenBack = 0;
int TCountedBlocks::sRefused = 0;
const CLuaStateHeap::TSmallBlocks kCountedBlocks = {&TCountedBlocks::NewHeap, &TCountedBlocks::DeleteHeap,
                                                    &TCountedBlocks::Resize,  &TCountedBlocks::Free,
                                                    &TCountedBlocks::Owns,    &TCountedBlocks::GiveBack,
                                                    &TCountedBlocks::Tidy};
} // namespace

// Blocks up to kMostSmall come from the state's own heap, larger ones from the program's, and a resize past it
// moves the block, its contents with it.
TEST(LuaStateHeap, BlocksLieInTheHeapOfTheirSize)
{
    TCountedBlocks::Reset();
    CLuaStateHeap heap(SIZE_MAX, kCountedBlocks);
    void* small = New(heap, CLuaStateHeap::kMostSmall);
    void* large = New(heap, CLuaStateHeap::kMostSmall + 1);
    EXPECT_EQ(std::set<void*>{small}, TCountedBlocks::sLive);
    Fill(small, CLuaStateHeap::kMostSmall, 1);
    Fill(large, CLuaStateHeap::kMostSmall + 1, 2);
    void* grown = Allocate(heap, small, CLuaStateHeap::kMostSmall, 5000);
    void* shrunk = Allocate(heap, large, CLuaStateHeap::kMostSmall + 1, 30);
    EXPECT_TRUE(HoldsFill(grown, CLuaStateHeap::kMostSmall, 1));
    EXPECT_TRUE(HoldsFill(shrunk, 30, 2));
    EXPECT_EQ(std::set<void*>{shrunk}, TCountedBlocks::sLive);
    Allocate(heap, grown, 5000, 0);
    Allocate(heap, shrunk, 30, 0);
    EXPECT_TRUE(TCountedBlocks::sLive.empty());
    EXPECT_EQ(0u, heap.GetUsedBytes());
}

// A large block shrunk to a small size when the state's heap has no block for it stays in the program's heap
// (Lua takes a shrink for granted), however many there are, and goes back there when freed or grown large:
// its heap is told by where it lies, not by the size Lua gives. Resized within the small sizes once the
// state's heap has blocks again, it moves there.
TEST(LuaStateHeap, AShrinkThatFindsNoSmallBlockKeepsItsPlace)
{
    TCountedBlocks::Reset();
    CLuaStateHeap heap(SIZE_MAX, kCountedBlocks);
    constexpr int kCount = 100;
    const size_t large = CLuaStateHeap::kMostSmall + 1000;
    std::vector<void*> blocks;
    for (int i = 0; i < kCount; ++i)
    {
        blocks.push_back(New(heap, large));
        Fill(blocks.back(), large, i);
    }
    TCountedBlocks::sRefuse = true;
    for (int i = 0; i < kCount; ++i)
    {
        EXPECT_EQ(blocks[i], Allocate(heap, blocks[i], large, 100)) << i;
        EXPECT_TRUE(HoldsFill(blocks[i], 100, i));
    }
    EXPECT_EQ(kCount * 100u, heap.GetUsedBytes());
    TCountedBlocks::sRefuse = false;
    std::vector<size_t> sizes(kCount, 100);
    for (int i = 0; i < kCount; ++i)
    {
        if (i % 3 == 0)
            sizes[i] = 50;
        else if (i % 3 == 1)
            sizes[i] = large * 2;
        else
            continue;
        blocks[i] = Allocate(heap, blocks[i], 100, sizes[i]);
        EXPECT_TRUE(HoldsFill(blocks[i], std::min<size_t>(sizes[i], 100), i)) << i;
    }
    EXPECT_EQ(size_t(kCount + 2) / 3, TCountedBlocks::sLive.size());
    for (int i = 0; i < kCount; ++i)
        Allocate(heap, blocks[i], sizes[i], 0);
    EXPECT_TRUE(TCountedBlocks::sLive.empty());
    EXPECT_EQ(0u, heap.GetUsedBytes());
}

// A small block the state's heap cannot give at once is asked for again once the heap's free pages have gone
// back (blocks of other sizes freed them); one that lacks still is a lack of memory.
TEST(LuaStateHeap, ASmallBlockIsAskedForAgainAfterTheFreePagesGoBack)
{
    TCountedBlocks::Reset();
    CLuaStateHeap heap(SIZE_MAX, kCountedBlocks);
    TCountedBlocks::sRefuseFirstTry = true;
    void* block = New(heap, 64);
    EXPECT_NE(nullptr, block);
    EXPECT_EQ(1, TCountedBlocks::sGivenBack);
    TCountedBlocks::sRefuse = true;
    EXPECT_EQ(nullptr, New(heap, 64));
    EXPECT_EQ(2, TCountedBlocks::sGivenBack);
    TCountedBlocks::sRefuse = false;
    Allocate(heap, block, 64, 0);
    EXPECT_EQ(0u, heap.GetUsedBytes());
}

// Tables whose large arrays Lua shrinks small while the state's heap has no block of that size keep every key,
// and each block goes back to the heap it came from when the state closes.
TEST(LuaStateHeap, TablesShrunkWhileSmallBlocksLackKeepTheirKeys)
{
    TCountedBlocks::Reset();
    {
        CLuaStateHeap heap(SIZE_MAX, kCountedBlocks);
        lua_State* L = lua_newstate(&CLuaStateHeap::Allocate, &heap);
        ASSERT_NE(nullptr, L);
        luaL_openlibs(L);
        ASSERT_EQ(0, RunCode(L, "ts = {} for i = 1, 40 do local t = {} for j = 1, 400 do t[j] = j end ts[i] = t end"));
        // The arrays of 400 slots shrink to 64 (1 KB) when a key goes to each table's hash part.
        TCountedBlocks::sRefuseSize = 64 * sizeof(double) * 2;
        ASSERT_EQ(0, RunCode(L, "for i = 1, 40 do local t = ts[i] for j = 65, 400 do t[j] = nil end t.key = i end"));
        TCountedBlocks::sRefuseSize = 0;
        EXPECT_GE(TCountedBlocks::sRefused, 40) << "no shrink found the state's heap without a block";
        EXPECT_EQ(0, RunCode(L, "for i = 1, 40 do local t = ts[i] assert(t.key == i and #t == 64)\n"
                                "  for j = 1, 64 do assert(t[j] == j) end\n"
                                "  for j = 65, 500 do t[j] = -j end assert(#t == 500) end\n"
                                "ts = nil collectgarbage()"));
        lua_close(L);
        EXPECT_EQ(0u, heap.GetUsedBytes());
    }
    EXPECT_TRUE(TCountedBlocks::sLive.empty());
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
    // Lua counts what it holds as the heap does.
    EXPECT_EQ(heap.GetUsedBytes(),
              size_t(lua_gc(L, LUA_GCCOUNT, 0)) * 1024 + size_t(lua_gc(L, LUA_GCCOUNTB, 0)));
    lua_close(L);
    EXPECT_EQ(0u, heap.GetUsedBytes());
}

// The limit stands for the system's memory running out: a block past it is refused and the one resized stays
// as it was; Lua raises its memory error with what it made before whole, and once the script drops what it
// made, the state makes values of other sizes again.
TEST(LuaStateHeap, ALackOfMemoryGivesNullAndLeavesEveryBlockAsItWas)
{
    CLuaStateHeap heap(1000);
    void* kept = New(heap, 100);
    ASSERT_NE(nullptr, kept);
    Fill(kept, 100, 1);
    EXPECT_EQ(nullptr, New(heap, 901));
    EXPECT_EQ(nullptr, Allocate(heap, kept, 100, 1001));
    EXPECT_TRUE(HoldsFill(kept, 100, 1));
    EXPECT_EQ(100u, heap.GetUsedBytes());
    void* shrunk = Allocate(heap, kept, 100, 20);
    ASSERT_NE(nullptr, shrunk);
    EXPECT_TRUE(HoldsFill(shrunk, 20, 1));
    EXPECT_EQ(20u, heap.GetUsedBytes());
    Allocate(heap, shrunk, 20, 0);

    CLuaStateHeap luaHeap(size_t(3) << 20);
    lua_State* L = lua_newstate(&CLuaStateHeap::Allocate, &luaHeap);
    ASSERT_NE(nullptr, L);
    luaL_openlibs(L);
    EXPECT_EQ(LUA_ERRMEM, RunCode(L, "t = {} for i = 1, 1e7 do t[i] = {i} end"));
    EXPECT_LE(luaHeap.GetUsedBytes(), size_t(3) << 20);
    // Read through calls that allocate nothing.
    lua_getglobal(L, "t");
    const int count = static_cast<int>(lua_objlen(L, -1));
    EXPECT_GT(count, 10000);
    for (int i = 1; i <= count; ++i)
    {
        lua_rawgeti(L, -1, i);
        lua_rawgeti(L, -1, 1);
        ASSERT_EQ(i, lua_tointeger(L, -1));
        lua_pop(L, 2);
    }
    lua_pop(L, 1);
    lua_pushnil(L);
    lua_setglobal(L, "t");
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(0, RunCode(L, "s = {} for i = 1, 2000 do s[i] = string.rep('v', 900) .. i end "
                            "assert(s[2000] == string.rep('v', 900) .. 2000)"));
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
        "heap-use-after-free");
}
#endif

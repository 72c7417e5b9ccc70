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

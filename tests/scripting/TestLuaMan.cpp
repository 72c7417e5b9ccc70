#include "core/MemoryStream.h"
#include "core/XmlHelpers.h"
#include "scripting/LuaMan.h"
#include "tests/support/FailingNew.h"
#include "tests/support/MessageRecorder.h"

#include <gtest/gtest.h>
#include <lua.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
// Makes each block of the state's that grows to iBytes or more fail while it lives, as Lua meets a lack of
// memory; the others are the state's own allocator's.
class CLargeLuaBlocksRefused
{
public:
    CLargeLuaBlocksRefused(lua_State* L, size_t iBytes) : mL(L), mBytes(iBytes)
    {
        mAllocator = lua_getallocf(L, &mData);
        lua_setallocf(L, &Allocate, this);
    }
    ~CLargeLuaBlocksRefused() { lua_setallocf(mL, mAllocator, mData); }
    CLargeLuaBlocksRefused(const CLargeLuaBlocksRefused&) = delete;
    CLargeLuaBlocksRefused& operator=(const CLargeLuaBlocksRefused&) = delete;

    size_t GetRefusals() const { return mRefusals; }

private:
    static void* Allocate(void* iSelf, void* iBlock, size_t iOldSize, size_t iNewSize)
    {
        CLargeLuaBlocksRefused* self = static_cast<CLargeLuaBlocksRefused*>(iSelf);
        if (iNewSize > iOldSize && iNewSize >= self->mBytes)
        {
            ++self->mRefusals;
            return nullptr;
        }
        return self->mAllocator(self->mData, iBlock, iOldSize, iNewSize);
    }

    lua_State* mL;
    size_t mBytes;
    lua_Alloc mAllocator;
    void* mData = nullptr;
    size_t mRefusals = 0;
};

// A memory stream's buffer in the heap that cannot grow past iBytes.
class CCappedStorage : public IMemoryStreamStorage
{
public:
    explicit CCappedStorage(uint32_t iBytes) : mBytes(iBytes) {}
    uint8_t* Resize(uint8_t* iData, uint32_t, uint32_t iNewCapacity) override
    {
        return iNewCapacity > mBytes ? nullptr : static_cast<uint8_t*>(std::realloc(iData, iNewCapacity));
    }
    void Release(uint8_t* iData, uint32_t) override { std::free(iData); }

private:
    uint32_t mBytes;
};

class LuaMan : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(mLuaMan.Init()); }

    // The global's value as text ("nil" when unset), read without running code.
    std::string Global(const char* iName)
    {
        lua_State* state = mLuaMan.GetState();
        lua_getglobal(state, iName);
        std::string text = lua_isnil(state, -1)      ? "nil"
                           : lua_isstring(state, -1) ? lua_tostring(state, -1)
                                                     : "?";
        lua_pop(state, 1);
        return text;
    }

    CMessageRecorder mMessages;
    CLuaMan mLuaMan;
};
} // namespace

TEST_F(LuaMan, ChunksShareGlobalsButNotLocals)
{
    EXPECT_TRUE(mLuaMan.RunString("counter = 1 local hidden = 5"));
    EXPECT_TRUE(mLuaMan.RunString("counter = counter + 1 seen = tostring(hidden)"));
    EXPECT_EQ("2", Global("counter"));
    EXPECT_EQ("nil", Global("seen"));
    // The standard libraries are open.
    EXPECT_TRUE(
        mLuaMan.RunString("joined = string.format('%d-%s', math.floor(2.7), table.concat({'a','b'}))"));
    EXPECT_EQ("2-ab", Global("joined"));
    EXPECT_EQ(0u, mMessages.GetCount());
}

TEST_F(LuaMan, EmptyTextRunsNothingAndSucceeds)
{
    EXPECT_TRUE(mLuaMan.RunString(""));
    EXPECT_EQ(0u, mMessages.GetCount());

    // Without a state nothing can run; the empty text is still success.
    CLuaMan closed;
    EXPECT_TRUE(closed.RunString(""));
    EXPECT_FALSE(closed.RunString("x = 1"));
}

TEST_F(LuaMan, SyntaxErrorGivesOnePanicWithLuasMessage)
{
    EXPECT_FALSE(mLuaMan.RunString("x = = 1"));
    const std::vector<TMessage> messages = mMessages.GetMessages();
    ASSERT_EQ(1u, messages.size());
    // The chunk is named by its code, so the message quotes it.
    EXPECT_EQ("[string \"x = = 1\"]:1: unexpected symbol near '='", messages[0].mText);
    EXPECT_EQ("LuaMan", messages[0].mFile);
    EXPECT_EQ(282, messages[0].mLine);
    EXPECT_EQ(0, lua_gettop(mLuaMan.GetState()));
}

TEST_F(LuaMan, RuntimeErrorsAreReportedAndAbandonTheChunk)
{
    struct TCase
    {
        const char* code;
        const char* message;
    };
    const TCase cases[] = {
        {"done = 1 error('boom', 0) done = 2", "boom"},
        {"done = 1 error({}) done = 2", "Unknown error"},
        {"done = 1 error(nil) done = 2", "Unknown error"},
        {"done = 1 error(7, 0) done = 2", "7"},
        {"done = 1 local t = nil; t.x = 1 done = 2",
         "[string \"done = 1 local t = nil; t.x = 1 done = 2\"]:1: attempt to index local 't' (a nil value)"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.code);
        mMessages.Clear();
        EXPECT_FALSE(mLuaMan.RunString(c.code));
        const std::vector<TMessage> messages = mMessages.GetMessages();
        ASSERT_EQ(1u, messages.size());
        EXPECT_EQ(c.message, messages[0].mText);
        EXPECT_EQ(std::string(c.message) == "Unknown error" ? 287 : 282, messages[0].mLine);
        // What ran before the error stays done.
        EXPECT_EQ("1", Global("done"));
        EXPECT_EQ(0, lua_gettop(mLuaMan.GetState()));
    }
}

TEST_F(LuaMan, ResultsAreDroppedFromTheStack)
{
    EXPECT_TRUE(mLuaMan.RunString("return 1, 2, 3"));
    EXPECT_EQ(0, lua_gettop(mLuaMan.GetState()));
}

TEST_F(LuaMan, InitStartsAFreshState)
{
    EXPECT_TRUE(mLuaMan.RunString("kept = 1"));
    ASSERT_TRUE(mLuaMan.Init());
    EXPECT_EQ("nil", Global("kept"));
    mLuaMan.Close();
    EXPECT_EQ(nullptr, mLuaMan.GetState());
    EXPECT_FALSE(mLuaMan.RunString("kept = 1"));
}

TEST_F(LuaMan, ScriptHookRunsOnTheSharedManager)
{
    // Without a shared manager the hook runs nothing.
    RunScriptHook("hooked = {0}", 3);
    EXPECT_EQ("nil", Global("hooked"));

    SetLuaMan(&mLuaMan);
    RunScriptHook("hooked = {0} later = '{0}'", 12);
    RunScriptHook("", 13);
    EXPECT_EQ("12", Global("hooked"));
    EXPECT_EQ("{0}", Global("later"));
    RunScriptHook("oops({0})", 4);
    EXPECT_EQ(1u, mMessages.GetCount());

    SetLuaMan(nullptr);
    EXPECT_EQ(nullptr, SLuaMan());
    RunScriptHook("hooked = {0}", 99);
    EXPECT_EQ("12", Global("hooked"));
}

TEST_F(LuaMan, ScriptListStopsAtTheFirstFailingScript)
{
    const TScriptList scripts = {
        {"first.lua", "ran = 'first'"},
        {"100% second.lua", "ran = ran .. ' second' error('bad script', 0)"},
        {"third.lua", "ran = ran .. ' third'"},
    };
    EXPECT_FALSE(mLuaMan.RunScripts(scripts));
    EXPECT_EQ("first second", Global("ran"));
    const std::vector<TMessage> messages = mMessages.GetMessages();
    ASSERT_EQ(2u, messages.size());
    EXPECT_EQ("bad script", messages[0].mText);
    EXPECT_EQ(282, messages[0].mLine);
    EXPECT_EQ("Error in 100% second.lua file", messages[1].mText);
    EXPECT_EQ("LuaMan", messages[1].mFile);
    EXPECT_EQ(258, messages[1].mLine);
}

TEST_F(LuaMan, ScriptListRunsEveryScriptInOrder)
{
    // A script whose file could not be read has an empty text, which runs as nothing.
    const TScriptList scripts = {{"a.lua", "ran = 'a'"}, {"missing.lua", ""}, {"b.lua", "ran = ran .. 'b'"}};
    EXPECT_TRUE(mLuaMan.RunScripts(scripts));
    EXPECT_EQ("ab", Global("ran"));
    EXPECT_TRUE(mLuaMan.RunScripts(TScriptList()));
    EXPECT_EQ(0u, mMessages.GetCount());
}

TEST_F(LuaMan, ScriptFilesAreNamedByTheirPathInLuasMessages)
{
    // A listed script read from a folder carries its path from the asset root; one made without names
    // itself by its file name.
    const TScriptFile room{
        "room.lua",
        "-- The room's script.\nfunction Broken()\n  local missing = nil\n  return missing.x\nend\n",
        "Locations/Hall/Scripts/room.lua"};
    const struct
    {
        TScriptFile mScript;
        const char* mMessage; // the first panic's text
    } cases[] = {
        {{"bad.lua", "\nerror('stopped here')", "Levels/Main/Scripts/bad.lua"},
         "Levels/Main/Scripts/bad.lua:2: stopped here"},
        {{"syntax.lua", "x = = 1", "Application/Scripts/syntax.lua"},
         "Application/Scripts/syntax.lua:1: unexpected symbol near '='"},
        {{"plain.lua", "error('no folder')"}, "plain.lua:1: no folder"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mScript.mName);
        mMessages.Clear();
        EXPECT_FALSE(mLuaMan.RunScripts({c.mScript}));
        ASSERT_EQ(2u, mMessages.GetCount());
        EXPECT_EQ(c.mMessage, mMessages.GetTexts()[0]);
        EXPECT_EQ("Error in " + c.mScript.mName + " file", mMessages.GetTexts()[1]);
    }

    // A function the script defined fails later, called from a handler text: its line in its file.
    mMessages.Clear();
    ASSERT_TRUE(mLuaMan.RunScripts({room}));
    const std::string roomMessage =
        "Locations/Hall/Scripts/room.lua:4: attempt to index local 'missing' (a nil value)";
    EXPECT_FALSE(mLuaMan.RunString("Broken()"));
    EXPECT_EQ(mMessages.GetTexts(), std::vector<std::string>{roomMessage});

    // A saved game keeps the function's file name.
    CMemoryStream record;
    ASSERT_TRUE(mLuaMan.Save(record));
    record.Seek(0, CStream::SeekSet);
    ASSERT_TRUE(mLuaMan.Load(record));
    mMessages.Clear();
    EXPECT_FALSE(mLuaMan.RunString("Broken()"));
    EXPECT_EQ(mMessages.GetTexts(), std::vector<std::string>{roomMessage});

    // A handler text is still quoted by its text.
    mMessages.Clear();
    EXPECT_FALSE(mLuaMan.RunString("local x = nil\nreturn x.y"));
    EXPECT_EQ(mMessages.GetTexts(),
              std::vector<std::string>{
                  "[string \"local x = nil...\"]:2: attempt to index local 'x' (a nil value)"});
}

TEST_F(LuaMan, CopyTableSetsRawlyAndKeepsTheStack)
{
    lua_State* state = mLuaMan.GetState();
    // Target (1) with a __newindex that would count; source (2) with mixed keys.
    ASSERT_TRUE(mLuaMan.RunString("writes = 0"
                                  " target = setmetatable({kept = 1}, {__newindex = function(t, k, v)"
                                  "  writes = writes + 1 rawset(t, k, v) end})"
                                  " source = {10, 20, name = 'n', [true] = 'yes', kept = 2}"));
    lua_getglobal(state, "target");
    lua_getglobal(state, "source");
    lua_pushstring(state, "spare");
    // Relative indices name the same tables while the copy pushes its own values.
    mLuaMan.CopyTable(-3, -2);
    EXPECT_EQ(3, lua_gettop(state));
    lua_settop(state, 0);
    EXPECT_TRUE(mLuaMan.RunString("assert(target[1] == 10 and target[2] == 20 and target.name == 'n')"
                                  " assert(target[true] == 'yes' and target.kept == 2)"
                                  " assert(writes == 0)"));
    EXPECT_EQ(0u, mMessages.GetCount());
}

// A save that lacks memory says so in one wording, whichever allocation failed as it walked the state: one of
// Lua's, one of the writer's containers, or the blob's growth. The state is left as it was, and saves once
// the memory is there.
TEST_F(LuaMan, ASaveThatLacksMemorySaysSoInOneWording)
{
    ASSERT_TRUE(mLuaMan.RunString("kept = {} for i = 1, 20000 do kept[i] = {i} end"));
    const size_t large = size_t(64) << 10;
    const struct
    {
        const char* mName;
        size_t mLuaBlocks; // the size from which Lua's blocks fail
        size_t mNewBlocks; // the size from which the C++ allocations fail
        uint32_t mBlob;    // the bytes the blob may take
    } cases[] = {
        {"Lua's allocation", large, 0, UINT32_MAX},
        {"a container of the writer's", SIZE_MAX, large, UINT32_MAX},
        {"the blob's growth", SIZE_MAX, 0, large},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mName);
        mMessages.Clear();
        CCappedStorage storage(c.mBlob);
        CMemoryStream stream(storage, 4096);
        {
            const CLargeLuaBlocksRefused refused(mLuaMan.GetState(), c.mLuaBlocks);
            const CFailingNew failing(c.mNewBlocks);
            EXPECT_FALSE(mLuaMan.Save(stream));
            EXPECT_EQ(c.mLuaBlocks != SIZE_MAX, refused.GetRefusals() > 0);
            EXPECT_EQ(c.mNewBlocks != 0, failing.GetFailures() > 0);
        }
        EXPECT_EQ(std::vector<std::string>{"Script state not saved: not enough memory"},
                  mMessages.GetTexts());
        EXPECT_EQ(0, lua_gettop(mLuaMan.GetState()));
    }
    mMessages.Clear();
    EXPECT_TRUE(mLuaMan.RunString("assert(#kept == 20000 and kept[20000][1] == 20000)"));
    CMemoryStream stream;
    EXPECT_TRUE(mLuaMan.Save(stream));
    EXPECT_EQ(0u, mMessages.GetCount());
}

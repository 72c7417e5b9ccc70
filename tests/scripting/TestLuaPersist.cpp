#include "core/MemoryStream.h"
#include "scripting/LuaMan.h"
#include "scripting/ScriptTable.h"
#include "tests/support/LargestAllocation.h"
#include "tests/support/MessageRecorder.h"

#include <gtest/gtest.h>
#include <lua.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{
int Answer(lua_State* L)
{
    lua_pushnumber(L, 42);
    return 1;
}
int Inner(lua_State* L)
{
    lua_pushstring(L, "inner");
    return 1;
}

const CScriptEntry kProbe[] = {ScriptEntry<Answer>("answer"), kEndOfTable};
const CScriptEntry kInner[] = {ScriptEntry<Inner>("value"), kEndOfTable};

// Scripts that build a state worth saving, and the checks, in Lua, that it came back.
const char* const kRichState = R"(
    local zero = 0
    nan, negativeZero, infinity, binary = 0/0, -zero, 1/0, 'a\0b\255'
    flags = {true, false, [2.5] = 'half'}
    cycle = {} cycle.self = cycle cycle[cycle] = 'self key'
    shared = {1, 2} alias = shared
    base = {greet = 'hi'} derived = setmetatable({}, {__index = base})
    weak = setmetatable({}, {__mode = 'k'})
    do local count = 10 function bump() count = count + 1 return count end end
    local function fact(n) if n <= 1 then return 1 end return n * fact(n - 1) end
    factorial = fact
    held = {probe = probe, g = _G, inner = probe.inner, print = print}
    local floor, answer, inner = math.floor, probe.answer, probe.inner.value
    function rounder(x) return floor(x) end
    function ask() return answer(), inner() end
    fresh = coroutine.create(function(a) return a * 2 end)
    finished = coroutine.create(function() end) coroutine.resume(finished)
    local env = {tag = 'own'} function tagged() return tag end setfenv(tagged, env)
)";

const char* const kRichChecks = R"(
    assert(nan ~= nan and 1 / negativeZero == -1/0 and infinity == 1/0)
    assert(binary == 'a\0b\255' and #binary == 4)
    assert(flags[1] == true and flags[2] == false and flags[2.5] == 'half')
    assert(cycle.self == cycle and cycle[cycle] == 'self key')
    assert(alias == shared and shared[2] == 2)
    assert(derived.greet == 'hi' and getmetatable(derived).__index == base and rawget(derived, 'greet') == nil)
    assert(getmetatable(weak).__mode == 'k')
    assert(bump() == 11 and bump() == 12)
    assert(factorial(5) == 120)
    assert(held.probe == probe and held.g == _G and held.inner == probe.inner and held.print == print)
    assert(probe.answer() == 42)
    assert(rounder(2.7) == 2)
    local a, i = ask() assert(a == 42 and i == 'inner')
    assert(getfenv(bump) == _G and tagged() == 'own')
    assert(coroutine.status(fresh) == 'suspended')
    local ok, doubled = coroutine.resume(fresh, 21) assert(ok and doubled == 42)
    assert(coroutine.status(finished) == 'dead' and not coroutine.resume(finished))
)";

class LuaPersist : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(mLuaMan.Init()); }

    // Runs Lua that raises on failure; true when it passed, and every message is a failure.
    bool Check(const std::string& iCode)
    {
        const bool ok = mLuaMan.RunString(iCode);
        for (const std::string& text : mMessages.GetTexts())
            ADD_FAILURE() << text;
        mMessages.Clear();
        return ok;
    }

    // The saved record.
    std::string Save()
    {
        CMemoryStream stream;
        EXPECT_TRUE(mLuaMan.Save(stream));
        return std::string(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize());
    }
    bool Load(const std::string& iRecord)
    {
        CMemoryStream stream(iRecord.data(), static_cast<uint32_t>(iRecord.size()));
        return mLuaMan.Load(stream);
    }

    // The blob of a record, and a record around a blob with empty lists.
    static std::string BlobOf(const std::string& iRecord)
    {
        uint32_t size = 0;
        std::memcpy(&size, iRecord.data(), sizeof(size));
        return iRecord.substr(4, size);
    }
    static std::string RecordOf(const std::string& iBlob)
    {
        const uint32_t size = static_cast<uint32_t>(iBlob.size());
        std::string record(reinterpret_cast<const char*>(&size), sizeof(size));
        record += iBlob;
        // No commands, no cancels, no clear, no schedule, no cancels, no clear.
        record += std::string("\0\0\0\0"
                              "\0\0\0\0"
                              "\0"
                              "\0\0\0\0"
                              "\0\0\0\0"
                              "\0",
                              18);
        return record;
    }

    // Whether a failed load left the running state as it was: the same state, the marker intact, nothing on
    // the stack.
    void ExpectUntouched(const lua_State* iRunning)
    {
        EXPECT_EQ(iRunning, mLuaMan.GetState());
        EXPECT_EQ(0, lua_gettop(mLuaMan.GetState()));
        EXPECT_TRUE(mLuaMan.RunString("assert(marker == 'running')"));
    }

    CMessageRecorder mMessages;
    CLuaMan mLuaMan{{{"probe", kProbe}, {"probe.inner", kInner}}};
};
} // namespace

TEST_F(LuaPersist, ValuesFunctionsAndPermanentsComeBack)
{
    ASSERT_TRUE(Check(kRichState));
    ASSERT_TRUE(Check(kRichChecks));
    // The checks above moved bump and fresh on; save the state as it is built.
    ASSERT_TRUE(mLuaMan.Init());
    ASSERT_TRUE(Check(kRichState));
    const std::string record = Save();
    EXPECT_EQ(0, lua_gettop(mLuaMan.GetState()));
    ASSERT_TRUE(mLuaMan.RunString("nan, shared = 'changed', nil added = true"));

    ASSERT_TRUE(Load(record));
    EXPECT_EQ(0, lua_gettop(mLuaMan.GetState()));
    EXPECT_TRUE(Check(kRichChecks));
    // The globals the save held overwrote; one it did not hold is gone with the old state.
    EXPECT_TRUE(Check("assert(added == nil and type(shared) == 'table')"));
}

TEST_F(LuaPersist, PermanentsNameTheCFunctionsOfTheTablesByTheirPath)
{
    EXPECT_TRUE(
        Check("local perm = debug.getregistry().__perm"
              " assert(perm['math.floor'] == math.floor and perm['io.write'] == io.write)"
              " assert(perm['probe.answer'] == probe.answer and perm['probe.inner'] == probe.inner)"
              " assert(perm['probe.inner.value'] == probe.inner.value)"
              // Only C functions, and a value keeps the name it has.
              " assert(perm['math.pi'] == nil and perm['io.stdout'] == nil and perm['_G.print'] == nil)"));
}

TEST_F(LuaPersist, ASavedStateLoadsIntoAnotherManager)
{
    ASSERT_TRUE(Check(kRichState));
    const std::string record = Save();
    CLuaMan other({{"probe", kProbe}, {"probe.inner", kInner}});
    ASSERT_TRUE(other.Init());
    CMemoryStream stream(record.data(), static_cast<uint32_t>(record.size()));
    ASSERT_TRUE(other.Load(stream));
    EXPECT_TRUE(other.RunString(kRichChecks));
    EXPECT_EQ(0u, mMessages.GetCount());
}

TEST_F(LuaPersist, AScriptsTextIsSavedOnceForAllItsFunctions)
{
    // Each function's source is the whole text that defined it; twenty functions share one.
    std::string script = "-- " + std::string(4000, 'x') + "\n";
    for (int i = 0; i < 20; ++i)
        script += "function f" + std::to_string(i) + "() return " + std::to_string(i) + " end\n";
    script += "function broken() local t = nil return t.x end\n";
    ASSERT_TRUE(Check(script));
    const std::string record = Save();
    EXPECT_LT(BlobOf(record).size(), 12000u);

    ASSERT_TRUE(Load(record));
    EXPECT_TRUE(Check("assert(f0() == 0 and f19() == 19)"));
    // Messages from restored functions still quote the text they came from.
    EXPECT_FALSE(mLuaMan.RunString("broken()"));
    ASSERT_EQ(1u, mMessages.GetCount());
    EXPECT_EQ(0u, mMessages.GetTexts()[0].find("[string \"-- xxxx")) << mMessages.GetTexts()[0];
    mMessages.Clear();
}

TEST_F(LuaPersist, SharedUpvalueCellsAreNamedAndComeBackApart)
{
    ASSERT_TRUE(Check("do local c = 0 function inc() c = c + 1 end function get() return c end end "
                      "do local d = 5 function alone() return d end end"));
    testing::internal::CaptureStdout();
    const std::string record = Save();
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, log.find("share the upvalue 'c'")) << log;
    EXPECT_TRUE(log.find("inc, get") != std::string::npos || log.find("get, inc") != std::string::npos)
        << log;
    EXPECT_EQ(std::string::npos, log.find("alone")) << log;
    // Saving left the cells shared.
    ASSERT_TRUE(Check("inc() assert(get() == 1)"));

    ASSERT_TRUE(Load(record));
    EXPECT_TRUE(Check("inc() assert(get() == 0 and alone() == 5)"));
}

TEST_F(LuaPersist, UnsavableValuesAreRefusedAndTheStateStaysAsItWas)
{
    struct TCase
    {
        const char* mScript;
        const char* mMessage;
    };
    const TCase cases[] = {
        {"co = coroutine.create(function() coroutine.yield() end) coroutine.resume(co)",
         "Script state not saved: a suspended coroutine at co"},
        {"saved = {list = {1, io.stdout}}", "Script state not saved: userdata at saved.list[2]"},
        {"keys = {[io.stdout] = 1}", "Script state not saved: userdata at keys.<key [userdata]>"},
        {"wrapped = coroutine.wrap(function() end)",
         "Script state not saved: a C function that is no permanent at wrapped"},
        {"do local w = coroutine.wrap(function() end) function user() return w end end",
         "Script state not saved: a C function that is no permanent at user.<upvalue w>"},
        {"marked = setmetatable({}, {__index = newproxy()})",
         "Script state not saved: userdata at marked.<metatable>.__index"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.mScript);
        ASSERT_TRUE(mLuaMan.Init());
        ASSERT_TRUE(Check(std::string("marker = 'running' ") + c.mScript));
        CMemoryStream stream;
        EXPECT_FALSE(mLuaMan.Save(stream));
        EXPECT_EQ((std::vector<std::string>{c.mMessage}), mMessages.GetTexts());
        mMessages.Clear();
        ExpectUntouched(mLuaMan.GetState());
    }
    // The suspended coroutine can still be resumed where it stood.
    ASSERT_TRUE(mLuaMan.Init());
    EXPECT_TRUE(
        Check("co = coroutine.create(function() coroutine.yield(1) return 2 end) coroutine.resume(co)"));
    CMemoryStream stream;
    EXPECT_FALSE(mLuaMan.Save(stream));
    mMessages.Clear();
    EXPECT_TRUE(Check("local ok, v = coroutine.resume(co) assert(ok and v == 2)"));
}

TEST_F(LuaPersist, NestingIsLimited)
{
    ASSERT_TRUE(Check("local t = {} deep = t for i = 1, 900 do t.next = {} t = t.next end t.last = true"));
    const std::string record = Save();
    ASSERT_TRUE(Load(record));
    EXPECT_TRUE(
        Check("local t, n = deep, 0 while t.next do t, n = t.next, n + 1 end assert(n == 900 and t.last)"));

    ASSERT_TRUE(Check("marker = 'running' local t = deep for i = 1, 600 do t = t.next or t end "
                      "for i = 1, 600 do t.next = {} t = t.next end"));
    CMemoryStream stream;
    EXPECT_FALSE(mLuaMan.Save(stream));
    ASSERT_EQ(1u, mMessages.GetCount());
    EXPECT_NE(std::string::npos, mMessages.GetTexts()[0].find("nesting deeper than 1000 levels"));
    mMessages.Clear();
}

TEST_F(LuaPersist, DamagedBlobsAreRefusedAndTheRunningStateStays)
{
    ASSERT_TRUE(Check(kRichState));
    const std::string blob = BlobOf(Save());
    ASSERT_TRUE(Check("marker = 'running'"));
    const lua_State* running = mLuaMan.GetState();

    // The first function's bytecode, for a damaged count inside it.
    const size_t chunk = blob.find("\x1BLua");
    ASSERT_NE(std::string::npos, chunk);
    size_t sourceLength = 0;
    std::memcpy(&sourceLength, blob.data() + chunk + 12, sizeof(sourceLength));
    std::string hugeCode = blob;
    hugeCode.replace(chunk + 12 + sizeof(size_t) + sourceLength + 12, 4, "\xF0\xFF\xFF\x7F", 4);

    std::string hugeString = blob.substr(0, 8);
    hugeString += std::string("\x04\xF0\xFF\xFF\xFF", 5) + "abc";
    std::string badReference = blob.substr(0, 8) + std::string("\x05\x07\x00\x00\x00", 5);
    std::string unknownPermanent = blob.substr(0, 8) + std::string("\x06\x04\x00\x00\x00", 5) + "nope";
    std::string wrongVersion = blob;
    wrongVersion[4] = 2;
    std::string trailing = blob + "x";

    struct TCase
    {
        const char* mName;
        std::string mBlob;
        const char* mMessage;
    };
    const TCase cases[] = {
        {"empty", "", "Script state not loaded: not a saved script state"},
        {"foreign", "LuaS" + blob.substr(4), "Script state not loaded: not a saved script state"},
        {"other version", wrongVersion, "Script state not loaded: unknown version"},
        {"cut after the header", blob.substr(0, 8), "Script state not loaded: damaged data at byte 8"},
        {"cut in the middle", blob.substr(0, blob.size() / 2), "Script state not loaded: damaged data"},
        {"cut before the end", blob.substr(0, blob.size() - 1), "Script state not loaded: damaged data"},
        {"trailing bytes", trailing, "Script state not loaded: damaged data"},
        {"a huge string length", hugeString, "Script state not loaded: damaged data at byte 13"},
        {"a huge count in function code", hugeCode, "Script state not loaded: damaged function code"},
        {"a reference to nothing", badReference, "Script state not loaded: damaged data"},
        {"an unknown permanent", unknownPermanent, "Script state not loaded: unknown permanent 'nope'"},
        {"random bytes", blob.substr(0, 8) + "\x07\x99\x13\x37\xC0\xDE",
         "Script state not loaded: damaged data"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.mName);
        CLargestAllocation largest;
        EXPECT_FALSE(Load(RecordOf(c.mBlob)));
        if (largest.IsKnown())
        {
            EXPECT_LT(largest.Get(), 16u << 20);
        }
        const std::vector<std::string> texts = mMessages.GetTexts();
        ASSERT_EQ(1u, texts.size());
        EXPECT_EQ(0u, texts[0].find(c.mMessage)) << texts[0];
        mMessages.Clear();
        ExpectUntouched(running);
    }
}

TEST_F(LuaPersist, BytecodeOfAnotherBuildIsRefused)
{
    ASSERT_TRUE(Check("function f() return 1 end"));
    std::string blob = BlobOf(Save());
    ASSERT_TRUE(Check("marker = 'running'"));
    const size_t chunk = blob.find("\x1BLua");
    ASSERT_NE(std::string::npos, chunk);
    blob[chunk + 8] = 4; // a 32-bit size_t
    EXPECT_FALSE(Load(RecordOf(blob)));
    ASSERT_EQ(1u, mMessages.GetCount());
    mMessages.Clear();
    ExpectUntouched(mLuaMan.GetState());
}

TEST_F(LuaPersist, TruncationsAndByteFlipsOfRealBlobsNeverBreakTheLoader)
{
    ASSERT_TRUE(Check(kRichState));
    const std::string blob = BlobOf(Save());
    std::mt19937 random(20240611u);
    std::vector<std::string> damaged;
    for (size_t size = 0; size < blob.size(); size += 1 + size / 64)
        damaged.push_back(blob.substr(0, size));
    for (int i = 0; i < 2000; ++i)
    {
        std::string flipped = blob;
        const int flips = 1 + static_cast<int>(random() % 3);
        for (int f = 0; f < flips; ++f)
            flipped[random() % flipped.size()] ^= static_cast<char>(1 + random() % 255);
        damaged.push_back(flipped);
    }
    int loaded = 0;
    int refused = 0;
    for (const std::string& bytes : damaged)
    {
        ASSERT_TRUE(mLuaMan.RunString("marker = 'running'"));
        const lua_State* running = mLuaMan.GetState();
        if (Load(RecordOf(bytes)))
        {
            ++loaded;
            EXPECT_EQ(0, lua_gettop(mLuaMan.GetState()));
        }
        else
        {
            ++refused;
            ExpectUntouched(running);
        }
        mMessages.Clear();
    }
    // Some flips only change a value or a name in the debug information; the cut blobs are all refused.
    EXPECT_GT(refused, static_cast<int>(damaged.size() - 2000));
    EXPECT_GT(loaded, 0);
}

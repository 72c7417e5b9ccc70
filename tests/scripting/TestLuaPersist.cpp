#include "core/MemoryStream.h"
#include "scripting/LuaChunk.h"
#include "scripting/LuaClosureLayout.h"
#include "scripting/LuaMan.h"
#include "scripting/LuaPersistFormat.h"
#include "scripting/SavedCodeGuard.h"
#include "scripting/ScriptTable.h"
#include "tests/scripting/LowSavedCodeLimits.h"
#include "tests/support/CpuTime.h"
#include "tests/support/LargestAllocation.h"
#include "tests/support/LuaStateLayout.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/PersistBlobs.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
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

// Functions sharing upvalue cells, objects __persist stands for and a userdata saved as it is.
const char* const kSharingState = R"(
    do local c = 0 function inc() c = c + 1 return c end function get() return c end end
    do local total = 0 ring = {} for i = 1, 3 do local mine = i
        ring[i] = {function() mine = mine + total end, function() total = total + mine return total end} end end
    made = setmetatable({a = 3}, {__persist = function(t) local a = t.a return function() return {a = a + 3} end end})
    proxy = newproxy(true) getmetatable(proxy).__persist = true getmetatable(proxy).name = 'proxy'
    madeProxy = newproxy(true)
    getmetatable(madeProxy).__persist = function() return function() return newproxy(true) end end
)";

// A chunk of this build as luac -s writes it: no source names, line numbers, locals or upvalue names.
class CChunkStripper
{
public:
    explicit CChunkStripper(const std::string& iChunk) : mIn(iChunk), mOut(iChunk.substr(0, kChunkHeaderSize))
    {
    }

    std::string Strip()
    {
        mAt = kChunkHeaderSize;
        Function();
        EXPECT_EQ(mAt, mIn.size());
        return mOut;
    }

private:
    std::string Take(size_t iLength)
    {
        const std::string bytes = mIn.substr(mAt, iLength);
        mAt += iLength;
        return bytes;
    }
    template <typename T> T Read()
    {
        T value{};
        std::memcpy(&value, Take(sizeof(T)).data(), sizeof(T));
        return value;
    }
    template <typename T> void Put(T iValue)
    {
        mOut.append(reinterpret_cast<const char*>(&iValue), sizeof(T));
    }
    std::string String() { return Take(Read<size_t>()); }
    // Copies a count and its elements of iSize bytes each.
    int32_t CopyVector(size_t iSize)
    {
        const int32_t count = Read<int32_t>();
        Put(count);
        mOut += Take(iSize * static_cast<size_t>(count));
        return count;
    }
    void Function()
    {
        String();
        Put<size_t>(0);
        mOut += Take(2 * sizeof(int32_t) + 4);
        CopyVector(4);
        const int32_t constants = CopyVector(0);
        for (int32_t i = 0; i < constants; ++i)
        {
            const char type = Take(1)[0];
            mOut += type;
            if (type == LUA_TBOOLEAN)
                mOut += Take(1);
            else if (type == LUA_TNUMBER)
                mOut += Take(sizeof(lua_Number));
            else if (type == LUA_TSTRING)
            {
                const std::string text = String();
                Put<size_t>(text.size());
                mOut += text;
            }
        }
        const int32_t functions = CopyVector(0);
        for (int32_t i = 0; i < functions; ++i)
            Function();
        Take(sizeof(int32_t) * static_cast<size_t>(Read<int32_t>()));
        for (int32_t i = Read<int32_t>(); i > 0; --i)
        {
            String();
            Take(2 * sizeof(int32_t));
        }
        for (int32_t i = Read<int32_t>(); i > 0; --i)
            String();
        mOut += std::string(3 * sizeof(int32_t), '\0');
    }

    const std::string& mIn;
    std::string mOut;
    size_t mAt = 0;
};

std::string StripChunk(const std::string& iChunk)
{
    return CChunkStripper(iChunk).Strip();
}

// The blob with the upvalue names taken out of the function code whose u32 length lies at iLengthAt, as
// stripped code has none. The names are the code's last bytes; its one upvalue has a one-letter name.
std::string WithoutUpvalueNames(const std::string& iBlob, size_t iLengthAt)
{
    uint32_t length = 0;
    std::memcpy(&length, iBlob.data() + iLengthAt, sizeof(length));
    const size_t end = iLengthAt + 4 + length;
    const size_t names = 4 + sizeof(size_t) + 2;
    EXPECT_EQ(std::string("\x01\0\0\0\x02", 5), iBlob.substr(end - names, 5));
    std::string blob = iBlob.substr(0, end - names) + std::string(4, '\0') + iBlob.substr(end);
    length -= static_cast<uint32_t>(names - 4);
    std::memcpy(&blob[iLengthAt], &length, sizeof(length));
    return blob;
}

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

    // A load that must succeed: every message is a failure.
    bool Loads(const std::string& iRecord)
    {
        const bool loaded = Load(iRecord);
        for (const std::string& text : mMessages.GetTexts())
            ADD_FAILURE() << text;
        mMessages.Clear();
        return loaded;
    }

    // The blob of a record, and a record around a blob with empty lists.
    static std::string BlobOf(const std::string& iRecord)
    {
        uint32_t size = 0;
        std::memcpy(&size, iRecord.data(), sizeof(size));
        return iRecord.substr(4, size);
    }
    static std::string RecordOf(const std::string& iBlob) { return RecordOfBlob(iBlob); }

    // Whether a failed load left the running state as it was: the same state, the marker intact, nothing on
    // the stack.
    void ExpectUntouched(const lua_State* iRunning)
    {
        EXPECT_EQ(iRunning, mLuaMan.GetState());
        EXPECT_EQ(0, lua_gettop(mLuaMan.GetState()));
        EXPECT_TRUE(mLuaMan.RunString("assert(marker == 'running')"));
    }

    // A message that names a byte gives its number.
    static void ExpectNumberedByte(const std::string& iText)
    {
        const size_t byte = iText.find("byte ");
        if (byte != std::string::npos)
        {
            EXPECT_TRUE(byte + 5 < iText.size() && std::isdigit(static_cast<unsigned char>(iText[byte + 5])))
                << iText;
        }
    }

    // The global's value as a string (its bytes).
    std::string Global(const char* iName)
    {
        lua_State* L = mLuaMan.GetState();
        lua_getglobal(L, iName); // value
        size_t length = 0;
        const char* bytes = lua_tolstring(L, -1, &length);
        std::string value = bytes ? std::string(bytes, length) : std::string();
        lua_pop(L, 1); //
        return value;
    }

    // Loads cuts and random byte flips of the blob: each is refused cleanly or loads.
    void LoadDamaged(const std::string& iBlob);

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

TEST_F(LuaPersist, SharedUpvaluesStayShared)
{
    struct TCase
    {
        const char* mName;
        const char* mBuild; // runs before the save
        const char* mCheck; // runs after the load, and on the state as it was built
    };
    const TCase cases[] = {
        {"two functions and a counter",
         "do local c = 0 function inc() c = c + 1 return c end function get() return c end end inc()",
         "assert(inc() == 2 and get() == 2)"},
        {"several groups and a function alone",
         "do local a, b = 0, 0 function fa() a = a + 1 end function fab() return a, b end "
         "function fb() b = b + 10 end end "
         "do local x = 'x' function setx(v) x = v end function getx() return x end end "
         "do local d = 5 function alone() return d end end",
         "fa() fb() local a, b = fab() assert(a == 1 and b == 10) setx('y') assert(getx() == 'y' and alone() "
         "== 5)"},
        {"a coroutine never resumed",
         "do local v = 2 co = coroutine.create(function(k) v = v * k coroutine.yield(v) return v + 1 end) "
         "function peek() return v end function set(x) v = x end end",
         "local ok, got = coroutine.resume(co, 5) assert(ok and got == 10 and peek() == 10) "
         "set(20) local ok2, last = coroutine.resume(co) assert(ok2 and last == 21)"},
        {"nested closures",
         "do local outer = 0 local function make() local inner = 0 "
         "return function() inner = inner + 1 outer = outer + 1 end, function() return inner, outer end end "
         "bump1, read1 = make() bump2, read2 = make() maker = make end",
         "bump1() bump1() bump2() local i1, o1 = read1() local i2, o2 = read2() "
         "assert(i1 == 2 and i2 == 1 and o1 == 3 and o2 == 3) "
         "local bump3, read3 = maker() bump3() local i3, o3 = read3() assert(i3 == 1 and o3 == 4)"},
        {"recursion through a shared local",
         "do local function fact(n) if n <= 1 then return 1 end return n * fact(n - 1) end "
         "factorial = fact function replace(g) fact = g end end",
         "assert(factorial(5) == 120) replace(function() return 100 end) assert(factorial(3) == 300)"},
        {"a cell that holds its own functions",
         "do local box box = {get = function() return box end, set = function(v) box = v end} keep = box end",
         "assert(keep.get() == keep) keep.set(1) assert(keep.get() == 1)"},
        {"a function as a key and its partner as a value",
         "do local n = 0 local up = function() n = n + 1 end keyed = {[up] = function() return n end} end",
         "local up, read = next(keyed) up() up() assert(read() == 2)"},
        {"environments of their own",
         "do local n = 1 local env = setmetatable({tag = 'own'}, {__index = _G}) "
         "function envA() n = n + 1 return tag end setfenv(envA, env) function envB() return n end end",
         "assert(envA() == 'own' and envB() == 2 and getfenv(envB) == _G)"},
        {"a thousand closures with a total and cells of their own",
         "do local total = 0 adders = {} for i = 1, 1000 do local mine = 0 "
         "adders[i] = {add = function() mine = mine + i total = total + i end, "
         "get = function() return mine, total end} end end",
         "adders[3].add() adders[999].add() adders[3].add() local m3, t3 = adders[3].get() "
         "local m999, t999 = adders[999].get() local m1, t1 = adders[1].get() "
         "assert(m3 == 6 and m999 == 999 and m1 == 0 and t3 == 1005 and t999 == 1005 and t1 == 1005)"},
        {"groups of the same code, each with cells of its own",
         "do local function pair() local n = 0 return function() n = n + 1 end, function() return n end end "
         "twins = {} for i = 1, 3 do twins[i] = {pair()} end end twins[2][1]()",
         "twins[3][1]() assert(twins[3][2]() == 1 and twins[2][2]() == 1 and twins[1][2]() == 0)"},
        {"three hundred functions and one local",
         "do local hits = 0 many = {} for i = 1, 300 do many[i] = function() hits = hits + 1 return hits end "
         "end end",
         "for i = 1, 300 do many[i]() end assert(many[150]() == 301)"},
        {"sixty upvalues shared between two functions",
         "local names, zeros = {}, {} for i = 1, 60 do names[i], zeros[i] = 'u' .. i, 0 end "
         "local code = 'local ' .. table.concat(names, ', ') .. ' = ' .. table.concat(zeros, ', ') "
         ".. ' function wide() ' .. table.concat(names, ' = 1 ') .. ' = 1 end'"
         ".. ' function wideSum() return ' .. table.concat(names, ' + ') .. ' end' "
         "assert(loadstring(code))()",
         "assert(wideSum() == 0) wide() assert(wideSum() == 60)"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.mName);
        ASSERT_TRUE(mLuaMan.Init());
        ASSERT_TRUE(Check(c.mBuild));
        testing::internal::CaptureStdout();
        const std::string record = Save();
        EXPECT_EQ("", testing::internal::GetCapturedStdout());
        // Saving left the cells as they were: the checks pass on the state as it was built.
        ASSERT_TRUE(Check(c.mCheck));

        ASSERT_TRUE(mLuaMan.Init());
        ASSERT_TRUE(Loads(record));
        EXPECT_TRUE(Check(c.mCheck));
        // And a state loaded so saves and loads again.
        ASSERT_TRUE(mLuaMan.Init());
        ASSERT_TRUE(Loads(record));
        const std::string again = Save();
        ASSERT_TRUE(Loads(again));
        EXPECT_TRUE(Check(c.mCheck));
        mMessages.Clear();
    }
}

TEST_F(LuaPersist, ASaveIsAppendedToTheStreamAndOneThatFailsAddsNothing)
{
    // Saved in several passes: functions that share cells, and __persist functions.
    ASSERT_TRUE(Check(kSharingState));
    const std::string alone = Save();
    auto content = [](const CMemoryStream& iStream)
    { return std::string(reinterpret_cast<const char*>(iStream.GetData()), iStream.GetSize()); };
    CMemoryStream stream("head", 4);
    stream.Seek(0, CStream::SeekEnd);
    ASSERT_TRUE(mLuaMan.Save(stream));
    EXPECT_EQ("head" + alone, content(stream));
    CMemoryStream made("head", 4);
    ASSERT_TRUE(mLuaMan.SaveValuesAsMade(made));
    EXPECT_EQ("head", content(made).substr(0, 4));

    // Refused in the first pass, and in a later one, once the stream has grown.
    struct TCase
    {
        const char* mState;
        bool mAsMade;
    };
    const TCase cases[] = {
        {"opened = coroutine.wrap(function() end)", true},
        {"opened = coroutine.wrap(function() end)", false},
        {"late = setmetatable({}, {__persist = function() opened = coroutine.wrap(function() end) "
         "return function() return {} end end})",
         false},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.mState);
        ASSERT_TRUE(mLuaMan.Init());
        ASSERT_TRUE(Check(std::string(kSharingState) + " marker = 'running' " + c.mState));
        CMemoryStream failed("head", 4);
        failed.Seek(0, CStream::SeekEnd);
        EXPECT_FALSE(c.mAsMade ? mLuaMan.SaveValuesAsMade(failed) : mLuaMan.Save(failed));
        EXPECT_EQ("head", content(failed));
        EXPECT_EQ(
            std::vector<std::string>{"Script state not saved: a C function that is no permanent at opened"},
            mMessages.GetTexts());
        mMessages.Clear();
        ExpectUntouched(mLuaMan.GetState());
    }
    // What was written as made loads: the tables as they were, no function of __persist called.
    ASSERT_TRUE(Loads(RecordOf(content(made).substr(4))));
    EXPECT_TRUE(Check("assert(inc() == 1 and get() == 1 and made.a == 3)"));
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
        {"forbidden = setmetatable({}, {__persist = false})",
         "Script state not saved: a table whose __persist is false at forbidden"},
        {"do local u = newproxy(true) getmetatable(u).__persist = false held = {u} end",
         "Script state not saved: a userdata whose __persist is false at held[1]"},
        {"odd = setmetatable({}, {__persist = function() return 1 end})",
         "Script state not saved: a table whose __persist gave no function at odd"},
        {"do local t t = setmetatable({}, {__persist = function() return function() return t end end}) loop "
         "= t end",
         "Script state not saved: a value reached from the function its own __persist gave at "
         "loop.<__persist>.<upvalue t>"},
        {"number = setmetatable({}, {__persist = true}) number = newproxy(true) "
         "getmetatable(number).__persist = 1",
         "Script state not saved: userdata at number"},
        {"late = setmetatable({}, {__persist = function() opened = io.stdout return function() return {} end "
         "end})",
         "Script state not saved: userdata at opened"},
        {"local mt = {} mt.__persist = function() holder[#holder + 1] = setmetatable({}, mt) "
         "return function() return {} end end holder = {setmetatable({}, mt)}",
         "Script state not saved: a __persist function that keeps adding values to save at holder[4]"},
        {"local n, mt = 0, {} mt.__persist = function() n = n + 1 _G['g' .. n] = setmetatable({}, mt) "
         "return function() return {} end end g0 = setmetatable({}, mt)",
         "Script state not saved: a __persist function that keeps adding values to save at g3"},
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
    const std::string text = mMessages.GetTexts()[0];
    EXPECT_EQ(0u, text.find("Script state not saved: nesting deeper than 1000 levels at deep.next.next"))
        << text;
    // The path is told by its start and its end.
    EXPECT_LT(text.size(), 250u);
    EXPECT_NE(std::string::npos, text.find("next...next")) << text;
    EXPECT_EQ(text.size() - 10, text.rfind(".next.next")) << text;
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

    // The value, whose tag lies at byte 16, as the globals' x.
    auto asX = [&blob](const std::string& iValue)
    { return blob.substr(0, 8) + std::string("\x07\x00\x04\x01\0\0\0x", 8) + iValue + std::string("\0", 1); };
    const std::string hugeString = asX(std::string("\x04\xF0\xFF\xFF\xFF", 5) + "abc");
    const std::string badReference = asX(std::string("\x05\x07\x00\x00\x00", 5));
    const std::string unknownPermanent = asX(std::string("\x06\x04\x00\x00\x00", 5) + "nope");
    std::string wrongVersion = blob;
    wrongVersion[4] = static_cast<char>(kPersistVersion + 1);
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
        {"a huge string length", hugeString, "Script state not loaded: damaged data at byte 21"},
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
        ExpectNumberedByte(texts[0]);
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
    for (const char* state : {kRichState, kSharingState})
    {
        SCOPED_TRACE(state);
        ASSERT_TRUE(mLuaMan.Init());
        ASSERT_TRUE(Check(state));
        LoadDamaged(BlobOf(Save()));
    }
}

TEST_F(LuaPersist, PersistMetafieldsSayHowToSave)
{
    struct TCase
    {
        const char* mName;
        const char* mBuild; // runs before the save
        const char* mSaved; // runs after the save, on the state that was saved
        const char* mCheck; // runs after the load
    };
    const TCase cases[] = {
        {"a table's function makes it on load",
         "t = setmetatable({a = 3}, {__persist = function(t) local a = t.a "
         "return function() return {a = a + 3} end end}) again = t keyed = {[t] = 'value'}",
         "", "assert(t.a == 6 and getmetatable(t) == nil and again == t and keyed[t] == 'value')"},
        {"a userdata's function makes it on load",
         "u = newproxy(true) getmetatable(u).__persist = function(u) "
         "return function() local p = newproxy(true) getmetatable(p).made = 'on load' return p end end",
         "", "assert(type(u) == 'userdata' and getmetatable(u).made == 'on load')"},
        {"a userdata whose __persist is true keeps its metatable",
         "p = newproxy(true) getmetatable(p).__persist = true getmetatable(p).__index = {hello = 'proxy'} "
         "same, kin = p, newproxy(p)",
         "",
         "assert(p.hello == 'proxy' and same == p and kin ~= p and getmetatable(kin) == getmetatable(p))"},
        {"true on a table saves the table as it is", "plain = setmetatable({1, 2}, {__persist = true})", "",
         "assert(plain[2] == 2 and getmetatable(plain).__persist == true)"},
        {"__persist runs once for a save of several passes",
         "calls = 0 do local n = 0 function up() n = n + 1 end function read() return n end end "
         "once = setmetatable({}, {__persist = function() calls = calls + 1 return function() return {} end "
         "end})",
         "assert(calls == 1)", "assert(type(once) == 'table') up() assert(read() == 1)"},
        {"the function made shares its upvalues with other closures",
         "shelf = {} box = setmetatable({}, {__persist = function() local n = 0 "
         "shelf.counter = function() n = n + 1 return n end "
         "return function() return {get = function() return n end} end end}) holder = {box}",
         "shelf.counter()", "assert(shelf.counter() == 1 and holder[1].get() == 1)"},
        {"globals a __persist function sets or removes are saved as it left them",
         "plain = 1 box = setmetatable({}, {__persist = function() plain = nil added = {n = 2} "
         "return function() return {} end end})",
         "", "assert(plain == nil and added.n == 2 and type(box) == 'table')"},
        {"__persist adds functions that share an upvalue while the save runs",
         "holder = {} late = setmetatable({}, {__persist = function() local n = 0 "
         "holder.up = function() n = n + 1 end holder.read = function() return n end "
         "return function() return {} end end})",
         "", "holder.up() holder.up() assert(holder.read() == 2)"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.mName);
        ASSERT_TRUE(mLuaMan.Init());
        ASSERT_TRUE(Check(c.mBuild));
        const std::string record = Save();
        ASSERT_TRUE(Check(c.mSaved));
        ASSERT_TRUE(mLuaMan.Init());
        ASSERT_TRUE(Loads(record));
        EXPECT_TRUE(Check(c.mCheck));
    }
}

TEST_F(LuaPersist, PersistFunctionsThatRaiseFailTheSaveOrTheLoad)
{
    ASSERT_TRUE(Check("marker = 'running' "
                      "boom = setmetatable({}, {__persist = function() error('not saved today', 0) end})"));
    CMemoryStream stream;
    EXPECT_FALSE(mLuaMan.Save(stream));
    EXPECT_EQ((std::vector<std::string>{"not saved today"}), mMessages.GetTexts());
    mMessages.Clear();
    ExpectUntouched(mLuaMan.GetState());

    // The code's own error is named as its own, and quoted; an error value that is no text is named by its
    // type, without running its metamethods.
    struct TCase
    {
        const char* mBody;
        const char* mMessage;
    };
    const TCase cases[] = {
        {"error('not loaded today', 0)", "raises an error while it makes boom: \"not loaded today\""},
        {"error(setmetatable({}, {__tostring = function() marker = 'changed' return 'x' end}))",
         "raises an error while it makes boom: a table"},
        {"return helper()", "raises an error while it makes boom: \"[string \""},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.mBody);
        ASSERT_TRUE(Check(std::string("function helper() return {} end boom = setmetatable({}, {__persist = "
                                      "function() return function() ") +
                          c.mBody + " end end})"));
        const std::string record = Save();
        EXPECT_FALSE(Load(record));
        ASSERT_EQ(1u, mMessages.GetCount());
        EXPECT_EQ(0u, mMessages.GetTexts()[0].find(kSavedCodeRefusal + std::string(c.mMessage)))
            << mMessages.GetTexts()[0];
        mMessages.Clear();
        ExpectUntouched(mLuaMan.GetState());
    }
    EXPECT_EQ("attempt to call global 'helper' (a nil value)\"",
              mLuaMan.GetLoadError().substr(mLuaMan.GetLoadError().find("attempt")));
}

// A save whose value saved.x is made on load by a function that runs iBody first.
std::string MadeBy(const std::string& iBody)
{
    return "saved = {x = setmetatable({}, {__persist = function() return function() " + iBody +
           " return {} end end})}";
}

bool FileExists(const std::string& iPath)
{
    return std::ifstream(iPath).good();
}

TEST_F(LuaPersist, ASavesCodeMakesValuesAndReachesNothingElse)
{
    // Keys 1, 2, 4, ... 2^29, all in the hash part as a constructor leaves them: # doubles its way up them.
    std::string spread = "{";
    for (int power = 0; power < 30; ++power)
        spread += "[" + std::to_string(1 << power) + "] = 1, ";
    spread += "}";
    const CTempDir folder;
    const std::string kept = folder.WriteFile("kept.sav", "a saved game");
    const std::string written = folder.GetPath() + "written";
    const CLowLimits limits(0.5);
    struct TCase
    {
        std::string mBody;    // what the function that makes saved.x runs first
        std::string mMessage; // the refusal
    };
    const TCase cases[] = {
        {"local f = io.open('" + written + "', 'w') f:write('x') f:close()",
         "calls io.open while it makes saved.x"},
        {"os.remove('" + kept + "')", "calls os.remove while it makes saved.x"},
        {"os.exit(3)", "calls os.exit while it makes saved.x"},
        {"package.loadlib('libc.so.6', 'system')", "calls package.loadlib while it makes saved.x"},
        {"debug.sethook()", "calls debug.sethook while it makes saved.x"},
        {"local d = string.dump(function() return 1 end) loadstring(d:sub(1, 30) .. '\\255\\255\\255\\47' .. "
         "d:sub(35))()",
         "calls loadstring while it makes saved.x"},
        {"print('saved')", "calls print while it makes saved.x"},
        // Backtracks for about a second: were the pattern functions allowed, the load would pass, or be
        // refused for its time.
        {"string.find(string.rep('a', 22), string.rep('a?', 22) .. string.rep('a', 22))",
         "calls string.find while it makes saved.x"},
        {"local s = ('x'):gsub('x', 'y')", "calls string.gsub while it makes saved.x"},
        {"probe.answer()", "calls probe.answer while it makes saved.x"},
        {"local c = coroutine.create(function() os.remove('" + kept + "') end) coroutine.resume(c)",
         "calls os.remove while it makes saved.x"},
        {"rawset(probe, 'answer', nil)", "changes probe.answer"},
        {"math.floor = nil", "changes math.floor"},
        {"getmetatable('').__index = {}", "changes <string metatable>.__index"},
        {"setmetatable(_G, {__index = function() return 1 end})", "changes the metatable of _G"},
        {"for i = 1, 1000000 do pcall(os.remove, '" + kept + "') end",
         "calls os.remove while it makes saved.x"},
        {"pcall(function() while true do pcall(os.time) end end) while true do pcall(os.time) end",
         "calls os.time while it makes saved.x"},
        {"while true do end", "runs for more than 0.5 seconds of processor time while it makes saved.x"},
        {"local s = string.rep('x', 2^20) for i = 1, 9 do s = s .. s end",
         "allocates more than 256 MB while it makes saved.x"},
        // Error handlers run under the same rules, and a refusal runs none.
        {"xpcall(os.remove, function() local f = io.open('" + written + "', 'w') f:write('x') f:close() end)",
         "calls os.remove while it makes saved.x"},
        {"xpcall(os.remove, function() while true do end end)", "calls os.remove while it makes saved.x"},
        {"xpcall(function() error('x') end, function() os.remove('" + kept + "') end)",
         "calls os.remove while it makes saved.x"},
        {"xpcall(function() while true do end end, function() os.remove('" + kept + "') end)",
         "runs for more than 0.5 seconds of processor time while it makes saved.x"},
        // The work of one call is bounded too.
        {"local s = string.rep('x', 2^29)", "asks string.rep for more than 256 MB while it makes saved.x"},
        {"local s = string.rep('', 2^31 - 1)", "asks string.rep for more than 256 MB while it makes saved.x"},
        {"local t = {} for i = 1, 2001 do t[i] = -i end table.sort(t)",
         "sorts more than 2000 values without a comparison function while it makes saved.x"},
        {"local t = {} for i = 1, 100 do t[i] = string.rep('x', 1000) .. i end table.sort(t, nil)",
         "sorts strings of more than 64 KB without a comparison function while it makes saved.x"},
        // A table of thirty keys whose border (#) is 2^29, and a position far below 1.
        {"local t = " + spread + " table.insert(t, 1, 'x')",
         "moves more than 4194304 values in one table.insert while it makes saved.x"},
        {"table.insert({}, -2^31 + 1, 'x')",
         "moves more than 4194304 values in one table.insert while it makes saved.x"},
        {"local t = " + spread + " table.remove(t, 1)",
         "moves more than 4194304 values in one table.remove while it makes saved.x"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.mBody);
        ASSERT_TRUE(mLuaMan.Init());
        ASSERT_TRUE(Check(MadeBy(c.mBody)));
        const std::string record = Save();
        ASSERT_TRUE(Check("saved = nil marker = 'running'"));
        const lua_State* running = mLuaMan.GetState();
        EXPECT_FALSE(Load(record));
        const std::string refusal = kSavedCodeRefusal + c.mMessage;
        EXPECT_EQ(refusal, mLuaMan.GetLoadError());
        EXPECT_EQ(std::vector<std::string>{refusal}, mMessages.GetTexts());
        mMessages.Clear();
        ExpectUntouched(running);
        EXPECT_TRUE(
            Check("assert(probe.answer() == 42 and math.floor(2.5) == 2 and getmetatable(_G) == nil)"));
        EXPECT_FALSE(FileExists(written));
        EXPECT_TRUE(FileExists(kept));
    }
}

TEST_F(LuaPersist, ASavesCodeKeepsMakingWhatItMakes)
{
    // The functions of the standard library that make or read values, the closures they make, userdata and
    // coroutines.
    ASSERT_TRUE(
        Check("co = coroutine.create(function(a) return a * 2 end) "
              "saved = {x = setmetatable({}, {__persist = function() local c = co return function() "
              "local t = {} for i = 1, 3, 2 do t[#t + 1] = ('a b'):sub(i, i):upper() end "
              "for i, v in ipairs({5}) do t.i = v end for k, v in pairs({k = 6}) do t[k] = v end "
              "local g = coroutine.wrap(function() coroutine.yield(7) end) t.y = g() "
              "t.d = select(2, coroutine.resume(c, 4)) t.f = math.floor(2.5) .. table.concat({1, 2}) "
              "local p = newproxy(true) getmetatable(p).name = 'made' t.p = p "
              "t.ok = pcall(error, 'caught') t.meta = setmetatable({}, {__index = function() return 9 end}) "
              "t.later = coroutine.create(function() return os.time() end) "
              "local n = {} for i = 1, 2000 do n[i] = -i end table.sort(n) t.least = n[1] "
              "local m = {} for i = 1, 5000 do m[i] = i end table.sort(m, function(a, b) return a > b end) "
              "t.most = m[1] t.r = #string.rep('ab', 1000) local q = {1, 2, 3} table.insert(q, 1, 0) "
              "table.remove(q, 2) t.q = table.concat(q) return t end end})}"));
    const std::string record = Save();
    ASSERT_TRUE(mLuaMan.Init());
    ASSERT_TRUE(Loads(record));
    EXPECT_TRUE(Check("local t = saved.x assert(t[1] == 'A' and t[2] == 'B' and t.i == 5 and t.k == 6) "
                      "assert(t.y == 7 and t.d == 8 and t.f == '212' and getmetatable(t.p).name == 'made') "
                      "assert(t.ok == false and t.meta.any == 9) "
                      "assert(t.least == -2000 and t.most == 5000 and t.r == 2000 and t.q == '023')"));
    // The state goes on as any other: the collector runs, coroutines made on load run unguarded.
    EXPECT_TRUE(Check("collectgarbage() assert(coroutine.resume(saved.x.later))"));
}

TEST_F(LuaPersist, NoFinalizerOfASavesCodeRunsWhenItsStateIsThrownAway)
{
    const CTempDir folder;
    const std::string kept = folder.WriteFile("kept.sav", "a saved game");
    const std::string finalizer = "function() os.remove('" + kept + "') end";
    // A userdata saved as it is, and one made on load, both with a finalizer that removes a file.
    ASSERT_TRUE(
        Check("u = newproxy(true) getmetatable(u).__persist = true getmetatable(u).__gc = " + finalizer +
              " saved = {x = setmetatable({}, {__persist = function() return function() "
              "getmetatable(newproxy(true)).__gc = " +
              finalizer + " return {} end end})}"));
    const std::string record = Save();
    // The same, and the load refused once they are made.
    ASSERT_TRUE(Check("saved = {x = setmetatable({}, {__persist = function() local k = u return function() "
                      "local keep = k getmetatable(newproxy(true)).__gc = " +
                      finalizer + " os.time() return {} end end})}"));
    const std::string refused = Save();
    ASSERT_TRUE(Check("getmetatable(u).__gc = nil"));
    {
        CLuaMan scratch({{"probe", kProbe}, {"probe.inner", kInner}});
        scratch.SetStateUse(ELoadedStateUse::ThrownAway);
        CMemoryStream stream(record.data(), static_cast<uint32_t>(record.size()));
        ASSERT_TRUE(scratch.Load(stream));
    }
    EXPECT_TRUE(FileExists(kept));
    EXPECT_FALSE(Load(refused));
    EXPECT_EQ(kSavedCodeRefusal + std::string("calls os.time while it makes saved.x"),
              mLuaMan.GetLoadError());
    mMessages.Clear();
    EXPECT_TRUE(FileExists(kept));
}

TEST_F(LuaPersist, WhatALoadMakesAndDoesNotKeepIsFinalizedByNothing)
{
    const CTempDir folder;
    const std::string kept = folder.WriteFile("kept.sav", "a saved game");
    // A proxy the code drops, and one it keeps, both finalized by code that would remove the file; a saved
    // userdata whose only holder, a table's value, is edited away (a number, which takes no index).
    ASSERT_TRUE(
        Check("local remove = function() os.remove('" + kept +
              "') end "
              "saved = {x = setmetatable({}, {__persist = function() return function() "
              "getmetatable(newproxy(true)).__gc = remove "
              "local p = newproxy(true) getmetatable(p).__gc = function() finalized = true end "
              "return {p = p} end end})} "
              "local u = newproxy(true) getmetatable(u).__persist = true getmetatable(u).__gc = remove "
              "holder = {[u] = 12345.678}"));
    std::string blob = BlobOf(Save());
    ASSERT_TRUE(Check("getmetatable(next(holder)).__gc = nil"));
    const double number = 12345.678;
    const std::string tagged = '\x03' + std::string(reinterpret_cast<const char*>(&number), sizeof(number));
    const size_t at = blob.find(tagged);
    ASSERT_NE(std::string::npos, at);
    blob.replace(at, tagged.size(), std::string(1, '\0'));
    ASSERT_TRUE(Loads(RecordOf(blob)));
    EXPECT_TRUE(Check("assert(next(holder) == nil) collectgarbage() collectgarbage()"));
    EXPECT_TRUE(FileExists(kept));
    // What the load kept is finalized as any value of the game.
    EXPECT_TRUE(
        Check("assert(not finalized) saved = nil collectgarbage() collectgarbage() assert(finalized)"));
}

TEST_F(LuaPersist, AUserdataTakesNoMetatableOfTheState)
{
    // A userdata saved as it is, whose metatable a load function gives: a file's, the strings', a library.
    const char* const metatables[] = {"getmetatable(io.stdout)", "getmetatable('')", "math"};
    for (const char* metatable : metatables)
    {
        SCOPED_TRACE(metatable);
        ASSERT_TRUE(Check(std::string("local mt = setmetatable({__persist = true}, {__persist = function() "
                                      "return function() return ") +
                          metatable +
                          " end end}) forged = newproxy(false) debug.setmetatable(forged, mt) "
                          "marker = 'running'"));
        EXPECT_FALSE(Load(Save()));
        EXPECT_EQ(
            std::vector<std::string>{
                "Script state not loaded: a userdata whose metatable is not its own at forged"},
            mMessages.GetTexts());
        mMessages.Clear();
        ExpectUntouched(mLuaMan.GetState());
    }
}

TEST_F(LuaPersist, ASavesCodeDrawsRandomNumbersOfItsOwn)
{
    ASSERT_TRUE(Check("math.randomseed(42) first = math.random(1000000) "
                      "drawn = setmetatable({}, {__persist = function() return function() "
                      "local t = {} for i = 1, 10 do t[i] = math.random(1000000) end return t end end})"));
    const std::string passes = Save();
    ASSERT_TRUE(Check("drawn = setmetatable({}, {__persist = function() return function() "
                      "for i = 1, 10 do math.random() end os.time() end end})"));
    const std::string refused = Save();
    const std::string first = Global("first");
    ASSERT_TRUE(Check("math.randomseed(42)"));
    EXPECT_FALSE(Load(refused));
    mMessages.Clear();
    ASSERT_TRUE(Check("assert(math.random(1000000) == first) math.randomseed(42)"));
    ASSERT_TRUE(Loads(passes));
    EXPECT_TRUE(Check("assert(math.random(1000000) == " + first + ")"));
    // The code draws the same numbers at each load, at the check as at the real one.
    ASSERT_TRUE(Check("made = table.concat(drawn, ' ')"));
    const std::string made = Global("made");
    ASSERT_TRUE(Loads(passes));
    EXPECT_TRUE(Check("assert(table.concat(drawn, ' ') == '" + made + "')"));
}

// Code whose time runs out inside one call, and that returns before its next instruction is looked at, is
// named when it returns; not the value the loader reads after it.
TEST_F(LuaPersist, CodeThatRunsPastTheTimeInOneCallIsNamed)
{
    // The load itself has time enough on a busy machine; its code's one call runs past the code's time.
    const CLowLimits limits(2.0, 0.01);
    ASSERT_TRUE(Check("saved = {x = setmetatable({}, {__persist = function() return function() "
                      "return {#string.rep('x', 2^24)} end end})} "
                      "nudge = string.rep('n', 64) marker = 'running'"));
    const std::string record = Save();
    EXPECT_FALSE(Load(record));
    ASSERT_EQ(1u, mMessages.GetCount());
    EXPECT_EQ("Script state not loaded: its code runs for more than 0.01 seconds of processor time while it "
              "makes saved.x",
              mMessages.GetTexts()[0]);
    mMessages.Clear();
}

// Distinct functions that share one source text, grown in the blob to 16 MB. Written as version 2, where the
// loader loads each function's code with its source name, Lua reads the text for each: a thousand functions
// make seconds of work however fast the machine, within what a load may spend (CLuaLoadCost, the time of its
// steps left out), and the load is refused once its time is out, part way through them. Written as version 3,
// Lua reads the text once for all of them, as it did when it compiled the text: the thousand load at about what
// one function of that text costs, measured in turn in the same test (1.0 to 1.1 times it in this build, at
// rest and beside busy processes; 1.5 is allowed, where the text read once more for all of them makes 1.8).
TEST_F(LuaPersist, ALoadEndsWithinItsTimeWhateverTheBlobHolds)
{
    constexpr double kSeconds = 0.5;
    const CLowLimits limits(kSeconds);
    // The globals' blob with the source name "=fns" of its functions grown to 16 MB.
    const std::string grown = "=fns\n--" + std::string(16 << 20, 'x');
    auto grownBlob = [&]
    {
        std::string blob = BlobOf(Save());
        const std::string source = std::string("\x04\x04\0\0\0=fns", 9);
        const size_t at = blob.find(source);
        EXPECT_NE(std::string::npos, at);
        const uint32_t length = static_cast<uint32_t>(grown.size());
        if (at != std::string::npos)
            blob.replace(at, source.size(),
                         '\x04' + std::string(reinterpret_cast<const char*>(&length), sizeof(length)) + grown);
        return blob;
    };
    ASSERT_TRUE(Check("fns = {loadstring('return 1', '=fns')}"));
    const std::string one = RecordOf(grownBlob());
    ASSERT_TRUE(Check("fns = {} for i = 1, 1000 do fns[i] = loadstring('return ' .. i, '=fns') end "
                      "marker = 'running'"));
    const std::string blob = grownBlob();
    // No code stands twice (each function's constant is its own): the blob reads as version 2 too.
    std::string version2 = blob;
    version2[4] = '\x02';

    const double start = ThreadCpuSeconds();
    EXPECT_FALSE(Load(RecordOf(version2)));
    const double refused = ThreadCpuSeconds() - start;
    ASSERT_EQ(1u, mMessages.GetCount());
    const std::string refusal = "Script state not loaded: it takes more than 0.5 seconds of processor time to "
                                "load, at fns[";
    const std::string text = mMessages.GetTexts()[0];
    ASSERT_EQ(0u, text.find(refusal)) << text;
    EXPECT_LT(std::atoi(text.c_str() + refusal.size()), 1000) << text;
    EXPECT_EQ(0u, SavedCodeRefusalOf(text).find("takes more than 0.5 seconds of processor time to load"));
    mMessages.Clear();
    ExpectUntouched(mLuaMan.GetState());
    // Ended near its time, far less than the whole load would take (several seconds).
    EXPECT_LT(refused, 8 * kSeconds);

    const std::string record = RecordOf(blob);
    const double ratio =
        FastestRatio([&] { EXPECT_TRUE(Loads(record)); }, [&] { EXPECT_TRUE(Loads(one)); }, 3);
    EXPECT_LT(ratio, 1.5) << "times the cost of one function of the text";
    ASSERT_TRUE(Loads(record));
    EXPECT_TRUE(Check("assert(fns[1000]() == 1000 and #debug.getinfo(fns[1]).source > 16 * 2^20)"));
}

TEST_F(LuaPersist, MadeValuesThatCannotBeKeysFailTheLoad)
{
    struct TCase
    {
        const char* mMade;
        const char* mMessage;
    };
    const TCase cases[] = {
        {"nil", "Script state not loaded: a value made on load for a table key is nil or NaN"},
        {"0/0", "Script state not loaded: a value made on load for a table key is nil or NaN"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.mMade);
        ASSERT_TRUE(mLuaMan.Init());
        // The made key among many others, so that pairs follow it whatever the order of the keys.
        ASSERT_TRUE(Check(std::string("local key = setmetatable({}, {__persist = function() "
                                      "return function() return ") +
                          c.mMade +
                          " end end}) keyed = {[key] = 'made'} for i = 1, 20 do keyed['k' .. i] = i end "
                          "last = 'last'"));
        const std::string record = Save();
        ASSERT_TRUE(Check("marker = 'running'"));
        EXPECT_FALSE(Load(record));
        EXPECT_EQ((std::vector<std::string>{c.mMessage}), mMessages.GetTexts());
        mMessages.Clear();
        ExpectUntouched(mLuaMan.GetState());
        EXPECT_TRUE(Check("assert(rawget(_G, 'k1') == nil and rawget(_G, 1) == nil)"));
    }
}

namespace
{
// iCount numbers from 2^52 on whose double's two 32-bit halves add up alike modulo iModulus, the node count
// less one of a table of so many keys: all in one chain at that size.
std::vector<double> ChainedNumbers(uint32_t iCount, uint32_t iModulus)
{
    std::vector<double> numbers;
    for (uint32_t m = 0; m < iCount; ++m)
        numbers.push_back(4503599627370496.0 + double(m) * iModulus);
    return numbers;
}
// iCount strings of 200 bytes that differ only in their first 7, which Lua's hash of them skips (it takes
// every seventh byte from the last down to the eleventh): one hash for all.
std::vector<std::string> ChainedStrings(uint32_t iCount)
{
    std::vector<std::string> strings;
    for (uint32_t i = 0; i < iCount; ++i)
    {
        char digits[16];
        std::snprintf(digits, sizeof(digits), "%07u", i);
        strings.push_back(digits + std::string(193, 'x'));
    }
    return strings;
}
} // namespace

// A table whose keys would take far longer to insert than any a script builds (the keys Lua places in one
// chain, at the size the table is made at) is refused before any of its pairs is read, naming it: numbers,
// long strings, such keys after ordinary ones and integers of the array part.
TEST_F(LuaPersist, TablesWhoseKeysWouldTakeTooLongToInsertAreRefused)
{
    const std::vector<std::string> strings = ChainedStrings(1u << 15);
    std::string numbers;
    for (double number : ChainedNumbers(1u << 16, (1u << 16) - 1))
        numbers += BlobNumber(number) + kBlobTrue;
    std::string longStrings;
    for (const std::string& text : strings)
        longStrings += BlobString(text) + kBlobTrue;
    // 3000 integers of the array part and 3000 names, then 50,000 numbers of one chain at the 2^16 nodes that
    // all but the integers take.
    std::string late;
    for (int i = 1; i <= 3000; ++i)
        late += BlobNumber(i) + kBlobTrue + BlobString("k" + std::to_string(i)) + kBlobTrue;
    for (double number : ChainedNumbers(50000, (1u << 16) - 1))
        late += BlobNumber(number) + kBlobTrue;

    struct TCase
    {
        const char* mName;
        std::string mBlob;
        const char* mPath;
    };
    const TCase cases[] = {
        {"65,536 number keys of one chain",
         kBlobHeader + BlobTable(BlobString("collide") + BlobTable(numbers)), "collide"},
        {"32,768 long strings of one hash",
         kBlobHeader + BlobTable(BlobString("saved") + BlobTable(BlobString("x") + BlobTable(longStrings))),
         "saved.x"},
        {"such keys after many spread ones, and integers in the array part",
         kBlobHeader + BlobTable(BlobString("late") + BlobTable(late)), "late"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.mName);
        ASSERT_TRUE(Check("marker = 'running'"));
        const lua_State* running = mLuaMan.GetState();
        EXPECT_FALSE(Load(RecordOf(c.mBlob)));
        EXPECT_EQ(std::vector<std::string>{std::string("Script state not loaded: it holds a table whose keys "
                                                       "would take too long to insert, at ") +
                                           c.mPath},
                  mMessages.GetTexts());
        mMessages.Clear();
        ExpectUntouched(running);
    }

    // Refused before its strings are made: Lua makes each one walking all those of its hash made before it,
    // which costs more for a quarter of them than the whole refusal.
    const std::string blob = RecordOf(cases[1].mBlob);
    const double refusal = FastestRun(
        [&]
        {
            EXPECT_FALSE(Load(blob));
            mMessages.Clear();
        });
    const double made = FastestRun(
        [&]
        {
            lua_State* L = luaL_newstate();
            // Every string stays in Lua's string table.
            lua_gc(L, LUA_GCSTOP, 0);
            for (size_t i = 0; i < strings.size() / 4; ++i)
            {
                lua_pushlstring(L, strings[i].data(), strings[i].size());
                lua_pop(L, 1);
            }
            lua_close(L);
        },
        1);
    EXPECT_LT(refusal, made);
}

// A table the game filled whose keys the loader would refuse (numbers of one chain at the size the table is
// made at) is refused when it is saved, naming it, so that no save is written that cannot load; the game
// plays on, and saves again once the table has gone. Ordinary large tables save.
TEST_F(LuaPersist, ATableTheLoaderWouldRefuseIsRefusedWhenSaved)
{
    // The game fills it cheaply, at twice the nodes, where its keys are spread: the loader makes it at the
    // size its keys call for.
    ASSERT_TRUE(Check("names = {} for i = 1, 50000 do names['obj' .. i] = i end "
                      "chained = {} for m = 0, 49999 do chained[2^52 + m * 65535] = true "
                      "chained[-1 - m] = true end for m = 0, 49999 do chained[-1 - m] = nil end"));
    CMemoryStream stream;
    EXPECT_FALSE(mLuaMan.Save(stream));
    EXPECT_EQ(
        std::vector<std::string>{"Script state not saved: a table whose keys would take too long to insert "
                                 "when it is loaded at chained"},
        mMessages.GetTexts());
    mMessages.Clear();
    ASSERT_TRUE(Check("chained = nil"));
    ASSERT_TRUE(Loads(Save()));
    EXPECT_TRUE(Check("assert(names.obj50000 == 50000)"));

    // Two tables of 32,000 such keys each load alone, but not together: the second is refused, and a save
    // of both, which the loader would refuse too.
    ASSERT_TRUE(Check("function chain(n) local t = {} for m = 0, n - 1 do t[2^52 + m * 32767] = true "
                      "t[-1 - m] = true end for m = 0, n - 1 do t[-1 - m] = nil end return t end "
                      "first = chain(32000)"));
    const std::string first = Save();
    ASSERT_TRUE(Check("second = chain(32000)"));
    EXPECT_FALSE(mLuaMan.Save(stream));
    // Whichever of the two the save ends last.
    const std::string refusal =
        "Script state not saved: a table whose keys would take too long to insert when it is loaded at ";
    const std::vector<std::string> texts = mMessages.GetTexts();
    EXPECT_TRUE(texts == std::vector<std::string>{refusal + "first"} ||
                texts == std::vector<std::string>{refusal + "second"});
    mMessages.Clear();
    ASSERT_TRUE(Loads(first));
    EXPECT_TRUE(Check("local n = 0 for _ in pairs(first) do n = n + 1 end assert(n == 32000)"));
}

// A table of keys that Lua chains at a smaller size is made at the size its keys call for before its pairs
// are set: 100,001 numbers 2^52 + j * 65535, which Lua fills in a small part of a second at that size, and
// in seconds when it grows the table from empty, load at a few times what Lua takes to fill as many spread
// keys: 2.2 to 3.5 times in this build, where the loader's own code is unoptimised and instrumented, beside
// busy processes, and 4.4 to 5.3 times for a loader twice as slow; what a busy machine adds here covers that,
// so 6 is allowed, and vellomire-costbench (bench/README.md) holds the optimised loader to twice its cost.
TEST_F(LuaPersist, ATableIsFilledAtItsSize)
{
    std::string pairs;
    for (int j = 0; j <= 100000; ++j)
        pairs += BlobNumber(4503599627370496.0 + j * 65535.0) + kBlobTrue;
    const std::string record = RecordOf(kBlobHeader + BlobTable(BlobString("t") + BlobTable(pairs)));
    const auto spreadKeys = []
    {
        lua_State* L = luaL_newstate();
        lua_newtable(L); // t
        for (int j = 0; j <= 100000; ++j)
        {
            lua_pushnumber(L, j + 0.5); // t key
            lua_pushboolean(L, 1);      // t key true
            lua_rawset(L, -3);          // t
        }
        lua_close(L);
    };
    // In turn, the least of five rounds of each: what else a busy machine does slows one round more than another.
    double load = 0.0;
    double spread = 0.0;
    for (int round = 0; round < 5; ++round)
    {
        const double loaded = FastestRun([&] { EXPECT_TRUE(Loads(record)); }, 1);
        const double filled = FastestRun(spreadKeys, 1);
        load = round == 0 ? loaded : std::min(load, loaded);
        spread = round == 0 ? filled : std::min(spread, filled);
    }
    EXPECT_TRUE(Check("local n = 0 for _ in pairs(t) do n = n + 1 end assert(n == 100001)"));
    EXPECT_LT(load, 6 * spread) << load << " s to load, " << spread << " s to fill as many spread keys";
}

// Strings whose making Lua would spend long on, comparing each with those of its bucket as far as they agree,
// are counted once for the whole state wherever they are: as values, as keys, as constants of a function's
// code, split over several tables as in one, and long strings whose compares run to near their end. Past
// what a load may spend (lowered here, so that the game builds them at once), the game refuses to save them,
// naming where the count passes it, and a load of them is refused before any value is made, naming the same
// place; the state plays on. Fewer of them save and load.
TEST_F(LuaPersist, StringsThatWouldTakeTooLongToMakeAreRefusedWhereverTheyAre)
{
    // 64-byte strings that differ in bytes near their end that Lua's hash skips: one hash, a step each for
    // each of them made before.
    ASSERT_TRUE(Check("function onehash(i) return string.rep('a', 58) .. "
                      "string.char(33 + i % 90, 33 + math.floor(i / 90) % 90) .. 'a' .. "
                      "string.char(33 + math.floor(i / 8100)) .. 'aa' end marker = 'running'"));
    const struct
    {
        const char* mName;
        const char* mState;
        const char* mPath; // where the count passes the bound
    } cases[] = {
        {"values", "kept = {} for i = 1, 2500 do kept[i] = onehash(i) end", "kept[2"},
        {"keys", "kept = {} for i = 1, 2500 do kept[onehash(i)] = i end", "kept.<key>"},
        {"constants of a function's code",
         "local list = {} for i = 1, 2500 do list[i] = string.format('%q', onehash(i)) end "
         "kept = loadstring('return {' .. table.concat(list, ',') .. '}')",
         "kept"},
        {"values split over five tables",
         "kept = {} for t = 1, 5 do local x = {} for i = 1, 500 do x[i] = onehash(500 * t + i) end "
         "kept[t] = x end",
         "kept["},
        {"keys split over five tables",
         "kept = {} for t = 1, 5 do local x = {} for i = 1, 500 do x[onehash(500 * t + i)] = i end "
         "kept[t] = x end",
         "kept["},
        // Of one hash and length (the bytes that differ lie where the hash skips), agreeing up to there.
        {"long strings that differ near their end",
         "kept = {} for i = 1, 300 do kept[i] = string.rep('a', 4093) .. "
         "string.char(33 + i % 90, 33 + math.floor(i / 90)) .. 'a' end",
         "kept[2"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mName);
        ASSERT_TRUE(Check(c.mState));
        const std::string record = Save();
        CMemoryStream stream;
        {
            const CLowLoadSteps low(2000000);
            EXPECT_FALSE(mLuaMan.Save(stream));
            ASSERT_EQ(1u, mMessages.GetCount());
            const std::string saving =
                "Script state not saved: strings that would take too long to make when it "
                "is loaded at ";
            EXPECT_EQ(0u, mMessages.GetTexts()[0].find(saving + c.mPath)) << mMessages.GetTexts()[0];
            const std::string path = mMessages.GetTexts()[0].substr(saving.size());
            mMessages.Clear();
            ASSERT_TRUE(Check("kept = nil"));
            const lua_State* running = mLuaMan.GetState();
            EXPECT_FALSE(Load(record));
            EXPECT_EQ(
                std::vector<std::string>{"Script state not loaded: it holds strings that would take too long "
                                         "to make, at " +
                                         path},
                mMessages.GetTexts());
            mMessages.Clear();
            ExpectUntouched(running);
        }
        // Within what a load may spend, they load.
        ASSERT_TRUE(Loads(record));
        EXPECT_TRUE(Check("assert(kept ~= nil) kept = nil marker = 'running'"));
    }
    ASSERT_TRUE(Check("kept = {} for i = 1, 1800 do kept[i] = onehash(i) end"));
    const CLowLoadSteps low(2000000);
    const std::string fewer = Save();
    ASSERT_TRUE(Check("kept = nil"));
    ASSERT_TRUE(Loads(fewer));
    EXPECT_TRUE(Check("assert(kept[1800] == onehash(1800))"));
}

// The game scans a saved blob once, to give its check the time of its steps, and its own load takes that scan,
// which it leaves empty: only a scan of the same bytes where they lie; the blob is scanned again otherwise.
TEST_F(LuaPersist, ALoadTakesTheScanOfItsOwnBlobOnly)
{
    ASSERT_TRUE(Check("kept = {} for i = 1, 100 do kept[i] = {name = 'n' .. i} end"));
    const std::string saved = Save();
    CMemoryStream stream(saved.data(), static_cast<uint32_t>(saved.size()));
    TScriptStateRecord record;
    ASSERT_TRUE(CLuaMan::ReadRecord(stream, record));
    const std::string copy(reinterpret_cast<const char*>(record.GetBlobData()), record.GetBlobSize());
    TPersistBlobScan other;
    ScanPersistBlob(reinterpret_cast<const uint8_t*>(copy.data()), record.GetBlobSize(), true, other);
    TPersistBlobScan own;
    ScanPersistBlob(record.GetBlobData(), record.GetBlobSize(), true, own);
    for (TPersistBlobScan* scan : {&other, &own})
    {
        ASSERT_TRUE(Check("kept = nil"));
        ASSERT_TRUE(mLuaMan.LoadRecord(record, true, scan));
        EXPECT_TRUE(Check("assert(kept[100].name == 'n100')"));
    }
    EXPECT_TRUE(other.mWhole);
    EXPECT_EQ(nullptr, own.mData);
    EXPECT_FALSE(own.mWhole);
}

// What the functions of one text share, Lua makes once when it loads the text, and the count charges once. The
// source name: loadstring gives each function the whole text, and the loader loads the makers of their closures
// together, so that it reads the name once too: 300 functions of a text of 256 KB save and load within a bound
// that the name read again for each of them would pass 4 times, beside any string of another length in the
// name's bucket, and one of them shared by other closures comes back shared. The names of the text's locals that
// they use (they then share cells, and are one group, whose code Lua loads up front) and its string constants,
// which Lua makes once and finds after: 3,000 such functions save and load within a bound that counting each
// name as a string made again (about 4.5 million steps for 3,000 functions naming one local) passes several
// times.
TEST_F(LuaPersist, FunctionsOfOneTextCountWhatTheyShareOnce)
{
    const struct
    {
        const char* mName;
        const char* mMake;
        uint64_t mSteps;
        const char* mCheck;
    } cases[] = {
        {"a source name of 256 KB",
         "local parts = {'local M = {} -- ' .. string.rep('n', 2^18) .. '\\n'} "
         "for i = 1, 300 do parts[#parts + 1] = 'M[' .. i .. '] = function(s) return (s or ' .. i "
         ".. ') * 2 end ' end parts[#parts + 1] = 'return M' "
         "kept = assert(loadstring(table.concat(parts)))() kept.again = kept[7] "
         "others = {} for i = 1, 2000 do others[i] = string.rep('o', i) end",
         300 * (1 << 18) / 64 / 4,
         "for i = 1, 300 do assert(kept[i](1) == 2 and kept[i]() == 2 * i) end "
         "assert(kept.again == kept[7]) assert(#others[2000] == 2000) "
         "assert(debug.getinfo(kept[1]).source == debug.getinfo(kept[300]).source)"},
        {"three locals and two constants",
         "local parts = {'local M = {} local base, say, fmt = 1, tostring, string.format '} "
         "for i = 1, 3000 do parts[#parts + 1] = 'M[' .. i .. '] = function(s) return (s or ' .. i "
         ".. ') + base - base, say and [[Narrator]], fmt and [[line]] end ' end "
         "parts[#parts + 1] = 'return M' kept = assert(loadstring(table.concat(parts)))()",
         500000,
         "for i = 1, 3000 do local n, who, what = kept[i]() "
         "assert(n == i and who == 'Narrator' and what == 'line') end "
         "assert(debug.getupvalue(kept[1], 1) == debug.getupvalue(kept[3000], 1))"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mName);
        ASSERT_TRUE(Check(c.mMake));
        const CLowLoadSteps low(c.mSteps);
        const std::string record = Save();
        ASSERT_TRUE(Check("kept = nil others = nil"));
        ASSERT_TRUE(Loads(record));
        EXPECT_TRUE(Check(c.mCheck));
    }
}

// A load makes the strings of its blob, and those of its functions' code, before any value, those of one hash
// one after another in the order the blob holds them, whatever lies between them in the blob: its walks along
// their bucket then read strings that lie together.
TEST_F(LuaPersist, ALoadMakesTheStringsOfOneHashTogether)
{
    std::string pairs;
    std::vector<std::string> oneHash;
    for (int i = 1; i <= 300; ++i)
    {
        oneHash.push_back(OneHashString(i));
        pairs += BlobNumber(i) + BlobString("filler " + std::to_string(i) + std::string(i % 7 * 100, 'f')) +
                 BlobString(oneHash.back()) + kBlobTrue;
    }
    const std::string blob = kBlobHeader + BlobTable(BlobString("kept") + BlobTable(pairs));
    TPersistBlobScan scan;
    ScanPersistBlob(reinterpret_cast<const uint8_t*>(blob.data()), static_cast<uint32_t>(blob.size()), true, scan);
    ASSERT_TRUE(scan.mWhole);
    const uint32_t hash = LuaStringHash(oneHash[0].data(), oneHash[0].size());
    std::vector<std::string> made;
    size_t first = scan.mStrings.size();
    for (size_t i = 0; i < scan.mStrings.size(); ++i)
    {
        const char* text = blob.data() + scan.mStrings[i].mTextAt;
        if (LuaStringHash(text, scan.mStrings[i].mLength) != hash)
            continue;
        first = std::min(first, i);
        EXPECT_EQ(first + made.size(), i) << "a string of another hash among them";
        made.emplace_back(text, scan.mStrings[i].mLength);
    }
    EXPECT_EQ(oneHash, made);
    EXPECT_EQ(2 * 300u + 1, scan.mStrings.size());
    ASSERT_TRUE(Loads(RecordOf(blob)));
    EXPECT_TRUE(Check("assert(kept[300]:sub(1, 10) == 'filler 300' and #kept[300] == 610)"));
}

// What the count lets through loads: a load has CLuaLoadCost::kStepSeconds of processor time for each step it
// counts (here with nothing for its size), along a bucket of strings of one hash and length that agree almost to
// their end, where a step is dearest, each after a string of its own of up to 8 KB in the blob, the program's heap
// fragmented as play leaves it. What a step costs against Lua's own making of those strings is measured by
// vellomire-costbench (bench/README.md), in an optimised build: here, unoptimised and instrumented, the loader
// costs several times what it costs a player.
TEST_F(LuaPersist, AStepCostsALoadWithinTheTimeItHas)
{
    std::mt19937 random(11);
    const std::vector<std::unique_ptr<char[]>> play = FragmentedHeap();

    std::string values;
    for (int i = 0; i < 5000; ++i)
    {
        values += BlobString(std::string(16 + random() % 8192, static_cast<char>('a' + i % 26)) +
                             std::to_string(i)) +
                  kBlobTrue + BlobString(OneHashString(i)) + kBlobTrue;
    }
    const std::string blob = kBlobHeader + BlobTable(BlobString("kept") + BlobTable(values));
    TPersistBlobScan scan;
    ScanPersistBlob(reinterpret_cast<const uint8_t*>(blob.data()), static_cast<uint32_t>(blob.size()), true, scan);
    const uint64_t steps = scan.mCost.GetWalked();
    ASSERT_GT(steps, 5000u * 5000u / 2);
    const CLowLimits limits(CLuaLoadCost::kStepSeconds * double(steps), 0.0, 0.0);
    EXPECT_TRUE(Loads(RecordOf(blob)));
    EXPECT_TRUE(Check("local n = 0 for _ in pairs(kept) do n = n + 1 end assert(n == 10000)"));
}

// A pair whose value is nil sets nothing, as in Lua: no load sets one, so that no key takes a node of nil
// value, which Lua takes for free and splices chains through. Tables whose keys are crafted so (SplicedKeys),
// which Lua would set at a hundred times the walks their count says, load at the cost of the same keys with
// every value true, and hold their other pairs.
TEST_F(LuaPersist, PairsWhoseValueIsNilSetNothing)
{
    ASSERT_TRUE(LuaStateLayoutIsKnown());
    const TSplicedKeys spliced = SplicedKeys(1982, 2048, 5);
    std::string nils;
    std::string trues;
    size_t held = 0;
    for (size_t i = 0; i < spliced.mKeys.size(); ++i)
    {
        nils += BlobNumber(spliced.mKeys[i]) + (spliced.mNil[i] ? std::string(1, '\0') : kBlobTrue);
        trues += BlobNumber(spliced.mKeys[i]) + kBlobTrue;
        held += spliced.mNil[i] ? 0 : 1;
    }
    auto record = [](const std::string& iPairs)
    {
        std::string tables;
        for (int i = 1; i <= 100; ++i)
            tables += BlobNumber(i) + BlobTable(iPairs);
        return RecordOf(kBlobHeader + BlobTable(BlobString("spliced") + BlobTable(tables)));
    };
    const std::string withNils = record(nils);
    const std::string withTrues = record(trues);
    ASSERT_TRUE(Loads(withNils));
    EXPECT_TRUE(
        Check("for t = 1, 100 do local n = 0 for _, v in pairs(spliced[t]) do assert(v == true) n = n + 1 "
              "end assert(n == " +
              std::to_string(held) + ") end"));
    lua_State* L = mLuaMan.GetState();
    lua_getglobal(L, "spliced");
    lua_rawgeti(L, -1, 1);
    const CLuaHashPart part(L, -1);
    size_t nilValued = 0;
    for (size_t node = 0; node < part.GetCount(); ++node)
        nilValued += part.GetNode(node).mKey.mType != LUA_TNIL && part.GetNode(node).mValueNil ? 1 : 0;
    EXPECT_EQ(0u, nilValued);
    lua_pop(L, 2);
    // In turn, the least of seven rounds of each: 0.8 to 1.0 times in this build, beside busy processes too
    // (1.6 is allowed), where the nil pairs set cost a hundred times.
    const double ratio =
        FastestRatio([&] { EXPECT_TRUE(Loads(withNils)); }, [&] { EXPECT_TRUE(Loads(withTrues)); }, 7);
    EXPECT_LT(ratio, 1.6) << "times the cost of the same keys with every value true";
}

// A large table whose keys share chains is filled chain by chain, so that Lua's walks along a chain read its
// nodes in turn: a million Unix times in the order a table the game set in a shuffled order holds them, which
// Lua took 23 s to set one after another at their size, load at about what the game's Lua takes to set them
// in their natural order.
TEST_F(LuaPersist, ATableIsFilledChainByChain)
{
    constexpr int kCount = 1000000;
    std::vector<int> order(kCount);
    for (int i = 0; i < kCount; ++i)
        order[i] = i + 1;
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    std::string pairs;
    pairs.reserve(size_t(kCount) * 10);
    for (int i : order)
        pairs += BlobNumber(1.7e9 + i) + kBlobTrue;
    const std::string record = RecordOf(kBlobHeader + BlobTable(BlobString("t") + BlobTable(pairs)));
    pairs.clear();
    const double load = FastestRun([&] { EXPECT_TRUE(Loads(record)); }, 1);
    EXPECT_TRUE(Check("local n = 0 for _ in pairs(t) do n = n + 1 end "
                      "assert(n == 1000000 and t[1.7e9 + 1] and t[1.7e9 + 1000000] and not t[1.7e9])"));
    const double natural = FastestRun(
        []
        {
            lua_State* L = luaL_newstate();
            EXPECT_EQ(0, luaL_dostring(L, "local t = {} for i = 1, 1000000 do t[1.7e9 + i] = true end"));
            lua_close(L);
        },
        1);
    EXPECT_LT(load, 2 * natural) << load << " s to load, " << natural << " s to set in order";
}

// What no later save of the game could save is refused by the load that would make it, naming it: a userdata
// with no metatable or whose __persist is neither true nor a Lua function, a table or userdata whose
// __persist is false or a C function, looked at once the metatable is whole; what a save or a check's hand-on
// writes loads.
TEST_F(LuaPersist, WhatNoLaterSaveCouldSaveIsRefused)
{
    // The value as the globals' x: the root takes index 0, "x" 1, the value 2.
    auto asX = [](const std::string& iValue) { return kBlobHeader + BlobTable(BlobString("x") + iValue); };
    auto userdata = [](const std::string& iMetatable) { return '\x0C' + BlobU32(1) + "u" + iMetatable; };
    auto table = [](const std::string& iMetatable) { return '\x07' + iMetatable + std::string("\0", 1); };
    auto persist = [](const std::string& iValue) { return BlobTable(BlobString("__persist") + iValue); };
    const std::string off("\x01", 1);
    const std::string nil("\0", 1);

    struct TCase
    {
        const char* mName;
        std::string mBlob;
        const char* mWhat; // null for a blob that loads
    };
    const TCase cases[] = {
        {"a userdata without a metatable", asX(userdata(nil)), "userdata at x"},
        {"a userdata whose __persist is a string", asX(userdata(persist(BlobString("yes")))),
         "userdata at x"},
        {"a userdata whose __persist is false", asX(userdata(persist(off))),
         "a userdata whose __persist is false at x"},
        {"a userdata whose __persist is a C function", asX(userdata(persist(BlobPermanent("print")))),
         "a userdata whose __persist is a C function at x"},
        {"a table whose __persist is false", asX(table(persist(off))),
         "a table whose __persist is false at x"},
        {"a table whose __persist is a C function", asX(table(persist(BlobPermanent("print")))),
         "a table whose __persist is a C function at x"},
        {"a table that is its own metatable, its __persist false among its later pairs",
         asX('\x07' + BlobReference(2) + BlobString("__persist") + off + nil),
         "a table whose __persist is false at x"},
        {"a userdata in its metatable, whose __persist false comes after it",
         asX(BlobTable(BlobString("u") + '\x0C' + BlobU32(0) + BlobReference(2) + BlobString("__persist") +
                       off)),
         "a userdata whose __persist is false at x.u"},
        {"a userdata in its metatable, whose __persist true comes after it",
         asX(BlobTable(BlobString("u") + '\x0C' + BlobU32(0) + BlobReference(2) + BlobString("__persist") +
                       kBlobTrue)),
         nullptr},
        {"a table whose __persist is a string", asX(table(persist(BlobString("yes")))), nullptr},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.mName);
        ASSERT_TRUE(Check("marker = 'running'"));
        const lua_State* running = mLuaMan.GetState();
        if (!c.mWhat)
        {
            EXPECT_TRUE(Loads(RecordOf(c.mBlob)));
            continue;
        }
        EXPECT_FALSE(Load(RecordOf(c.mBlob)));
        EXPECT_EQ(
            std::vector<std::string>{std::string("Script state not loaded: it holds what the game cannot "
                                                 "save again: ") +
                                     c.mWhat},
            mMessages.GetTexts());
        mMessages.Clear();
        ExpectUntouched(running);
    }

    // A userdata whose __persist is a Lua function, as a check hands it on (written as it is), comes back
    // with its metatable.
    ASSERT_TRUE(mLuaMan.Init());
    ASSERT_TRUE(Check("u = newproxy(true) getmetatable(u).value = 7 "
                      "getmetatable(u).__persist = function(u) return function() return u end end"));
    CMemoryStream handedOn;
    ASSERT_TRUE(mLuaMan.SaveValuesAsMade(handedOn));
    ASSERT_TRUE(mLuaMan.Init());
    ASSERT_TRUE(
        Loads(RecordOf(std::string(reinterpret_cast<const char*>(handedOn.GetData()), handedOn.GetSize()))));
    EXPECT_TRUE(
        Check("assert(getmetatable(u).value == 7 and type(getmetatable(u).__persist) == 'function')"));
}

TEST_F(LuaPersist, TablesOfOrdinaryKeysLoadAsTheyWere)
{
    // Each builds the table t; its pairs are counted and summed before the save and after the load.
    const char* const builds[] = {
        "math.randomseed(7) t = {} for i = 1, 65536 do t[math.random()] = i end",
        "math.randomseed(7) t = {} for i = 1, 65536 do t[math.random(1, 2^30)] = i end",
        "math.randomseed(7) t = {} for i = 1, 65536 do t[tostring(math.random())] = i end",
        "t = {} for i = 1, 50000 do t[i] = i end",
        "t = {} for i = 1, 20000 do t[i * 1000] = i t[-i] = i t[i * 7919 + 0.5] = i end",
        "t = {} for i = 1, 20000 do t[string.format('Door_%04d', i)] = i t['item.' .. i .. '.name'] = i end",
        "t = {[true] = 1, [false] = 2} for i = 1, 5000 do t[{}] = i t[function() return i end] = i end",
        // Keys that Lua 5.1 hashes into shared chains, as games fill tables: Unix times, a second and a
        // minute apart; asset paths and flags of 32 bytes or more, whose hash skips every other byte;
        // negative integers, multiples of 1024 and of 2^32; grid cells; long names, some filled in a shuffled
        // order.
        "t = {} for i = 1, 20000 do t[1.7e9 + i] = i end",
        "t = {} for i = 1, 5000 do t[1.7e9 + 60 * i] = i end",
        "t = {} for i = 1, 1000 do t[string.format('Assets/Sprites/Characters/hero_walk_%03d.png', i)] = i "
        "end",
        "t = {} for i = 1, 2000 do t[string.format('chapter_two_quest_flag_number_%04d', i)] = i end",
        "t = {} for i = 1, 100000 do t[-i] = i t[i * 1024] = i t[i * 2^32] = i end",
        "t = {} for i = 1, 20000 do t[(i % 141) * 65536 + math.floor(i / 141)] = i end",
        "local k = {} for i = 1, 50000 do k[i] = string.rep('x', 40) .. i end math.randomseed(3) "
        "for i = #k, 2, -1 do local j = math.random(i) k[i], k[j] = k[j], k[i] end "
        "t = {} for i, key in ipairs(k) do t[key] = i end",
        "t = {} t[t] = 1 t.self = 2 for i = 1, 1000 do t[i] = i + 2 t['k' .. i] = i end",
    };
    const char* const count = "n, sum = 0, 0 for k, v in pairs(t) do assert(rawget(t, k) == v) "
                              "n, sum = n + 1, sum + v end";
    for (const char* build : builds)
    {
        SCOPED_TRACE(build);
        ASSERT_TRUE(mLuaMan.Init());
        ASSERT_TRUE(Check(std::string(build) + " " + count + " saved = {n = n, sum = sum}"));
        const std::string record = Save();
        ASSERT_TRUE(mLuaMan.Init());
        ASSERT_TRUE(Loads(record));
        EXPECT_TRUE(Check(std::string(count) + " assert(n == saved.n and sum == saved.sum)"));
    }
    EXPECT_TRUE(Check("assert(t[t] == 1 and t.self == 2 and t[1000] == 1002)"));
}

TEST_F(LuaPersist, StrippedCodeIsSavedOrRefusedByName)
{
    // A game's script compiled and then stripped of its debug information, as luac -s leaves it.
    ASSERT_TRUE(Check("chunk = string.dump(assert(loadstring('local n = 0 "
                      "function counter() n = n + 1 return n end function twice(x) return 2 * x end')))"));
    const std::string stripped = StripChunk(Global("chunk"));
    ASSERT_TRUE(mLuaMan.Init());
    ASSERT_TRUE(Check(stripped));
    ASSERT_TRUE(Check("marker = 'running' assert(counter() == 1 and twice(2) == 4) "
                      "assert(debug.getupvalue(counter, 1) == nil, 'the code keeps its upvalue names')"));

    // Lua gives no access to the upvalues of stripped code: a function that has some is refused.
    CMemoryStream stream;
    EXPECT_FALSE(mLuaMan.Save(stream));
    EXPECT_EQ((std::vector<std::string>{"Script state not saved: a function of stripped code that has "
                                        "upvalues at counter"}),
              mMessages.GetTexts());
    mMessages.Clear();
    ExpectUntouched(mLuaMan.GetState());
    ASSERT_TRUE(Check("assert(counter() == 2)"));

    // Stripped functions without upvalues are saved.
    ASSERT_TRUE(Check("counter = nil"));
    const std::string record = Save();
    ASSERT_TRUE(mLuaMan.Init());
    ASSERT_TRUE(Loads(record));
    EXPECT_TRUE(Check("assert(twice(21) == 42)"));
}

TEST_F(LuaPersist, UserdataBytesComeBack)
{
    lua_State* L = mLuaMan.GetState();
    const char bytes[] = "user\0data";
    std::memcpy(lua_newuserdata(L, sizeof(bytes)), bytes, sizeof(bytes)); // userdata
    lua_newtable(L);                                                      // userdata metatable
    lua_pushboolean(L, 1);                                                // userdata metatable true
    lua_setfield(L, -2, "__persist");                                     // userdata metatable
    lua_setmetatable(L, -2);                                              // userdata
    lua_setglobal(L, "raw");                                              //
    const std::string record = Save();
    ASSERT_TRUE(mLuaMan.Init());
    ASSERT_TRUE(Loads(record));
    L = mLuaMan.GetState();
    lua_getglobal(L, "raw"); // raw
    ASSERT_EQ(LUA_TUSERDATA, lua_type(L, -1));
    ASSERT_EQ(sizeof(bytes), lua_objlen(L, -1));
    EXPECT_EQ(0, std::memcmp(bytes, lua_touserdata(L, -1), sizeof(bytes)));
    lua_pop(L, 1);
}

TEST_F(LuaPersist, TheFirstVersionStillLoads)
{
    // Version 1 wrote the values that have no newer record just as the current version does.
    ASSERT_TRUE(Check(kRichState));
    std::string blob = BlobOf(Save());
    ASSERT_EQ(static_cast<char>(kPersistVersion), blob[4]);
    blob[4] = 1;
    ASSERT_TRUE(mLuaMan.Init());
    ASSERT_TRUE(Loads(RecordOf(blob)));
    EXPECT_TRUE(Check(kRichChecks));

    // The newer records are no part of it.
    ASSERT_TRUE(Check("do local c = 0 function inc() c = c + 1 end function get() return c end end"));
    std::string newer = BlobOf(Save());
    newer[4] = 1;
    ASSERT_TRUE(Check("marker = 'running'"));
    EXPECT_FALSE(Load(RecordOf(newer)));
    ASSERT_EQ(1u, mMessages.GetCount());
    EXPECT_EQ(0u, mMessages.GetTexts()[0].find("Script state not loaded: damaged data at byte "))
        << mMessages.GetTexts()[0];
    mMessages.Clear();
    ExpectUntouched(mLuaMan.GetState());
}

TEST_F(LuaPersist, DamagedNewerRecordsAreRefused)
{
    ASSERT_TRUE(Check("do local c = 0 function inc() c = c + 1 end function get() return c end end"));
    const std::string blob = BlobOf(Save());
    ASSERT_TRUE(Check("marker = 'running'"));
    // The group of inc and get: two functions, one cell, then the place of the one met first.
    const size_t at = blob.find(std::string("\x0A\x02\x00\x00\x00\x01\x00\x00\x00", 9));
    ASSERT_NE(std::string::npos, at);
    auto changed = [&blob, at](size_t iOffset, const std::string& iBytes)
    { return std::string(blob).replace(at + iOffset, iBytes.size(), iBytes); };
    // The first member's upvalue count, after its source (a string) and its code.
    const size_t source = at + 13;
    ASSERT_EQ('\x04', blob[source]);
    uint32_t sourceLength = 0;
    std::memcpy(&sourceLength, blob.data() + source + 1, sizeof(sourceLength));
    const size_t code = source + 5 + sourceLength;
    uint32_t codeLength = 0;
    std::memcpy(&codeLength, blob.data() + code, sizeof(codeLength));
    std::string upvalues = blob;
    upvalues[code + 4 + codeLength] = 2;
    const std::string header = blob.substr(0, 8);
    // A function alone whose code has lost its upvalue names.
    ASSERT_TRUE(Check("do local a = 5 function alone() return a end end inc, get = nil, nil"));
    const std::string single = BlobOf(Save());
    const size_t singleCode = single.find("\x1BLua");
    ASSERT_NE(std::string::npos, singleCode);

    struct TCase
    {
        const char* mName;
        std::string mBlob;
        const char* mMessage;
    };
    // The value, whose tag lies at byte 16, as the globals' x (the root takes index 0, "x" 1).
    auto asX = [&header](const std::string& iValue)
    { return header + std::string("\x07\x00\x04\x01\0\0\0x", 8) + iValue + std::string("\0", 1); };
    // A table whose key is a NaN number the blob holds itself (the saver writes none).
    const double nan = std::nan("");
    const std::string nanKey = header + std::string("\x07\x00\x03", 3) +
                               std::string(reinterpret_cast<const char*>(&nan), sizeof(nan)) +
                               std::string("\x02\x00", 2);

    const TCase cases[] = {
        {"no functions", changed(1, std::string("\0", 1)), "Script state not loaded: damaged data"},
        {"a place past the functions", changed(9, "\x02"), "Script state not loaded: damaged data"},
        {"a cell that no upvalue has", changed(5, "\x02"), "Script state not loaded: damaged data"},
        {"an upvalue past the cells", changed(5, std::string("\0", 1)),
         "Script state not loaded: damaged data"},
        {"an upvalue count the code does not have", upvalues,
         "Script state not loaded: damaged function code before byte "},
        {"a member's code without its upvalue names", WithoutUpvalueNames(blob, code),
         "Script state not loaded: damaged function code before byte "},
        {"a function's code without its upvalue names", WithoutUpvalueNames(single, singleCode - 4),
         "Script state not loaded: damaged function code before byte "},
        {"a made value that refers to itself", asX(std::string("\x0B\x05\x02\0\0\0", 6)),
         "Script state not loaded: damaged data at byte 22"},
        {"a made value that is no function", asX(std::string("\x0B\x02", 2)),
         "Script state not loaded: damaged data at byte 18"},
        {"a userdata longer than the blob", asX(std::string("\x0C\xFF\xFF\0\0", 5)),
         "Script state not loaded: damaged data at byte 21"},
        {"a root that is a userdata, not the globals' table", header + std::string("\x0C\x01\0\0\0x\0", 7),
         "Script state not loaded: damaged data"},
        {"a root that is true", header + std::string("\x02", 1), "Script state not loaded: damaged data"},
        // The game's globals are a table of their own: a later save would write the library's table, or fail.
        {"a root that is a permanent", header + std::string("\x06\x02\0\0\0io", 7),
         "Script state not loaded: damaged data at byte 8"},
        {"a root made on load", header + std::string("\x0B\x06\x0C\0\0\0coroutine.yield", 17),
         "Script state not loaded: damaged data at byte 8"},
        {"a table key that is a NaN number", nanKey, "Script state not loaded: damaged data at byte 19"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.mName);
        EXPECT_FALSE(Load(RecordOf(c.mBlob)));
        const std::vector<std::string> texts = mMessages.GetTexts();
        ASSERT_EQ(1u, texts.size());
        EXPECT_EQ(0u, texts[0].find(c.mMessage)) << texts[0];
        ExpectNumberedByte(texts[0]);
        mMessages.Clear();
        ExpectUntouched(mLuaMan.GetState());
    }
}

// The blob of a manager without script tables as the writer wrote it before it appended to the saved game
// straight and found source texts by their address (it writes the same bytes now), after:
//   do local c = 0 function inc() c = c + 1 return c end function get() return c end end
//   made = setmetatable({a = 3}, {__persist = function(t) local a = t.a return function() return {a = a + 3}
//       end end})
//   proxy = newproxy(true) getmetatable(proxy).__persist = true getmetatable(proxy).name = 'proxy'
//   fresh = coroutine.create(function(a) return a * 2 end)
//   values = {1.5, -0, 'text', true, false, {nested = 'yes'}} -- Lua makes that -0 a 0
const char* const kBlobWrittenBefore =
    "564c53540200000007000409000000676f74537072697465030000000000001040040b000000676f63436865636b426f78030000"
    "00000000d0400408000000676f634c617965720300000000000000400408000000746f737472696e670608000000746f73747269"
    "6e67040c000000676f635363726f6c6c426172030000000000001041040e000000676f7450726f67726573734261720300000000"
    "00003340040c000000676f745363726f6c6c426172030000000000003240040700000067657466656e7606070000006765746665"
    "6e760405000000706169727306050000007061697273040600000061737365727406060000006173736572740409000000676f63"
    "5370726974650300000000000030400408000000746f6e756d6265720608000000746f6e756d626572040a000000676f74436f6e"
    "74726f6c0300000000000024400402000000696f0602000000696f040e000000676f6354657874436f6e74726f6c030000000000"
    "00b0400403000000696e630a0200000001000000000000000497010000646f206c6f63616c2063203d20302066756e6374696f6e"
    "20696e6328292063203d2063202b20312072657475726e206320656e642066756e6374696f6e2067657428292072657475726e20"
    "6320656e6420656e64206d616465203d207365746d6574617461626c65287b61203d20337d2c207b5f5f70657273697374203d20"
    "66756e6374696f6e287429206c6f63616c2061203d20742e612072657475726e2066756e6374696f6e28292072657475726e207b"
    "61203d2061202b20337d20656e6420656e647d292070726f7879203d206e657770726f7879287472756529206765746d65746174"
    "61626c652870726f7879292e5f5f70657273697374203d2074727565206765746d6574617461626c652870726f7879292e6e616d"
    "65203d202770726f787927206672657368203d20636f726f7574696e652e6372656174652866756e6374696f6e28612920726574"
    "75726e2061202a203220656e64292076616c756573203d207b312e352c202d302c202774657874272c20747275652c2066616c73"
    "652c207b6e6573746564203d2027796573277d7d7b0000001b4c7561510001040804080000000000000000000100000001000000"
    "0100000206000000040000000c00400008000000040000001e0000011e0080000100000003000000000000f03f00000000060000"
    "00010000000100000001000000010000000100000001000000000000000100000002000000000000006300010000000005170000"
    "005a0000001b4c75615100010408040800000000000000000001000000010000000100000203000000040000001e0000011e0080"
    "00000000000000000003000000010000000100000001000000000000000100000002000000000000006300010000000003000000"
    "000000000006020000005f47051a00000004060000006d6f64756c6506060000006d6f64756c650408000000676f63496e707574"
    "03000000000000f04004020000005f47051a0000000411000000676f635061727469636c6553797374656d030000000000008040"
    "040b000000726c73556e6c6f616465640300000000000000000409000000676f74427574746f6e030000000000002a40040e0000"
    "00676f74536f756e644f626a6563740300000000000020400408000000676f744c6162656c030000000000002e40040900000063"
    "6f726f7574696e650609000000636f726f7574696e650409000000676f63427574746f6e03000000000000c040040a000000726c"
    "734c6f6164696e6703000000000000f03f040b000000676f74436865636b426f78030000000000002c40040a0000006c6f616473"
    "7472696e67060a0000006c6f6164737472696e67040a000000676f744465736b746f70030000000000003740040e000000676f63"
    "50726f67726573734261720300000000000030410406000000737472696e670606000000737472696e67040600000076616c7565"
    "73070003000000000000f03f03000000000000f83f03000000000000004003000000000000000003000000000000084004040000"
    "00746578740300000000000010400203000000000000144001030000000000001840070004060000006e65737465640403000000"
    "796573000004080000006c6f616466696c6506080000006c6f616466696c6504070000007061636b61676506070000007061636b"
    "61676504050000006572726f7206050000006572726f7204080000005f56455253494f4e04070000004c756120352e3104090000"
    "00676f6357696e646f77030000000000000041040a000000676f63436f6e74726f6c0300000000000090400409000000676f7443"
    "616d657261030000000000000840040a000000676f634c697374426f7803000000000000204104050000007461626c6506050000"
    "007461626c650406000000646f66696c650606000000646f66696c650413000000676f635363726f6c6c61626c6557696e646f77"
    "030000000000004041040700000072657175697265060700000072657175697265040a000000676f634465736b746f7003000000"
    "0000006041040500000070726f78790c00000000070004090000005f5f706572736973740204040000006e616d65054900000000"
    "040700000073657466656e76060700000073657466656e76040c0000007365746d6574617461626c65060c0000007365746d6574"
    "617461626c6504040000006e65787406040000006e6578740409000000726c734c6f616465640300000000000000400408000000"
    "676f744c6179657203000000000000f03f040a000000676f74506f6c79676f6e0300000000000014400406000000697061697273"
    "06060000006970616972730408000000676f63496d61676503000000000000a040040f000000676f744c61796f757457696e646f"
    "770300000000000036400408000000726177657175616c0608000000726177657175616c04060000006763696e666f0606000000"
    "6763696e666f040e000000636f6c6c65637467617262616765060e000000636f6c6c65637467617262616765040d000000676f63"
    "47616d654f626a65637403000000000000f03f04080000006e657770726f787906080000006e657770726f787904030000006765"
    "7405190000000405000000646562756706050000006465627567040b000000676f63506f6c794c696e6503000000000000504004"
    "0c0000006765746d6574617461626c65060c0000006765746d6574617461626c650408000000676f74496e707574030000000000"
    "0030400408000000676f634c6162656c03000000000000e040040600000072617773657406060000007261777365740406000000"
    "787063616c6c0606000000787063616c6c040400000074797065060400000074797065040a000000676f744c697374426f780300"
    "00000000003440040e000000676f7454657874436f6e74726f6c0300000000000028400411000000676f745061727469636c6553"
    "797374656d03000000000000224004020000006f7306020000006f7304040000006d61746806040000006d617468040600000075"
    "6e7061636b0606000000756e7061636b04050000007063616c6c06050000007063616c6c040b000000676f634c6f636174696f6e"
    "03000000000000104004050000007072696e7406050000007072696e74040f000000676f634c61796f757457696e646f77030000"
    "0000000050410413000000676f745363726f6c6c61626c6557696e646f770300000000000035400409000000676f6343616d6572"
    "61030000000000002040040600000073656c656374060600000073656c656374040e000000676f63536f756e644f626a65637403"
    "0000000000007040040a000000676f63506f6c79676f6e0300000000000040400406000000726177676574060600000072617767"
    "6574040b000000676f74506f6c794c696e650300000000000018400408000000676f74496d616765030000000000002640040400"
    "00006c6f616406040000006c6f6164040d000000676f7447616d654f626a65637403000000000000000004050000006672657368"
    "09010805170000006b0000001b4c756151000104080408000000000000000000010000000100000000010002030000004e004000"
    "5e0000011e0080000100000003000000000000004000000000030000000100000001000000010000000100000002000000000000"
    "00610000000000020000000000000000051a000000040b000000676f744c6f636174696f6e03000000000000004004040000006d"
    "6164650b080517000000860000001b4c756151000104080408000000000000000000010000000100000001000002060000000a40"
    "0000440000004c40c000094000801e0000011e008000020000000402000000000000006100030000000000000840000000000600"
    "00000100000001000000010000000100000001000000010000000000000001000000020000000000000061000103000000000000"
    "0840051a0000000409000000676f7457696e646f7703000000000000314000";

TEST_F(LuaPersist, ABlobWrittenBeforeLoadsAsItWas)
{
    std::string blob;
    for (const char* hex = kBlobWrittenBefore; hex[0] && hex[1]; hex += 2)
        blob += static_cast<char>(std::stoi(std::string(hex, 2), nullptr, 16));
    CLuaMan plain;
    ASSERT_TRUE(plain.Init());
    CMemoryStream stream(RecordOf(blob).data(), static_cast<uint32_t>(RecordOf(blob).size()));
    ASSERT_TRUE(plain.Load(stream));
    EXPECT_TRUE(
        plain.RunString("assert(inc() == 1 and get() == 1 and made.a == 6 and getmetatable(made) == nil) "
                        "assert(getmetatable(proxy).name == 'proxy' and getmetatable(proxy).__persist) "
                        "assert(select(2, coroutine.resume(fresh, 21)) == 42) "
                        "assert(values[1] == 1.5 and values[2] == 0 and values[3] == 'text') "
                        "assert(values[4] == true and values[5] == false and values[6].nested == 'yes')"));
    for (const std::string& text : mMessages.GetTexts())
        ADD_FAILURE() << text;
    mMessages.Clear();
}

TEST_F(LuaPersist, ABlobHoldsCodeWhereAValueIsMadeOnLoad)
{
    auto blobOf = [this](const std::string& iState)
    {
        EXPECT_TRUE(mLuaMan.Init());
        EXPECT_TRUE(Check(iState));
        return BlobOf(Save());
    };
    auto firstVersion = [](std::string iBlob)
    {
        iBlob[4] = 1;
        return iBlob;
    };
    // iCount tables nested through their metatables, the innermost one's a value made on load (its function
    // left out), which so lies at depth iCount.
    auto nested = [](int iCount)
    {
        return std::string("VLST\x02\0\0\0", 8) + std::string(iCount, '\x07') + std::string("\x0B\x00", 2) +
               std::string(iCount, '\0');
    };
    const std::string made = "setmetatable({}, {__persist = function() return function() return {} end end})";
    const std::string plain = blobOf(kRichState);
    const std::string top = blobOf("x = " + made);
    const std::string sharing = blobOf(kSharingState);
    struct TCase
    {
        const char* mName;
        std::string mBlob;
        bool mHoldsCode;
    };
    const TCase cases[] = {
        {"values and functions, none made", plain, false},
        {"shared upvalues, a userdata as it is, a coroutine, the tag's byte in a string",
         blobOf("do local c = 0 function inc() c = c + 1 end function get() return c end end "
                "p = newproxy(true) getmetatable(p).__persist = true co = coroutine.create(function() end) "
                "s = '\11\11' n = 11"),
         false},
        {"a value made among the globals", top, true},
        {"one made nine hundred tables down",
         blobOf("local t = {} deep = t for i = 1, 900 do t.next = {} t = t.next end t.made = " + made), true},
        {"one made in a cell of functions that share it",
         blobOf("do local m = " + made + " function a() return m end function b() m = 1 end end"), true},
        {"one made in a function of a coroutine never resumed",
         blobOf("local m = " + made + " co = coroutine.create(function() return m end)"), true},
        {"one made as a table key", blobOf("keyed = {[" + made + "] = 1}"), true},
        {"a userdata made and one as it is", sharing, true},
        {"the first version", firstVersion(plain), false},
        {"the first version with a newer tag", firstVersion(top), false},
        {"nested as deep as the loader takes", nested(kMaxPersistDepth - 1), true},
        {"nested deeper", nested(kMaxPersistDepth), false},
        {"cut short", top.substr(0, top.size() - 1), false},
        {"cut after the header", top.substr(0, 8), false},
        {"trailing bytes", top + '\0', false},
        // {x = a value made (its function left out), y = a value of tag 13}
        {"an unknown tag after a value made",
         top.substr(0, 8) + std::string("\x07\x00\x04\x01\0\0\0x\x0B\x00\x04\x01\0\0\0y\x0D\x00", 19), false},
        {"a root that is no table", std::string("VLST\x02\0\0\0\x0B\x00", 10), false},
        {"another magic", "LuaS" + top.substr(4), false},
        {"nothing", "", false},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.mName);
        EXPECT_EQ(c.mHoldsCode, PersistBlobHoldsCode(reinterpret_cast<const uint8_t*>(c.mBlob.data()),
                                                     static_cast<uint32_t>(c.mBlob.size())));
    }
    // No cut of a blob that holds code reads whole; a byte flipped anywhere is read safely.
    for (size_t size = 0; size < sharing.size(); ++size)
        EXPECT_FALSE(PersistBlobHoldsCode(reinterpret_cast<const uint8_t*>(sharing.data()),
                                          static_cast<uint32_t>(size)));
    std::mt19937 random(7u);
    for (int i = 0; i < 2000; ++i)
    {
        std::string flipped = sharing;
        flipped[random() % flipped.size()] ^= static_cast<char>(1 + random() % 255);
        PersistBlobHoldsCode(reinterpret_cast<const uint8_t*>(flipped.data()),
                             static_cast<uint32_t>(flipped.size()));
    }
    EXPECT_FALSE(PersistBlobHoldsCode(nullptr, 0));
}

namespace
{
// The blob PersistLuaValue writes of the value of iExpression, with the state's permanents as a save has
// them.
std::string BlobOfValue(lua_State* L, const char* iExpression)
{
    CMemoryStream stream;
    lua_pushcfunction(L, &PersistLuaValue);       // persist
    lua_newtable(L);                              // persist inverted
    lua_getfield(L, LUA_REGISTRYINDEX, "__perm"); // persist inverted perm
    lua_pushnil(L);                               // persist inverted perm nil
    while (lua_next(L, -2) != 0)                  // persist inverted perm name value
    {
        if (lua_type(L, -1) != LUA_TSTRING && lua_type(L, -1) != LUA_TNUMBER)
        {
            lua_pushvalue(L, -1); // persist inverted perm name value value
            lua_pushvalue(L, -3); // persist inverted perm name value value name
            lua_rawset(L, -6);    // persist inverted perm name value
        }
        lua_pop(L, 1); // persist inverted perm name
    }
    lua_pop(L, 1); // persist inverted
    EXPECT_EQ(0, luaL_loadstring(L, (std::string("return ") + iExpression).c_str()));
    EXPECT_EQ(0, lua_pcall(L, 0, 1, 0)); // persist inverted value
    lua_pushlightuserdata(L, &stream);   // persist inverted value stream
    EXPECT_EQ(0, lua_pcall(L, 3, 0, 0)); //
    return std::string(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize());
}
} // namespace

// The check hands on what a save's code made only for a blob that the scan says holds code, and the game
// loads the saved blob itself only where it holds none: the loader, which runs the code, and the scan agree
// on every blob the loader takes, a root the game never writes (a permanent, a value made on load) and
// damaged blobs among them.
TEST_F(LuaPersist, TheScanAndTheLoaderAgreeOnWhatHoldsCode)
{
    lua_State* L = mLuaMan.GetState();
    const std::string made =
        "setmetatable({}, {__persist = function() return function() return {n = 1} end end})";
    std::vector<std::string> blobs = {
        BlobOfValue(L, "io"),
        BlobOfValue(L, made.c_str()),
        BlobOfValue(L, ("{x = " + made + "}").c_str()),
        BlobOfValue(L, "setmetatable({}, {__persist = function() return print end})"),
    };
    ASSERT_TRUE(Check(kSharingState));
    const std::string sharing = BlobOf(Save());
    std::mt19937 random(11u);
    for (int i = 0; i < 400; ++i)
    {
        std::string flipped = sharing;
        flipped[random() % flipped.size()] ^= static_cast<char>(1 + random() % 255);
        blobs.push_back(flipped);
        blobs.push_back(sharing.substr(0, random() % sharing.size()));
    }
    int loaded = 0;
    for (const std::string& blob : blobs)
    {
        ASSERT_TRUE(mLuaMan.Init());
        const bool loads = Load(RecordOf(blob));
        mMessages.Clear();
        if (!loads)
            continue;
        ++loaded;
        EXPECT_EQ(mLuaMan.HasLoadRunCode(),
                  PersistBlobHoldsCode(reinterpret_cast<const uint8_t*>(blob.data()),
                                       static_cast<uint32_t>(blob.size())));
    }
    EXPECT_GT(loaded, 0);
}

// The scan gives each table, in the order of their tags, the sizes Lua gives its keys, and knows a key that
// refers to a string met before for that string, whatever values took indices around it: it gives indices as
// the loader does. Each kind of value holds a string, and a table b of more keys than are set as they come
// has keys that refer to them: the order the loader sets them in is that of their main positions, which one
// key misread (taken for a key placed by its address) would tell apart.
TEST(PersistBlobScan, SizesTablesAndKnowsStringsByTheirIndex)
{
    std::vector<std::string> strings;
    for (uint32_t i = 0; i < 3000; ++i)
        strings.push_back("name_" + std::to_string(i));
    // Code the scan does not read: a length and three bytes.
    const std::string code = BlobU32(3) + "abc";
    auto function = [&code](const std::string& iSource)
    { return '\x08' + BlobString(iSource) + code + std::string("\0\0", 2); };
    // a = {...}: the root takes index 0, "a" 1, a 2; then, with the indices of the strings in them:
    std::string a;
    std::vector<uint32_t> at;
    // a function after its source (3, function 4);
    a += BlobNumber(1) + function(strings[0]);
    at.push_back(3);
    // a group of two functions after both their code (sources 5 and 6, functions 7 and 8);
    a += BlobNumber(2) + '\x0A' + BlobU32(2) + BlobU32(1) + BlobU32(0) + BlobString(strings[1]) + code +
         '\x01' + BlobU32(0) + BlobString(strings[2]) + code + '\x01' + BlobU32(0) + std::string("\0\0\0", 3);
    at.insert(at.end(), {5, 6});
    // a made value before its function (made 9, source 10, function 11);
    a += BlobNumber(3) + '\x0B' + function(strings[3]);
    at.push_back(10);
    // a userdata before its metatable (userdata 12, metatable 13, 14);
    a += BlobNumber(4) + '\x0C' + BlobU32(0) + BlobTable(BlobString(strings[4]) + kBlobTrue);
    at.push_back(14);
    // a coroutine before its function (coroutine 15, source 16, function 17);
    a += BlobNumber(5) + std::string("\x09\x01", 2) + function(strings[5]);
    at.push_back(16);
    // a permanent (18), a table before its metatable (table 19, metatable 20, 21);
    a += BlobNumber(6) + BlobPermanent("io");
    a += BlobNumber(7) + '\x07' + BlobTable(BlobString(strings[6]) + kBlobTrue) + std::string("\0", 1);
    at.push_back(21);
    // then the other strings, each with a table (22 + 2 i, its table 23 + 2 i).
    std::vector<uint32_t> tables;
    for (uint32_t i = 7; i < strings.size(); ++i)
    {
        a += BlobNumber(i + 1) + BlobString(strings[i]) + BlobNumber(-1.0 - i) + BlobTable("");
        at.push_back(22 + 2 * (i - 7));
        tables.push_back(23 + 2 * (i - 7));
    }
    auto keys = [](const std::vector<uint32_t>& iIndices, size_t iCount)
    {
        std::string pairs;
        for (size_t i = 0; i < iCount; ++i)
            pairs += BlobReference(iIndices[i]) + kBlobTrue;
        return pairs;
    };

    std::vector<TLuaTableKey> stringKeys;
    for (const std::string& text : strings)
        stringKeys.push_back(LuaStringKey(text.data(), text.size()));
    const TLuaTableSize stringsSize = LuaTableSize(stringKeys.data(), stringKeys.size());
    ASSERT_TRUE(LuaTableFillsGrouped(stringsSize));
    std::vector<uint32_t> stringsOrder;
    LuaTableFillOrder(stringKeys.data(), stringKeys.size(), stringsSize, stringsOrder);

    const struct
    {
        const char* mName;
        std::string mKeys;
        size_t mCount;
        bool mOrdered; // set in an order of their own, that of the strings
    } cases[] = {
        {"the strings", keys(at, strings.size()), strings.size(), true},
        {"the tables, which Lua places by their address", keys(tables, tables.size()), tables.size(), false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mName);
        const std::string blob =
            kBlobHeader + BlobTable(BlobString("a") + BlobTable(a) + BlobString("b") + BlobTable(c.mKeys));
        TPersistBlobScan scan;
        ScanPersistBlob(reinterpret_cast<const uint8_t*>(blob.data()), static_cast<uint32_t>(blob.size()),
                        true, scan);
        EXPECT_TRUE(scan.mWhole);
        EXPECT_TRUE(scan.mMade);
        EXPECT_EQ(TPersistBlobScan::NotCostly, scan.mCostly);
        // The root, a, the userdata's metatable, the table and its metatable, a's other tables, b.
        ASSERT_EQ(6 + tables.size(), scan.mTables.size());
        EXPECT_EQ(0u, scan.mTables[0].mArray);
        EXPECT_EQ(2u, scan.mTables[0].mHash);
        // 1..strings.size(), more than half of the power of two above, and as many negative numbers.
        uint32_t array = 1;
        while (array < strings.size())
            array *= 2;
        EXPECT_EQ(array, scan.mTables[1].mArray);
        EXPECT_EQ(strings.size() - 7, scan.mTables[1].mHash);
        EXPECT_EQ(c.mCount, scan.mTables.back().mHash);
        const auto order = scan.mFillOrderAt.find(scan.mTables.size() - 1);
        ASSERT_EQ(c.mOrdered, order != scan.mFillOrderAt.end());
        if (c.mOrdered)
        {
            const std::vector<uint32_t> scanned(scan.mFillOrders.begin() + order->second + 1,
                                                scan.mFillOrders.begin() + order->second + 1 + c.mCount);
            EXPECT_EQ(stringsOrder, scanned);
        }
    }
}

// A table made at the size LuaTableSize gives its keys takes them all without growing: Lua puts each where
// the sizes say.
TEST(LuaTableKeys, ATableMadeAtItsSizeTakesItsKeysWithoutGrowing)
{
    const char* const shapes[] = {
        "for i = 1, 1000 do k[#k + 1] = i end",
        "for i = 0, 999 do k[#k + 1] = i end",
        "for i = 1, 1000 do k[#k + 1] = i * 2 end",
        "for i = 1, 600 do k[#k + 1] = i end for i = 1000, 1500 do k[#k + 1] = i end",
        "for i = 1, 1000 do k[#k + 1] = -i k[#k + 1] = i + 0.5 k[#k + 1] = 'k' .. i end",
        "for i = 1, 2^20, 4096 do k[#k + 1] = i end k[#k + 1] = 2^26 k[#k + 1] = 2^26 + 1",
        "k[1] = true k[2] = false k[3] = 0 k[4] = -0 k[5] = 1 k[6] = 2",
        "for i = 1, 5 do k[#k + 1] = i end k[#k + 1] = 'x'",
    };
    for (const char* shape : shapes)
    {
        SCOPED_TRACE(shape);
        lua_State* L = luaL_newstate();
        luaL_openlibs(L);
        // The keys of the shape, listed in k.
        ASSERT_EQ(0, luaL_dostring(L, (std::string("k = {} ") + shape).c_str()));
        lua_getglobal(L, "k"); // k
        const int keys = lua_gettop(L);
        std::vector<TLuaTableKey> placed;
        for (int i = 1; i <= static_cast<int>(lua_objlen(L, keys)); ++i)
        {
            lua_rawgeti(L, keys, i); // k key
            size_t length = 0;
            const char* text = lua_type(L, -1) == LUA_TSTRING ? lua_tolstring(L, -1, &length) : nullptr;
            placed.push_back(lua_type(L, -1) == LUA_TNUMBER    ? LuaNumberKey(lua_tonumber(L, -1))
                             : text                            ? LuaStringKey(text, length)
                             : lua_type(L, -1) == LUA_TBOOLEAN ? LuaBooleanKey(lua_toboolean(L, -1) != 0)
                                                               : LuaPlacedKey());
            lua_pop(L, 1); // k
        }
        const TLuaTableSize size = LuaTableSize(placed.data(), placed.size());
        lua_gc(L, LUA_GCSTOP, 0);
        lua_createtable(L, static_cast<int>(size.mArray), static_cast<int>(size.mHash)); // k t
        const int before = lua_gc(L, LUA_GCCOUNT, 0) * 1024 + lua_gc(L, LUA_GCCOUNTB, 0);
        for (int i = 1; i <= static_cast<int>(lua_objlen(L, keys)); ++i)
        {
            lua_rawgeti(L, keys, i); // k t key
            lua_pushboolean(L, 1);   // k t key true
            lua_rawset(L, -3);       // k t
        }
        EXPECT_EQ(before, lua_gc(L, LUA_GCCOUNT, 0) * 1024 + lua_gc(L, LUA_GCCOUNTB, 0));
        lua_close(L);
    }
}

TEST(ClosureLinker, KeepsFewCellsAtOnce)
{
    using TCells = CClosureLinker::TCells;
    // Three hundred cells, each used by two functions: all first users first keeps them all at once.
    TCells pairs;
    for (uint32_t cell = 0; cell < 300; ++cell)
        pairs.push_back({cell});
    for (uint32_t cell = 0; cell < 300; ++cell)
        pairs.push_back({cell, 300});
    pairs.push_back({300});
    // Chains of functions each sharing a cell with the next: no stack keeps few cells for them, but a chain
    // as long as Lua can nest scopes fits.
    TCells chain;
    for (uint32_t cell = 0; cell < 200; ++cell)
        chain.push_back({cell, cell + 1});
    TCells longChain;
    for (uint32_t cell = 0; cell < 1000; ++cell)
        longChain.push_back({cell + 1, cell});
    // Closures made in nested scopes: an outer cell (0) in every function, and an inner cell each.
    TCells nested;
    for (uint32_t cell = 1; cell <= 1000; ++cell)
    {
        nested.push_back({cell, 0});
        nested.push_back({0, cell});
    }

    struct TCase
    {
        const char* mName;
        TCells mCells;
        uint32_t mCellCount;
        bool mFits;      // in the order given
        bool mOrderFits; // in the order Order gives
    };
    const TCase cases[] = {
        {"one cell, two functions", {{0}, {0}}, 1, true, true},
        {"a cell no function uses", {{0}, {0}}, 2, false, false},
        {"an upvalue past the cells", {{0}, {1}}, 1, false, false},
        {"three hundred pairs, first users first", pairs, 301, false, true},
        {"a chain", chain, 201, true, true},
        {"a chain too long", longChain, 1001, false, false},
        {"nested scopes", nested, 1001, true, true},
        {"one function with its cell twice", {{0, 0}}, 1, true, true},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.mName);
        EXPECT_EQ(c.mFits, CClosureLinker::Fits(c.mCells, c.mCellCount));
        const std::vector<size_t> order = CClosureLinker::Order(c.mCells, c.mCellCount);
        ASSERT_EQ(c.mCells.size(), order.size());
        TCells ordered;
        std::vector<bool> seen(order.size(), false);
        for (size_t i : order)
        {
            ASSERT_FALSE(seen[i]);
            seen[i] = true;
            ordered.push_back(c.mCells[i]);
        }
        EXPECT_EQ(c.mOrderFits, CClosureLinker::Fits(ordered, c.mCellCount));
    }
}

void LuaPersist::LoadDamaged(const std::string& iBlob)
{
    const std::string& blob = iBlob;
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

// ---- Paths of functions met before, and code shared by closures ----

TEST_F(LuaPersist, WhatIsRefusedInTheCellOfAFunctionMetBeforeIsNamedWhereItWasMet)
{
    // f1 and f2 share the cell a, so from the second pass on both are written where f1 is met; the cell b of
    // f2 alone is written with them, named where the first pass met f2. A __persist function spoils b once
    // the first pass is over (spoil, its upvalue, is saved nowhere).
    struct TCase
    {
        const char* mHolder;
        const char* mPath;
    };
    const TCase cases[] = {
        {"holder = {f1, f2}", "holder[2].<upvalue b>"},
        {"holder = {f1, function() return f2 end}", "holder[2].<upvalue f2>.<upvalue b>"},
        {"holder = {f1, {[f2] = true}}", "holder[2].<key [function]>.<upvalue b>"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.mHolder);
        ASSERT_TRUE(mLuaMan.Init());
        ASSERT_TRUE(Check(std::string("do local a, b = 0, 0 local function f1() return a end "
                                      "local function f2() return a, b end ") +
                          c.mHolder +
                          " local function spoil() b = coroutine.wrap(function() end) end "
                          "trigger = setmetatable({}, {__persist = function() spoil() "
                          "return function() return {} end end}) end"));
        CMemoryStream stream;
        EXPECT_FALSE(mLuaMan.Save(stream));
        EXPECT_EQ(std::vector<std::string>{std::string("Script state not saved: a C function that is no "
                                                       "permanent at ") +
                                           c.mPath},
                  mMessages.GetTexts());
        mMessages.Clear();
    }
}

// The blob of a manager without script tables as the writer wrote it before it wrote a function's code once
// for all its closures (version 2: each closure with its code), after (its other globals removed):
//   local function make(i) return function() return i * 10 end end alone = {make(1), make(2), make(3)}
//   local total = 0 group = {} for i = 1, 3 do group[i] = function() total = total + i return total end end
const char* const kClosuresOfVersion2 =
    "564c53540200000007000405000000616c6f6e65070003000000000000f03f0804490100006c6f63616c20472c206e616d657320"
    "3d205f472c207b7d20666f72206e616d6520696e20706169727328472920646f206e616d65735b236e616d6573202b20315d203d"
    "206e616d6520656e6420666f72205f2c206e616d6520696e20697061697273286e616d65732920646f20475b6e616d655d203d20"
    "6e696c20656e64206c6f63616c2066756e6374696f6e206d616b652869292072657475726e2066756e6374696f6e282920726574"
    "75726e2069202a20313020656e6420656e6420616c6f6e65203d207b6d616b652831292c206d616b652832292c206d616b652833"
    "297d206c6f63616c20746f74616c203d20302067726f7570203d207b7d20666f722069203d20312c203320646f2067726f75705b"
    "695d203d2066756e6374696f6e282920746f74616c203d20746f74616c202b20692072657475726e20746f74616c20656e642065"
    "6e646b0000001b4c75615100010408040800000000000000000001000000010000000100000204000000040000000e0040001e00"
    "00011e00800001000000030000000000002440000000000400000001000000010000000100000001000000000000000100000002"
    "0000000000000069000103000000000000f03f06020000005f470300000000000000400805030000006b0000001b4c7561510001"
    "0408040800000000000000000001000000010000000100000204000000040000000e0040001e0000011e00800001000000030000"
    "00000000244000000000040000000100000001000000010000000100000000000000010000000200000000000000690001030000"
    "00000000004005050000000300000000000008400805030000006b0000001b4c7561510001040804080000000000000000000100"
    "0000010000000100000204000000040000000e0040001e0000011e00800001000000030000000000002440000000000400000001"
    "00000001000000010000000100000000000000010000000200000000000000690001030000000000000840050500000000040500"
    "000067726f7570070003000000000000f03f0a0300000004000000000000000503000000880000001b4c75615100010408040800"
    "00000000000000000100000001000000020000020700000004000000440080000c40000008000000040000001e0000011e008000"
    "00000000000000000700000001000000010000000100000001000000010000000100000001000000000000000200000006000000"
    "00000000746f74616c00020000000000000069000200000000010000000503000000880000001b4c756151000104080408000000"
    "0000000000000100000001000000020000020700000004000000440080000c40000008000000040000001e0000011e0080000000"
    "00000000000007000000010000000100000001000000010000000100000001000000010000000000000002000000060000000000"
    "0000746f74616c00020000000000000069000200000000020000000503000000880000001b4c7561510001040804080000000000"
    "000000000100000001000000020000020700000004000000440080000c40000008000000040000001e0000011e00800000000000"
    "00000000070000000100000001000000010000000100000001000000010000000100000000000000020000000600000000000000"
    "746f74616c000200000000000000690002000000000300000003000000000000000003000000000000f03f030000000000000040"
    "030000000000000840050500000005050000000505000000030000000000000040050b000000030000000000000840050c000000"
    "0000";

TEST_F(LuaPersist, ClosuresOfOneFunctionShareItsCode)
{
    // Two functions of some 7 KB of code each, whose closures are written 200 times: alone, and in one group
    // that shares a cell. Each closure with its code makes 3 MB. And two functions of the same code but for
    // their source names, which stay apart.
    ASSERT_TRUE(Check(R"(
        local body = {} for k = 1, 300 do body[k] = 's = s % 1000 + ' .. k end
        body = table.concat(body, ' ')
        local makeAlone = assert(loadstring('return function(i) return function() local s = 0 ' .. body ..
            ' return s + i end end'))()
        local makeShared = assert(loadstring('local total = 0 return function(i) return function() local s = 0 ' ..
            body .. ' total = total + i return s + i, total end end'))()
        alone, shared = {}, {}
        for i = 1, 200 do alone[i] = makeAlone(i) shared[i] = makeShared(i) end
        a, b = assert(loadstring('return 1', '=a')), assert(loadstring('return 1', '=b'))
    )"));
    const std::string checks = R"(
        assert(alone[1]() + 199 == alone[200]())
        local s, total = shared[3]() assert(s == alone[3]() and total == 3)
        s, total = shared[200]() assert(total == 203)
        assert(debug.getinfo(a, 'S').source == '=a' and debug.getinfo(b, 'S').source == '=b')
    )";
    const std::string record = Save();
    EXPECT_LT(BlobOf(record).size(), 64u << 10);
    ASSERT_TRUE(mLuaMan.Init());
    {
        // Lua loads each code once: the function made to make the group's closures holds it once, not
        // once for each (1.5 MB).
        CLargestAllocation largest;
        ASSERT_TRUE(Loads(record));
        if (largest.IsKnown())
        {
            EXPECT_LT(largest.Get(), 256u << 10);
        }
    }
    // What was loaded saves as small again.
    const std::string again = Save();
    EXPECT_LT(BlobOf(again).size(), 64u << 10);
    ASSERT_TRUE(Check(checks));
    ASSERT_TRUE(Loads(again));
    EXPECT_TRUE(Check(checks));
}

TEST_F(LuaPersist, FunctionsShareACodeWhenTheirCodeAndSourceAreTheSame)
{
    // The writer tells closures of one function by their prototype, and the cells of their upvalues by their
    // addresses, which this build's Lua lays out as it checks; where one lays them out otherwise, by their
    // dumped code and by marks set through their upvalues. Either way a code is written once for functions
    // of the same code and source name: closures of one function, and functions loaded apart from one text
    // under one name; while two functions of the same bytecode but other names keep their own; and closures
    // that share a cell share it again.
    EXPECT_TRUE(LuaClosureLayoutKnown()) << "every save dumps the code of each closure";
    ASSERT_TRUE(Check(R"(
        local make = assert(loadstring('return function(i) return function() return i end end', '=make'))()
        closures = {} for i = 1, 50 do closures[i] = make(i) end
        a, b = assert(loadstring('return 1', '=a')), assert(loadstring('return 1', '=b'))
        c, d = assert(loadstring('return 2', '=same')), assert(loadstring('return 2', '=same'))
        counters = {}
        for i = 1, 3 do local n = i * 10 counters[i] = {function() n = n + 1 end, function() return n end} end
    )"));
    const std::string checks = R"(
        assert(closures[1]() == 1 and closures[50]() == 50)
        local function source(f) return debug.getinfo(f, 'S').source end
        assert(source(a) == '=a' and source(b) == '=b', source(a) .. ' ' .. source(b))
        assert(source(c) == '=same' and source(d) == '=same' and a() == 1 and b() == 1 and c() == 2 and d() == 2)
        assert(source(closures[1]) == '=make')
        local before = counters[2][2]() counters[2][1]()
        assert(counters[2][2]() == before + 1 and counters[1][2]() == 10 and counters[3][2]() == 30)
    )";
    auto codes = [](const std::string& iRecord)
    {
        const std::string blob = BlobOf(iRecord);
        size_t count = 0;
        for (size_t at = blob.find("\x1BLua"); at != std::string::npos; at = blob.find("\x1BLua", at + 1))
            ++count;
        return count;
    };
    for (bool byPrototype : {true, false})
    {
        SCOPED_TRACE(byPrototype ? "by prototype" : "by dumped code");
        SetLuaClosureLayoutIgnored(!byPrototype);
        const std::string record = Save();
        SetLuaClosureLayoutIgnored(false);
        // The closures' code, a's, b's, c's for d too, and the counters' two.
        EXPECT_EQ(6u, codes(record));
        ASSERT_TRUE(Loads(record));
        EXPECT_TRUE(Check(checks));
    }
}

TEST_F(LuaPersist, GroupsWhoseCodeLuaWouldReadFarBeyondTheSaveAreRefused)
{
    // A crafted save: a text of 1 MB, then groups of two functions sharing a cell, the first of no source
    // name, the second of that text, with code of its own in each group, as no saver writes it (closures of
    // one function have one source). Lua reads the text with each such code: what one group reads stays
    // within twice the save, but not what 64 of them read. A loader that held each group to the save alone
    // read the text once for each group, 64 MB here, and as much again for each further group.
    ASSERT_TRUE(Check("do local c = 0 f = function() c = c + 1 return c end end"));
    const std::string saved = BlobOf(Save());
    const size_t codeAt = saved.find("\x1BLua");
    ASSERT_NE(std::string::npos, codeAt);
    uint32_t codeLength = 0;
    std::memcpy(&codeLength, saved.data() + codeAt - 4, sizeof(codeLength));
    const std::string code = saved.substr(codeAt, codeLength);
    auto u32 = [](uint32_t iValue) { return std::string(reinterpret_cast<const char*>(&iValue), 4); };
    auto text = [&u32](const std::string& iText) { return "\x04" + u32(uint32_t(iText.size())) + iText; };
    auto number = [](double iValue)
    { return "\x03" + std::string(reinterpret_cast<const char*>(&iValue), 8); };
    auto groups = [&](int iCount)
    {
        // Indices: the root 0, "text" 1, the text 2, "x" 3, the table of groups 4.
        std::string blob = std::string("VLST") + u32(kPersistVersion) + std::string("\x07\x00", 2) +
                           text("text") + text(std::string(1 << 20, '-')) + text("x") +
                           std::string("\x07\x00", 2);
        for (int group = 1; group <= iCount; ++group)
        {
            blob += number(group) + "\x0A" + u32(2) + u32(1) + u32(0);
            blob += std::string("\x00", 1) + u32(codeLength) + code + "\x01" + u32(0);
            blob += "\x05" + u32(2) + u32(codeLength) + code + "\x01" + u32(0);
            // The cell's value, then each function's environment: the root.
            blob += number(0) + "\x05" + u32(0) + "\x05" + u32(0);
        }
        return RecordOf(blob + std::string("\x00\x00", 2));
    };
    ASSERT_TRUE(Check("marker = 'running'"));
    EXPECT_FALSE(Load(groups(64)));
    ASSERT_EQ(1u, mMessages.GetCount());
    EXPECT_EQ(0u, mMessages.GetTexts()[0].find("Script state not loaded: it holds functions sharing upvalues "
                                               "whose code would take far more memory to load than the save "
                                               "holds, at x["))
        << mMessages.GetTexts()[0];
    mMessages.Clear();
    EXPECT_TRUE(Check("assert(marker == 'running')"));
    // Two of them load, each group sharing its cell.
    ASSERT_TRUE(Loads(groups(2)));
    EXPECT_TRUE(Check("assert(x[1]() == 1 and x[1]() == 2 and x[2]() == 1 and #text == 2^20)"));
}

TEST_F(LuaPersist, GroupsOfMoreClosuresThanOneFunctionMakesLoadWhole)
{
    // A generated function nests at most 262,143 functions (a CLOSURE's Bx) and its instructions are kept to
    // 16 million: a group past that goes on in a function nested in it, which takes the cells still open as
    // its upvalues. Groups of one code or of many load whole across such splits, every closure sharing the
    // cells it shared: each call below changes what the next closure sees. The limits are lowered (to 40
    // nested functions, or to about 60 closures of two upvalues in instructions) so that small groups split
    // several times (the release scenarios load groups of the real size).
    struct TCase
    {
        const char* mName;
        size_t mNested;
        size_t mWords;
        const char* mBuild;
        const char* mCheck;
    };
    const size_t kNested = CClosureLinker::TFunctionLimits{}.mNested;
    const size_t kWords = CClosureLinker::TFunctionLimits{}.mWords;
    const TCase cases[] = {
        {"400 closures of one function sharing a total, each with a cell of its own", kNested, 600,
         "local total = 0 T = {} for i = 1, 400 do local own = i "
         "T[i] = function(d) total = total + d own = own + d return total, own end end",
         "for i = 1, #T do local total, own = T[i](1) assert(total == i and own == i + 1, i) end "
         "assert(#T == 400)"},
        {"one text of 300 functions using its top-level local", 40, kWords,
         "local body = {} for i = 1, 300 do "
         "body[i] = 'T[' .. i .. '] = function(d) n = n + d return n, ' .. i .. ' end' end "
         "T = {} assert(loadstring('local n = 0 ' .. table.concat(body, ' '), '=many'))()",
         "for i = 1, #T do local n, k = T[i](1) assert(n == i and k == i, i) end assert(#T == 300)"},
        // The splits fall where some cells of the group are closed already and others not yet made: the
        // next function takes the open ones, closes those that die and makes the new ones itself.
        {"nested scopes of 30 outer and 300 inner cells under a total", kNested, 600,
         "local total = 0 T = {} for j = 1, 30 do local outer = 0 for i = 1, 10 do local own = i "
         "T[#T + 1] = function(d) total = total + d outer = outer + d own = own + d return total, outer, own "
         "end end end",
         "for k = 1, #T do local total, outer, own = T[k](1) local i = (k - 1) % 10 + 1 "
         "assert(total == k and outer == i and own == i + 1, k) end assert(#T == 300)"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.mName);
        ASSERT_TRUE(mLuaMan.Init());
        ASSERT_TRUE(Check(c.mBuild));
        const std::string record = Save();
        ASSERT_TRUE(mLuaMan.Init());
        const CLowLinkerLimits low(c.mNested, c.mWords);
        ASSERT_TRUE(Loads(record));
        EXPECT_TRUE(Check(c.mCheck));
    }
}

TEST_F(LuaPersist, ClosuresWrittenEachWithItsCodeStillLoad)
{
    std::string blob;
    for (const char* hex = kClosuresOfVersion2; hex[0] && hex[1]; hex += 2)
        blob += static_cast<char>(std::stoi(std::string(hex, 2), nullptr, 16));
    const std::string checks = "assert(alone[1]() == 10 and alone[3]() == 30) "
                               "assert(group[2]() == 2 and group[3]() == 5 and group[1]() == 6)";
    CLuaMan plain;
    ASSERT_TRUE(plain.Init());
    CMemoryStream stream(RecordOf(blob).data(), static_cast<uint32_t>(RecordOf(blob).size()));
    ASSERT_TRUE(plain.Load(stream));
    EXPECT_TRUE(plain.RunString(checks));
    // Saved again, each code once.
    ASSERT_TRUE(plain.Init());
    CMemoryStream again(RecordOf(blob).data(), static_cast<uint32_t>(RecordOf(blob).size()));
    ASSERT_TRUE(plain.Load(again));
    CMemoryStream saved;
    ASSERT_TRUE(plain.Save(saved));
    const std::string record(reinterpret_cast<const char*>(saved.GetData()), saved.GetSize());
    auto codes = [](const std::string& iBlob)
    {
        size_t count = 0;
        for (size_t at = iBlob.find("\x1BLua"); at != std::string::npos; at = iBlob.find("\x1BLua", at + 1))
            ++count;
        return count;
    };
    EXPECT_EQ(6u, codes(blob));
    EXPECT_EQ(2u, codes(BlobOf(record)));
    ASSERT_TRUE(plain.Init());
    CMemoryStream reloaded(record.data(), static_cast<uint32_t>(record.size()));
    ASSERT_TRUE(plain.Load(reloaded));
    EXPECT_TRUE(plain.RunString(checks));
    for (const std::string& text : mMessages.GetTexts())
        ADD_FAILURE() << text;
    mMessages.Clear();
}

TEST_F(LuaPersist, ReferencesToCodeAreReadWhereCodeStandsFromTheThirdVersionOn)
{
    // {x = a function whose code is that of number iNumber} in a blob of version iVersion.
    auto referring = [](char iVersion, char iNumber)
    {
        return std::string("VLST") + iVersion + std::string("\0\0\0\x07\x00\x04\x01\0\0\0x\x08\x0D", 13) +
               iNumber + std::string("\0\0\0\0\x05\0\0\0\0\x00", 10);
    };
    const std::string made = "setmetatable({}, {__persist = function() return function() return {} end end})";
    ASSERT_TRUE(Check("m1, m2 = " + made + ", " + made));
    const std::string twoMade = BlobOf(Save());
    std::string twoMadeSecond = twoMade;
    twoMadeSecond[4] = 2;
    ASSERT_TRUE(Check("marker = 'running'"));
    struct TCase
    {
        const char* mName;
        std::string mBlob;
        bool mHoldsCode;
    };
    const TCase cases[] = {
        {"a code that was not written", referring(3, 0), false},
        {"a reference in the second version", referring(2, 0), false},
        {"a reference where a value stands", std::string("VLST\x03\0\0\0\x0D\0\0\0\0", 13), false},
        {"two values made by functions of one code", twoMade, true},
        {"the same in the second version", twoMadeSecond, false},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.mName);
        EXPECT_EQ(c.mHoldsCode, PersistBlobHoldsCode(reinterpret_cast<const uint8_t*>(c.mBlob.data()),
                                                     static_cast<uint32_t>(c.mBlob.size())));
        if (c.mHoldsCode)
            continue;
        EXPECT_FALSE(Load(RecordOf(c.mBlob)));
        const std::vector<std::string> texts = mMessages.GetTexts();
        ASSERT_EQ(1u, texts.size());
        EXPECT_EQ(0u, texts[0].find("Script state not loaded: damaged data at byte ")) << texts[0];
        mMessages.Clear();
        ExpectUntouched(mLuaMan.GetState());
    }
}

// A finalizer is script code, which the collector may run whenever Lua allocates: the walk of a save
// allocates nothing, so that finalizers that add keys to a table being walked make the save lose none of its
// keys.
TEST_F(LuaPersist, FinalizersThatChangeATableWhileItIsSavedLoseNoneOfItsKeys)
{
    ASSERT_TRUE(
        Check("local mt = {} kept = {} for i = 1, 20000 do kept['k' .. i] = setmetatable({i}, mt) end "
              "for i = 1, 2000 do getmetatable(newproxy(true)).__gc = function() "
              "for j = 1, 20 do kept['added' .. i .. '_' .. j] = j end end end "
              "collectgarbage('setpause', 100) collectgarbage('setstepmul', 1000)"));
    const std::string record = Save();
    ASSERT_TRUE(Check("collectgarbage('setpause', 200) collectgarbage('setstepmul', 200)"));
    ASSERT_TRUE(Loads(record));
    EXPECT_TRUE(
        Check("local missing = 0 for i = 1, 20000 do if not (kept['k' .. i] and kept['k' .. i][1] == i) "
              "then missing = missing + 1 end end assert(missing == 0, missing .. ' keys lost')"));
}

// The game's own load of a state its check passed runs none of the save's code, and is bounded by its count
// alone: what the values cost to make in the game's heap, which play may have left in pieces, refuses nothing
// the count and the check let through. A load that runs the save's code (the check's) keeps its time.
TEST_F(LuaPersist, TheGamesOwnLoadIsBoundedByItsCountNotItsClock)
{
    std::string values;
    for (int i = 0; i < 3000; ++i)
        values += BlobNumber(i + 1) + BlobString(OneHashString(i));
    const std::string record = RecordOf(kBlobHeader + BlobTable(BlobString("kept") + BlobTable(values)));
    TScriptStateRecord parsed;
    CMemoryStream stream(record.data(), static_cast<uint32_t>(record.size()));
    ASSERT_TRUE(CLuaMan::ReadRecord(stream, parsed));
    ASSERT_TRUE(Check("marker = 'running'"));
    // No time beside the count's: a timed load is late at its first look at the clock.
    const CLowLimits limits(1e-9);
    EXPECT_FALSE(Load(record));
    ASSERT_EQ(1u, mMessages.GetCount());
    EXPECT_NE(std::string::npos, mMessages.GetTexts()[0].find("seconds of processor time to load, at kept["))
        << mMessages.GetTexts()[0];
    mMessages.Clear();
    EXPECT_TRUE(Check("assert(marker == 'running' and kept == nil)"));

    EXPECT_TRUE(mLuaMan.LoadRecord(parsed, false));
    EXPECT_EQ(0u, mMessages.GetCount());
    EXPECT_TRUE(Check("assert(#kept == 3000 and kept[3000] == kept[3000]:sub(1, 58) .. kept[3000]:sub(59))"));
}

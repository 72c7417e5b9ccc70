/*
 * Checks how script entries read their arguments and how their failures reach Lua. One fixture
 * pushes single values onto a bare state and calls the readers directly; the other registers a
 * small pair of script tables over three registered objects and runs chunks through the script
 * manager. There a call goes from the chunk to an entry, which checks its argument count, looks up
 * its object by id and pushes a result or raises a failure. The message recorder collects the
 * error texts, and results come back through globals. The entries reach the registry through a
 * file-wide pointer that the fixture must set before a chunk runs.
 */
#include "core/Registry.h"
#include "scripting/LuaMan.h"
#include "scripting/ScriptArgs.h"
#include "scripting/ScriptTable.h"
#include "tests/support/MessageRecorder.h"

#include <gtest/gtest.h>
#include <lua.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace
{
// The readers against one value at a time, pushed straight onto an otherwise empty stack.
class ScriptReaders : public ::testing::Test
{
protected:
    // A fatal assertion in SetUp makes gtest skip the test body, so no test goes on with a state
    // that was not made.
    void SetUp() override { ASSERT_TRUE(mLuaMan.Init()); }

    CLuaMan mLuaMan{std::vector<TScriptTable>()};
};

// One pushed value with what each reader makes of it. A nullopt stands for two results at once:
// the Get reader returns its default, and the Read reader returns false and leaves its output
// variable as it was.
struct TReaderCase
{
    const char* mLabel;
    std::function<void(lua_State*)> mPush; // pushes nothing for the absent argument
    std::optional<uint32_t> mUInt;         // nullopt: not a number, the readers keep their default
    std::optional<int32_t> mInt;
    std::optional<float> mFloat;
    std::optional<std::string> mString;
    std::optional<bool> mBool;
};

// The value is captured by copy, since the closure is called after this function has returned.
std::function<void(lua_State*)> Number(double iValue)
{
    return [iValue](lua_State* L) { lua_pushnumber(L, iValue); };
}

// Pushed with its length, so a NUL inside the text reaches Lua as part of the string instead of
// ending it.
std::function<void(lua_State*)> Text(std::string iText)
{
    return [iText](lua_State* L) { lua_pushlstring(L, iText.data(), iText.size()); };
}
} // namespace

// Runs each value through both forms of reader. The defaults 77, -77 and 0.25 are results that no
// case expects, so a kept default cannot pass for a read value. A boolean has no such spare value,
// so it is read once with each default.
TEST_F(ScriptReaders, EachReaderTakesWhatItAcceptsAndDefaultsOtherwise)
{
    const std::nullopt_t none = std::nullopt;
    // Integers drop the fraction and then keep the low 32 bits: -3.9 becomes -3, which is
    // 0xFFFFFFFD unsigned, and 4294967301 is 2^32 + 5 and becomes 5. The numeric readers share one
    // range: 2^63 gives the default even as a float, which could hold it, while -2^63 is still
    // accepted and has 32 low zero bits. As a float, 4294967295 rounds to 4294967296. Text is read
    // up to its first NUL, and numbers become text with Lua's 14 significant digits.
    const TReaderCase cases[] = {
        {"12", Number(12), 12u, 12, 12.0f, "12", none},
        {"\"12\"", Text("12"), 12u, 12, 12.0f, "12", none},
        {"\"abc\"", Text("abc"), none, none, none, "abc", none},
        {"nil", [](lua_State* L) { lua_pushnil(L); }, none, none, none, none, none},
        {"true", [](lua_State* L) { lua_pushboolean(L, 1); }, none, none, none, none, true},
        {"false", [](lua_State* L) { lua_pushboolean(L, 0); }, none, none, none, none, false},
        {"-1", Number(-1), 0xFFFFFFFFu, -1, -1.0f, "-1", none},
        {"4294967295", Number(4294967295.0), 0xFFFFFFFFu, -1, 4294967296.0f, "4294967295", none},
        {"4294967296", Number(4294967296.0), 0u, 0, 4294967296.0f, "4294967296", none},
        {"4294967301", Number(4294967301.0), 5u, 5, 4294967301.0f, "4294967301", none},
        {"2147483648", Number(2147483648.0), 0x80000000u, INT32_MIN, 2147483648.0f, "2147483648", none},
        {"3.9", Number(3.9), 3u, 3, 3.9f, "3.9", none},
        {"-3.9", Number(-3.9), 0xFFFFFFFDu, -3, -3.9f, "-3.9", none},
        {"\"0x10\"", Text("0x10"), 16u, 16, 16.0f, "0x10", none},
        {"\"nan\"", Text("nan"), none, none, none, "nan", none},
        {"\"inf\"", Text("inf"), none, none, none, "inf", none},
        {"1e300", Number(1e300), none, none, none, "1e+300", none},
        {"2^63", Number(9223372036854775808.0), none, none, none, "9.2233720368548e+18", none},
        {"-2^63", Number(-9223372036854775808.0), 0u, 0, -9223372036854775808.0f, "-9.2233720368548e+18",
         none},
        {"text with NUL", Text(std::string("ab\0cd", 5)), none, none, none, "ab", none},
        {"absent", [](lua_State*) {}, none, none, none, none, none},
    };
    lua_State* L = mLuaMan.GetState();
    for (const TReaderCase& c : cases)
    {
        SCOPED_TRACE(c.mLabel);
        // Clears the value of the previous case, so that index 1 is the one pushed next, or
        // nothing at all for the absent argument.
        lua_settop(L, 0);
        c.mPush(L);
        const int top = lua_gettop(L);
        // Taken before the reads because lua_tolstring turns a number on the stack into a string
        // in place; comparing the type afterwards shows whether a reader did that to the argument
        // itself.
        const int type = lua_type(L, 1);

        EXPECT_EQ(c.mUInt.value_or(77u), GetUIntArg(L, 1, 77u));
        EXPECT_EQ(c.mInt.value_or(-77), GetIntArg(L, 1, -77));
        EXPECT_EQ(c.mFloat.value_or(0.25f), GetFloatArg(L, 1, 0.25f));
        EXPECT_EQ(c.mBool.value_or(true), GetBoolArg(L, 1, true));
        EXPECT_EQ(c.mBool.value_or(false), GetBoolArg(L, 1, false));

        // The starting values here and below differ from the Get defaults above and must survive a
        // read that returns false.
        std::string text = "unchanged";
        EXPECT_EQ(c.mString.has_value(), ReadStringArg(L, 1, text));
        EXPECT_EQ(c.mString.value_or("unchanged"), text);
        bool flag = true;
        EXPECT_EQ(c.mBool.has_value(), ReadBoolArg(L, 1, flag));
        EXPECT_EQ(c.mBool.value_or(true), flag);
        int32_t integer = 55;
        EXPECT_EQ(c.mInt.has_value(), ReadIntArg(L, 1, integer));
        EXPECT_EQ(c.mInt.value_or(55), integer);
        float real = 5.5f;
        EXPECT_EQ(c.mFloat.has_value(), ReadFloatArg(L, 1, real));
        EXPECT_EQ(c.mFloat.value_or(5.5f), real);

        // Reading changes nothing: a number read as text stays a number.
        EXPECT_EQ(top, lua_gettop(L));
        EXPECT_EQ(type, lua_type(L, 1));
    }
}

// Numbers beyond 32 bits must land on the nearer bound instead of wrapping: 2^32 + 5 gives 255
// here, where GetUIntArg gives 5. Infinities and 1e300 go to a bound too, while NaN, which has no
// nearer bound, gives the default like a value that is not a number.
TEST_F(ScriptReaders, ClampedReadersHoldEveryNumberToTheirRange)
{
    const double inf = HUGE_VAL;
    struct TClampCase
    {
        const char* mLabel;
        std::function<void(lua_State*)> mPush;
        int32_t mInt;       // GetClampedIntArg(0..255, default 7)
        float mFloat;       // GetClampedFloatArg(0..1, default 0.5)
        // This reader takes no default: NaN, text that is no number, a boolean and an absent
        // argument all give 0.
        uint8_t mComponent; // GetColorComponentArg
    };
    const TClampCase cases[] = {
        {"128", Number(128), 128, 1.0f, 128},
        {"3.9", Number(3.9), 3, 1.0f, 3},
        {"0.25", Number(0.25), 0, 0.25f, 0},
        {"-3.9", Number(-3.9), 0, 0.0f, 0},
        {"2^31", Number(2147483648.0), 255, 1.0f, 255},
        {"2^32", Number(4294967296.0), 255, 1.0f, 255},
        {"2^32 + 5", Number(4294967301.0), 255, 1.0f, 255},
        {"-2^31 - 1", Number(-2147483649.0), 0, 0.0f, 0},
        {"1e300", Number(1e300), 255, 1.0f, 255},
        {"-1e300", Number(-1e300), 0, 0.0f, 0},
        {"inf", Number(inf), 255, 1.0f, 255},
        {"-inf", Number(-inf), 0, 0.0f, 0},
        {"nan", Number(std::nan("")), 7, 0.5f, 0},
        {"\"300\"", Text("300"), 255, 1.0f, 255},
        {"\"abc\"", Text("abc"), 7, 0.5f, 0},
        {"true", [](lua_State* L) { lua_pushboolean(L, 1); }, 7, 0.5f, 0},
        {"absent", [](lua_State*) {}, 7, 0.5f, 0},
    };
    lua_State* L = mLuaMan.GetState();
    for (const TClampCase& c : cases)
    {
        SCOPED_TRACE(c.mLabel);
        lua_settop(L, 0);
        c.mPush(L);
        EXPECT_EQ(c.mInt, GetClampedIntArg(L, 1, 0, 255, 7));
        EXPECT_EQ(c.mFloat, GetClampedFloatArg(L, 1, 0.0f, 1.0f, 0.5f));
        EXPECT_EQ(c.mComponent, GetColorComponentArg(L, 1));
    }
}

// With two values on the stack, -3 points below the bottom and 3 and 250 above the top. Lua's API
// does not check a negative index against the bottom, so the readers have to do so.
TEST_F(ScriptReaders, IndicesOutsideTheArgumentsFindNoValue)
{
    lua_State* L = mLuaMan.GetState();
    lua_pushnumber(L, 8);
    lua_pushstring(L, "9");
    // Negative indices count from the top; 0 and indices below the bottom name nothing.
    EXPECT_EQ(9u, GetUIntArg(L, -1, 1u));
    EXPECT_EQ(8u, GetUIntArg(L, -2, 1u));
    EXPECT_EQ(1u, GetUIntArg(L, -3, 1u));
    EXPECT_EQ(1u, GetUIntArg(L, 0, 1u));
    EXPECT_EQ(1u, GetUIntArg(L, 3, 1u));
    EXPECT_EQ(1u, GetUIntArg(L, 250, 1u));
    std::string text = "kept";
    EXPECT_FALSE(ReadStringArg(L, 0, text));
    EXPECT_FALSE(ReadStringArg(L, -3, text));
    // A pseudo-index names a table outside the stack and lies far below the lowest negative index,
    // so it has to count as no argument.
    EXPECT_FALSE(ReadStringArg(L, LUA_GLOBALSINDEX, text));
    EXPECT_EQ("kept", text);
    EXPECT_EQ(2, lua_gettop(L));
}

// The split is at the first double colon and not the last, so "A::B::c" keeps "B::c"; a literal
// without one is the word as it stands.
TEST(ScriptFailures, FunctionWordIsWhatFollowsTheFirstDoubleColon)
{
    struct TCase
    {
        const char* mLiteral;
        const char* mWord;
    };
    const TCase cases[] = {
        {"CObjectLibImpl::getPosition", "getPosition"},
        {"CObjectLib::delete_", "delete_"},
        {"getName", "getName"},
        {"A::B::c", "B::c"},
        {"::x", "x"},
        {"", ""},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(c.mWord, GetFunctionWord(c.mLiteral)) << c.mLiteral;
    // The library word takes the place of the class in the literal, so the message names the
    // function as scripts know it.
    EXPECT_EQ("layoutWindow.gui.getName failed: object not found",
              ComposeFailure("layoutWindow.gui", "CObjectLibImpl::getName", "object not found"));
    // The parts are data, not formats.
    EXPECT_EQ("gui.x failed: 100%s %d", ComposeFailure("gui", "x", "100%s %d"));
}

namespace
{
// A registered object with class flags, standing in for the scene objects.
class CProbeObject : public CRegistryObject
{
public:
    // The flags are what the class test of GetObjectArg is checked against: 0x11 has the bit 0x10,
    // 0x1 does not.
    CProbeObject(const char* iName, uint32_t iClassFlags) : mName(iName), mClassFlags(iClassFlags) {}

    std::string GetRegistryName() override { return mName; }
    uint32_t GetClassFlags() const { return mClassFlags; }

    std::string mName;
    uint32_t mClassFlags;
};

// Registered with its class flags, but not a CProbeObject.
class COtherObject : public CRegistryObject
{
public:
    std::string GetRegistryName() override { return "other"; }
};

// Entries receive nothing but the Lua state, so the registry reaches them through this pointer. It
// does not own the registry; the fixture sets it in SetUp and clears it in TearDown.
const CRegistry* sProbeRegistry = nullptr;

// A small script table written the way the engine's tables are: "probe" with the nested "probe.inner".
namespace CProbeLib
{
// A helper shared by two tables: it reports under the library word of the table that called it and reads its
// further arguments after iOffset.
int getName(lua_State* L, const char* iLibrary, CProbeObject* iObject, int iOffset)
{
    // Has to come before the name is read below, since a failed lookup arrives here as a null
    // object.
    if (!iObject)
        return RaiseFailure(L, iLibrary, "CProbeLibImpl::getName", "object not found");
    // Stays empty when the optional argument is missing. With iOffset 1 the suffix is argument 2,
    // the one after the object's id.
    std::string suffix;
    ReadStringArg(L, iOffset + 1, suffix);
    // Lua copies the string, so the temporary may end with this statement.
    lua_pushstring(L, (iObject->mName + suffix).c_str());
    return 1;
}

// The overload that takes just the state is the one that can be an entry. It accepts one or two
// arguments, and the class flag 0 asks for no particular flag.
int getName(lua_State* L)
{
    CheckArgCount(L, {1, 2});
    return getName(L, "probe", GetObjectArg<CProbeObject>(L, sProbeRegistry, 1, 0), 1);
}

// Only objects of class 0x10.
int getSpriteName(lua_State* L)
{
    CheckArgCount(L, {1, 2});
    return getName(L, "probe.inner", GetObjectArg<CProbeObject>(L, sProbeRegistry, 1, 0x10), 1);
}

// Passes script text on as the failure's reason, which lets a test put percent signs into it.
int fail(lua_State* L)
{
    CheckArgCount(L, 1);
    std::string reason;
    ReadStringArg(L, 1, reason);
    return RaiseFailure(L, "probe", "CProbeLib::fail", reason.c_str());
}

// Listed in both tables and given no library word of its own, so the name in its count error has
// to come from how the script reached it.
int add(lua_State* L)
{
    CheckArgCount(L, 2);
    lua_pushnumber(L, GetIntArg(L, 1, 0) + GetIntArg(L, 2, 0));
    return 1;
}

// The text holds "% f", which printf would take for a conversion, so it arrives whole only if it
// is not used as a format.
int throwStd(lua_State*)
{
    throw std::runtime_error("stray 100% failure");
}

int throwAlloc(lua_State*)
{
    throw std::bad_alloc();
}

int one(lua_State* L)
{
    lua_pushnumber(L, 1);
    return 1;
}

int two(lua_State* L)
{
    lua_pushnumber(L, 2);
    return 1;
}

// The order of the two "twice" entries matters: the second one has to win, and a test expects its
// 2. The array is handed over without a count, and kEndOfTable closes it.
const CScriptEntry kEntries[] = {
    ScriptEntry<getName>("getName"),
    ScriptEntry<fail>("fail"),
    ScriptEntry<add>("add"),
    ScriptEntry<throwStd>("throwStd"),
    ScriptEntry<throwAlloc>("throwAlloc"),
    ScriptEntry<one>("twice"),
    ScriptEntry<two>("twice"),
    kEndOfTable,
};

// Here "getName" is bound to getSpriteName, so the same script name applies a stricter class test
// than in the outer table.
const CScriptEntry kInnerEntries[] = {
    ScriptEntry<getSpriteName>("getName"),
    ScriptEntry<add>("add"),
    kEndOfTable,
};
} // namespace CProbeLib

class ScriptTables : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The ids are asserted because the scripts name objects by number: 0 is the plain object,
        // 1 the sprite and 2 the one of another class. Changing the order of registration would
        // break those chunks.
        ASSERT_EQ(0, mRegistry.Register(&mPlain));
        ASSERT_EQ(1, mRegistry.Register(&mSprite));
        ASSERT_EQ(2, mRegistry.Register(&mOther));
        sProbeRegistry = &mRegistry;
        ASSERT_TRUE(mLuaMan.Init());
    }
    // The registry is a member of the fixture and ends with it, so the pointer must not outlive
    // the test.
    void TearDown() override { sProbeRegistry = nullptr; }

    // Runs the code; the panic texts it raised, in order.
    std::vector<std::string> Run(const std::string& iCode)
    {
        // Drops texts of earlier runs, so the result holds just the errors of this chunk. Whether
        // the chunk failed is left to the caller to judge from them; the stack has to be empty
        // either way.
        mMessages.Clear();
        mLuaMan.RunString(iCode);
        EXPECT_EQ(0, lua_gettop(mLuaMan.GetState()));
        return mMessages.GetTexts();
    }

    // Gives a string or number as text and the type's name for other values, so an unset global
    // reads "nil" and a boolean reads "boolean". Chunks therefore apply tostring to a boolean
    // whose value matters.
    std::string Global(const char* iName)
    {
        lua_State* L = mLuaMan.GetState();
        lua_getglobal(L, iName);
        // The text is copied before the pop, since Lua's pointer is good only while the value is
        // on the stack.
        std::string text = lua_isstring(L, -1) ? lua_tostring(L, -1) : lua_typename(L, lua_type(L, -1));
        lua_pop(L, 1);
        return text;
    }

    // Members are destroyed in reverse order, so the Lua state goes first, then the recorder and
    // the registry, and the registered objects last.
    CProbeObject mPlain{"plain", 0x1};
    CProbeObject mSprite{"sprite", 0x11};
    COtherObject mOther;
    CRegistry mRegistry;
    CMessageRecorder mMessages;
    CLuaMan mLuaMan{{{"probe", CProbeLib::kEntries}, {"probe.inner", CProbeLib::kInnerEntries}}};
};

// The message Lua shows for an error raised by an entry called on the chunk's only line.
std::string Raised(const std::string& iCode, const std::string& iMessage)
{
    // Holds for short chunks of one line: Lua names a chunk by its source but shortens a long or
    // multi-line one.
    return "[string \"" + iCode + "\"]:1: " + iMessage;
}
} // namespace

// Ids go through the integer conversion before the lookup: 4294967296 wraps to 0 and 0.9 drops to
// 0, so both find the plain object, while -1 and 4294967295 become the same unknown id. Id 3 is
// the first one past the registered objects.
TEST_F(ScriptTables, EntriesFindTheirObjectsByIdAndFailWithTheComposedMessage)
{
    struct TCase
    {
        const char* mCode;
        const char* mResult; // the global r afterwards
        const char* mError;  // the raised message after the position, or null
    };
    const char* notFound = "probe.getName failed: object not found";
    const TCase cases[] = {
        {"r = probe.getName(0)", "plain", nullptr},
        {"r = probe.getName('1', '!')", "sprite!", nullptr},
        {"r = probe.getName(1, 2)", "sprite2", nullptr},
        {"r = probe.getName(4294967296)", "plain", nullptr},
        {"r = probe.getName(0.9)", "plain", nullptr},
        {"r = probe.getName()", "nil", "probe.getName: Invalid number of arguments"},
        {"r = probe.getName(0, 1, 2)", "nil", "probe.getName: Invalid number of arguments"},
        {"r = probe.getName('abc')", "nil", notFound},
        {"r = probe.getName(nil)", "nil", notFound},
        {"r = probe.getName(-1)", "nil", notFound},
        {"r = probe.getName(4294967295)", "nil", notFound},
        {"r = probe.getName(3)", "nil", notFound},
        // Registered, but not of the entry's object class.
        {"r = probe.getName(2)", "nil", notFound},
        // The nested table tests the class flag and reports under its own name.
        {"r = probe.inner.getName(1)", "sprite", nullptr},
        {"r = probe.inner.getName(0)", "nil", "probe.inner.getName failed: object not found"},
        // A reason taken from script text stays as written.
        {"r = probe.fail('100%s %d %% done')", "nil", "probe.fail failed: 100%s %d %% done"},
        {"r = probe.fail(12)", "nil", "probe.fail failed: 12"},
        {"r = probe.fail()", "nil", "probe.fail: Invalid number of arguments"},
        // A count error names the entry as the script reached it: a function shared by two tables names the
        // table it was called through, a nested table its whole name, an alias the entry it was taken from.
        {"r = probe.add(1)", "nil", "probe.add: Invalid number of arguments"},
        {"r = probe.inner.add(1, 2, 3)", "nil", "probe.inner.add: Invalid number of arguments"},
        {"r = probe.inner.getName()", "nil", "probe.inner.getName: Invalid number of arguments"},
        {"local sum = probe.inner.add r = sum(1)", "nil", "probe.inner.add: Invalid number of arguments"},
        {"r = probe.inner.add(1, 2)", "3", nullptr},
        // Of two entries with one name, the later one is registered.
        {"r = probe.twice()", "2", nullptr},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.mCode);
        // Without this reset, a chunk that fails before its assignment would show the result of
        // the previous case.
        ASSERT_TRUE(mLuaMan.RunString("r = nil"));
        const std::vector<std::string> errors = Run(c.mCode);
        if (c.mError)
        {
            // Fatal, because the next line reads the first element.
            ASSERT_EQ(1u, errors.size());
            EXPECT_EQ(Raised(c.mCode, c.mError), errors[0]);
        }
        else
        {
            EXPECT_TRUE(errors.empty());
        }
        EXPECT_EQ(c.mResult, Global("r"));
    }
}

// Covers three sources of an error: a failed lookup, a C++ exception and a wrong argument count.
// Each must report once and keep the assignment after the call from running.
TEST_F(ScriptTables, ARaisedErrorAbandonsTheRestOfTheChunk)
{
    for (const char* call : {"probe.getName(9)", "probe.throwStd()", "probe.add(1)"})
    {
        SCOPED_TRACE(call);
        ASSERT_TRUE(mLuaMan.RunString("before = nil after = nil"));
        EXPECT_EQ(1u, Run(std::string("before = 1 ") + call + " after = 1").size());
        EXPECT_EQ("1", Global("before"));
        EXPECT_EQ("nil", Global("after"));
    }
}

TEST_F(ScriptTables, TheBoundaryTurnsAStrayExceptionIntoALuaError)
{
    // Its text is the entry's failure, named as the script called it.
    EXPECT_EQ(
        std::vector<std::string>{Raised("probe.throwStd()", "probe.throwStd failed: stray 100% failure")},
        Run("probe.throwStd()"));
    // The reason is the exception's own what() text, which the standard leaves to the library;
    // this is the wording of libstdc++ and libc++.
    EXPECT_EQ(
        std::vector<std::string>{Raised("probe.throwAlloc()", "probe.throwAlloc failed: std::bad_alloc")},
        Run("probe.throwAlloc()"));
    // As an ordinary Lua error, pcall catches it.
    EXPECT_TRUE(Run("local ok, message = pcall(probe.throwStd) r = tostring(ok) .. ' ' .. message").empty());
    // No position precedes the message here: pcall calls the entry directly, and a C function has
    // no current line to report.
    EXPECT_EQ("false probe.throwStd failed: stray 100% failure", Global("r"));
}

// The entries must use the state they are handed, since a coroutine has its own stack. The first
// resume passes 5 and yields 5 + 1 = 6; the second goes on with that 6 and returns 6 + 10 = 16.
// Errors come back as results of coroutine.resume, so nothing is recorded for the chunk.
TEST_F(ScriptTables, EntriesWorkOnTheCoroutineThatCallsThem)
{
    EXPECT_TRUE(Run("local co = coroutine.create(function(a)"
                    "  local x = probe.add(a, 1)"
                    "  coroutine.yield(x)"
                    "  return probe.add(x, 10)"
                    " end)"
                    " ok1, v1 = coroutine.resume(co, 5)"
                    " ok2, v2 = coroutine.resume(co)"
                    " ok3, v3 = coroutine.resume(coroutine.create(function() probe.getName(9) end))"
                    " ok4, v4 = coroutine.resume(coroutine.create(function() probe.inner.add(9) end))"
                    " okText = tostring(ok3) .. tostring(ok4)")
                    .empty());
    EXPECT_EQ("6", Global("v1"));
    EXPECT_EQ("16", Global("v2"));
    // The error stays in the coroutine, with the position of its line.
    for (const auto& [global, message] :
         {std::make_pair("v3", ":1: probe.getName failed: object not found"),
          std::make_pair("v4", ":1: probe.inner.add: Invalid number of arguments")})
    {
        const std::string error = Global(global);
        const std::string expected = message;
        // Must hold before the subtraction below, which would wrap for a shorter text and make
        // substr throw. Just the end is compared, as Lua shortens the name of so long a chunk.
        ASSERT_GT(error.size(), expected.size());
        EXPECT_EQ(expected, error.substr(error.size() - expected.size()));
    }
    EXPECT_EQ("falsefalse", Global("okText"));
    EXPECT_EQ(0, lua_gettop(mLuaMan.GetState()));
}

// The stack holds the ids 1 and 2 and a text that is no id. The plain lookup finds object 2, but
// the typed one gives null for it because it is not a CProbeObject. The sprite's flags 0x11
// contain 0x10 but not 0x20, and a null registry finds nothing.
TEST_F(ScriptTables, ObjectLookupStepsBackToTheClassAndTestsTheFlag)
{
    lua_State* L = mLuaMan.GetState();
    lua_pushnumber(L, 1);
    lua_pushnumber(L, 2);
    lua_pushstring(L, "x");
    EXPECT_EQ(&mSprite, GetRegisteredArg(L, &mRegistry, 1));
    EXPECT_EQ(&mOther, GetRegisteredArg(L, &mRegistry, 2));
    EXPECT_EQ(nullptr, GetRegisteredArg(L, &mRegistry, 3));
    EXPECT_EQ(nullptr, GetRegisteredArg(L, nullptr, 1));
    EXPECT_EQ(&mSprite, GetObjectArg<CProbeObject>(L, &mRegistry, 1, 0));
    EXPECT_EQ(&mSprite, GetObjectArg<CProbeObject>(L, &mRegistry, 1, 0x10));
    EXPECT_EQ(nullptr, GetObjectArg<CProbeObject>(L, &mRegistry, 1, 0x20));
    EXPECT_EQ(nullptr, GetObjectArg<CProbeObject>(L, &mRegistry, 2, 0));
    lua_settop(L, 0);
}

/*
 * Checks what CLuaMan::Init() puts into a fresh Lua state: the global constants, the script tables
 * handed to the constructor, and a snapshot of the first globals in the registry. Most checks are
 * Lua code with assert, run through the manager, whose errors arrive as recorded messages. Others
 * read the state directly through the Lua API. Managers with unusual table lists are built in
 * tests of their own, without the fixture.
 */
#include "scripting/LuaMan.h"
#include "scripting/ScriptTable.h"
#include "tests/support/MessageRecorder.h"

#include <gtest/gtest.h>
#include <lua.h>

#include <string>
#include <vector>

namespace
{
int Answer(lua_State* L)
{
    lua_pushnumber(L, 42);
    return 1;
}

// A table ends at kEndOfTable, so kNone is a valid table with no functions.
const CScriptEntry kAnswer[] = {ScriptEntry<Answer>("answer"), kEndOfTable};
const CScriptEntry kNone[] = {kEndOfTable};

class ScriptRegistration : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test's body from running on a manager without a state.
    void SetUp() override { ASSERT_TRUE(mLuaMan.Init()); }

    // Runs a check written in Lua that raises on failure; true when it passed.
    bool Check(const std::string& iCode)
    {
        // Drops earlier messages, so that only those of this run become failures.
        mMessages.Clear();
        const bool ok = mLuaMan.RunString(iCode);
        for (const std::string& text : mMessages.GetTexts())
            ADD_FAILURE() << text;
        return ok;
    }

    // Declared before the manager, so it is there first and is destroyed last.
    CMessageRecorder mMessages;
    CLuaMan mLuaMan{{{"probe", kAnswer}, {"probe.inner", kNone}}};
};

} // namespace

TEST_F(ScriptRegistration, TheFortyNineConstantsAreGlobalsWithTheirValues)
{
    struct TConstant
    {
        const char* mName;
        double mValue;
    };
    // A goc flag is 2 to the power of its got code: gotSprite is 4 and gocSprite 16. Two break the
    // pattern: gotProgressBar is 19 but its flag is 2^20, and gotListBox is 20 but its flag is
    // 2^19. The values are therefore written out, not computed.
    const TConstant constants[] = {
        {"gotGameObject", 0},
        {"gotLayer", 1},
        {"gotLocation", 2},
        {"gotCamera", 3},
        {"gotSprite", 4},
        {"gotPolygon", 5},
        {"gotPolyLine", 6},
        {"gotSoundObject", 8},
        {"gotParticleSystem", 9},
        {"gotControl", 10},
        {"gotImage", 11},
        {"gotTextControl", 12},
        {"gotButton", 13},
        {"gotCheckBox", 14},
        {"gotLabel", 15},
        {"gotInput", 16},
        {"gotWindow", 17},
        {"gotScrollBar", 18},
        {"gotProgressBar", 19},
        {"gotListBox", 20},
        {"gotScrollableWindow", 21},
        {"gotLayoutWindow", 22},
        {"gotDesktop", 23},
        {"gocGameObject", 1},
        {"gocLayer", 2},
        {"gocLocation", 4},
        {"gocCamera", 8},
        {"gocSprite", 16},
        {"gocPolygon", 32},
        {"gocPolyLine", 64},
        {"gocSoundObject", 256},
        {"gocParticleSystem", 512},
        {"gocControl", 1024},
        {"gocImage", 2048},
        {"gocTextControl", 4096},
        {"gocButton", 8192},
        {"gocCheckBox", 16384},
        {"gocLabel", 32768},
        {"gocInput", 65536},
        {"gocWindow", 131072},
        {"gocScrollBar", 262144},
        {"gocProgressBar", 1048576},
        {"gocListBox", 524288},
        {"gocScrollableWindow", 2097152},
        {"gocLayoutWindow", 4194304},
        {"gocDesktop", 8388608},
        {"rlsUnloaded", 0},
        {"rlsLoading", 1},
        {"rlsLoaded", 2},
    };
    // 23 codes, 23 flags and 3 load states.
    ASSERT_EQ(49u, sizeof(constants) / sizeof(constants[0]));
    lua_State* L = mLuaMan.GetState();
    for (const TConstant& constant : constants)
    {
        lua_getglobal(L, constant.mName);
        // The type has to be checked too: lua_tonumber() gives 0 for nil, so a missing
        // gotGameObject or rlsUnloaded would pass on its value alone.
        EXPECT_EQ(LUA_TNUMBER, lua_type(L, -1)) << constant.mName;
        EXPECT_EQ(constant.mValue, lua_tonumber(L, -1)) << constant.mName;
        lua_pop(L, 1);
    }
    // No others: nothing for the spline's code 7 or flag 128.
    EXPECT_TRUE(Check("local n = 0"
                      " for k in pairs(_G) do"
                      "  local prefix = type(k) == 'string' and k:sub(1, 3)"
                      "  if prefix == 'got' or prefix == 'goc' or prefix == 'rls' then n = n + 1 end"
                      " end"
                      " assert(n == 49, n)"));
}

TEST_F(ScriptRegistration, TheHandedTablesAreRegisteredInOrder)
{
    std::vector<std::string> names;
    for (const auto& table : mLuaMan.GetScriptTables())
        names.push_back(table.first);
    EXPECT_EQ((std::vector<std::string>{"probe", "probe.inner"}), names);
    // A dotted name becomes a field of its parent's table, and package.loaded holds that same
    // table under the full name.
    EXPECT_TRUE(Check("assert(probe.answer() == 42 and type(probe.inner) == 'table')"
                      " assert(package.loaded['probe.inner'] == probe.inner)"));
    EXPECT_EQ(0, lua_gettop(mLuaMan.GetState()));
}

// A suite name of its own, since GoogleTest does not let TEST and TEST_F share one.
TEST(ScriptRegistrationOrder, AManagerWithoutTablesRegistersNone)
{
    CLuaMan luaMan;
    ASSERT_TRUE(luaMan.Init());
    EXPECT_TRUE(luaMan.GetScriptTables().empty());
    // The constants do not depend on the tables handed over.
    EXPECT_TRUE(luaMan.RunString("assert(object == nil and gotDesktop == 23)"));
}

TEST_F(ScriptRegistration, ThePermanentSnapshotHoldsTheInitialGlobals)
{
    // The snapshot is a separate table holding the same values: tables and functions compare equal
    // by identity. Were it _G itself, the global made below would show up in it.
    EXPECT_TRUE(Check("local perm = debug.getregistry().__perm"
                      " assert(perm ~= _G)"
                      " assert(perm.probe == probe and perm.string == string)"
                      " assert(perm.print == print and perm.gotDesktop == 23)"
                      " assert(perm.later == nil)"));
    // Globals made afterwards are not permanent.
    EXPECT_TRUE(Check("later = {} assert(debug.getregistry().__perm.later == nil)"));
}

TEST_F(ScriptRegistration, RegisteringLeavesTheStackAsItWas)
{
    lua_State* L = mLuaMan.GetState();
    // Three values of different kinds lie on the stack while everything is registered a second
    // time, after Init(). Their count, the string in the middle and the lack of messages show that
    // repeating it is harmless to the caller's stack.
    lua_pushnumber(L, 1);
    lua_pushstring(L, "two");
    lua_newtable(L);
    mLuaMan.RegisterConstants();
    mLuaMan.RegisterLibraries();
    EXPECT_EQ(3, lua_gettop(L));
    EXPECT_STREQ("two", lua_tostring(L, 2));
    EXPECT_EQ(0u, mMessages.GetCount());
    lua_settop(L, 0);
}

TEST(ScriptRegistrationOrder, AChildBeforeItsParentSharesTheParentsTable)
{
    CMessageRecorder messages;
    // Registering "outer.inner" first has to create "outer" on the way, and "outer" must then add
    // to that table, not replace it, or inner would be lost. "string.extra" does the same to a
    // table of Lua's own, whose format function has to survive.
    CLuaMan luaMan({{"outer.inner", kAnswer}, {"outer", kAnswer}, {"string.extra", kNone}});
    ASSERT_TRUE(luaMan.Init());
    EXPECT_TRUE(luaMan.RunString("assert(outer.answer() == 42 and outer.inner.answer() == 42)"
                                 " assert(type(string.extra) == 'table' and string.format)"));
    EXPECT_EQ(0u, messages.GetCount());
}

TEST(ScriptRegistrationOrder, ANameThroughANonTableFailsInit)
{
    CMessageRecorder messages;
    // math.pi is a number, so there is no table in which x could be placed.
    CLuaMan luaMan({{"math.pi.x", kAnswer}});
    EXPECT_FALSE(luaMan.Init());
    // A failed Init() leaves no half-filled state behind.
    EXPECT_EQ(nullptr, luaMan.GetState());
    const std::vector<TMessage> reported = messages.GetMessages();
    ASSERT_EQ(1u, reported.size());
    EXPECT_NE(std::string::npos, reported[0].mText.find("name conflict for module 'math.pi.x'"))
        << reported[0].mText;
    EXPECT_EQ(282, reported[0].mLine);
}

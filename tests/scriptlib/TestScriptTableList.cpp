#include "scripting/LuaMan.h"
#include "scriptlib/ScriptTables.h"
#include "tests/support/MessageRecorder.h"

#include <gtest/gtest.h>
#include <lua.h>

#include <string>
#include <vector>

namespace
{
// The script manager over the engine's own table list, as the program makes it.
class ScriptTableList : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(mLuaMan.Init()); }

    // Runs a check written in Lua that raises on failure; true when it passed.
    bool Check(const std::string& iCode)
    {
        mMessages.Clear();
        const bool ok = mLuaMan.RunString(iCode);
        for (const std::string& text : mMessages.GetTexts())
            ADD_FAILURE() << text;
        return ok;
    }

    CMessageRecorder mMessages;
    CLuaMan mLuaMan{GetScriptTables()};
};

// A Lua list literal of the names: {"a", "b"}.
std::string LuaList(const std::vector<std::string>& iNames)
{
    std::string list = "{";
    for (const std::string& name : iNames)
        list += "'" + name + "', ";
    return list + "}";
}

const std::vector<std::string> kTableNames = {
    "object",
    "sprite",
    "text",
    "polygon",
    "polyline",
    "spline",
    "particleSystem",
    "camera",
    "progressBarLocation",
    "utility",
    "gui",
    "cursor",
    "cursor.primary",
    "cursor.secondary",
    "control",
    "textControl",
    "checkBox",
    "scrollBar",
    "scrollBarLocation",
    "progressBar",
    "listBox",
    "scrollableWindow",
    "layoutWindow",
    "layoutWindow.location",
    "layoutWindow.gui",
    "level",
    "location",
    "guiPack",
    "animation",
    "sound",
    "system",
    "game",
    "profile",
    "lightMask",
};
} // namespace

TEST_F(ScriptTableList, TheThirtyFourTablesAreRegisteredInOrder)
{
    std::vector<std::string> names;
    for (const auto& table : mLuaMan.GetScriptTables())
        names.push_back(table.first);
    EXPECT_EQ(kTableNames, names);

    // Each name reaches a table of its own, a dotted name as the field of its parent; the loaded-modules
    // table knows each under its full name.
    EXPECT_TRUE(Check("local seen = {}"
                      " for _, name in ipairs(" +
                      LuaList(kTableNames) +
                      ") do"
                      "  local t = _G"
                      "  for word in name:gmatch('[^.]+') do t = t[word] end"
                      "  assert(type(t) == 'table', name)"
                      "  assert(package.loaded[name] == t, name)"
                      "  assert(not seen[t], name)"
                      "  seen[t] = true"
                      " end"
                      " assert(type(cursor.primary) == 'table' and cursor.primary ~= cursor)"
                      " assert(rawget(layoutWindow, 'gui') == layoutWindow.gui)"));
    EXPECT_EQ(0, lua_gettop(mLuaMan.GetState()));
}

TEST_F(ScriptTableList, ThePermanentSnapshotHoldsTheTables)
{
    EXPECT_TRUE(Check("local perm = debug.getregistry().__perm"
                      " assert(perm.object == object and perm.cursor == cursor)"
                      " assert(perm.cursor.primary == cursor.primary)"));
}

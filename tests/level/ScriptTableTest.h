#pragma once

#include "scripting/ScriptTable.h"
#include "tests/level/LevelTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A level world with the location "Room" loaded and current, for the tests of script tables. Lua helpers:
// try(f, ...) gives "ok" or the error without its position; show(...) gives its arguments as text, joined by
// ",". Each object named at OpenRoom gets a global of its name holding its ID.
class CScriptTableTest : public ::testing::Test
{
protected:
    // Writes "Room" with iObjects in its layer "L", loads it and makes it current.
    void OpenRoom(const std::string& iObjects, const std::vector<std::string>& iNames)
    {
        mWorld.WriteRoom("Room", iObjects);
        ASSERT_TRUE(mWorld.mLevelMan->LoadLocationPack("Room"));
        ASSERT_TRUE(mWorld.mLevelMan->SetCurrentLocation(mWorld.mLevelMan->FindLocationPack("Room")));
        ASSERT_TRUE(mWorld.Run("function try(f, ...) local ok, e = pcall(f, ...) if ok then return 'ok' end "
                               "return (string.gsub(tostring(e), '^[^:]*:%d+: ', '')) end "
                               "function show(...) local t = {} for i = 1, select('#', ...) do "
                               "t[i] = tostring((select(i, ...))) end return table.concat(t, ',') end"));
        for (const std::string& name : iNames)
        {
            ASSERT_NE(-1, mWorld.Id("Room/L/" + name)) << name;
            ASSERT_TRUE(mWorld.Run(name + " = " + std::to_string(mWorld.Id("Room/L/" + name))));
        }
    }

    // The outcome of the call text "f, arguments": "ok", or the error without its position.
    std::string Try(const std::string& iCall)
    {
        if (!mWorld.Run("result = try(" + iCall + ")"))
            return "<script failed: " + mWorld.LastMessage() + ">";
        return mWorld.Global("result");
    }
    // The values of the expression as text, joined by ",".
    std::string Value(const std::string& iExpression)
    {
        if (!mWorld.Run("value = show(" + iExpression + ")"))
            return "<script failed: " + mWorld.LastMessage() + ">";
        return mWorld.Global("value");
    }
    double Number(const std::string& iExpression) { return std::stod(Value(iExpression)); }

    // Every entry name of a table, in order.
    static std::vector<std::string> EntryNames(const CScriptEntry* iEntries)
    {
        std::vector<std::string> names;
        for (const CScriptEntry* entry = iEntries; entry->GetName(); ++entry)
            names.push_back(entry->GetName());
        return names;
    }

    // Calls every entry of the table with its count (its first argument iId, the others 0) and one argument
    // fewer and more: only the count is refused with "<table>.<entry>: Invalid number of arguments".
    void ExpectCounts(const std::string& iTable, const std::vector<std::pair<std::string, int>>& iEntries,
                      const std::string& iId)
    {
        for (const auto& entry : iEntries)
        {
            const std::string function = iTable + "." + entry.first;
            for (int count : {entry.second - 1, entry.second, entry.second + 1})
            {
                std::string call = function;
                for (int i = 0; i < count; ++i)
                    call += i == 0 ? ", " + iId : ", 0";
                SCOPED_TRACE(call);
                const std::string refused = function + ": Invalid number of arguments";
                if (count == entry.second)
                    EXPECT_NE(refused, Try(call));
                else
                    EXPECT_EQ(refused, Try(call));
            }
        }
    }

    CLevelWorld mWorld;
};

#include "core/MemoryStream.h"
#include "scripting/LuaMan.h"
#include "tests/support/CpuTime.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/PlainWalk.h"
#include "tests/support/TouchedMemory.h"

#include <gtest/gtest.h>
#include <lua.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

// What saving and loading a script state costs grows with its size, and saving costs what a plain walk of the
// values costs: each test compares the processor time of two sizes, of two kinds of the same size, or of a
// save and a plain walk of the same values, measured in turn in the same test.
namespace
{
class LuaPersistCost : public ::testing::Test
{
protected:
    // A fresh state that ran iCode.
    void Build(const std::string& iCode)
    {
        ASSERT_TRUE(mLuaMan.Init());
        ASSERT_TRUE(mLuaMan.RunString(iCode));
    }
    // The processor time of the fastest of a few saves of the state, each into a stream of its own, all kept
    // to the end: each save touches fresh memory, as a game's does, whatever the allocator kept of the last
    // one. oRecord is the last one.
    double SaveCost(std::string* oRecord = nullptr)
    {
        std::vector<std::unique_ptr<CMemoryStream>> streams;
        const double cost = FastestRun(
            [&]
            {
                streams.push_back(std::make_unique<CMemoryStream>());
                EXPECT_TRUE(mLuaMan.Save(*streams.back()));
            });
        if (oRecord)
            oRecord->assign(reinterpret_cast<const char*>(streams.back()->GetData()),
                            streams.back()->GetSize());
        return cost;
    }
    // The processor time of the fastest of a few loads of the record, each into a fresh state.
    double LoadCost(const std::string& iRecord)
    {
        return FastestRun(
            [&]
            {
                CMemoryStream stream(iRecord.data(), static_cast<uint32_t>(iRecord.size()));
                EXPECT_TRUE(mLuaMan.Load(stream));
            });
    }

    // The least processor times of a plain walk of the global kept of iWalked, a save of the state and the
    // check's writing of it as a load made it, measured in turn, over five rounds: what else a busy machine
    // does slows one round more than another, where a writer that does too much costs too much in every round.
    // Each walk and each save touches fresh memory, as a game's save does: all are kept to the end.
    struct TWriteCosts
    {
        double mWalk = 0.0;
        double mSave = 0.0;
        double mHandOn = 0.0;
    };
    TWriteCosts WriteCostsBesideAWalk(lua_State* iWalked)
    {
        std::vector<std::unique_ptr<std::string>> walks;
        std::vector<std::unique_ptr<CMemoryStream>> saves;
        TWriteCosts costs;
        for (int round = 0; round < 5; ++round)
        {
            const double walked = FastestRun(
                [&]
                {
                    walks.push_back(std::make_unique<std::string>());
                    lua_getglobal(iWalked, "kept");
                    PlainWalk(iWalked, -1, *walks.back());
                    lua_pop(iWalked, 1);
                },
                1);
            const double saved = FastestRun(
                [&]
                {
                    saves.push_back(std::make_unique<CMemoryStream>());
                    EXPECT_TRUE(mLuaMan.Save(*saves.back()));
                },
                1);
            const double handed = FastestRun(
                [&]
                {
                    saves.push_back(std::make_unique<CMemoryStream>());
                    EXPECT_TRUE(mLuaMan.SaveValuesAsMade(*saves.back()));
                },
                1);
            costs.mWalk = round == 0 ? walked : std::min(costs.mWalk, walked);
            costs.mSave = round == 0 ? saved : std::min(costs.mSave, saved);
            costs.mHandOn = round == 0 ? handed : std::min(costs.mHandOn, handed);
        }
        return costs;
    }

    CMessageRecorder mMessages;
    CLuaMan mLuaMan;
};

// Lua code that fills the global list with iCount strings of iLength bytes made by iMake(i).
std::string Strings(int iCount, const std::string& iMake)
{
    return "list = {} for i = 1, " + std::to_string(iCount) + " do list[i] = " + iMake + " end";
}
} // namespace

TEST_F(LuaPersistCost, SavingFourTimesTheStringsCostsAboutFourTimesAsMuch)
{
    // 10 and 40 MB of distinct strings of 999 bytes, each in a state of its own. The first save of each goes
    // into a fresh stream and touches fresh memory, as much as it writes and what the stream's growth copies;
    // the ones after it go into the stream it left, so that their time is the writer's own work, whatever the
    // allocator kept of the memory of what ran before.
    const std::string make = "string.format('%08d|', i):rep(111)";
    CLuaMan states[2];
    CMemoryStream streams[2];
    size_t touched = 0;
    for (int large : {0, 1})
    {
        ASSERT_TRUE(states[large].Init());
        ASSERT_TRUE(states[large].RunString(Strings(large ? 40000 : 10000, make)));
        touched = TouchedMemory([&] { EXPECT_TRUE(states[large].Save(streams[large])); });
    }
    // Measured in turn, a few rounds while over: what else a busy machine does slows one round more than
    // another, where a writer that copies the blob as it grows costs too much in every round.
    double cost[2] = {};
    for (int round = 0; round < 4 && (round == 0 || cost[1] >= 6 * cost[0]); ++round)
    {
        for (int large : {0, 1})
        {
            const double spent = FastestRun(
                [&]
                {
                    streams[large].Truncate(0);
                    EXPECT_TRUE(states[large].Save(streams[large]));
                });
            cost[large] = round == 0 ? spent : std::min(cost[large], spent);
        }
    }
    // A blob copied whole each time it grows makes it 8 to 16 times as much, with as much fresh memory.
    EXPECT_LT(cost[1], 6 * cost[0]) << cost[0] << " s for 10 MB, " << cost[1] << " s for 40 MB";
    EXPECT_LT(touched, 8 * size_t(streams[1].GetSize()))
        << touched << " bytes touched for a record of " << streams[1].GetSize();
    EXPECT_EQ(0u, mMessages.GetCount());
}

TEST_F(LuaPersistCost, StringsThatLuaHashesAlikeAreFoundByTheirAddress)
{
    // 16000 strings of 200 bytes that differ only in their first seven, which Lua's hash skips (it reads
    // every seventh byte from the last down to the eleventh): all of one hash, which a lookup by value (in a
    // Lua table, say) walks each time. Against as many that differ in their last seven, saved in turn with
    // them, so that what else the machine does weighs on both. The streams keep their memory between saves:
    // only the writer's own work counts.
    CLuaMan alike;
    CLuaMan apart;
    ASSERT_TRUE(alike.Init() && apart.Init());
    ASSERT_TRUE(alike.RunString(Strings(16000, "string.format('%07d', i) .. string.rep('x', 193)")));
    ASSERT_TRUE(apart.RunString(Strings(16000, "string.rep('x', 193) .. string.format('%07d', i)")));
    CMemoryStream streams[2];
    double fastest[2] = {};
    for (int round = 0; round < 5; ++round)
    {
        for (int i = 0; i < 2; ++i)
        {
            streams[i].Truncate(0);
            const double start = ThreadCpuSeconds();
            EXPECT_TRUE((i == 0 ? alike : apart).Save(streams[i]));
            const double spent = ThreadCpuSeconds() - start;
            fastest[i] = round == 0 ? spent : std::min(fastest[i], spent);
        }
    }
    EXPECT_LT(fastest[0], 2 * fastest[1])
        << fastest[0] << " s for strings Lua hashes alike, " << fastest[1] << " s apart";
    EXPECT_EQ(0u, mMessages.GetCount());
}

TEST_F(LuaPersistCost, ClosuresOfOneFunctionOfALongScriptCostWhatThoseOfAShortOneCost)
{
    // 20,000 closures of one function, and 2,000 pairs of closures that share a cell, whose source is the
    // whole text of their script: a line, or 100 KB.
    auto build = [](int iBytes)
    {
        return "assert(loadstring('-- ' .. string.rep('x', " + std::to_string(iBytes) +
               ") .. '\\nfunction make(i) return function() return i end end "
               "function pair() local n = 0 return function() n = n + 1 end, function() return n end "
               "end'))() "
               "fns, pairs = {}, {} for i = 1, 20000 do fns[i] = make(i) end "
               "for i = 1, 2000 do pairs[i] = {pair()} end pairs[2][1]()";
    };
    double save[2] = {};
    double load[2] = {};
    for (int text : {0, 1})
    {
        Build(build(text == 0 ? 10 : 100000));
        std::string record;
        save[text] = SaveCost(&record);
        load[text] = LoadCost(record);
        // Each pair has a cell of its own.
        ASSERT_TRUE(mLuaMan.RunString(
            "assert(fns[20000]() == 20000 and #debug.getinfo(fns[1], 'S').source > " +
            std::string(text == 0 ? "10" : "100000") +
            ") pairs[3][1]() assert(pairs[3][2]() == 1 and pairs[2][2]() == 1 and pairs[1][2]() == 0)"));
    }
    // Copying the text for each function makes it hundreds of times as much.
    EXPECT_LT(save[1], 2 * save[0]) << save[0] << " s to save with a short text, " << save[1] << " s long";
    EXPECT_LT(load[1], 2 * load[0]) << load[0] << " s to load with a short text, " << load[1] << " s long";
    EXPECT_EQ(0u, mMessages.GetCount());
}

TEST_F(LuaPersistCost, SavingCostsAboutWhatAPlainWalkOfTheValuesCosts)
{
    // Many small values, the work of a save being mostly what it does for each: against a plain walk of the
    // same values with the Lua API (PlainWalk.h), which looks each up in a reference table and appends its
    // bytes, as any writer of the format must. Bookkeeping for each value (a path's text for each key, a heap
    // node for each string, the pairs of each table copied) made a save cost eight or nine times the walk
    // here. In this build, unoptimised and instrumented, the writer's own code weighs more beside the walk's,
    // which is mostly Lua's, and a busy machine moves the ratios by half: beside busy processes the check's
    // writing costs 0.9 to 1.3 times the walk (2 is allowed) and a save, which counts what the load of the blob
    // it wrote would spend as the loader's scan does (CountPersistBlobCost), 1.6 to 2.7 times it (4 is
    // allowed). A writer twice as slow is told by vellomire-costbench (bench/README.md), in an optimised build;
    // value_saves.sh holds the release build's saves to 1.2 times its walk, 1.4 times at 40 MB.
    struct TCase
    {
        const char* mName;
        const char* mValues;
    };
    const TCase cases[] = {
        {"50,000 small arrays", "kept = {} for i = 1, 50000 do kept[i] = {i, 'n' .. i} end"},
        {"25,000 objects",
         "kept = {} for i = 1, 25000 do "
         "kept[i] = {name = 'obj' .. i, x = i, y = i * 2, visible = true, tags = {'a', 'b'}} end"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.mName);
        Build(c.mValues);
        const TWriteCosts costs = WriteCostsBesideAWalk(mLuaMan.GetState());
        EXPECT_LT(costs.mSave, 4 * costs.mWalk)
            << costs.mSave << " s to save, " << costs.mWalk << " s to walk";
        EXPECT_LT(costs.mHandOn, 2 * costs.mWalk)
            << costs.mHandOn << " s to write as made, " << costs.mWalk << " s to walk";
    }
    EXPECT_EQ(0u, mMessages.GetCount());
}

TEST_F(LuaPersistCost, ClosuresOfOneFunctionDumpItsCodeOnce)
{
    // 3,000 closures of one function of 141 KB of code save at about what a plain walk of 3,000 closures of a
    // short function and one of the long one costs (PlainWalk dumps each function it meets), measured in turn
    // in the same test, and so does the check's writing of them as a load made them: 0.85 to 1.05 times the
    // walk for the save, 0.55 to 0.75 times for the writing in this build, beside busy processes (1.6 and 1.3
    // are allowed), where a save that dumps, hashes and compares the code of each closure costs 30 times it.
    // A writer twice as slow is told by vellomire-costbench (bench/README.md), in an optimised build.
    const std::string make = "local text = {'local function make(i) return function() local s = 0'} "
                             "for k = 1, 3600 do text[#text + 1] = 's = s % 1000 + ' .. k end "
                             "text[#text + 1] = 'return s + i end end return make' "
                             "local make = assert(loadstring(table.concat(text, '\\n')))() ";
    Build(make + "kept = {} for i = 1, 3000 do kept[i] = make(i) end");
    CLuaMan plain;
    ASSERT_TRUE(plain.Init());
    ASSERT_TRUE(
        plain.RunString(make + "kept = {make(0)} for i = 2, 3001 do kept[i] = function() return i end end"));
    const TWriteCosts costs = WriteCostsBesideAWalk(plain.GetState());
    EXPECT_LT(costs.mSave, 1.6 * costs.mWalk)
        << costs.mSave << " s to save, " << costs.mWalk << " s to walk";
    EXPECT_LT(costs.mHandOn, 1.3 * costs.mWalk)
        << costs.mHandOn << " s to write as made, " << costs.mWalk << " s to walk";
}

TEST_F(LuaPersistCost, ClosuresOfOneFunctionLoadAtAFewTimesWhatLuaPaysToMakeThem)
{
    // 100,000 closures of one small function, each with cells of its own, against Lua making the same values
    // in a fresh state, measured in turn, both once the process has the memory they take: what either pays
    // for memory it touches for the first time is most of its cost, and the one first measured would pay it
    // for both. A load that made each closure on its own (a key built and looked up, a table and a call of a
    // generated function for each) cost about ten times Lua's making in the release build, and more here;
    // made in bulk, a load costs a few times Lua's making in that build (the cells' values and the
    // environments set, the indices kept), and here, where the loader's own code is unoptimised and
    // instrumented, 5 to 6.3 times, 7 while other programs keep the machine busy (9 is allowed, so that a
    // loader twice as slow fails).
    struct TCase
    {
        const char* mName;
        const char* mValues;
        const char* mCheck; // that the load gave them back, each with its own cells
        double mBound;      // times Lua's making
    };
    const TCase cases[] = {
        {"a closure of its loop counter",
         "fns = {} for i = 1, 100000 do fns[i] = function() return i end end",
         "for i = 1, 100000 do assert(fns[i]() == i) end", 9},
        {"three cells of its own each",
         "fns = {} for i = 1, 100000 do local a, b, c = i, i, 'x' "
         "fns[i] = function() a = a + 1 return a + b, c end end",
         "for i = 1, 100000 do assert(fns[i]() == 2 * i + 1) end", 9},
        // Placed by their addresses, which the load gives in another order than Lua's making did, the keys
        // cost their inserts more than the closures do.
        {"closures as keys", "fns = {} for i = 1, 100000 do fns[function() return i end] = i end",
         "local n = 0 for f, i in pairs(fns) do assert(f() == i) n = n + 1 end assert(n == 100000)", 9},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.mName);
        Build(c.mValues);
        CMemoryStream saved;
        ASSERT_TRUE(mLuaMan.Save(saved));
        const std::string record(reinterpret_cast<const char*>(saved.GetData()), saved.GetSize());
        // The memory both take.
        LoadCost(record);
        // In turn, the fastest of five rounds of each: what else a busy machine does slows one round more than
        // another, where a loader that does too much for each closure costs too much in every round.
        double make = 0.0;
        double load = 0.0;
        for (int round = 0; round < 5; ++round)
        {
            // Only Lua's making counts, not the fresh state's start or end.
            CLuaMan fresh;
            ASSERT_TRUE(fresh.Init());
            const double start = ThreadCpuSeconds();
            ASSERT_TRUE(fresh.RunString(c.mValues));
            const double made = ThreadCpuSeconds() - start;
            const double loaded = FastestRun(
                [&]
                {
                    CMemoryStream stream(record.data(), static_cast<uint32_t>(record.size()));
                    EXPECT_TRUE(mLuaMan.Load(stream));
                },
                1);
            make = round == 0 ? made : std::min(make, made);
            load = round == 0 ? loaded : std::min(load, loaded);
        }
        EXPECT_LT(load, c.mBound * make) << load << " s to load, " << make << " s for Lua to make them";
        EXPECT_TRUE(mLuaMan.RunString(c.mCheck));
    }
    EXPECT_EQ(0u, mMessages.GetCount());
}

TEST_F(LuaPersistCost, GroupsOfOneLargeFunctionInManyShapesLoadItsCodeOnce)
{
    // Closures of one function of about 500 KB of code in groups that share a cell, each closure with a cell
    // of its own too: the group of k closures has k + 1 cells, a shape of its own. Twenty groups of 2 to 21
    // closures against the group of 21 alone, loaded in turn: a loader that loaded the code once for each
    // shape of group (a linker of its own for each) cost about twenty times the one group and kept twenty
    // copies of the code; with the code loaded once for all, the twenty groups cost about what the one does,
    // and what the load makes is about what the blob holds.
    auto build = [](int iFirst)
    {
        return "local make = assert(loadstring('return function(k) local n = 0 local fs = {} for j = 1, k do "
               "local b = j fs[j] = function() ' .. string.rep('n = n + b ', 15000) .. ' return n end end "
               "return fs end'))() "
               "groups = {} for k = " +
               std::to_string(iFirst) + ", 21 do groups[k] = make(k) end";
    };
    std::string records[2];
    for (int many : {0, 1})
    {
        Build(build(many ? 2 : 21));
        SaveCost(&records[many]);
    }
    CLuaMan fresh;
    ASSERT_TRUE(fresh.Init());
    const int freshKilobytes = lua_gc(fresh.GetState(), LUA_GCCOUNT, 0);
    double cost[2] = {};
    for (int round = 0; round < 3 && (round == 0 || cost[1] >= 2 * cost[0]); ++round)
    {
        for (int many : {0, 1})
        {
            const double spent = LoadCost(records[many]);
            cost[many] = round == 0 ? spent : std::min(cost[many], spent);
        }
    }
    EXPECT_LT(cost[1], 2 * cost[0]) << cost[1] << " s for twenty shapes, " << cost[0] << " s for one";
    // All that the load made, before and after a collection: the garbage of the load, then what stays.
    lua_State* L = mLuaMan.GetState();
    const size_t blob = records[1].size() / 1024;
    const size_t made = static_cast<size_t>(lua_gc(L, LUA_GCCOUNT, 0) - freshKilobytes);
    lua_gc(L, LUA_GCCOLLECT, 0);
    const size_t kept = static_cast<size_t>(lua_gc(L, LUA_GCCOUNT, 0) - freshKilobytes);
    EXPECT_LT(made, 3 * blob) << made << " KB made by the load of a blob of " << blob << " KB";
    EXPECT_LT(kept, 2 * blob) << kept << " KB kept after the load of a blob of " << blob << " KB";
    // Each group shares its cell, and its own only.
    EXPECT_TRUE(mLuaMan.RunString("groups[21][1]() assert(groups[21][2]() == (1 + 2) * 15000) "
                                  "assert(groups[20][1]() == 15000)"));
    EXPECT_EQ(0u, mMessages.GetCount());
}

// The check of a saved script state in a process of its own: what the save's code made comes back as plain
// values, what it may not do is refused by name, and one step that costs without bound ends the check at
// its processor time.
#include "core/MemoryStream.h"
#include "scripting/LuaMan.h"
#include "scripting/SavedCodeGuard.h"
#include "scripting/ScriptStateCheck.h"
#include "scripting/ScriptTable.h"
#include "tests/scripting/LowSavedCodeLimits.h"
#include "tests/support/MessageRecorder.h"

#include <gtest/gtest.h>
#include <lua.h>

#include <cstring>
#include <string>

namespace
{
int Answer(lua_State* L)
{
    lua_pushnumber(L, 42);
    return 1;
}

const CScriptEntry kProbe[] = {ScriptEntry<Answer>("answer"), kEndOfTable};
const std::vector<TScriptTable> kTables = {{"probe", kProbe}};

// A blob whose root holds one table, "keys", with iCount number keys that Lua hashes alike (it sums the
// double's two 32-bit words): each insert walks all the keys before it, and each growth of the table all.
std::string CollidingKeysBlob(uint32_t iCount)
{
    std::string blob("VLST\x02\0\0\0", 8);
    blob += std::string("\x07\x00\x04\x04\0\0\0keys\x07\x00", 13);
    for (uint32_t i = 0; i < iCount; ++i)
    {
        const uint32_t high = 0x43300000 + i; // numbers from 2^52 on
        const uint32_t low = 7 - high;
        blob += '\x03';
        blob.append(reinterpret_cast<const char*>(&low), 4);
        blob.append(reinterpret_cast<const char*>(&high), 4);
        blob += '\x02';
    }
    blob += std::string("\0\0", 2);
    return blob;
}

class ScriptStateCheck : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(mLuaMan.Init()); }

    // The blob of the globals as the save would hold them, after the code ran.
    std::string SavedBlob(const std::string& iCode)
    {
        EXPECT_TRUE(Runs(mLuaMan, iCode));
        CMemoryStream stream;
        EXPECT_TRUE(mLuaMan.Save(stream));
        uint32_t size = 0;
        std::memcpy(&size, stream.GetData(), sizeof(size));
        return std::string(reinterpret_cast<const char*>(stream.GetData()) + 4, size);
    }

    TScriptStateVerdict Check(const std::string& iBlob)
    {
        TScriptStateVerdict verdict;
        const bool loads = CheckScriptStateBlob(mLuaMan.GetScriptTables(), iBlob, verdict);
        EXPECT_EQ(loads, verdict.mLoads);
        return verdict;
    }

    // Loads the blob into a fresh manager, with no code run, as the game does.
    bool LoadAsTheGame(CLuaMan& ioLuaMan, const std::string& iBlob)
    {
        TScriptStateRecord record;
        record.mBlob = iBlob;
        return ioLuaMan.LoadRecord(record, false);
    }

    // Runs Lua that raises on failure in the manager; its messages are failures.
    bool Runs(CLuaMan& ioLuaMan, const std::string& iCode)
    {
        const bool ran = ioLuaMan.RunString(iCode);
        for (const std::string& text : mMessages.GetTexts())
            ADD_FAILURE() << text;
        mMessages.Clear();
        return ran;
    }

    CMessageRecorder mMessages;
    CLuaMan mLuaMan{kTables};
};
} // namespace

TEST_F(ScriptStateCheck, AStateWithoutCodeLoadsAsItWasSaved)
{
    const std::string blob = SavedBlob("kept = {1, 'two', {three = 3}} answer = probe.answer");
    const TScriptStateVerdict verdict = Check(blob);
    EXPECT_TRUE(verdict.mLoads) << verdict.mError;
    EXPECT_TRUE(verdict.mMadeBlob.empty());
    CLuaMan game(kTables);
    ASSERT_TRUE(LoadAsTheGame(game, blob));
    EXPECT_TRUE(Runs(game, "assert(kept[3].three == 3 and answer == probe.answer and answer() == 42)"));
}

TEST_F(ScriptStateCheck, WhatASavesCodeMadeComesBackAsPlainValues)
{
    const std::string blob =
        SavedBlob("local done = coroutine.create(function() end) coroutine.resume(done) "
                  "local mt = {} mt.__persist = function(t) local a = t.a return function() "
                  "local n = 0 local function bump() n = n + 1 return n end "
                  "local proxy, lent = newproxy(true), newproxy(true) getmetatable(proxy).__persist = true "
                  "getmetatable(lent).__persist = function() return function() return newproxy(true) end end "
                  "return setmetatable({a = a + 3, bump = bump, peek = function() return n end, "
                  "proxy = proxy, lent = lent, done = done}, "
                  "{__index = function() return 'meta' end}) end end "
                  "saved = {x = setmetatable({a = 3}, mt)}");
    ASSERT_TRUE(mLuaMan.RunString("saved = nil"));
    const TScriptStateVerdict verdict = Check(blob);
    ASSERT_TRUE(verdict.mLoads) << verdict.mError;
    ASSERT_FALSE(verdict.mMadeBlob.empty());
    // The game loads what the code made, and none of its code runs there.
    CLuaMan game(kTables);
    ASSERT_TRUE(LoadAsTheGame(game, verdict.mMadeBlob));
    EXPECT_FALSE(game.HasLoadRunCode());
    EXPECT_TRUE(Runs(game, "local x = saved.x assert(x.a == 6 and x.other == 'meta') "
                           "assert(x.bump() == 1 and x.bump() == 2 and x.peek() == 2) "
                           "assert(getmetatable(x.proxy).__persist == true) "
                           "assert(type(getmetatable(x.lent).__persist) == 'function') "
                           "assert(coroutine.status(x.done) == 'dead')"));
    // The saved blob itself would run the code: the game refuses it.
    mMessages.Clear();
    CLuaMan refusing(kTables);
    EXPECT_FALSE(LoadAsTheGame(refusing, blob));
    EXPECT_EQ("Script state not loaded: it holds code that runs on load, which only its check runs",
              refusing.GetLoadError());
}

TEST_F(ScriptStateCheck, WhatTheCodeMayNotDoIsRefusedByName)
{
    const struct
    {
        const char* mMaking; // the body of the function that makes saved.x
        const char* mError;
        const char* mSealedCall;
    } cases[] = {
        {"os.remove('x') return {}",
         "Script state not loaded: its code calls os.remove while it makes saved.x", ""},
        {"return {probe.answer()}",
         "Script state not loaded: its code calls probe.answer while it makes saved.x", ""},
        {"error('mine')",
         "Script state not loaded: its code raises an error while it makes saved.x: \"[string \"", ""},
        // What no save can hold cannot be handed on to the game either.
        {"local co = coroutine.create(function() coroutine.yield() end) coroutine.resume(co) return {co = "
         "co}",
         "Script state not loaded: its code makes what cannot be handed on to the game: a suspended "
         "coroutine "
         "at saved.x.co",
         ""},
        {"return {iterate = ipairs({})}",
         "Script state not loaded: its code makes what cannot be handed on to the game: a C function that is "
         "no permanent at saved.x.iterate",
         ""},
        // Nor what a later save of the game would refuse.
        {"return {p = newproxy()}",
         "Script state not loaded: its code makes what cannot be handed on to the game: userdata at "
         "saved.x.p",
         ""},
        {"return {p = newproxy(true)}",
         "Script state not loaded: its code makes what cannot be handed on to the game: userdata at "
         "saved.x.p",
         ""},
        {"local p = newproxy(true) getmetatable(p).__persist = false return {p = p}",
         "Script state not loaded: its code makes what cannot be handed on to the game: a userdata whose "
         "__persist is false at saved.x.p",
         ""},
        {"local p = newproxy(true) getmetatable(p).__persist = tostring return {p = p}",
         "Script state not loaded: its code makes what cannot be handed on to the game: a userdata whose "
         "__persist is a C function at saved.x.p",
         ""},
        {"return {t = setmetatable({}, {__persist = false})}",
         "Script state not loaded: its code makes what cannot be handed on to the game: a table whose "
         "__persist is false at saved.x.t",
         ""},
        {"return {t = setmetatable({}, {__persist = tostring})}",
         "Script state not loaded: its code makes what cannot be handed on to the game: a table whose "
         "__persist is a C function at saved.x.t",
         ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mMaking);
        const std::string blob =
            SavedBlob(std::string("saved = {x = setmetatable({}, {__persist = function() "
                                  "return function() ") +
                      c.mMaking + " end end})}");
        const TScriptStateVerdict verdict = Check(blob);
        EXPECT_FALSE(verdict.mLoads);
        EXPECT_EQ(0u, verdict.mError.find(c.mError)) << verdict.mError;
        EXPECT_EQ(c.mSealedCall, verdict.mFirstSealedCall);
    }
    // Nothing of the running state was touched.
    EXPECT_TRUE(mLuaMan.RunString("assert(type(saved.x) == 'table' and probe.answer() == 42)"));
}

// However long one step takes, the check is ended once it has used its processor time; the loader's own
// inserts of keys that Lua hashes alike (hours at this size) are refused before they are made.
TEST_F(ScriptStateCheck, OneStepThatCostsWithoutBoundEndsTheCheckAtItsTime)
{
    const CLowLimits limits(0.5);
    // One instruction of the code that scans the array of a table whose border Lua looks for one by one
    // (a few milliseconds each here): a thousand of them run well past the time, however fast the machine.
    const std::string lengthLoop =
        SavedBlob("saved = {x = setmetatable({}, {__persist = function() return function() "
                  "local t = {} local j = 2^20 + 1 while j < 2^31 do t[j] = true j = j * 2 end "
                  "for i = 1, 2^20 do t[i] = true end local n = 0 " +
                  []
                  {
                      std::string lengths;
                      for (int i = 0; i < 1000; ++i)
                          lengths += "n = n + #t ";
                      return lengths;
                  }() +
                  "return {n} end end})}");
    const struct
    {
        const char* mName;
        std::string mBlob;
        const char* mError;
        bool mTimed; // ended for its time
    } cases[] = {
        {"keys in one bucket", CollidingKeysBlob(1 << 16),
         "Script state not loaded: a table whose keys Lua hashes alike at keys", false},
        {"a length that scans", lengthLoop, "Script state not loaded: it", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mName);
        const TScriptStateVerdict verdict = Check(c.mBlob);
        EXPECT_FALSE(verdict.mLoads);
        EXPECT_EQ(0u, verdict.mError.find(c.mError)) << verdict.mError;
        EXPECT_EQ(c.mTimed,
                  verdict.mError.find("more than 0.5 seconds of processor time") != std::string::npos)
            << verdict.mError;
        // Ended a moment after its time at the latest, however busy the machine: its start-up and the grace.
        EXPECT_LT(verdict.mCheckSeconds, 0.5 + 0.5 + 0.5);
    }
}

TEST_F(ScriptStateCheck, AMadeUserdataKeepsItsFinalizerInTheGame)
{
    const std::string blob = SavedBlob("saved = setmetatable({}, {__persist = function() return function() "
                                       "local kept = newproxy(true) getmetatable(kept).__persist = true "
                                       "getmetatable(kept).__gc = function() finalized = true end "
                                       "return {kept = kept} end end})");
    const TScriptStateVerdict verdict = Check(blob);
    ASSERT_TRUE(verdict.mLoads) << verdict.mError;
    CLuaMan game(kTables);
    ASSERT_TRUE(LoadAsTheGame(game, verdict.mMadeBlob));
    EXPECT_TRUE(Runs(game, "assert(type(saved.kept) == 'userdata' and not finalized) "
                           "assert(type(getmetatable(saved.kept).__gc) == 'function') "
                           "saved = nil collectgarbage() collectgarbage() assert(finalized)"));
}

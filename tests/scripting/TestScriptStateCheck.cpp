// The check of a saved script state in a process of its own: what the save's code made comes back as plain
// values, what it may not do is refused by name, and one step that costs without bound ends the check at
// its processor time.
#include "core/MemoryStream.h"
#include "platform/os/MemoryFile.h"
#include "platform/os/Process.h"
#include "scripting/LuaMan.h"
#include "scripting/LuaPersist.h"
#include "scripting/SavedCodeGuard.h"
#include "scripting/ScriptStateCheck.h"
#include "scripting/ScriptTable.h"
#include "tests/scripting/LowSavedCodeLimits.h"
#include "tests/support/BusyProcessor.h"
#include "tests/support/ChildProcesses.h"
#include "tests/support/FailingNew.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <lauxlib.h>
#include <lua.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

// 3,000 strings of 64 bytes that differ in bytes 58 and 59, which Lua's hash skips: one hash for all, whose
// count walks some 4.5 million steps.
const char* const kOneHashStrings = "kept = {} for i = 1, 3000 do kept[i] = string.rep('a', 58) .. "
                                    "string.char(33 + i % 90, 33 + math.floor(i / 90) % 90) .. 'aaaa' end";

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
        const bool loads =
            CheckScriptStateBlob(mLuaMan.GetScriptTables(), reinterpret_cast<const uint8_t*>(iBlob.data()),
                                 static_cast<uint32_t>(iBlob.size()), verdict);
        EXPECT_EQ(loads, verdict.mLoads);
        return verdict;
    }

    // The blob a check made, as bytes.
    static std::string MadeBlob(const TScriptStateVerdict& iVerdict)
    {
        return iVerdict.mMade ? std::string(reinterpret_cast<const char*>(iVerdict.mMade->GetData()),
                                            iVerdict.mMade->GetSize())
                              : std::string();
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
    EXPECT_EQ(nullptr, verdict.mMade);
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
    ASSERT_NE(nullptr, verdict.mMade);
    // The game loads what the code made, and none of its code runs there.
    CLuaMan game(kTables);
    ASSERT_TRUE(LoadAsTheGame(game, MadeBlob(verdict)));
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

// A userdata made as persistence's "special" userdata is: a newproxy whose metatable holds its value and a
// __persist function of the game's, a global. Its load function makes it with the game's maker, which sees
// the globals of a fresh state, where that function is not yet; so is a newproxy its code leaves without a
// __persist. Such userdata come to the game as they were made, and the game saves them again.
TEST_F(ScriptStateCheck, AUserdataMadeWithoutItsPersistFunctionComesToTheGame)
{
    const std::string blob = SavedBlob("local boxboolean function booleanpersist(u) "
                                       "local b, box = getmetatable(u).value, boxboolean "
                                       "return function() return box(b) end end "
                                       "boxboolean = function(b) local u = newproxy(true) "
                                       "getmetatable(u).value = b getmetatable(u).__persist = booleanpersist "
                                       "return u end "
                                       "R = {a = boxboolean(true), b = boxboolean(false), "
                                       "bare = setmetatable({}, {__persist = function() return function() "
                                       "local p = newproxy(true) getmetatable(p).kind = 'bare' return p "
                                       "end end})}");
    ASSERT_TRUE(mLuaMan.RunString("R = nil"));
    const TScriptStateVerdict verdict = Check(blob);
    ASSERT_TRUE(verdict.mLoads) << verdict.mError;
    const char* const made =
        "assert(type(R.a) == 'userdata' and getmetatable(R.a).value == true) "
        "assert(getmetatable(R.b).value == false and getmetatable(R.b) ~= getmetatable(R.a)) "
        "assert(type(R.bare) == 'userdata' and getmetatable(R.bare).kind == 'bare')";
    CLuaMan game(kTables);
    ASSERT_TRUE(LoadAsTheGame(game, MadeBlob(verdict)));
    EXPECT_TRUE(Runs(game, made));
    CMemoryStream again;
    ASSERT_TRUE(game.Save(again));
    again.Seek(0, CStream::SeekSet);
    CLuaMan later(kTables);
    ASSERT_TRUE(later.Load(again)) << later.GetLoadError();
    EXPECT_FALSE(later.HasLoadRunCode());
    EXPECT_TRUE(Runs(later, made));
}

// The memory bound is for what the save's code allocates: the saved values are the save's size, however
// large, with code or without; what the code adds beyond the bound is refused.
TEST_F(ScriptStateCheck, TheMemoryBoundCountsWhatTheCodeAllocatesNotTheSavedValues)
{
    const TSavedCodeLimits saved = GetSavedCodeLimits();
    TSavedCodeLimits limits = saved;
    limits.mBytes = size_t(4) << 20;
    SetSavedCodeLimits(limits);
    const std::string big = "big = {} for i = 1, 8000 do big[i] = string.format('%08d|', i):rep(111) end ";
    const auto making = [](const char* iName, const char* iBody)
    {
        return std::string(iName) + " = setmetatable({}, {__persist = function() return function() " + iBody +
               " end end}) ";
    };
    const std::string many = "local t = {} for i = 1, 6000 do t[i] = string.format('%08d:', i):rep(111) end "
                             "return t";
    const struct
    {
        const char* mName;
        std::string mCode;
        const char* mError; // "" when it loads
    } cases[] = {
        {"8 MB of saved strings", big, ""},
        {"8 MB of saved strings and a small table made", big + making("made", "return {n = 1}"), ""},
        {"6 MB made", making("adds", many.c_str()),
         "Script state not loaded: its code allocates more than 4 MB while it makes adds"},
        {"6 MB made beside 8 MB saved", big + making("adds", many.c_str()),
         "Script state not loaded: its code allocates more than 4 MB while it makes adds"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mName);
        const std::string blob = SavedBlob(c.mCode);
        ASSERT_TRUE(mLuaMan.RunString("big, made, adds = nil"));
        const TScriptStateVerdict verdict = Check(blob);
        EXPECT_EQ(std::string(c.mError), verdict.mError);
        if (!verdict.mLoads)
            continue;
        CLuaMan game(kTables);
        EXPECT_TRUE(LoadAsTheGame(game, verdict.mMade ? MadeBlob(verdict) : blob)) << game.GetLoadError();
        EXPECT_TRUE(Runs(game, "assert(#big == 8000 and #big[8000] == 999)"));
    }
    SetSavedCodeLimits(saved);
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
         "Script state not loaded: it holds a table whose keys would take too long to insert, at keys",
         false},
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

// A blob whose count passes what a load may spend is refused by the game's count of it, with the reason the
// loader gives for that count, before a check process is started for it; the same blobs within the bound are
// checked and load.
TEST_F(ScriptStateCheck, ABlobPastTheLoadsBoundIsRefusedWithoutAProcess)
{
    const std::string oneHash = SavedBlob(kOneHashStrings);
    ASSERT_TRUE(mLuaMan.RunString("kept = nil"));
    for (const std::string& blob : {CollidingKeysBlob(1 << 10), oneHash})
    {
        CLuaMan game(kTables);
        EXPECT_TRUE(LoadAsTheGame(game, blob)) << game.GetLoadError();
        const TScriptStateVerdict verdict = Check(blob);
        EXPECT_TRUE(verdict.mLoads) << verdict.mError;
    }
    const CLowLoadSteps steps(3000u * 3000u / 8);
    const struct
    {
        const char* mName;
        std::string mBlob;
        const char* mError;
    } cases[] = {
        {"keys in one bucket", CollidingKeysBlob(1 << 16),
         "Script state not loaded: it holds a table whose keys would take too long to insert, at keys"},
        {"strings of one hash", oneHash,
         "Script state not loaded: it holds strings that would take too long to make, at kept["},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mName);
        CLuaMan game(kTables);
        EXPECT_FALSE(LoadAsTheGame(game, c.mBlob));
        const TScriptStateVerdict verdict = Check(c.mBlob);
        EXPECT_FALSE(verdict.mLoads);
        EXPECT_EQ(0u, verdict.mError.find(c.mError)) << verdict.mError;
        EXPECT_EQ(game.GetLoadError(), verdict.mError);
        EXPECT_EQ("", verdict.mCheckFailure);
        EXPECT_EQ(0.0, verdict.mCheckSeconds);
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
    ASSERT_TRUE(LoadAsTheGame(game, MadeBlob(verdict)));
    EXPECT_TRUE(Runs(game, "assert(type(saved.kept) == 'userdata' and not finalized) "
                           "assert(type(getmetatable(saved.kept).__gc) == 'function') "
                           "saved = nil collectgarbage() collectgarbage() assert(finalized)"));
}

namespace
{
// One record of a check's answer.
std::string Record(char iKind, const std::string& iBytes)
{
    const uint32_t length = static_cast<uint32_t>(iBytes.size());
    return std::string(1, iKind) + std::string(reinterpret_cast<const char*>(&length), 4) + iBytes;
}

std::string Text(const std::string& iText)
{
    const uint32_t length = static_cast<uint32_t>(iText.size());
    return std::string(reinterpret_cast<const char*>(&length), 4) + iText;
}

std::string Size(size_t iSize)
{
    const uint32_t size = static_cast<uint32_t>(iSize);
    return std::string(reinterpret_cast<const char*>(&size), 4);
}

std::string Verdict(char iLoads)
{
    return Record('V', std::string(1, iLoads) + Text("") + Text(""));
}

// The test program stands in for the check process and gives the answer it is told, and the made blob
// (tests/support/TestMain).
class CToldAnswer
{
public:
    CToldAnswer(const std::string& iAnswer, const std::string& iMade, bool iWorksOn)
        : mFile(mFolder.WriteFile("answer", iAnswer)), mAnswer("VELLOMIRE_TEST_CHECK_ANSWER"),
          mMade("VELLOMIRE_TEST_CHECK_MADE"), mSpin("VELLOMIRE_TEST_CHECK_SPIN")
    {
        mAnswer.Set(mFile);
        mMade.Set(mFolder.WriteFile("made", iMade));
        if (iWorksOn)
            mSpin.Set("1");
        else
            mSpin.Unset();
    }

private:
    CTempDir mFolder;
    std::string mFile;
    CEnvironmentVariable mAnswer;
    CEnvironmentVariable mMade;
    CEnvironmentVariable mSpin;
};

// The soft limit of processor seconds of process iProcess; -1 for none or none known.
double ProcessorTimeLimit(int iProcess)
{
    std::ifstream limits("/proc/" + std::to_string(iProcess) + "/limits");
    for (std::string line; std::getline(limits, line);)
    {
        if (line.rfind("Max cpu time", 0) == 0)
        {
            std::istringstream fields(line.substr(std::strlen("Max cpu time")));
            std::string soft;
            fields >> soft;
            return soft == "unlimited" ? -1.0 : std::stod(soft);
        }
    }
    return -1.0;
}
} // namespace

// The check process is outside the game: an answer no check gives is refused, promptly, and nothing of it
// is taken; a well-formed one is.
TEST_F(ScriptStateCheck, AnswersNoCheckGivesAreRefused)
{
    const std::string plain = SavedBlob("plain = {1, 2, 3}");
    const std::string coded = SavedBlob("coded = setmetatable({}, {__persist = function() return function() "
                                        "return {made = true} end end})");
    const std::string made = MadeBlob(Check(coded));
    ASSERT_FALSE(made.empty());
    const CLowLimits limits(0.3);
    std::string steps;
    for (int i = 0; i < 200; ++i)
        steps += Record('S', "");
    const std::string madeSize = Size(made.size());
    const struct
    {
        const char* mName;
        const std::string& mSaved; // the blob checked
        std::string mAnswer;
        std::string mMade; // what lies in the made blob's file
        bool mWorksOn;
        const char* mFailure; // "" when it loads
    } cases[] = {
        {"a well-formed verdict", plain, Verdict(1), "", false, ""},
        {"a well-formed made blob", coded, Record('B', madeSize) + Verdict(1), made, false, ""},
        {"a verdict whose bool is neither 0 nor 1", plain, Verdict(2), "", false,
         "its script state's check gives an answer that cannot be read (a verdict that cannot be read)"},
        {"no verdict", plain, "", "", false, "its script state's check ends without an answer (status 0)"},
        {"a record of an unknown kind", plain, Record('Q', "x") + Verdict(1), "", false,
         "its script state's check gives an answer that cannot be read (a record of an unknown kind)"},
        {"a text record too long", plain, Record('M', std::string(70000, 'x')) + Verdict(1), "", false,
         "its script state's check gives an answer that cannot be read (a record too long)"},
        {"bytes after its verdict", plain, Verdict(1) + Record('M', ""), "", false,
         "its script state's check gives an answer that cannot be read (it goes on after its verdict)"},
        {"a made blob for a save that holds no code", plain, Record('B', madeSize) + Verdict(1), made, false,
         "its script state's check gives an answer that cannot be read (values made by code its save does "
         "not hold)"},
        {"a made blob of another size than it tells", coded, Record('B', Size(made.size() + 1)) + Verdict(1),
         made, false,
         "its script state's check gives an answer that cannot be read (made values that are not where it "
         "tells)"},
        {"two made blobs", coded, Record('B', madeSize) + Record('B', madeSize) + Verdict(1), made, false,
         "its script state's check gives an answer that cannot be read (two made blobs)"},
        {"a made blob's size of a wrong length", coded, Record('B', "xy") + Verdict(1), made, false,
         "its script state's check gives an answer that cannot be read (a record of a wrong length)"},
        {"a made blob beyond its room", coded, Record('B', Size(0xFFFFFFF0u)), "", true,
         "its script state's check gives an answer that cannot be read (a made blob too long)"},
        {"hands on again and again while it works", plain, steps, "", true,
         "its script state's check gives an answer that cannot be read (it hands on twice)"},
        {"hands on once and works on", plain, Record('S', ""), "", true, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mName);
        const CToldAnswer told(c.mAnswer, c.mMade, c.mWorksOn);
        const TScriptStateVerdict verdict = Check(c.mSaved);
        EXPECT_EQ(std::string(c.mFailure), verdict.mCheckFailure);
        const bool loads = c.mFailure[0] == '\0' && !c.mWorksOn;
        EXPECT_EQ(loads && !c.mMade.empty() ? c.mMade : std::string(), MadeBlob(verdict));
        EXPECT_EQ(loads, verdict.mLoads) << verdict.mError;
        // Ended at the bound's most: the load's time, and once more for handing on, with the grace.
        if (c.mWorksOn)
        {
            EXPECT_LT(verdict.mCheckSeconds, 2 * (0.3 + 0.5) + 0.5);
        }
    }
}

// A check that makes no progress while it could (stopped, blocked) is ended after its stall time, however
// long it would stay so.
TEST_F(ScriptStateCheck, AStoppedCheckIsEndedAndTheSaveRefused)
{
    TSavedCodeLimits limits = GetSavedCodeLimits();
    const TSavedCodeLimits saved = limits;
    limits.mSeconds = 20.0;
    limits.mStallSeconds = 0.5;
    SetSavedCodeLimits(limits);
    const std::string blob = SavedBlob("working = setmetatable({}, {__persist = function() return function() "
                                       "while true do end end end})");
    TScriptStateVerdict verdict;
    std::vector<int> stopped;
    {
        // Stopped as soon as it is seen: before it runs the program, or while it checks.
        // A check the game does not end fails the test at its own deadline instead of holding the run.
        const CChildStopper stopper;
        RunWithin(std::chrono::seconds(60), [&] { verdict = Check(blob); });
        stopped = stopper.GetStopped();
    }
    SetSavedCodeLimits(saved);
    ASSERT_EQ(1u, stopped.size()) << "no check process was seen";
    EXPECT_FALSE(verdict.mLoads);
    EXPECT_EQ("its script state's check makes no progress for 0.5 seconds (it is stopped or blocked)",
              verdict.mCheckFailure);
    EXPECT_LT(verdict.mCheckSeconds, 5.0);
    EXPECT_NE(0, kill(stopped[0], 0)) << "the stopped check is still there";
}

// Should the game not end it, the check process limits its own processor time through the kernel.
TEST_F(ScriptStateCheck, TheCheckProcessLimitsItsOwnProcessorTime)
{
    const CLowLimits limits(2.0);
    const std::string blob = SavedBlob("working = setmetatable({}, {__persist = function() return function() "
                                       "while true do end end end})");
    std::vector<int> before = ChildProcesses();
    std::thread check([&] { Check(blob); });
    double limit = -1.0;
    for (int look = 0; look < 2000 && limit < 0; ++look)
    {
        for (int child : ChildProcesses())
            if (std::find(before.begin(), before.end(), child) == before.end())
                limit = std::max(limit, ProcessorTimeLimit(child));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    check.join();
    EXPECT_GT(limit, 0.0) << "the check process set no limit of processor time";
    EXPECT_LE(limit, 2 * (2.0 + 0.5) + 1.0);
}

// The game's own load is bounded in its thread's processor time: a machine too busy to give it the processor
// refuses nothing, however long the load takes on the wall clock.
TEST_F(ScriptStateCheck, TheGamesLoadIsBoundedInItsOwnProcessorTime)
{
    const std::string blob = SavedBlob("big = {} for i = 1, 100000 do big[i] = {i, tostring(i)} end");
    ASSERT_TRUE(mLuaMan.RunString("big = nil"));
    const CPinnedToFirstProcessor pinned;
    if (!pinned.IsPinned())
        GTEST_SKIP() << "this thread cannot be kept to one processor";
    CLuaMan alone(kTables);
    const double start = GetThreadCpuSeconds();
    ASSERT_TRUE(LoadAsTheGame(alone, blob));
    const double cost = GetThreadCpuSeconds() - start;
    // Three more threads on the one processor: the wall clock runs about four times the load's work.
    const CLowLimits limits(2 * cost + 0.05);
    const CBusyFirstProcessor busy(3);
    CLuaMan shared(kTables);
    const auto wallStart = std::chrono::steady_clock::now();
    EXPECT_TRUE(LoadAsTheGame(shared, blob)) << shared.GetLoadError();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    EXPECT_GT(wall, 2 * cost + 0.05) << "the load was not kept from the processor: the test shows nothing";
}

// What the saved values cost to load grows with the save's size: a blob larger than the limits' bytes per
// time has its time once more for each such size, in the check as in the game's own load, so that a large
// save the game wrote loads however much a plain load of it costs.
TEST_F(ScriptStateCheck, ALargeBlobHasTheTimeOfItsSize)
{
    const std::string blob = SavedBlob("big = {} for i = 1, 100000 do big[i] = {i, tostring(i)} end");
    ASSERT_TRUE(mLuaMan.RunString("big = nil"));
    CLuaMan alone(kTables);
    const double start = GetThreadCpuSeconds();
    ASSERT_TRUE(LoadAsTheGame(alone, blob));
    const double cost = GetThreadCpuSeconds() - start;
    // A quarter of the load's cost for each sixteenth of the blob: four times its cost in all.
    const TSavedCodeLimits saved = GetSavedCodeLimits();
    TSavedCodeLimits limits = saved;
    limits.mSeconds = cost / 4;
    limits.mBytesPerSeconds = blob.size() / 16;
    SetSavedCodeLimits(limits);
    CLuaMan game(kTables);
    EXPECT_TRUE(LoadAsTheGame(game, blob)) << game.GetLoadError();
    const TScriptStateVerdict verdict = Check(blob);
    EXPECT_TRUE(verdict.mLoads) << verdict.mError;
    SetSavedCodeLimits(saved);
}

// The steps a load's count says it walks have their time beside the time of the blob's size in the check: the
// count decides what a save holds, so that a state the game saved loads however long Lua walks its buckets.
// Strings of one hash, which the check refuses for time with that of their size alone, pass it with the time of
// their steps. The game's own load of them runs no code and is bounded by their count alone: it loads them
// either way, whatever its clock says.
TEST_F(ScriptStateCheck, AStateHasTheTimeOfTheStepsItsCountWalks)
{
    const std::string blob = SavedBlob(kOneHashStrings);
    ASSERT_TRUE(mLuaMan.RunString("kept = nil"));
    TPersistBlobScan counted;
    CountPersistBlobCost(reinterpret_cast<const uint8_t*>(blob.data()), static_cast<uint32_t>(blob.size()),
                         counted);
    const uint64_t walked = counted.mCost.GetWalked();
    ASSERT_GT(walked, 3000u * 3000u / 4);
    CLuaMan alone(kTables);
    const double start = GetThreadCpuSeconds();
    ASSERT_TRUE(LoadAsTheGame(alone, blob));
    const double cost = GetThreadCpuSeconds() - start;
    for (const bool stepsCount : {false, true})
    {
        SCOPED_TRACE(stepsCount ? "with the time of its steps" : "with the time of its size alone");
        // A tenth of the load's cost for its size; its steps have four times its cost and the check's start.
        const CLowLimits limits(cost / 10, 0.0, stepsCount ? (4 * cost + 1.0) / double(walked) : 0.0);
        CLuaMan game(kTables);
        EXPECT_TRUE(LoadAsTheGame(game, blob)) << game.GetLoadError();
        const TScriptStateVerdict verdict = Check(blob);
        EXPECT_EQ(stepsCount, verdict.mLoads) << verdict.mError;
        if (!stepsCount)
        {
            EXPECT_NE(std::string::npos, verdict.mError.find("seconds of processor time to check"))
                << verdict.mError;
        }
    }
}

// What the saved values cost to load grows with the blob's size; what its code may run does not: beside many
// values, whose blob gives the load twenty-five times the code's time or more, the code is refused at its own
// time, in all its calls together, and the check costs that time beyond what checking the values does.
TEST_F(ScriptStateCheck, ASavesCodeHasItsFixedTimeWhateverTheBlobHolds)
{
    const std::string values = "big = {} for i = 1, 100000 do big[i] = {i, tostring(i)} end ";
    const double plain = Check(SavedBlob(values)).mCheckSeconds;
    // Loop turns that plain Lua runs in a tenth of a second, measured here: each function below runs one
    // tenth, ten tenths in all.
    lua_State* L = luaL_newstate();
    const double start = GetThreadCpuSeconds();
    ASSERT_EQ(0, luaL_dostring(L, "local n = 0 for i = 1, 2e7 do n = n + i end"));
    const long long turns = static_cast<long long>(2e7 * 0.1 / std::max(GetThreadCpuSeconds() - start, 1e-3));
    lua_close(L);
    const auto making = [](const std::string& iBody)
    { return "setmetatable({}, {__persist = function() return function() " + iBody + " end end})"; };
    const struct
    {
        const char* mName;
        std::string mCode;
        const char* mMaking;
    } cases[] = {
        {"one function that spins", "spin = " + making("while true do end"), "spin"},
        {"ten functions, each a tenth of a second",
         "parts = {} for i = 1, 10 do parts[i] = " +
             making("local n = 0 for i = 1, " + std::to_string(turns) + " do n = n + i end return {n}") +
             " end",
         "parts["},
    };
    const double code = 0.4;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mName);
        const std::string blob = SavedBlob(values + c.mCode);
        ASSERT_TRUE(mLuaMan.RunString("big, spin, parts = nil"));
        const TSavedCodeLimits saved = GetSavedCodeLimits();
        TSavedCodeLimits limits = saved;
        limits.mSeconds = code;
        const double load = std::max(10.0, 5 * plain);
        limits.mBytesPerSeconds = static_cast<size_t>(blob.size() * code / load);
        SetSavedCodeLimits(limits);
        const TScriptStateVerdict verdict = Check(blob);
        SetSavedCodeLimits(saved);
        EXPECT_FALSE(verdict.mLoads);
        EXPECT_EQ(0u,
                  verdict.mError.find(std::string("Script state not loaded: its code runs for more than 0.4 "
                                                  "seconds of processor time while it makes ") +
                                      c.mMaking))
            << verdict.mError;
        EXPECT_LT(verdict.mCheckSeconds, 1.5 * plain + code + 0.5) << "checking the values alone: " << plain;
    }
}

// A container of the loader's own that lacks memory is a lack of memory, named as Lua's own is: the game's
// load fails with "not enough memory" (which the game tells the player as such), and a check whose load
// lacks it runs out of memory. Neither is an error of no kind.
TEST_F(ScriptStateCheck, ALackOfMemoryOfTheLoadersOwnIsNamedAsOne)
{
    // Its scan keeps a few bytes for each of its 100,000 tables, in one container.
    TScriptStateRecord record;
    record.mBlob = SavedBlob("big = {} for i = 1, 100000 do big[i] = {i} end");
    ASSERT_TRUE(mLuaMan.RunString("big = nil"));
    const size_t large = size_t(256) << 10;
    {
        CLuaMan game(kTables);
        const CFailingNew failing(large);
        EXPECT_FALSE(game.LoadRecord(record, false));
        EXPECT_GT(failing.GetFailures(), 0u)
            << "no container of the loader's lacked memory: the test shows nothing";
        EXPECT_EQ("not enough memory", game.GetLoadError());
    }
    mMessages.Clear();
    CEnvironmentVariable failing(kFailingNewVariable);
    failing.Set(std::to_string(large));
    const TScriptStateVerdict verdict = Check(record.mBlob);
    EXPECT_FALSE(verdict.mLoads);
    EXPECT_EQ("its script state's check runs out of memory", verdict.mCheckFailure) << verdict.mError;
}

// So is one of the loader's own before or after its protected run, where it keeps the shared tables for the
// guard, whoever calls it: a permanent table of a long name costs the guard a copy of the name.
TEST_F(ScriptStateCheck, ALackOfMemoryOfTheLoadersOwnOutsideItsRunIsNamedAsOne)
{
    const std::string blob = SavedBlob("kept = 1");
    lua_State* L = mLuaMan.GetState();
    lua_pushcfunction(L, &UnpersistLuaValue);     // load
    lua_newtable(L);                              // load perm
    lua_getfield(L, LUA_REGISTRYINDEX, "__perm"); // load perm snapshot
    mLuaMan.CopyTable(-2, -1);
    lua_pop(L, 1); // load perm
    const std::string name(size_t(1) << 20, 'n');
    lua_pushlstring(L, name.data(), name.size()); // load perm name
    lua_newtable(L);                              // load perm name table
    lua_rawset(L, -3);                            // load perm
    TPersistBlob data;
    data.mData = reinterpret_cast<const uint8_t*>(blob.data());
    data.mSize = static_cast<uint32_t>(blob.size());
    lua_pushlightuserdata(L, &data);                                           // load perm blob
    lua_pushinteger(L, static_cast<lua_Integer>(ELoadedStateUse::ThrownAway)); // load perm blob use
    int status = 0;
    {
        const CFailingNew failing(name.size() / 2);
        status = lua_pcall(L, 3, 1, 0);
        EXPECT_GT(failing.GetFailures(), 0u)
            << "nothing of the loader's lacked memory: the test shows nothing";
    }
    EXPECT_EQ(LUA_ERRMEM, status);
    EXPECT_STREQ("not enough memory", lua_tostring(L, -1));
    lua_settop(L, 0);
}

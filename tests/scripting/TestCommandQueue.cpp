/*
 * Drives the script manager's command queue and its timed schedule against a clock that the tests
 * step by hand. Small Lua functions forward script calls to the shared manager, and the commands
 * leave letters in a Lua global, so the order in which they ran can be read back as text. A frame
 * moves the clock, runs handler code and then processes the commands, and what is due depends on
 * that order. Further tests compare the saved lists byte for byte, load them again and feed in
 * damaged records, which must leave the running state alone.
 */
#include "core/MemoryStream.h"
#include "core/TimeMan.h"
#include "scripting/LuaMan.h"
#include "scripting/ScriptArgs.h"
#include "scripting/ScriptTable.h"
#include "tests/support/MessageRecorder.h"

#include <gtest/gtest.h>
#include <lua.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
// The queue operations as scripts reach them, on the shared manager.
std::string Text(lua_State* L, int iIndex)
{
    std::string text;
    ReadStringArg(L, iIndex, text);
    return text;
}
// Like the other wrappers it returns 0, which tells Lua that no results were pushed.
int Append(lua_State* L)
{
    SLuaMan()->AppendCommand(Text(L, 1));
    return 0;
}
int Delete(lua_State* L)
{
    SLuaMan()->DeleteCommand(Text(L, 1));
    return 0;
}
int Clear(lua_State*)
{
    SLuaMan()->ClearCommands();
    return 0;
}
int Schedule(lua_State* L)
{
    // A script that leaves out the third argument gets a command that survives saving and loading;
    // a missing delay counts as 0.
    SLuaMan()->ScheduleCommand(GetFloatArg(L, 1, 0.0f), Text(L, 2), GetBoolArg(L, 3, true));
    return 0;
}
int DeleteScheduled(lua_State* L)
{
    SLuaMan()->DeleteScheduledCommand(Text(L, 1));
    return 0;
}
int ClearScheduled(lua_State*)
{
    SLuaMan()->ClearScheduledCommands();
    return 0;
}

// Pairs each script name with its wrapper. The closing entry marks the end, so new ones go before
// it.
const CScriptEntry kQueue[] = {
    ScriptEntry<Append>("append"),
    ScriptEntry<Delete>("delete"),
    ScriptEntry<Clear>("clear"),
    ScriptEntry<Schedule>("schedule"),
    ScriptEntry<DeleteScheduled>("deleteScheduled"),
    ScriptEntry<ClearScheduled>("clearScheduled"),
    kEndOfTable,
};

// The script manager as the frame drives it, over a game clock that moves only when a test says so. The
// commands a() b() c() write their letter into the global L.
class CommandQueue : public ::testing::Test
{
protected:
    // Runs at the start of each test and again from Restart, so it must work with a clock that has
    // already advanced.
    void SetUp() override
    {
        mTimeMan.SetGamePaused(false);
        mTimeMan.Update();
        SetTimeMan(&mTimeMan);
        ASSERT_TRUE(mLuaMan->Init());
        SetLuaMan(mLuaMan.get());
        ASSERT_TRUE(mLuaMan->RunString("L = '' function a() L = L .. 'a' end function b() L = L .. 'b' end "
                                       "function c() L = L .. 'c' end"));
    }
    void TearDown() override
    {
        SetLuaMan(nullptr);
        SetTimeMan(nullptr);
    }
    // A new manager with nothing queued or scheduled; the clock goes on.
    void Restart()
    {
        // The next assignment destroys the old manager, so the global must let go of it first.
        SetLuaMan(nullptr);
        mLuaMan = std::make_unique<CLuaMan>(std::vector<TScriptTable>{{"queue", kQueue}});
        SetUp();
    }

    // One frame: the clock moves on by iSeconds, iCode runs as a handler would, then the commands are
    // processed unless the game is paused.
    void Frame(double iSeconds, const char* iCode = nullptr, bool iPaused = false)
    {
        // The pause is set before the update, so that the time added below counts as paused and
        // brings no scheduled command nearer.
        mTimeMan.SetGamePaused(iPaused);
        // The clock counts milliseconds. Adding 0.5 rounds to the nearest one, since the cast cuts
        // off: a product such as 1099.9999 would otherwise become 1099.
        mTicks += static_cast<int64_t>(iSeconds * 1000.0 + 0.5);
        mTimeMan.Update();
        if (iCode)
        {
            EXPECT_TRUE(mLuaMan->RunString(iCode)) << iCode;
        }
        if (!iPaused)
            mLuaMan->ProcessCommands();
        mTimeMan.SetGamePaused(false);
    }

    std::string Log()
    {
        lua_State* state = mLuaMan->GetState();
        lua_getglobal(state, "L");
        // Copied before the pop, because the characters belong to Lua and may go once the value is
        // off the stack. A question mark shows that the global is no longer a string.
        std::string text = lua_isstring(state, -1) ? lua_tostring(state, -1) : "?";
        lua_pop(state, 1);
        return text;
    }

    CMessageRecorder mMessages;
    int64_t mTicks = 0;
    // The clock reads mTicks through the captured fixture, so mTicks is declared first and has its
    // value before the clock is built.
    CTimeMan mTimeMan{[this] { return mTicks; }, 1000};
    std::unique_ptr<CLuaMan> mLuaMan =
        std::make_unique<CLuaMan>(std::vector<TScriptTable>{{"queue", kQueue}});
};

// One frame of an edge case and the letters written once it has run.
struct TFrame
{
    double mSeconds;
    const char* mCode;
    // The letters add up over a case, so a frame in which nothing runs repeats the text of the one
    // before.
    const char* mLog;
    bool mPaused = false;
};

struct TEdgeCase
{
    const char* mName;
    std::vector<TFrame> mFrames;
};
} // namespace

TEST_F(CommandQueue, EdgeCasesOfTheQueueAndTheSchedule)
{
    // The queue cases show the order within a pass: take the first command, skip it if its text is
    // cancelled, and only then look at the clear flag. So a clear asked for before the pass still
    // lets 'a()' run and drops 'b()'. A cancel hits all copies of a text but lasts for one pass,
    // and commands appended while it runs are still reached.
    const TEdgeCase cases[] = {
        {"three copies run in order",
         {{0, "queue.append('a()') queue.append('b()') queue.append('a()')", "aba"}}},
        {"a cancel drops every copy for one pass",
         {{0, "queue.append('a()') queue.append('a()') queue.append('a()') queue.delete('a()')", ""},
          {0.1, "queue.append('a()')", "a"}}},
        {"a command appending another runs it in the same pass",
         {{0, "queue.append('a() queue.append(\"b()\")')", "ab"}, {0.1, nullptr, "ab"}}},
        {"a clear inside the pass stops after the command that asked",
         {{0, "queue.append('a()') queue.append('queue.clear() b()') queue.append('c()')", "ab"},
          {0.1, nullptr, "ab"}}},
        {"a clear before the pass still lets the first command run",
         {{0, "queue.append('a()') queue.append('b()') queue.clear()", "a"}, {0.1, nullptr, "a"}}},
        {"equal delays run in scheduling order in one frame",
         {{0, "queue.schedule(1, 'a()') queue.schedule(1, 'b()') queue.schedule(1, 'c()')", ""},
          {0.9, nullptr, ""},
          {0.2, nullptr, "abc"}}},
        {"earlier due times run first",
         {{0, "queue.schedule(2, 'b()') queue.schedule(1, 'a()')", ""}, {3, nullptr, "ab"}}},
        {"delay 0 never runs in its own frame",
         {{0, "queue.schedule(0, 'a()')", ""}, {0, nullptr, ""}, {0.01, nullptr, "a"}}},
        {"a cancelled text that is scheduled twice drops only the earlier",
         {{0, "queue.schedule(1, 'a()') queue.schedule(2, 'a()') queue.deleteScheduled('a()')", ""},
          {1.5, nullptr, ""},
          {1, nullptr, "a"},
          {5, nullptr, "a"}}},
        {"ten paused seconds delay everything",
         {{0, "queue.schedule(1, 'a()') queue.schedule(2, 'b()')", ""},
          {10, nullptr, "", true},
          {0.5, nullptr, ""},
          {0.6, nullptr, "a"},
          {1, nullptr, "ab"}}},
        {"a command may schedule into the past of the running pass",
         {{0, "queue.schedule(1, 'a() queue.schedule(-5, \"b()\")') queue.schedule(1.05, 'c()')", ""},
          {1.1, nullptr, "abc"}}},
        {"a clear inside the schedule pass drops the rest",
         {{0,
           "queue.schedule(1, 'a() queue.clearScheduled()') queue.schedule(1, 'b()') queue.schedule(5, "
           "'c()')",
           ""},
          {1.1, nullptr, "a"},
          {10, nullptr, "a"}}},
        {"a clear before the schedule pass still handles the first due entry",
         {{0, "queue.schedule(1, 'a()') queue.schedule(1, 'b()')", ""},
          {1.1, "queue.clearScheduled()", "a"},
          {10, nullptr, "a"}}},
        {"a cancelled first entry is skipped before the clear",
         {{0, "queue.schedule(1, 'a()') queue.schedule(1, 'b()')", ""},
          {1.1, "queue.deleteScheduled('a()') queue.clearScheduled()", ""},
          {10, nullptr, ""}}},
    };
    // The schedule differs in two ways. An entry must lie strictly before the current time, so
    // delay 0 waits until the clock moves, and a cancel is used up by the first match. New entries
    // are sorted in during the pass: at 1.1 s 'a()' schedules 'b()' for 1.1 - 5 = -3.9, ahead of
    // 'c()' at 1.05, which gives "abc".
    for (const TEdgeCase& edge : cases)
    {
        SCOPED_TRACE(edge.mName);
        // A new manager keeps cancelled texts and clear flags from leaking into the next case. The
        // clock need not go back, as delays count from the current time.
        Restart();
        for (size_t i = 0; i < edge.mFrames.size(); ++i)
        {
            const TFrame& frame = edge.mFrames[i];
            Frame(frame.mSeconds, frame.mCode, frame.mPaused);
            EXPECT_EQ(frame.mLog, Log()) << "after frame " << i;
        }
        EXPECT_EQ(0u, mMessages.GetCount());
        mMessages.Clear();
    }
}

// Level 0 in the Lua error calls leaves out the position prefix, so the messages are exactly
// "first" and "second". Each failing command is used up like one that worked, and the one behind
// it still runs.
TEST_F(CommandQueue, AFailingCommandIsReportedAndThePassGoesOn)
{
    Frame(
        0,
        "queue.append('error(\"first\", 0)') queue.append('a()') queue.schedule(0.5, 'error(\"second\", 0)') "
        "queue.schedule(0.5, 'b()')");
    Frame(1);
    EXPECT_EQ("ab", Log());
    EXPECT_EQ((std::vector<std::string>{"first", "second"}), mMessages.GetTexts());
    EXPECT_TRUE(mLuaMan->GetCommands().empty());
    EXPECT_TRUE(mLuaMan->GetScheduledCommands().empty());
}

// With the time fixed at 0, a delay of -1 is due at -1 and runs, while a delay of 0 is due at 0,
// which is not before now, and stays in the list.
TEST_F(CommandQueue, WithoutTimeManagerTheClockStandsAtZero)
{
    SetTimeMan(nullptr);
    mLuaMan->ScheduleCommand(-1.0f, "a()", true);
    mLuaMan->ScheduleCommand(0.0f, "b()", true);
    mLuaMan->ProcessCommands();
    EXPECT_EQ("a", Log());
    ASSERT_EQ(1u, mLuaMan->GetScheduledCommands().size());
    EXPECT_EQ(0.0f, mLuaMan->GetScheduledCommands().front().mTime);
}

namespace
{
// The list part of the script-state record after the fixture's Lists() (little-endian; strings are a u32
// length and the bytes).
const char kListBytes[] = "\x02\x00\x00\x00" // two queued commands
                          "\x02\x00\x00\x00"
                          "c1"
                          "\x02\x00\x00\x00"
                          "c2"
                          "\x02\x00\x00\x00" // two cancelled command texts, in byte order
                          "\x02\x00\x00\x00"
                          "aa"
                          "\x02\x00\x00\x00"
                          "zz"
                          "\x01"             // clear the commands
                          "\x03\x00\x00\x00" // three scheduled commands, by due time
                          "\x00\x00\x20\x40"
                          "\x02\x00\x00\x00"
                          "s2"
                          "\x00" // 2.5, dropped on load
                          "\x00\x00\x40\x40"
                          "\x02\x00\x00\x00"
                          "s1"
                          "\x01" // 3.0
                          "\x00\x00\xA0\x40"
                          "\x02\x00\x00\x00"
                          "s3"
                          "\x01"             // 5.0
                          "\x01\x00\x00\x00" // one cancelled scheduled text
                          "\x02\x00\x00\x00"
                          "s3"
                          "\x01"; // clear the schedule

// Built with an explicit length because the bytes contain zeros; the 1 taken off is the literal's
// own terminator. The pieces above are separate literals because a hex escape takes in as many hex
// digits as follow, and "c1" or "aa" would be swallowed by the \x00 before them.
const std::string kLists(kListBytes, sizeof(kListBytes) - 1);

// The record's list part: what follows the blob.
std::string ListPart(const CMemoryStream& iRecord)
{
    // The record opens with the blob's size in 4 bytes, so the lists begin at 4 + blobSize.
    // Copying the bytes into the integer takes the machine to be little-endian, as the record is.
    uint32_t blobSize = 0;
    std::memcpy(&blobSize, iRecord.GetData(), sizeof(blobSize));
    const char* data = reinterpret_cast<const char*>(iRecord.GetData());
    return std::string(data + 4 + blobSize, iRecord.GetSize() - 4 - blobSize);
}
} // namespace

TEST_F(CommandQueue, TheListsAreSavedAsGoldenBytesAndLoadedBack)
{
    // Puts the clock at 2 s, so the delays 1, 0.5 and 3 are saved as the due times 3, 2.5 and 5:
    // the record holds times, not delays.
    Frame(2);
    mLuaMan->AppendCommand("c1");
    mLuaMan->AppendCommand("c2");
    mLuaMan->DeleteCommand("zz");
    mLuaMan->DeleteCommand("aa");
    // A clear only sets a flag that the next pass acts on; c1 and c2 are still in the list and are
    // saved together with it.
    mLuaMan->ClearCommands();
    mLuaMan->ScheduleCommand(1.0f, "s1", true);
    mLuaMan->ScheduleCommand(0.5f, "s2", false);
    mLuaMan->ScheduleCommand(3.0f, "s3", true);
    mLuaMan->DeleteScheduledCommand("s3");
    mLuaMan->ClearScheduledCommands();

    CMemoryStream record;
    // No frame may come between the calls above and the save, since a pass would use up the
    // commands, the cancelled texts and the flags.
    ASSERT_TRUE(mLuaMan->Save(record));
    EXPECT_EQ(kLists, ListPart(record));

    // Into another manager: the queue in order, only the schedule entries to keep, at their saved times; the
    // sets and flags as they were, which its own save shows.
    CLuaMan other({{"queue", kQueue}});
    ASSERT_TRUE(other.Init());
    record.Seek(0, CStream::SeekSet);
    ASSERT_TRUE(other.Load(record));
    // The load must stop exactly at the end of the record, or whatever is stored behind it would
    // be read from the wrong place.
    EXPECT_EQ(record.GetSize(), record.GetPosition());
    EXPECT_EQ((std::vector<std::string>{"c1", "c2"}), other.GetCommands());
    std::vector<std::string> codes;
    std::vector<float> times;
    for (const CScheduledCommand& command : other.GetScheduledCommands())
    {
        codes.push_back(command.mCode);
        times.push_back(command.mTime);
        EXPECT_TRUE(command.mKeepOnLoad);
    }
    EXPECT_EQ((std::vector<std::string>{"s1", "s3"}), codes);
    EXPECT_EQ((std::vector<float>{3.0f, 5.0f}), times);

    CMemoryStream again;
    ASSERT_TRUE(other.Save(again));
    std::string expected = kLists;
    // The length 4 is given each time because the count contains zero bytes. This is the first and
    // only match: the schedule's count, now 2 instead of 3.
    expected.replace(expected.find("\x03\x00\x00\x00", 0, 4), 4, std::string("\x02\x00\x00\x00", 4));
    // Takes out the whole entry of s2, 11 bytes: due time, text length, two letters and the keep
    // flag.
    expected.erase(expected.find(std::string("\x00\x00\x20\x40", 4)), 4 + 4 + 2 + 1);
    EXPECT_EQ(expected, ListPart(again));
    EXPECT_EQ(0u, mMessages.GetCount());
}

TEST_F(CommandQueue, LoadedCommandsRunAtTheirSavedTimes)
{
    // Appended and scheduled after the frame's pass.
    ASSERT_TRUE(
        mLuaMan->RunString("queue.append('a()') queue.schedule(2, 'b()') queue.schedule(2, 'c()', false)"));
    CMemoryStream record;
    ASSERT_TRUE(mLuaMan->Save(record));
    record.Seek(0, CStream::SeekSet);
    // Loads into the manager that saved. Its Lua globals come back too, which is why the log can
    // be read right after.
    ASSERT_TRUE(mLuaMan->Load(record));
    EXPECT_EQ("", Log());
    Frame(1);
    EXPECT_EQ("a", Log());
    // The clock reaches 2.5 s, beyond the due time of 2 shared by b() and c(); only b() was
    // scheduled to be kept.
    Frame(1.5);
    EXPECT_EQ("ab", Log());
    EXPECT_EQ(0u, mMessages.GetCount());
}

TEST_F(CommandQueue, AShortRecordLeavesTheRunningGameAsItWas)
{
    Frame(1);
    // Run outside a frame, so no pass follows and both commands are still waiting when the record
    // is made.
    ASSERT_TRUE(mLuaMan->RunString("kept = 'before' queue.append('a()') queue.schedule(1, 'b()')"));
    CMemoryStream record;
    ASSERT_TRUE(mLuaMan->Save(record));
    ASSERT_TRUE(mLuaMan->RunString("kept = 'after'"));
    // Kept to compare addresses: a load that had already swapped in a new state before failing
    // would show here.
    const lua_State* running = mLuaMan->GetState();
    // Cut anywhere: in the length, the blob or the lists.
    const uint32_t listStart = record.GetSize() - static_cast<uint32_t>(kLists.size());
    for (uint32_t size : {0u, 3u, 4u, 20u, listStart, record.GetSize() - 1})
    {
        SCOPED_TRACE(size);
        CMemoryStream shortRecord(record.GetData(), size);
        EXPECT_FALSE(mLuaMan->Load(shortRecord));
        EXPECT_EQ(running, mLuaMan->GetState());
        EXPECT_EQ((std::vector<std::string>{"a()"}), mLuaMan->GetCommands());
        EXPECT_EQ(1u, mLuaMan->GetScheduledCommands().size());
    }
    // The script's own variable still has the value set after the save, so not even the globals
    // were taken from the refused records.
    ASSERT_TRUE(mLuaMan->RunString("assert(kept == 'after')"));
    // A count that cannot fit in what remains is refused before anything is read for it.
    std::string damaged(reinterpret_cast<const char*>(record.GetData()), record.GetSize());
    const size_t lists = damaged.size() - ListPart(record).size();
    // Overwrites the first count of the lists, that of the queued commands, with 0x7FFFFFFF.
    // Reserving room for two thousand million texts before checking would exhaust memory.
    damaged.replace(lists, 4, std::string("\xFF\xFF\xFF\x7F", 4));
    CMemoryStream damagedRecord(damaged.data(), static_cast<uint32_t>(damaged.size()));
    EXPECT_FALSE(mLuaMan->Load(damagedRecord));
    EXPECT_EQ(running, mLuaMan->GetState());
    EXPECT_EQ(0u, mMessages.GetCount());
}

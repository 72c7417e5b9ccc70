/*
 * Runs pieces of Lua against the "utility" table in a test world and compares what comes back,
 * mostly as text. The fixture leaves each outcome in a Lua global and reads it from C++, with
 * errors stripped of their script position. A table of argument counts drives one check over all
 * entries, and the other tests take up numbers, clocks, texts, credits, commands and links. Time
 * moves on through mWorld.Advance, and commands run when ProcessCommands is called. The link tests
 * swap the process launcher and put the previous one back, since it outlives a single test.
 */
#include "core/MemoryStream.h"
#include "core/System.h"
#include "scene/GameObject.h"
#include "tests/level/LevelTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
// GoogleTest makes a new fixture for each test, so Lua globals and files of one test do not reach
// the next.
class UtilityTable : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The pattern removes the leading "chunk:line: " that Lua puts before an error text. gsub
        // returns the text and a count, and the parentheses around it keep only the text.
        ASSERT_TRUE(mWorld.Run("function try(f, ...) local ok, e = pcall(f, ...) if ok then return 'ok' end "
                               "return (string.gsub(tostring(e), '^[^:]*:%d+: ', '')) end"));
    }

    // The outcome of the Lua call text: "ok", or the error without its position.
    std::string Try(const std::string& iCall)
    {
        // iCall is the argument list of try, not a call: "utility.randIntRange, 6, 5" becomes
        // try(utility.randIntRange, 6, 5). Text that does not even compile comes back as a marked
        // string, so the comparison shows Lua's message.
        if (!mWorld.Run("result = try(" + iCall + ")"))
            return "<script failed: " + mWorld.LastMessage() + ">";
        return mWorld.Global("result");
    }
    // Runs the expression and gives its value as text.
    std::string Value(const std::string& iExpression)
    {
        // tostring raises an error when the expression returns nothing at all, so tests of such
        // entries count the results with select('#', ...) instead. Of several results only the
        // first is shown.
        if (!mWorld.Run("value = tostring(" + iExpression + ")"))
            return "<script failed: " + mWorld.LastMessage() + ">";
        return mWorld.Global("value");
    }
    // The expression must give a number; for other text std::stod throws.
    double Number(const std::string& iExpression) { return std::stod(Value(iExpression)); }
    // Runs Lua that raises on failure; true when it passed.
    bool Check(const std::string& iCode)
    {
        // The Lua message is reported here, because the caller's own EXPECT_TRUE or ASSERT_TRUE
        // would only say that the value was false.
        const bool ok = mWorld.Run(iCode);
        if (!ok)
            ADD_FAILURE() << mWorld.LastMessage();
        return ok;
    }

    CLevelWorld mWorld;
};

struct TEntryCount
{
    const char* mName;
    // Each accepted count is listed by itself; a count that is not in the list must be refused.
    std::vector<int> mCounts;
};

// A new entry in the library needs a row here and a higher total at the end of the test that walks
// this table.
const std::vector<TEntryCount> kEntries = {
    {"getTime", {0}},
    {"getIdleTime", {0}},
    {"degToRad", {1}},
    {"radToDeg", {1}},
    {"rand", {0}},
    {"randIntRange", {2}},
    {"round", {1, 2}},
    {"intersectsLines", {8}},
    {"appendCommand", {1}},
    {"deleteCommand", {1}},
    {"scheduleCommand", {2, 3}},
    {"deleteScheduledCommand", {1}},
    {"clearCommands", {0}},
    {"clearScheduledCommands", {0}},
    {"getStringByID", {1}},
    {"fillGUIControlByCredits", {1}},
    {"openLink", {1}},
    {"trimString", {1}},
    {"getChilds", {1}},
    {"getParent", {1}},
    {"findObject", {2}},
};

// "f(nil, nil)" with iCount arguments.
std::string CallWith(const std::string& iFunction, int iCount)
{
    // The parts are joined with commas to suit Try: "f" with 2 gives "f, nil, nil", and with 0
    // just "f".
    std::string call = iFunction;
    for (int i = 0; i < iCount; ++i)
        call += ", nil";
    return call;
}
} // namespace

TEST_F(UtilityTable, EveryEntryAcceptsExactlyItsArgumentCounts)
{
    std::string names;
    for (const TEntryCount& entry : kEntries)
    {
        names += std::string(names.empty() ? "" : " ") + entry.mName;
        // Goes one past the largest accepted count, the 8 of intersectsLines.
        for (int count = 0; count <= 9; ++count)
        {
            SCOPED_TRACE(std::string(entry.mName) + " with " + std::to_string(count));
            const bool accepted =
                std::find(entry.mCounts.begin(), entry.mCounts.end(), count) != entry.mCounts.end();
            const std::string outcome = Try(CallWith(std::string("utility.") + entry.mName, count));
            const std::string refused =
                std::string("utility.") + entry.mName + ": Invalid number of arguments";
            // With nil for each argument an accepted call may well fail for another reason, so
            // only the refusal by count is excluded.
            if (accepted)
                EXPECT_NE(refused, outcome);
            else
                EXPECT_EQ(refused, outcome);
        }
    }
    // No entry more.
    EXPECT_EQ("21",
              Value("(function() local n = 0 for k in pairs(utility) do n = n + 1 end return n end)()"));
}

TEST_F(UtilityTable, RandomNumbersStayInTheirRanges)
{
    // Equal bounds are a valid range with one possible result; only a minimum above the maximum
    // raises an error.
    EXPECT_EQ("5", Value("utility.randIntRange(5, 5)"));
    EXPECT_EQ("utility.randIntRange failed: Min>Max", Try("utility.randIntRange, 6, 5"));
    EXPECT_EQ("-7", Value("utility.randIntRange(-7, -7)"));
    // A result lies at most 32766 above the minimum, however wide the range: 0 to 100000 never
    // gives more than 32766.
    EXPECT_TRUE(Check("for i = 1, 2000 do local v = utility.randIntRange(0, 100000) "
                      "assert(v >= 0 and v <= 32766 and v == math.floor(v), v) end"));
    // The widest 32-bit range, whose span does not fit a signed 32-bit integer. The results must
    // still start at the minimum and end at most 32766 above it.
    EXPECT_TRUE(Check("for i = 1, 200 do local v = utility.randIntRange(-2147483648, 2147483647) "
                      "assert(v >= -2147483648 and v <= -2147483648 + 32766, v) end"));
    // Both bounds belong to the range. With 2000 even draws from three values, missing one by
    // chance is practically impossible.
    EXPECT_TRUE(
        Check("local seen = {} for i = 1, 2000 do local v = utility.randIntRange(1, 3) "
              "assert(v >= 1 and v <= 3) seen[v] = true end assert(seen[1] and seen[2] and seen[3])"));
    // low and high start at the opposite ends, so the first draws replace them. Over 10000 even
    // draws both outer hundredths are practically certain to be hit.
    EXPECT_TRUE(Check("local low, high = 1, 0 for i = 1, 10000 do local v = utility.rand() "
                      "assert(v >= 0 and v <= 1, v) low = math.min(low, v) high = math.max(high, v) end "
                      "assert(low < 0.01 and high > 0.99)"));
}

TEST_F(UtilityTable, NumberHelpers)
{
    struct TCase
    {
        const char* mExpression;
        double mValue;
    };
    // The results fit adding 0.5 and cutting towards zero: -2.5 becomes -2, and -1.7 becomes -1.2
    // and then -1. Negative places count as none, so 1.7 with -3 gives 2. The value for 1e15 is
    // the nearest single-precision float.
    const TCase cases[] = {
        {"utility.round(2.345, 2)", 2.35},
        {"utility.round(2.5)", 3},
        {"utility.round(-2.5)", -2},
        {"utility.round(-1.7)", -1},
        {"utility.round(1.7, -3)", 2},
        {"utility.round(0.123456789, 12)", 0.12345679},
        {"utility.round(1e15)", 999999986991104},
        {"utility.degToRad(180)", 3.1415927410125732},
        {"utility.degToRad(90)", 1.5707963705062866},
        {"utility.radToDeg(utility.degToRad(180))", 180},
    };
    // The tolerance grows with the expected value, as a float's error does: 1.8e-5 for 180.
    // std::abs keeps it positive for the negative cases.
    for (const TCase& c : cases)
        EXPECT_NEAR(c.mValue, Number(c.mExpression), std::abs(c.mValue) * 1e-7) << c.mExpression;
    // Exactly the float value of pi.
    EXPECT_EQ("true", Value("utility.degToRad(180) == 3.1415927410125732"));
    // Asking for 12 places gives exactly the result of 8.
    EXPECT_EQ("true", Value("utility.round(0.123456789, 12) == utility.round(0.123456789, 8)"));

    // The diagonals cross at 5,5.
    EXPECT_EQ("true", Value("utility.intersectsLines(0, 0, 10, 10, 0, 10, 10, 0)"));
    EXPECT_EQ("false", Value("utility.intersectsLines(0, 0, 10, 0, 0, 1, 10, 1)"));
    // Extended to full lines these two would meet at 10,10, but the second segment only starts at
    // x = 20. The entry must therefore test segments, not endless lines.
    EXPECT_EQ("false", Value("utility.intersectsLines(0, 0, 10, 10, 20, 0, 30, -10)"));
}

TEST_F(UtilityTable, ClocksFollowTheGameAndTheInput)
{
    mWorld.Advance(1.5);
    EXPECT_DOUBLE_EQ(1.5, Number("utility.getTime()"));
    // Paused, the game clock stands; the idle clock goes on.
    mWorld.mTimeMan->SetGamePaused(true);
    mWorld.Advance(2);
    EXPECT_DOUBLE_EQ(1.5, Number("utility.getTime()"));
    // The 1.5 s before the pause and the 2 s during it; no input has come so far.
    EXPECT_DOUBLE_EQ(3.5, Number("utility.getIdleTime()"));
    mWorld.mTimeMan->SetGamePaused(false);
    // An input event of this frame sets it back before on_update runs.
    mWorld.Advance(0.25);
    EXPECT_DOUBLE_EQ(3.75, Number("utility.getIdleTime()"));
    mWorld.mInput->OnMouseMove();
    EXPECT_EQ("0", Value("utility.getIdleTime()"));
    mWorld.Advance(0.5);
    EXPECT_DOUBLE_EQ(0.5, Number("utility.getIdleTime()"));
    // A key press resets the idle clock just as the mouse move did.
    mWorld.mInput->OnKeyDown(65);
    EXPECT_EQ("0", Value("utility.getIdleTime()"));
}

TEST_F(UtilityTable, TextsAndEntriesThatDoNothing)
{
    EXPECT_EQ("[a b]", Value("'[' .. utility.trimString('  a b  ') .. ']'"));
    // Only spaces are trimmed. The tab and the newline stay, although they stand at the ends once
    // the spaces are gone.
    EXPECT_EQ("true", Value("utility.trimString(' \\ta b\\n ') == '\\ta b\\n'"));
    // A number is taken as its text, and nil, on the next line, as empty text.
    EXPECT_EQ("12", Value("utility.trimString(12)"));
    EXPECT_EQ("", Value("utility.trimString(nil)"));
    EXPECT_EQ("0 0 0",
              Value("select('#', utility.getChilds(1)) .. ' ' .. select('#', utility.getParent(1)) .. "
                    "' ' .. select('#', utility.findObject(1, 2))"));
    // 4294967295 is what -1 becomes as an unsigned 32-bit number. It must end as an unknown
    // control.
    EXPECT_EQ("utility.fillGUIControlByCredits failed: GUI control not found",
              Try("utility.fillGUIControlByCredits, 4294967295"));
}

TEST_F(UtilityTable, GetStringByIDOfAKnownAndAnUnknownID)
{
    // The escaped bytes are the UTF-8 forms of two German letters and must reach Lua unchanged.
    mWorld.WriteAsset("Locale/localeTable.xml",
                      "<Workbook><Worksheet><Table><Row><Cell><Data>greet</Data></Cell><Cell><Data>Gr\xC3\xBC"
                      "\xC3\x9F dich</Data></Cell></Row></Table></Worksheet></Workbook>");
    EXPECT_EQ("[]", Value("'[' .. utility.getStringByID('greet') .. ']'"))
        << "read when the text manager is made";
    // The table was written after the text manager had been made, so without this the ID would
    // stay unknown.
    mWorld.ReloadTexts();
    EXPECT_EQ("Gr\xC3\xBC\xC3\x9F dich", Value("utility.getStringByID('greet')"));
    EXPECT_EQ("[]", Value("'[' .. utility.getStringByID('no_such_text') .. ']'"));
    EXPECT_EQ("[]", Value("'[' .. utility.getStringByID(nil) .. ']'"));
}

TEST_F(UtilityTable, FillGUIControlByCreditsFillsAControlOfTheGUIRegistry)
{
    mWorld.WriteAsset(
        "Locale/credits.xml",
        "<Workbook><Worksheet><Table><Row><Cell><Data>big</Data></Cell><Cell><Data>Us</Data></Cell>"
        "</Row></Table></Worksheet></Workbook>");
    // The credits file, too, is new since the texts were last read.
    mWorld.ReloadTexts();
    mWorld.WriteGUI("Credits", "<GUI><DESKTOP name=\"Credits\"><IMAGE name=\"list\" size=\"200;10\"/>"
                               "</DESKTOP></GUI>");
    ASSERT_TRUE(mWorld.mGUIMan->OpenGUI("Credits"));
    const int32_t id = mWorld.GUIId("Credits/list");
    ASSERT_NE(-1, id);
    EXPECT_EQ("ok", Try("utility.fillGUIControlByCredits, " + std::to_string(id)));
    CGameObject* list = mWorld.FindGUI("Credits/list");
    // One row of credits gives one child, label_0. The control keeps its width of 200 and grows
    // from 10 to 25 in height.
    ASSERT_EQ(1u, list->GetChildren().GetCount());
    EXPECT_EQ("label_0", list->GetChildren().GetFirst()->GetName());
    EXPECT_EQ(CVector2(200, 25), list->GetSize());
    // The level registry is not the GUI's.
    mWorld.WriteRoom("Room", "<OBJECT name=\"o\"/>");
    ASSERT_TRUE(mWorld.mLevelMan->LoadLocationPack("Room"));
    EXPECT_EQ("utility.fillGUIControlByCredits failed: GUI control not found",
              Try("utility.fillGUIControlByCredits, " + std::to_string(mWorld.Id("Room/L/o") + 1000)));
}

TEST_F(UtilityTable, CommandsRunFromTheFrameAndScheduledOnesSurviveASave)
{
    // Each command adds its own word to ran, so the string shows what ran and in which order.
    // "dropped" is scheduled with false and must not survive the save, while "kept" leaves the
    // argument out and must. "cancelled" is deleted again by its exact text. held is a second
    // reference to the object table, for the check after loading.
    ASSERT_TRUE(Check("ran = '' utility.appendCommand('ran = ran .. \"q\"') "
                      "utility.scheduleCommand(1, 'ran = ran .. \"kept\"') "
                      "utility.scheduleCommand(1, 'ran = ran .. \"dropped\"', false) "
                      "utility.scheduleCommand(1, 'ran = ran .. \"cancelled\"', true) "
                      "utility.deleteScheduledCommand('ran = ran .. \"cancelled\"') held = object"));
    // Only the appended command runs; the scheduled ones are due after 1 s and no time has passed.
    mWorld.mLuaMan->ProcessCommands();
    EXPECT_EQ("q", mWorld.Global("ran"));

    CMemoryStream record;
    ASSERT_TRUE(mWorld.mLuaMan->Save(record));
    // Saving left the stream at its end, so it has to be rewound before loading.
    record.Seek(0, CStream::SeekSet);
    ASSERT_TRUE(mWorld.mLuaMan->Load(record));
    // After loading, both globals must still be the same library table, with working functions,
    // and not separate copies.
    EXPECT_TRUE(Check("assert(held == object and held.getPosition == object.getPosition)"));
    mWorld.Advance(2);
    mWorld.mLuaMan->ProcessCommands();
    // The "q" from before the save is still there, since the global ran was saved as well.
    EXPECT_EQ("qkept", mWorld.Global("ran"));

    // A clear asked for before the pass lets the first command of each list run and drops the rest.
    ASSERT_TRUE(
        Check("ran = '' utility.appendCommand('ran = ran .. 1') utility.appendCommand('ran = ran .. 2') "
              "utility.clearCommands() utility.scheduleCommand(0, 'ran = ran .. 3') "
              "utility.scheduleCommand(0, 'ran = ran .. 4') utility.clearScheduledCommands()"));
    mWorld.Advance(1);
    mWorld.mLuaMan->ProcessCommands();
    // A second round shows that 2 and 4 were dropped and not merely put off. The result "13" is
    // one command from each list.
    mWorld.Advance(1);
    mWorld.mLuaMan->ProcessCommands();
    EXPECT_EQ("13", mWorld.Global("ran"));
    EXPECT_TRUE(mWorld.mLuaMan->GetScheduledCommands().empty());
    EXPECT_EQ(0u, mWorld.mMessages.GetCount());
}

namespace
{
// Records what OpenLink would start, while it lives.
class CLinkRecorder
{
public:
    CLinkRecorder()
    {
        // The launcher holds a pointer to this recorder, so it must not outlive it. Returning true
        // reports a successful start although nothing is started.
        mPrevious = SetLinkLauncher(
            [this](const std::vector<std::string>& iArguments)
            {
                mCalls.push_back(iArguments);
                return true;
            });
    }
    // Done in the destructor so that the old launcher comes back even when a failed ASSERT leaves
    // the test early.
    ~CLinkRecorder() { SetLinkLauncher(mPrevious); }

    std::vector<std::vector<std::string>> mCalls;

private:
    ProcessLauncher mPrevious;
};
} // namespace

TEST_F(UtilityTable, OpenLinkStartsOnlyWebAddressesFromTheExecutableFolder)
{
    CLinkRecorder launcher;
    mWorld.mTemp.WriteFile("app/link.url", "  https://example.org/page?x=1&y=%20z\r\n");
    ASSERT_TRUE(Check("utility.openLink('link.url')"));
    ASSERT_EQ(1u, launcher.mCalls.size());
    // The spaces and the line end around the address are gone, and the address is one argument.
    // The extra parentheses keep the macro from splitting the list at its comma.
    EXPECT_EQ((std::vector<std::string>{"xdg-open", "https://example.org/page?x=1&y=%20z"}),
              launcher.mCalls[0]);
    // A subfolder is allowed and the scheme may be in capitals. The address is passed on as
    // written, not in lower case.
    mWorld.mTemp.WriteFile("app/Docs/upper.url", "HTTP://EXAMPLE.ORG");
    ASSERT_TRUE(Check("utility.openLink('Docs/upper.url')"));
    ASSERT_EQ(2u, launcher.mCalls.size());
    EXPECT_EQ("HTTP://EXAMPLE.ORG", launcher.mCalls[1][1]);
    // From here on the list must stay empty, so the accepted calls are removed first.
    launcher.mCalls.clear();

    struct TCase
    {
        const char* mFile;
        const char* mContent; // null: no such file
    };
    // The cases include a space inside, schemes other than http and https, a scheme with nothing
    // after it, a control byte, a byte outside ASCII and a second line.
    const TCase refused[] = {
        {"blank.url", "https://a b"},
        {"shell.url", "x; rm -rf ~"},
        {"file.url", "file:///etc/passwd"},
        {"mail.url", "mailto:a@b"},
        {"option.url", "-h"},
        {"scheme.url", "https://"},
        {"control.url", "https://example.org/\x01"},
        {"wide.url", "https://ex\xC3\xA4mple.org"},
        {"two.url", "https://example.org\nhttps://example.com"},
        {"empty.url", ""},
        {"missing.url", nullptr},
    };
    for (const TCase& c : refused)
    {
        SCOPED_TRACE(c.mFile);
        if (c.mContent)
            mWorld.mTemp.WriteFile(std::string("app/") + c.mFile, c.mContent);
        // A refusal is silent: the script sees "ok" either way, so only the recorder can show that
        // nothing was started.
        EXPECT_EQ("ok", Try(std::string("utility.openLink, '") + c.mFile + "'"));
    }
    // Names that leave the executable folder, or are no relative path, are refused whatever they hold.
    mWorld.mTemp.WriteFile("outside.url", "https://example.org");
    // link.url and Docs/upper.url exist and hold accepted addresses, so the name alone is the
    // reason here. "Docs/../link.url" is refused even though it leads back into the folder. The
    // four backslashes reach the entry as one, after C++ and Lua have each halved them.
    for (const char* name : {"../outside.url", "/etc/hostname", "Docs/../link.url", "Docs\\\\upper.url", ""})
    {
        SCOPED_TRACE(name);
        EXPECT_EQ("ok", Try(std::string("utility.openLink, '") + name + "'"));
    }
    // 20 characters and 2048 more make 2068. Apart from its length the address is acceptable.
    std::string longLink = "https://example.org/" + std::string(2048, 'a');
    mWorld.mTemp.WriteFile("app/long.url", longLink);
    EXPECT_EQ("ok", Try("utility.openLink, 'long.url'"));
    // Covers all the refused contents, names and the long address at once.
    EXPECT_TRUE(launcher.mCalls.empty());
    EXPECT_EQ(0u, mWorld.mMessages.GetCount());
}

TEST_F(UtilityTable, OpenLinkRunsTheDesktopsOpenerWithTheAddressAsItsOnlyArgument)
{
    // A stand-in for xdg-open first on PATH, writing its arguments, one a line, then renaming the file so the
    // test never reads it half written.
    const std::string bin = mWorld.mTemp.GetPath() + "bin/";
    const std::string argv = mWorld.mTemp.GetPath() + "argv";
    // The script writes the number of its arguments first, then each on its own line, so an
    // address split in two would show.
    mWorld.mTemp.WriteFile("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + argv +
                                               ".tmp' && mv '" + argv + ".tmp' '" + argv + "'\n");
    std::filesystem::permissions(bin + "xdg-open", std::filesystem::perms::owner_all);
    CEnvironmentVariable path("PATH");
    const char* oldPath = std::getenv("PATH");
    // The new folder comes first, so its xdg-open is found before an installed one. The old PATH
    // stays behind it because the script needs mv.
    path.Set(bin + ":" + (oldPath ? oldPath : "/usr/bin:/bin"));
    // An empty launcher brings back the real starting of processes, which this test needs.
    const ProcessLauncher previous = SetLinkLauncher(ProcessLauncher());

    // A shell would act on the semicolon, the $(c) and the quotes. They must arrive as plain
    // characters.
    mWorld.mTemp.WriteFile("app/link.url", "https://example.org/a;b$(c)'d'\n");
    ASSERT_TRUE(Check("utility.openLink('link.url')"));
    SetLinkLauncher(previous);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The opener runs as a process of its own, so its file may appear only after the call has
    // returned. If it never comes, the loop ends after 30 s and the comparison fails on empty
    // text.
    while (!std::filesystem::exists(argv) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ifstream file(argv);
    std::stringstream content;
    content << file.rdbuf();
    EXPECT_EQ("1\nhttps://example.org/a;b$(c)'d'\n", content.str());
}

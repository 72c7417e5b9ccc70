// The crash handler against real crashes: the helper program faults on purpose in a child process, with its
// personal folder under a temporary XDG_DATA_HOME and the messages on stderr; the tests read what it left.

#include "app/CrashHandler.h"
#include "app/GameMain.h"
#include "platform/os/CrashReport.h"
#include "platform/os/CrashSignals.h"
#include "platform/os/InstanceLock.h"
#include "scripting/ScriptTable.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
// A missing file gives a marker text instead of an empty string, so a comparison can tell it from
// an empty file.
std::string ReadFile(const std::string& iPath)
{
    std::ifstream file(iPath, std::ios::binary);
    if (!file)
        return "<missing>";
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// "Dump.dmp" as docs/crash-dump.md describes it.
struct TCrashDump
{
    // The members follow the order of the fields in the file.
    int32_t mSignal = 0;
    int32_t mCode = 0;
    uint32_t mProcessId = 0;
    uint32_t mThreadId = 0;
    uint32_t mMachine = 0;
    uint64_t mFaultAddress = 0;
    uint64_t mInstruction = 0;
    std::vector<uint64_t> mRegisters;
    std::vector<uint64_t> mFrames;
    // The memory maps as text: all that is left after the two arrays.
    std::string mMaps;
};

// Reads a dump; false for a wrong magic or version, counts beyond the limits or a short file.
bool ReadCrashDump(const std::string& iBytes, TCrashDump& oDump)
{
    // Stays within the size of the bytes, so the subtractions below cannot wrap around.
    size_t at = 0;
    auto take = [&](void* oValue, size_t iSize)
    {
        if (iBytes.size() - at < iSize)
            return false;
        std::memcpy(oValue, iBytes.data() + at, iSize);
        at += iSize;
        return true;
    };
    auto takeArray = [&](std::vector<uint64_t>& oValues, uint32_t iLimit)
    {
        uint32_t count = 0;
        // The count is checked against the limit and the bytes left before memory is taken for it.
        // With 20 bytes left, 20 / 8 = 2, so a count of 3 is refused.
        if (!take(&count, 4) || count > iLimit || (iBytes.size() - at) / 8 < count)
            return false;
        oValues.resize(count);
        return take(oValues.data(), count * 8u);
    };
    // Eight raw bytes without a terminator, hence memcmp.
    char magic[8];
    uint32_t version = 0;
    if (!take(magic, 8) || std::memcmp(magic, kCrashDumpMagic, 8) != 0 || !take(&version, 4) ||
        version != kCrashDumpVersion)
        return false;
    // Read field by field, so padding in a struct plays no part. Magic and version end at byte 12,
    // the five four-byte fields at 32 and the two addresses at 48, where the register count
    // begins.
    if (!take(&oDump.mSignal, 4) || !take(&oDump.mCode, 4) || !take(&oDump.mProcessId, 4) ||
        !take(&oDump.mThreadId, 4) || !take(&oDump.mMachine, 4) || !take(&oDump.mFaultAddress, 8) ||
        !take(&oDump.mInstruction, 8))
        return false;
    if (!takeArray(oDump.mRegisters, kCrashDumpMaxRegisters) ||
        !takeArray(oDump.mFrames, kCrashDumpMaxFrames))
        return false;
    oDump.mMaps = iBytes.substr(at);
    return true;
}

// The default values mean that the helper could not be started or waited for; neither a signal nor
// an exit is then reported.
struct TRun
{
    int mSignal = 0;      // the signal that ended the helper, 0 when it exited
    int mExitStatus = -1; // its exit status when it exited
    std::string mStderr;
};

// Gives each test a temporary folder with an application folder and a data folder, and runs the
// helper on them as a child process.
class CrashHandler : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(mTemp.GetPath() + "data");
        std::filesystem::create_directories(mTemp.GetPath() + "app/Assets");
        // The folder name set here is the one that Personal() builds its paths with.
        mTemp.WriteFile("app/config.xml", "<ROOT><CONFIG personal_folder_name=\"Crashes\"/></ROOT>");
    }

    // Runs the helper in a child process with the given extra environment; waits for its end.
    TRun Run(const std::string& iHow,
             const std::vector<std::string>& iEnvironment = {"VELLOMIRE_PANIC=stderr"})
    {
        const std::string errors = mTemp.GetPath() + "stderr.txt";
        // The child gets this list alone and nothing from the tester's environment, so a real
        // display cannot turn the messages into a box. Leak detection is off in a program that
        // ends by crashing.
        std::vector<std::string> environment = {"XDG_DATA_HOME=" + mTemp.GetPath() + "data",
                                                "ASAN_OPTIONS=detect_leaks=0", "PATH=/usr/bin:/bin"};
        environment.insert(environment.end(), iEnvironment.begin(), iEnvironment.end());
        // Points into the strings above, so it is filled after the last insertion; a growing
        // vector would move them.
        std::vector<char*> envp;
        for (std::string& entry : environment)
            envp.push_back(&entry[0]);
        envp.push_back(nullptr);
        // Copied into local strings because argv takes pointers to writable characters.
        std::string program = VELLOMIRE_CRASH_HELPER;
        std::string how = iHow;
        std::string folder = mTemp.GetPath() + "app/";
        char* argv[] = {&program[0], &how[0], &folder[0], nullptr};

        pid_t child = fork();
        if (child == 0)
        {
            // Truncated on opening, so a second run in the same test does not see the first one's
            // output.
            int file = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(file, STDERR_FILENO);
            int none = open("/dev/null", O_WRONLY);
            dup2(none, STDOUT_FILENO);
            execve(argv[0], argv, envp.data());
            // Reached when execve failed. Leaving by _exit keeps the child from running the test
            // program's exit handlers, and 126 then shows up as the exit status.
            _exit(126);
        }
        TRun run;
        int status = 0;
        // After a failed fork or wait the signal stays 0, which fails the callers' checks.
        if (child < 0 || waitpid(child, &status, 0) != child)
            return run;
        if (WIFSIGNALED(status))
            run.mSignal = WTERMSIG(status);
        else if (WIFEXITED(status))
            run.mExitStatus = WEXITSTATUS(status);
        // The child has ended by now, so its output is complete.
        run.mStderr = ReadFile(errors);
        return run;
    }

    std::string Personal(const std::string& iName) const { return mTemp.GetPath() + "data/Crashes/" + iName; }

    CTempDir mTemp;
};

// One way to crash and what it must leave behind.
struct TCrashCase
{
    // The helper's first argument.
    const char* mHow;
    int mSignal;
    // The exception's name in the report; empty for a signal that the report does not name.
    const char* mName;
    const char* mFunction; // null: not checked (a function of the C library)
};

TEST_F(CrashHandler, EachFaultLeavesItsReportAndDumpAndEndsByItsSignal)
{
    // The "thread" case expects the same as "null": a fault on an engine thread is reported like
    // one on the main thread.
    const std::vector<TCrashCase> cases = {
        {"null", SIGSEGV, "Access violation", "CrashByNullWrite"},
        {"divide", SIGFPE, "Int divide by zero", "CrashByDivision"},
        {"trap", SIGILL, "Illegal instruction", "CrashByTrap"},
        {"abort", SIGABRT, "", nullptr},
        {"thread", SIGSEGV, "Access violation", "CrashByNullWrite"},
    };
    for (const TCrashCase& testCase : cases)
    {
        SCOPED_TRACE(testCase.mHow);
        const TRun run = Run(testCase.mHow);
        EXPECT_EQ(run.mSignal, testCase.mSignal) << "exit status " << run.mExitStatus << "\n" << run.mStderr;

        const std::string report = ReadFile(Personal("Dump.txt"));
        // The space before the line break belongs to the report's format.
        const std::string first = std::string("Exception type: '") + testCase.mName + "' \nAddress: '";
        EXPECT_EQ(report.compare(0, first.size(), first), 0) << report;
        // The address differs between builds and runs, so its form is checked: 8 to 16 upper-case
        // hexadecimal digits on a line of their own.
        EXPECT_TRUE(std::regex_search(report, std::regex("\nAddress: '[0-9A-F]{8,16}'\n"))) << report;
        if (testCase.mFunction)
        {
            // The line breaks and quotes on both sides demand the whole name, not a part of a
            // longer one.
            EXPECT_NE(report.find(std::string("\nfunction: '") + testCase.mFunction + "'\n"),
                      std::string::npos)
                << report;
        }
        EXPECT_NE(run.mStderr.find(report), std::string::npos) << "the report is also on stderr";

        TCrashDump dump;
        // Stops this test at a dump that cannot be read, as the checks below would look at default
        // values.
        ASSERT_TRUE(ReadCrashDump(ReadFile(Personal("Dump.dmp")), dump));
        EXPECT_EQ(dump.mSignal, testCase.mSignal);
        EXPECT_NE(dump.mMaps.find("crash_helper"), std::string::npos) << "the maps name the program";
        EXPECT_FALSE(dump.mFrames.empty());
#if defined(__x86_64__)
        EXPECT_EQ(dump.mMachine, 62u);
        ASSERT_EQ(dump.mRegisters.size(), 23u);
        // The instruction address is stored twice, among the registers and in its own field, and
        // both must agree.
        EXPECT_EQ(dump.mRegisters[16], dump.mInstruction) << "REG_RIP";
#endif
        for (const char* name : {"Dump.txt", "Dump.dmp"})
        {
            struct stat info;
            ASSERT_EQ(stat(Personal(name).c_str(), &info), 0);
            // The mask keeps the bits of the group and of others: mode 0600 leaves 0, while 0640
            // would leave 040 and fail.
            EXPECT_EQ(info.st_mode & 0077, 0u) << name << " is the player's alone";
        }
    }
}

TEST_F(CrashHandler, TheDumpRecordsTheFaultAndItsCode)
{
    ASSERT_EQ(Run("null").mSignal, SIGSEGV);
    TCrashDump dump;
    ASSERT_TRUE(ReadCrashDump(ReadFile(Personal("Dump.dmp")), dump));
    // The helper writes through a null pointer, so the system reports an unmapped address, and
    // that address is 0.
    EXPECT_EQ(dump.mCode, SEGV_MAPERR);
    EXPECT_EQ(dump.mFaultAddress, 0u);
    EXPECT_NE(dump.mProcessId, 0u);
    EXPECT_NE(dump.mThreadId, 0u);
    // A damaged dump is refused, not misread.
    std::string bytes = ReadFile(Personal("Dump.dmp"));
    // Forty bytes end right after the fault address: 12 for magic and version, 20 for the small
    // fields and 8 for the address. The instruction address is then missing.
    EXPECT_FALSE(ReadCrashDump(bytes.substr(0, 40), dump));
    // Spoils the first byte of the magic and leaves the length as it was.
    bytes[0] = 'X';
    EXPECT_FALSE(ReadCrashDump(bytes, dump));
}

TEST_F(CrashHandler, AStackOverflowOnAnEngineThreadIsNamedSo)
{
    const TRun run = Run("overflow");
    // The signal is the same as for a null write, so the name in the report is what tells the two
    // apart.
    EXPECT_EQ(run.mSignal, SIGSEGV) << run.mStderr;
    const std::string report = ReadFile(Personal("Dump.txt"));
    // Searching backwards from position 0 can match at the very start alone, which makes this a
    // test for a prefix.
    EXPECT_EQ(report.rfind("Exception type: 'Stack overflow' \n", 0), 0u) << report;
}

TEST_F(CrashHandler, ACrashBeforeTheStoreWritesNoFile)
{
    const TRun run = Run("early");
    EXPECT_EQ(run.mSignal, SIGSEGV);
    // Without a personal folder the report still reaches stderr.
    EXPECT_NE(run.mStderr.find("Exception type: 'Access violation' \n"), std::string::npos) << run.mStderr;
    EXPECT_FALSE(std::filesystem::exists(Personal("Dump.txt")));
    EXPECT_FALSE(std::filesystem::exists(Personal("Dump.dmp")));
}

TEST_F(CrashHandler, ASecondCrashReplacesBothFiles)
{
    ASSERT_EQ(Run("null").mSignal, SIGSEGV);
    // Kept to show below that the dump was written anew.
    const std::string firstDump = ReadFile(Personal("Dump.dmp"));
    ASSERT_EQ(Run("divide").mSignal, SIGFPE);
    const std::string report = ReadFile(Personal("Dump.txt"));
    EXPECT_EQ(report.rfind("Exception type: 'Int divide by zero' \n", 0), 0u) << report;
    // The old report must be gone, not followed by the new one.
    EXPECT_EQ(report.find("Access violation"), std::string::npos);
    TCrashDump dump;
    ASSERT_TRUE(ReadCrashDump(ReadFile(Personal("Dump.dmp")), dump));
    EXPECT_EQ(dump.mSignal, SIGFPE);
    EXPECT_NE(ReadFile(Personal("Dump.dmp")), firstDump);
}

TEST_F(CrashHandler, WhereABoxCanShowAFreshCopyShowsTheReportAndIsWaitedFor)
{
    const std::string log = mTemp.GetPath() + "box.txt";
    // A display is named, so the game's messages would go to a box: the handler starts a fresh copy of the
    // program with the reserved argument (the helper writes the box into the log instead).
    const TRun run = Run("null", {"DISPLAY=:99", "CRASH_HELPER_BOX_LOG=" + log});
    EXPECT_EQ(run.mSignal, SIGSEGV) << run.mStderr;
    const std::string box = ReadFile(log);
    // The helper writes the caption, a line break and the text. The log is read as soon as the
    // crashed process has ended, so a complete text shows that it waited for the copy.
    EXPECT_EQ(box, "Crash\n" + ReadFile(Personal("Dump.txt")));
}

TEST_F(CrashHandler, AFullScreenWindowIsMinimisedBeforeTheBoxAndAWindowedOneIsLeftAlone)
{
    const std::string log = mTemp.GetPath() + "box.txt";
    struct TWindowCase
    {
        const char* mHow;
        const char* mBefore; // what the log holds before the box
    };
    for (const TWindowCase& window : {TWindowCase{"fullscreen", "minimised\n"}, TWindowCase{"windowed", ""}})
    {
        SCOPED_TRACE(window.mHow);
        // The helper appends to the log, so the first case's lines would otherwise stay in front
        // of the second's.
        std::filesystem::remove(log);
        const TRun run = Run(window.mHow, {"DISPLAY=:99", "CRASH_HELPER_BOX_LOG=" + log});
        EXPECT_EQ(run.mSignal, SIGSEGV) << run.mStderr;
        // Comparing the whole log checks the order too: the note of the minimiser comes before the
        // box.
        EXPECT_EQ(ReadFile(log), std::string(window.mBefore) + "Crash\n" + ReadFile(Personal("Dump.txt")));
    }
}

TEST_F(CrashHandler, AWindowThatHangsWhileMinimisedCostsOnlyTheBox)
{
    const std::string log = mTemp.GetPath() + "box.txt";
    // The helper's minimiser for this case pauses in an endless loop.
    const TRun run = Run("hang", {"DISPLAY=:99", "CRASH_HELPER_BOX_LOG=" + log});
    // The alarm ends the process; the report and the dump were written before.
    EXPECT_EQ(run.mSignal, SIGALRM) << run.mStderr;
    EXPECT_EQ(ReadFile(Personal("Dump.txt")).rfind("Exception type: 'Access violation' \n", 0), 0u);
    TCrashDump dump;
    EXPECT_TRUE(ReadCrashDump(ReadFile(Personal("Dump.dmp")), dump));
    // This run does not ask for messages on stderr, yet the report is there, because the box was
    // never reached.
    EXPECT_NE(run.mStderr.find("Exception type: 'Access violation'"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(log)) << "no box after a hang";
}

TEST_F(CrashHandler, NoFreshCopyWhereMessagesGoToStderr)
{
    const std::string log = mTemp.GetPath() + "box.txt";
    // Two reasons for no box: stderr is asked for although a display is named, or no display is
    // named at all. The log path is set in both, so a box would leave a file.
    for (const std::vector<std::string>& environment :
         {std::vector<std::string>{"DISPLAY=:99", "VELLOMIRE_PANIC=stderr", "CRASH_HELPER_BOX_LOG=" + log},
          std::vector<std::string>{"CRASH_HELPER_BOX_LOG=" + log}})
    {
        EXPECT_EQ(Run("null", environment).mSignal, SIGSEGV);
        EXPECT_FALSE(std::filesystem::exists(log));
    }
}

// Enters through the game's real main function, in this process, with a recorder in place of a
// message box.
TEST(CrashBox, TheReservedArgumentShowsTheBoxBeforeTheInstanceLock)
{
    CTempDir temp;
    CEnvironmentVariable runtime("XDG_RUNTIME_DIR");
    // Moves the lock file into the temporary folder, away from that of a running game.
    runtime.Set(temp.GetPath());
    CMessageRecorder messages;
    std::string program = "vellomire";
    std::string reserved = kCrashBoxArgument;
    std::string report = "Exception type: 'Access violation' \nAddress: '00000000'\n";
    char* argv[] = {&program[0], &reserved[0], &report[0], nullptr};
    // Ends with status 0 after the box.
    EXPECT_EQ(GameMain(3, argv, {}), 0);
    ASSERT_EQ(messages.GetCount(), 1u);
    EXPECT_EQ(messages.GetMessages()[0].mCaption, "Crash");
    EXPECT_EQ(messages.GetMessages()[0].mText, report);
    // The crashed copy still holds the lock; this copy never asked for it.
    EXPECT_EQ(AcquireInstanceLock(GetInstanceLockPath(kInstanceLockName)), EInstanceLock::Acquired);
}

// The box is asked for by the reserved argument in first place after the program's name, and not
// by its mere presence.
TEST(CrashBox, OtherCommandLinesAreNotTheBox)
{
    CMessageRecorder messages;
    std::string program = "vellomire";
    std::string level = "level=L";
    std::string reserved = kCrashBoxArgument;
    char* plain[] = {&program[0], &level[0], nullptr};
    char* late[] = {&program[0], &level[0], &reserved[0], nullptr};
    // The count of 1 hides the second element, so this is a start without arguments.
    EXPECT_FALSE(HandleCrashBoxArguments(1, plain));
    EXPECT_FALSE(HandleCrashBoxArguments(2, plain));
    // Here the reserved argument comes second and must be left alone.
    EXPECT_FALSE(HandleCrashBoxArguments(3, late));
    EXPECT_EQ(messages.GetCount(), 0u);
}
} // namespace

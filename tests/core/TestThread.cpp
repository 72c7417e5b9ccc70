/*
 * Exercises the worker thread, event, critical section, executable folder, link opening and
 * process starting code against real threads and real child processes. Thread tests share a small
 * work record with the worker: the test sets an event, the worker wakes and counts its run, and
 * the test polls that count or joins before it reads results. Messages the code would show go to a
 * recorder or a replaced sink, and links go to a replaced launcher, so both can be checked as
 * data. The process tests read /proc to see what a child was really given and whether it was
 * reaped.
 */
#include "core/CriticalSection.h"
#include "core/Panic.h"
#include "core/System.h"
#include "core/Thread.h"
#include "platform/os/CrashSignals.h"
#include "platform/os/Process.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace
{
// Uses the steady clock, so a change of the system time during a test cannot distort the measured
// span.
double SecondsSince(std::chrono::steady_clock::time_point iStart)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - iStart).count();
}

// Polls a condition for up to half a minute: what takes milliseconds may take seconds on a loaded machine.
template <class F> bool Eventually(F iCondition)
{
    // The condition is tried before the time is checked, so one that already holds returns without
    // a sleep. A timeout gives false, which callers turn into a test failure.
    auto start = std::chrono::steady_clock::now();
    while (!iCondition())
    {
        if (SecondsSince(start) > 30.0)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Shared by a test and its worker through a bare pointer, so it must outlive the thread; tests
// declare it before the CThread.
struct TWork
{
    // Starts unset and is manual-reset, so a Set made before the worker begins to wait is not
    // lost.
    CEvent mRelease{false, true};
    std::atomic<int> mRuns{0};
};

// Counts only after the wait has ended, so a count of 1 proves that the worker got past the event.
void WaitForRelease(void* iArgument)
{
    auto* work = static_cast<TWork*>(iArgument);
    work->mRelease.Wait();
    ++work->mRuns;
}
} // namespace

TEST(Thread, JoinOfAFinishedThreadReturnsAtOnceWithoutMessage)
{
    CMessageRecorder recorder;
    TWork work;
    work.mRelease.Set();
    CThread thread(WaitForRelease, &work);
    ASSERT_TRUE(thread.IsStarted());
    // Waiting for the count first leaves the worker only its return to do, so the time measured
    // below belongs to the join and not to the work.
    ASSERT_TRUE(Eventually([&] { return work.mRuns == 1; }));

    // A join that waited for its timeout would take ten seconds; a loaded machine takes far less than half.
    auto start = std::chrono::steady_clock::now();
    thread.Join();
    EXPECT_LT(SecondsSince(start), std::chrono::duration<double>(CThread::kDefaultJoinTimeout).count() / 2);
    EXPECT_EQ(0u, recorder.GetCount());
}

// The event stays unset, so the 20 ms timeout must pass and raise the panic. The sink then sets
// the event, the worker counts its run and the join returns; without that Set the join would have
// nothing to wait for that ever comes.
TEST(Thread, SlowThreadGivesOnePanicThenJoinWaitsOn)
{
    TWork work;
    std::vector<TMessage> messages;
    // The panic itself lets the thread end, so the join's unbounded wait must then return.
    MessageSink previous = SetMessageSink(
        [&](const TMessage& iMessage)
        {
            messages.push_back(iMessage);
            work.mRelease.Set();
        });
    {
        // The inner scope destroys the thread while the recording sink is still in place, so a
        // message from the destructor would also count against the single one expected.
        CThread thread(WaitForRelease, &work, 20ms);
        thread.Join();
    }
    // The sink's lambda refers to locals of this test, so it must be taken out before they go.
    SetMessageSink(previous);

    EXPECT_EQ(1, work.mRuns);
    // An assertion rather than an expectation, because the next lines index the first message.
    ASSERT_EQ(1u, messages.size());
    EXPECT_EQ("Thread waiting error", messages[0].mText);
    EXPECT_EQ("Panic. File: Thread line: 18", messages[0].mCaption);
}

TEST(Thread, ThreadThatDidNotStartJoinsAtOnce)
{
    CMessageRecorder recorder;
    // A null function is what keeps the thread from starting; Join must then neither wait nor
    // report anything.
    CThread thread(nullptr, nullptr);
    EXPECT_FALSE(thread.IsStarted());
    thread.Join();
    EXPECT_EQ(0u, recorder.GetCount());
}

TEST(Thread, RunsOnTheCrashHandlersSignalStack)
{
    std::atomic<bool> hasStack{false};
    // An alternate signal stack belongs to one thread, so the question has to be asked on the
    // worker itself. The lambda captures nothing and gets the flag through the void pointer, as a
    // plain thread function does.
    CThread thread([](void* iFlag) { static_cast<std::atomic<bool>*>(iFlag)->store(HasCrashSignalStack()); },
                   &hasStack);
    thread.Join();
    EXPECT_TRUE(hasStack.load());
}

TEST(Event, AutoResetReleasesOneWaiterPerSet)
{
    CEvent event(false, false);
    std::atomic<int> released{0};
    auto waiter = [&]
    {
        event.Wait();
        ++released;
    };
    std::thread first(waiter), second(waiter);

    // The Set may come before either thread waits; the event then stays set until the first of
    // them takes it.
    event.Set();
    ASSERT_TRUE(Eventually([&] { return released == 1; }));
    // Gives a wrongly released second waiter time to show up in the count.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(1, released); // the event reset itself for the other waiter

    event.Set();
    first.join();
    second.join();
    EXPECT_EQ(2, released);
    // Two Sets were used up by two waiters, so nothing is left for a third wait.
    EXPECT_FALSE(event.WaitFor(0ms));
}

TEST(Event, ManualResetStaysSetUntilReset)
{
    CEvent event(false, true);
    EXPECT_FALSE(event.WaitFor(10ms));
    event.Set();
    // One Set must let both threads through; if the first wait reset the event, the other join
    // would hang.
    std::thread a([&] { event.Wait(); }), b([&] { event.Wait(); });
    a.join();
    b.join();
    EXPECT_TRUE(event.WaitFor(0ms));
    event.Reset();
    EXPECT_FALSE(event.WaitFor(10ms));
}

// The first constructor argument is the initial state, the second chooses manual reset. A wait
// uses up the automatic event but leaves the manual one set.
TEST(Event, InitiallySetEventIsTakenOnceWhenAutoReset)
{
    CEvent automatic(true, false);
    automatic.Wait();
    EXPECT_FALSE(automatic.WaitFor(0ms));

    CEvent manual(true, true);
    manual.Wait();
    EXPECT_TRUE(manual.WaitFor(0ms));
}

TEST(CriticalSection, HolderReentersWhileOthersWait)
{
    CCriticalSection section;
    std::atomic<bool> entered{false};
    // Two entries by the same thread: the second must not block, and two Leaves are needed before
    // another thread gets in.
    section.Enter();
    section.Enter();

    // Bundles two pointers, since the thread function receives a single argument.
    struct TArgs
    {
        CCriticalSection* mSection;
        std::atomic<bool>* mEntered;
    } args{&section, &entered};
    CThread other(
        [](void* iArgument)
        {
            auto* args = static_cast<TArgs*>(iArgument);
            // The flag is set while the lock is held, so seeing it true means the other thread
            // really entered.
            CCriticalSectionLock lock(*args->mSection);
            *args->mEntered = true;
        },
        &args);

    // Time for the other thread to reach the lock. A slow machine can only make this check less
    // strict, not make it fail wrongly.
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(entered);
    section.Leave();
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(entered); // one entry still open
    section.Leave();
    other.Join();
    EXPECT_TRUE(entered);
}

TEST(CriticalSection, DestroyingWithOpenEntriesShowsPlainBox)
{
    struct TCase
    {
        int mEnters;
        int mLeaves;
        bool mError;
    };
    // The error depends on entries left open, not on how many: 3 enters and 1 leave keep two open,
    // yet just one message is expected.
    const TCase cases[] = {{0, 0, false}, {2, 2, false}, {1, 0, true}, {3, 1, true}};
    for (const TCase& test : cases)
    {
        SCOPED_TRACE(testing::Message() << test.mEnters << " enters, " << test.mLeaves << " leaves");
        CMessageRecorder recorder;
        {
            // The scope ends the section's life here, so its destructor has reported before the
            // messages are read.
            CCriticalSection section;
            for (int i = 0; i < test.mEnters; ++i)
                section.Enter();
            for (int i = 0; i < test.mLeaves; ++i)
                section.Leave();
        }
        auto messages = recorder.GetMessages();
        ASSERT_EQ(test.mError ? 1u : 0u, messages.size());
        if (test.mError)
        {
            EXPECT_EQ("", messages[0].mCaption);
            EXPECT_EQ("lock count error", messages[0].mText);
            EXPECT_EQ(0, messages[0].mLine);
        }
    }
}

TEST(System, ExecutableFolderIsTheTestProgramsFolder)
{
    std::wstring folder = GetExecutableFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(L'/', folder.back());
    std::string narrow;
    for (wchar_t unit : folder)
    {
        // Copying a wide unit into a char is right only below 0x80; the unsigned cast also makes a
        // negative unit fail.
        ASSERT_LT(static_cast<uint32_t>(unit), 0x80u) << "build folder expected in ASCII";
        narrow.push_back(static_cast<char>(unit));
    }
    // The canonical path has its symbolic links resolved and carries no closing slash, so one is
    // added to match the folder's form.
    EXPECT_EQ(std::filesystem::canonical(VELLOMIRE_TEST_BINARY_DIR).string() + "/", narrow);
    EXPECT_TRUE(std::filesystem::exists(narrow + "test_core"));
}

namespace
{
// Records what OpenLink would start, in place of the real spawn.
class LinkTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Keeps the launcher that was in place, so TearDown can put it back; the replacement
        // captures the fixture and must not outlive it.
        mPrevious = SetLinkLauncher(
            [this](const std::vector<std::string>& iArguments)
            {
                mCalls.push_back(iArguments);
                return true;
            });
    }
    void TearDown() override { SetLinkLauncher(mPrevious); }

    std::vector<std::vector<std::string>> mCalls;
    ProcessLauncher mPrevious;
};
} // namespace

TEST_F(LinkTest, RefusedTargetsStartNothingAndReturnAtOnce)
{
    // A leading dash could be taken for an option by the started program, and a zero byte would
    // cut the argument short. The last target is built with its length of 8, as the literal would
    // otherwise end at "doc".
    const std::wstring targets[] = {L"-x", L"--help", L"", std::wstring(L"doc\0.pdf", 8)};
    for (const std::wstring& target : targets)
    {
        EXPECT_FALSE(IsOpenableLinkTarget(target));
        // The half-second wait of an opened link makes every call slow; a loaded machine only some: the
        // fastest of a few calls shows which.
        double fastest = 1e9;
        for (int i = 0; i < 5; ++i)
        {
            auto start = std::chrono::steady_clock::now();
            OpenLink(target);
            fastest = std::min(fastest, SecondsSince(start));
        }
        EXPECT_LT(fastest, 0.5);
    }
    EXPECT_TRUE(mCalls.empty());
}

TEST_F(LinkTest, TargetIsOneArgumentInUtf8ThenWaitsHalfASecond)
{
    // Shell syntax must reach the program untouched; the emoji is a surrogate pair in UTF-16.
    std::wstring target = L"https://example.com/caf\u00e9?a=1&b=$(id) \xD83D\xDE00";
    auto start = std::chrono::steady_clock::now();
    OpenLink(target);
    EXPECT_GE(SecondsSince(start), 0.5);
    ASSERT_EQ(1u, mCalls.size());
    // The accented letter U+00E9 becomes C3 A9. The pair D83D DE00 joins to U+1F600 and becomes
    // the four bytes F0 9F 98 80, not three bytes for each half.
    std::vector<std::string> expected = {"xdg-open",
                                         "https://example.com/caf\xC3\xA9?a=1&b=$(id) \xF0\x9F\x98\x80"};
    EXPECT_EQ(expected, mCalls[0]);
}

namespace
{
// Children of this process still present in the process table, zombies included.
int CountChildren()
{
    // The link /proc/self names this process's id, kept as text to compare with the parent field
    // below.
    std::string self = std::filesystem::read_symlink("/proc/self").string();
    int count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error))
    {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // Entries that are not processes, and processes that ended meanwhile, have no readable
        // stat line and are skipped.
        if (!std::getline(stat, line))
            continue;
        // The program name stands in parentheses and may itself hold spaces or parentheses, so the
        // fields are read after the last one: "42 (a) b) S 7" gives state S and parent 7.
        size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::string state, parent;
        std::istringstream rest(line.substr(close + 1));
        rest >> state >> parent;
        if (parent == self)
            ++count;
    }
    return count;
}

// The value of the line "<iField>:" (a hexadecimal signal mask) of a /proc status file.
unsigned long long SignalMask(const std::string& iFile, const std::string& iField)
{
    std::ifstream status(iFile);
    for (std::string line; std::getline(status, line);)
        if (line.rfind(iField + ":", 0) == 0)
            return std::stoull(line.substr(iField.size() + 1), nullptr, 16);
    ADD_FAILURE() << "no " << iField << " in " << iFile;
    // With all bits set, the caller's test for a clear bit fails as well.
    return ~0ull;
}
} // namespace

// The game keeps a closed console from ending it (CatchBrokenPipes); a program it starts, whichever way (its
// own spawning, or the C library's system and popen, which a script's os.execute and io.popen call), neither
// ignores nor blocks SIGPIPE, as a shell would start it.
TEST(Process, AProgramStartedAnyWayTakesSIGPIPEsDefaultAction)
{
    // Comes before any start, so each child is created by a process that already handles broken
    // pipes its own way.
    CatchBrokenPipes();
    CTempDir temp;
    // Each starts the command through a shell; true when it was started.
    struct TWay
    {
        const char* mName;
        bool (*mStart)(const std::string& iCommand);
    };
    // The system and popen entries wait for the command and want exit status 0. The spawned one
    // may still be running when its call returns, which is why the result file is polled for.
    const TWay ways[] = {
        {"SpawnDetachedProcess",
         [](const std::string& iCommand) {
             return SpawnDetachedProcess({"sh", "-c", iCommand});
         }},
        {"system", [](const std::string& iCommand) { return std::system(iCommand.c_str()) == 0; }},
        {"popen",
         [](const std::string& iCommand)
         {
             FILE* pipe = popen(iCommand.c_str(), "r");
             return pipe && pclose(pipe) == 0;
         }},
    };
    for (const TWay& way : ways)
    {
        SCOPED_TRACE(way.mName);
        const std::string file = temp.GetPath() + way.mName;
        // An ignored or blocked signal stays so across exec, so grep, reading its own status,
        // shows what the shell was given. Renaming the finished file means that once it exists it
        // is complete.
        ASSERT_TRUE(way.mStart("grep '^Sig' /proc/self/status >'" + file + ".part' && mv '" + file +
                               ".part' '" + file + "'"));
        ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(file); }));
        // Signal n is bit n-1 of the mask: SIGPIPE is 13 on Linux, so the bit is 0x1000.
        const unsigned long long pipe = 1ull << (SIGPIPE - 1);
        EXPECT_EQ(SignalMask(file, "SigIgn") & pipe, 0u);
        EXPECT_EQ(SignalMask(file, "SigBlk") & pipe, 0u);
    }
}

TEST(Process, SpawnsWithoutShellAndReapsTheChild)
{
    EXPECT_TRUE(SpawnDetachedProcess({"true"}));
    // Counts every child of the test program, so it also needs earlier tests to have left none.
    EXPECT_TRUE(Eventually([] { return CountChildren() == 0; })) << "child left behind";

    // A program that cannot be found must be reported to the caller, not just fail inside the
    // child.
    EXPECT_FALSE(SpawnDetachedProcess({"vellomire-no-such-program"}));
    EXPECT_FALSE(SpawnDetachedProcess({}));
    // Program arguments end at a zero byte, so "a\0b" would arrive as "a"; it is refused instead.
    EXPECT_FALSE(SpawnDetachedProcess({"true", std::string("a\0b", 3)}));
}

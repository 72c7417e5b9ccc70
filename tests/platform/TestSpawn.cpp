// Starting programs: the running image whatever became of its file, the descriptors and signals a child
// starts with, and why a start failed.
#include "platform/os/ProcessWatch.h"
#include "platform/os/RunningImage.h"
#include "platform/os/Spawn.h"
#include "tests/support/ChildProcesses.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <link.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
// Starts the request and waits for it; its exit status, or -1 when it was not started (oWhy says why).
int RunToEnd(const TSpawnRequest& iRequest, std::string& oWhy)
{
    const int child = SpawnProcess(iRequest, oWhy);
    if (child < 0)
        return -1;
    int status = 0;
    pid_t done;
    do
        done = waitpid(child, &status, 0);
    while (done < 0 && errno == EINTR);
    if (done < 0)
        return -2; // reaped by the kernel: how it ended is lost
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int RunToEnd(const std::vector<std::string>& iArguments, ESpawnProgram iProgram = ESpawnProgram::AtPath)
{
    TSpawnRequest request;
    request.mArguments = iArguments;
    request.mProgram = iProgram;
    std::string why;
    return RunToEnd(request, why);
}

// What this program's headers load, as the dynamic loader found them in memory: the end of the last byte of
// its file they cover, and its interpreter.
struct TLoaded
{
    uint64_t mEnd = 0;
    std::string mLoader;
};

TLoaded OwnLoadedPart()
{
    TLoaded loaded;
    dl_iterate_phdr(
        [](dl_phdr_info* iInfo, size_t, void* ioLoaded)
        {
            TLoaded& into = *static_cast<TLoaded*>(ioLoaded);
            for (int i = 0; i < iInfo->dlpi_phnum; ++i)
            {
                const ElfW(Phdr)& header = iInfo->dlpi_phdr[i];
                into.mEnd = std::max<uint64_t>(into.mEnd, header.p_offset + header.p_filesz);
                if (header.p_type == PT_INTERP)
                    into.mLoader = reinterpret_cast<const char*>(iInfo->dlpi_addr + header.p_vaddr);
            }
            return 1; // the program itself comes first
        },
        &loaded);
    return loaded;
}

// Whether this system can start a program in a namespace of processes where no program runs from memory.
bool CanForbidProgramsInMemory()
{
    return access("/proc/sys/vm/memfd_noexec", F_OK) == 0 &&
           RunToEnd({"/bin/sh", "-c",
                     "unshare -p -f --mount-proc sh -c 'echo 2 > /proc/sys/vm/memfd_noexec' 2>/dev/null"}) ==
               0;
}

// A copy of the helper program of its own, which it may change.
std::string CopyOfHelper(const CTempDir& iFolder)
{
    const std::string copy = iFolder.GetPath() + "spawn-helper";
    std::filesystem::copy_file(VELLOMIRE_SPAWN_HELPER, copy,
                               std::filesystem::copy_options::overwrite_existing);
    return copy;
}
} // namespace

// An update deletes the program's file or renames another over it; a person takes its execute or read bits:
// the program still starts itself, as the kernel keeps what it runs.
TEST(Spawn, TheRunningImageStartsWhateverBecameOfItsFile)
{
    for (const char* how : {"unchanged", "deleted", "replaced", "unexecutable", "unreadable"})
    {
        SCOPED_TRACE(how);
        const CTempDir folder;
        EXPECT_EQ(0, RunToEnd({CopyOfHelper(folder), "--after", how}));
    }
}

// The running image's copy holds only what the program's headers load, and says it has no section headers
// (they are not in it): not the symbols and debugging sections its file also holds.
TEST(Spawn, TheRunningImagesCopyHoldsOnlyWhatItsHeadersLoad)
{
    const CRunningImageCopy copy;
    ASSERT_GE(copy.GetDescriptor(), 0) << std::strerror(copy.GetError());
    const TLoaded loaded = OwnLoadedPart();
    struct stat copied = {};
    struct stat own = {};
    ASSERT_EQ(0, fstat(copy.GetDescriptor(), &copied));
    ASSERT_EQ(0, stat("/proc/self/exe", &own));
    EXPECT_EQ(loaded.mEnd, static_cast<uint64_t>(copied.st_size));
    EXPECT_EQ(loaded.mEnd, copy.GetSize());
    EXPECT_LT(copied.st_size, own.st_size);
    ElfW(Ehdr) header = {};
    ASSERT_EQ(static_cast<ssize_t>(sizeof(header)), pread(copy.GetDescriptor(), &header, sizeof(header), 0));
    EXPECT_EQ(0u, header.e_shoff);
    EXPECT_EQ(0u, header.e_shnum);
    EXPECT_EQ(loaded.mLoader, copy.GetLoader());
}

// Where the system runs no program from memory (vm.memfd_noexec=2, which holds for a namespace of processes
// and its own), the running image still starts once its file no longer runs: the dynamic loader runs the
// copy.
TEST(Spawn, TheRunningImageStartsWhereNoProgramRunsFromMemory)
{
    if (!CanForbidProgramsInMemory())
        GTEST_SKIP() << "no namespace of processes with vm.memfd_noexec=2 can be made here";
    for (const char* how : {"unexecutable", "deleted"})
    {
        SCOPED_TRACE(how);
        const CTempDir folder;
        EXPECT_EQ(0, RunToEnd({"unshare", "-p", "-f", "--mount-proc", "/bin/sh", "-c",
                               "echo 2 > /proc/sys/vm/memfd_noexec && exec \"$0\" --after \"$1\"",
                               CopyOfHelper(folder), how},
                              ESpawnProgram::OnSearchPath));
    }
}

// A program started with its standard input and output closed opens nothing on them.
TEST(Spawn, AProgramStartedWithoutItsStandardDescriptorsOpensNothingOnThem)
{
    EXPECT_EQ(0, RunToEnd({"/bin/sh", "-c", "exec 0<&- 1>&- \"$0\" --standard-descriptors",
                           VELLOMIRE_SPAWN_HELPER}));
    EXPECT_EQ(0, RunToEnd({"/bin/sh", "-c", "exec 2>&- 1>&- \"$0\" --standard-descriptors",
                           VELLOMIRE_SPAWN_HELPER}));
}

// The child gets the descriptors given, at the numbers given (even where one's number is another's place),
// and no other of ours.
TEST(Spawn, TheChildGetsTheDescriptorsGivenAndNoOther)
{
    int first[2];
    int second[2];
    ASSERT_EQ(0, pipe(first));
    ASSERT_EQ(0, pipe(second));
    // Ours at 5 goes to its 3, and ours at 3 to its 5 (where the other lay).
    const int five = fcntl(first[1], F_DUPFD, 20);
    const int three = fcntl(second[1], F_DUPFD, 21);
    TSpawnRequest request;
    request.mArguments = {
        "/bin/sh", "-c",
        "for fd in 3 4 5 6 7 8 9 20 21 22; do [ -e /proc/$$/fd/$fd ] && echo $fd; done >&3; "
        "echo five >&5"};
    request.mDescriptors = {{five, 3}, {three, 5}};
    std::string why;
    EXPECT_EQ(0, RunToEnd(request, why)) << why;
    for (int descriptor : {first[1], second[1], five, three})
        close(descriptor);
    char text[64] = {};
    EXPECT_EQ("3\n5\n", std::string(text, read(first[0], text, sizeof(text))));
    EXPECT_EQ("five\n", std::string(text, read(second[0], text, sizeof(text))));
    close(first[0]);
    close(second[0]);
}

TEST(Spawn, AStartThatFailsSaysWhy)
{
    const CTempDir folder;
    const std::string plain = folder.GetPath() + "plain";
    close(open(plain.c_str(), O_WRONLY | O_CREAT, 0644));
    const struct
    {
        std::vector<std::string> mArguments;
        ESpawnProgram mProgram;
        const char* mWhy;
    } cases[] = {
        {{plain}, ESpawnProgram::AtPath, "the program cannot be run: Permission denied"},
        {{folder.GetPath() + "none"},
         ESpawnProgram::AtPath,
         "the program cannot be run: No such file or directory"},
        {{"vellomire-no-such-program"},
         ESpawnProgram::OnSearchPath,
         "the program cannot be run: No such file or directory"},
        {{}, ESpawnProgram::AtPath, "bad arguments"},
        {{"/bin/true", std::string("a\0b", 3)}, ESpawnProgram::AtPath, "bad arguments"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mWhy);
        TSpawnRequest request;
        request.mArguments = c.mArguments;
        request.mProgram = c.mProgram;
        std::string why;
        EXPECT_EQ(-1, SpawnProcess(request, why));
        EXPECT_EQ(c.mWhy, why);
    }
    EXPECT_EQ(0, RunToEnd({"true"}, ESpawnProgram::OnSearchPath));
}

// A process started with SIGCHLD ignored (a launcher's, a shell's `trap '' CHLD`) would have the kernel reap
// its children before it can wait for them: it still waits for its own and learns how they ended.
TEST(Spawn, ChildrenAreWaitedForEvenWhereSIGCHLDWasIgnored)
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous = {};
    sigaction(SIGCHLD, &ignore, &previous);
    const int status = RunToEnd({"/bin/sh", "-c", "exit 7"});
    sigaction(SIGCHLD, &previous, nullptr);
    EXPECT_EQ(7, status);
}

// A start holds the thread that makes it until the child runs its program: a child stopped there (a debugger,
// SIGSTOP) is killed after the stall time, and nothing is started, instead of holding the caller for good.
// The child looks for its program along a search path of many folders without it first, so that it is
// mostly caught before it runs it. Should the start be held all the same, the test ends it at a deadline of
// its own, by killing what it stopped.
TEST(Spawn, AChildStoppedBeforeItRunsItsProgramIsEndedAndNothingStarted)
{
    // Short enough for the kernel, which takes no environment string past 128 KiB.
    CEnvironmentVariable path("PATH");
    std::string folders;
    for (int i = 0; i < 4000; ++i)
        folders += "/vellomire-no-such-folder:";
    path.Set(folders + "/bin:/usr/bin");
    int caught = 0;
    for (int attempt = 0; attempt < 100 && caught < 3; ++attempt)
    {
        TSpawnRequest request;
        request.mArguments = {"true"};
        request.mProgram = ESpawnProgram::OnSearchPath;
        request.mStallSeconds = 0.2;
        std::string why;
        ESpawnFailure failure = ESpawnFailure::None;
        const double start = MonotonicSeconds();
        int child = -1;
        std::vector<int> stopped;
        bool inTime = false;
        {
            const CChildStopper stopper;
            inTime = RunWithin(std::chrono::seconds(30), [&] { child = SpawnProcess(request, why, &failure); });
            stopped = stopper.GetStopped();
        }
        if (child > 0)
        {
            // Stopped only once it ran its program, or not at all: the caller's own wait deals with that.
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        ASSERT_TRUE(inTime) << "the start was held by its stopped child";
        if (child > 0)
            continue;
        ++caught;
        EXPECT_EQ(ESpawnFailure::Stalled, failure);
        EXPECT_EQ("the program makes no progress as it starts (it is stopped or blocked)", why);
        EXPECT_LT(MonotonicSeconds() - start, 5.0);
        ASSERT_EQ(1u, stopped.size());
        EXPECT_NE(0, kill(stopped[0], 0)) << "the stopped child is still there";
    }
    if (caught == 0)
        GTEST_SKIP() << "no child was stopped before it ran its program";
}

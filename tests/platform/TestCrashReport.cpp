// The crash handler's building blocks: the names of fatal signals, the report text, the stack-overflow test
// and the alternate signal stack. The handler itself is exercised by real crashes in tests/app.

#include "platform/os/CrashReport.h"
#include "platform/os/CrashSignals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

namespace
{
// One row of the table below. The overflow flag is an input of its own because signal and code
// don't tell an overflow from another bad access: SIGSEGV with SEGV_MAPERR stands there twice,
// with two names.
struct TNameCase
{
    int mSignal;
    int mCode;
    bool mStackOverflow;
    const char* mName;
};

TEST(CrashReport, FatalSignalsAreNamedBySignalAndCode)
{
    // An empty name means the signal gets none, and it must be an empty string, not null, as
    // EXPECT_STREQ tells the two apart. SIGFPE with SI_USER is such a case: a process sent it, so
    // no arithmetic error is behind it.
    const std::vector<TNameCase> cases = {
        {SIGSEGV, SEGV_MAPERR, false, "Access violation"},
        {SIGSEGV, SEGV_ACCERR, false, "Access violation"},
        {SIGSEGV, SEGV_MAPERR, true, "Stack overflow"},
        {SIGFPE, FPE_INTDIV, false, "Int divide by zero"},
        {SIGFPE, FPE_INTOVF, false, "Int overflow"},
        {SIGFPE, FPE_FLTDIV, false, "Float divide by zero"},
        {SIGFPE, FPE_FLTOVF, false, "Float overflow"},
        {SIGFPE, FPE_FLTUND, false, "Float underflow"},
        {SIGFPE, FPE_FLTRES, false, "Float inexact result"},
        {SIGFPE, FPE_FLTINV, false, "Float invalid operation"},
        {SIGFPE, SI_USER, false, ""},
        {SIGILL, ILL_ILLOPN, false, "Illegal instruction"},
        {SIGILL, ILL_PRVOPC, false, "Privileged instruction"},
        {SIGTRAP, TRAP_BRKPT, false, "Breakpoint"},
        {SIGTRAP, SI_KERNEL, false, "Breakpoint"},
        {SIGTRAP, TRAP_TRACE, false, "Single step"},
        {SIGBUS, BUS_ADRALN, false, "Datatype misaligment"},
        {SIGBUS, BUS_ADRERR, false, "In page error"},
        {SIGABRT, SI_TKILL, false, ""},
        {SIGUSR1, 0, false, ""},
    };
    for (const TNameCase& testCase : cases)
    {
        SCOPED_TRACE(std::to_string(testCase.mSignal) + "/" + std::to_string(testCase.mCode));
        EXPECT_STREQ(testCase.mName,
                     GetCrashExceptionName(testCase.mSignal, testCase.mCode, testCase.mStackOverflow));
    }
}

TEST(CrashReport, TheReportKeepsItsLinesAndAtLeastEightHexDigits)
{
    char buffer[256];
    // Six digits, 4011A0, are padded with zeros to eight.
    size_t length = FormatCrashReport(buffer, sizeof(buffer), "Access violation", 0x4011A0, "_Z5Crashv");
    EXPECT_EQ(std::string(buffer, length),
              "Exception type: 'Access violation' \nAddress: '004011A0'\nfunction: '_Z5Crashv'\n");
    // Twelve digits stay whole, as eight is a minimum and not a width. An empty function name
    // drops its line, while an empty exception name keeps its own with empty quotes.
    length = FormatCrashReport(buffer, sizeof(buffer), "", 0x7F12ABCDEF01ull, "");
    EXPECT_EQ(std::string(buffer, length), "Exception type: '' \nAddress: '7F12ABCDEF01'\n");
    length = FormatCrashReport(buffer, sizeof(buffer), nullptr, 0, nullptr);
    EXPECT_EQ(std::string(buffer, length), "Exception type: '' \nAddress: '00000000'\n");
}

TEST(CrashReport, AReportTooLongForItsBufferIsCutAndTerminated)
{
    // Room for 19 characters and the terminator: the 17 up to the opening quote, then "Ac". The
    // length returned is what was written, not what the whole report would need.
    char buffer[20];
    const size_t length = FormatCrashReport(buffer, sizeof(buffer), "Access violation", 1, "f");
    EXPECT_EQ(length, 19u);
    EXPECT_EQ(std::string(buffer), "Exception type: 'Ac");
    // With a size of 0 there is no room even for the terminator.
    EXPECT_EQ(FormatCrashReport(buffer, 0, "x", 1, "f"), 0u);
}

TEST(CrashReport, OnlyAFaultJustBelowTheStackIsAnOverflow)
{
    // The lowest address of the stack. The range that counts as overflow is the 1 MiB below it,
    // far end included, the address itself excluded.
    const uintptr_t low = 0x7f0000000000ull;
    EXPECT_TRUE(IsStackOverflowFault(low - 8, low));
    EXPECT_TRUE(IsStackOverflowFault(low - (1u << 20), low));
    EXPECT_FALSE(IsStackOverflowFault(low - (1u << 20) - 1, low));
    EXPECT_FALSE(IsStackOverflowFault(low, low));
    EXPECT_FALSE(IsStackOverflowFault(0, low));
    // A stack bound of 0 matches no fault.
    EXPECT_FALSE(IsStackOverflowFault(low - 8, 0));
}

TEST(CrashReport, ACrashFolderMustFitItsBuffers)
{
    EXPECT_TRUE(SetCrashReportFolder("/tmp/x"));
    EXPECT_TRUE(SetCrashReportFolder(std::string()));
    EXPECT_FALSE(SetCrashReportFolder(std::string(5000, 'a')));
    // The length is given because the string would otherwise end at the embedded null and pass as
    // "/tmp/a".
    EXPECT_FALSE(SetCrashReportFolder(std::string("/tmp/a\0b", 8)));
}

struct TAltStack
{
    void* mPointer = nullptr;
    size_t mSize = 0;
    int mFlags = 0;
};

TAltStack CurrentAltStack()
{
    // With a null first argument the call only reads the current setting.
    stack_t stack;
    sigaltstack(nullptr, &stack);
    return TAltStack{stack.ss_sp, stack.ss_size, stack.ss_flags};
}

TEST(CrashReport, ASignalStackServesItsThreadAndGivesTheOldOneBack)
{
    // An alternate signal stack belongs to one thread, so the test runner's own stays untouched.
    std::thread worker(
        []
        {
            const TAltStack before = CurrentAltStack();
            {
                // The inner scope ends the object before the setting is read again.
                CCrashSignalStack stack;
                EXPECT_TRUE(HasCrashSignalStack());
            }
            const TAltStack after = CurrentAltStack();
            EXPECT_EQ(before.mPointer, after.mPointer);
            EXPECT_EQ(before.mSize, after.mSize);
            EXPECT_EQ(before.mFlags, after.mFlags);
        });
    worker.join();
}
} // namespace

/*
 * Catches fatal signals and, before the process dies of them, reports the crash to standard error,
 * to two files when a folder is set, and in a box shown by a fresh copy of the program. The
 * setters prepare paths, flags and the minimiser in static storage beforehand, and the handler
 * reads them through atomics. The first thread to crash does all the work and then raises the
 * signal again under its default action. Each thread that should survive its own stack overflow
 * long enough to report it needs an alternate signal stack, which also records where the thread's
 * normal stack ends.
 */
#include "platform/os/CrashSignals.h"

#include "platform/os/CrashReport.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

extern char** environ;

namespace
{
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT};
constexpr size_t kPathSize = 4096;
constexpr unsigned kMinimiseSeconds = 3;

// Everything the handler touches is made before it runs.
char sReportPath[kPathSize];
char sDumpPath[kPathSize];
// True only while both path buffers hold complete paths; the handler reads neither of them
// otherwise.
std::atomic<bool> sFolderSet{false};
std::atomic<bool> sFullscreen{false};
std::atomic<void (*)(void*)> sMinimise{nullptr};
std::atomic<void*> sMinimiseContext{nullptr};
std::atomic<bool> sStartBox{false};
std::atomic<bool> sInstalled{false};
// Set by the first crash and never cleared, so the static buffers below have a single user.
std::atomic<int> sCrashing{0};
char sReport[kPathSize + 256];
char sProgramName[] = "vellomire";
char sBoxArgument[64];
// The argument vector is complete before any crash: the handler fills sReport in place, and the
// child has only to call execve.
char* sBoxArguments[] = {sProgramName, sBoxArgument, sReport, nullptr};
uint64_t sRegisters[kCrashDumpMaxRegisters];
void* sFrames[kCrashDumpMaxFrames];
uint64_t sFrameAddresses[kCrashDumpMaxFrames];
// The lowest usable address of the thread's own stack; 0 when unknown.
thread_local uintptr_t tStackLow = 0;

// A thread that never gets here keeps tStackLow at 0, and its stack overflow is then reported as
// an access violation.
void RecordStackBounds()
{
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0)
        return;
    void* address = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attributes, &address, &size) == 0)
        tStackLow = reinterpret_cast<uintptr_t>(address);
    pthread_attr_destroy(&attributes);
}

#if defined(__x86_64__)
constexpr uint32_t kMachine = 62;
uint64_t InstructionPointer(const ucontext_t* iContext)
{
    return static_cast<uint64_t>(iContext->uc_mcontext.gregs[REG_RIP]);
}
uint32_t CopyRegisters(const ucontext_t* iContext)
{
    uint32_t count = 0;
    for (int i = 0; i < NGREG && count < kCrashDumpMaxRegisters; ++i)
        sRegisters[count++] = static_cast<uint64_t>(iContext->uc_mcontext.gregs[i]);
    return count;
}
#elif defined(__aarch64__)
constexpr uint32_t kMachine = 183;
uint64_t InstructionPointer(const ucontext_t* iContext)
{
    return iContext->uc_mcontext.pc;
}
uint32_t CopyRegisters(const ucontext_t* iContext)
{
    uint32_t count = 0;
    // x0 to x30, then sp, pc and pstate: 34 values, within the 64 that sRegisters holds.
    for (int i = 0; i < 31; ++i)
        sRegisters[count++] = iContext->uc_mcontext.regs[i];
    sRegisters[count++] = iContext->uc_mcontext.sp;
    sRegisters[count++] = iContext->uc_mcontext.pc;
    sRegisters[count++] = iContext->uc_mcontext.pstate;
    return count;
}
#else
// On other machines the dump has no registers, and the report shows address 00000000 and no
// function.
constexpr uint32_t kMachine = 0;
uint64_t InstructionPointer(const ucontext_t*)
{
    return 0;
}
uint32_t CopyRegisters(const ucontext_t*)
{
    return 0;
}
#endif

// Opens a crash file for writing from scratch; -1 when it cannot be made.
int CreateCrashFile(const char* iPath)
{
    int file;
    do
        file = open(iPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    while (file < 0 && errno == EINTR);
    return file;
}

void WriteReportFile(size_t iLength)
{
    int file = CreateCrashFile(sReportPath);
    if (file < 0)
        return;
    WriteAll(file, sReport, iLength);
    close(file);
}

void WriteDumpFile(int iSignal, const siginfo_t* iInfo, const ucontext_t* iContext)
{
    int file = CreateCrashFile(sDumpPath);
    if (file < 0)
        return;
    TCrashDumpInfo dump;
    dump.mSignal = iSignal;
    dump.mCode = iInfo ? iInfo->si_code : 0;
    dump.mProcessId = static_cast<uint32_t>(getpid());
    dump.mThreadId = static_cast<uint32_t>(gettid());
    dump.mMachine = kMachine;
    dump.mFaultAddress = iInfo ? reinterpret_cast<uintptr_t>(iInfo->si_addr) : 0;
    if (iContext)
    {
        dump.mInstruction = InstructionPointer(iContext);
        dump.mRegisterCount = CopyRegisters(iContext);
        dump.mRegisters = sRegisters;
    }
    // The walk starts inside the handler, so the handler's own frames come before those of the
    // code that crashed.
    const int frames = backtrace(sFrames, static_cast<int>(kCrashDumpMaxFrames));
    for (int i = 0; i < frames; ++i)
        sFrameAddresses[i] = reinterpret_cast<uintptr_t>(sFrames[i]);
    dump.mFrames = sFrameAddresses;
    dump.mFrameCount = frames > 0 ? static_cast<uint32_t>(frames) : 0;
    WriteCrashDump(file, dump);
    close(file);
}

// A window that hangs while it is minimised costs only the box: the alarm's default action ends the
// process, and the files are written by then.
void MinimiseFullscreenWindow()
{
    // Loaded once, so that the pointer tested is the pointer called.
    void (*minimise)(void*) = sMinimise.load();
    if (!sFullscreen.load() || !minimise)
        return;
    alarm(kMinimiseSeconds);
    minimise(sMinimiseContext.load());
    alarm(0);
}

// A fresh copy of the program shows the box: nothing of this broken process is needed for it.
void ShowBoxFromFreshCopy()
{
    // Unlike fork, _Fork runs no pthread_atfork handlers, which might wait for a lock the crashed
    // thread holds.
    pid_t child = _Fork();
    if (child == 0)
    {
        // A signal mask survives execve: without this the copy would start with the crash signals
        // blocked, as they are in this handler.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve("/proc/self/exe", sBoxArguments, environ);
        _exit(127);
    }
    if (child < 0)
        return;
    // The crashed process stays until the copy has ended, and so does not die while the box is
    // open.
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR)
    {
    }
}

void CrashFilter(int iSignal, siginfo_t* iInfo, void* iContext)
{
    // Only the first caller gets 0 back; a later one must not return, or its faulting instruction
    // would run again.
    if (sCrashing.exchange(1) != 0)
    {
        // Another thread is handling its crash and will end the process.
        for (;;)
            pause();
    }
    const ucontext_t* context = static_cast<const ucontext_t*>(iContext);
    const uint64_t address = context ? InstructionPointer(context) : 0;
    const uintptr_t fault = iInfo ? reinterpret_cast<uintptr_t>(iInfo->si_addr) : 0;
    // The test uses the address that was accessed, not the instruction's: an overflow shows as an
    // access just below the stack.
    const bool overflow = iSignal == SIGSEGV && IsStackOverflowFault(fault, tStackLow);
    const char* function = "";
    Dl_info symbol;
    // dladdr knows only symbols in the dynamic symbol table; for other code the name stays empty
    // and the report leaves its function line out.
    if (address != 0 && dladdr(reinterpret_cast<void*>(address), &symbol) != 0 && symbol.dli_sname)
        function = symbol.dli_sname;
    const size_t length = FormatCrashReport(
        sReport, sizeof(sReport), GetCrashExceptionName(iSignal, iInfo ? iInfo->si_code : 0, overflow),
        address, function);

    // Standard error comes first, as it needs no file to be opened; the steps after it may fail or
    // hang.
    WriteAll(STDERR_FILENO, sReport, length);
    if (sFolderSet.load())
    {
        WriteReportFile(length);
        WriteDumpFile(iSignal, iInfo, context);
    }
    MinimiseFullscreenWindow();
    if (sStartBox.load())
        ShowBoxFromFreshCopy();
    // SA_RESETHAND made the default action current: it ends the process as soon as the handler returns (a
    // fault would strike again anyway; a signal sent by another process would not).
    raise(iSignal);
}

bool JoinPath(char (&oPath)[kPathSize], const std::string& iFolder, const char* iName)
{
    const bool slash = !iFolder.empty() && iFolder.back() == '/';
    // The length leaves out the terminator, hence >= below: "/tmp" and "Dump.txt" give 4 + 1 + 8 =
    // 13 and take 14 bytes.
    const size_t length = iFolder.size() + (slash ? 0 : 1) + std::strlen(iName);
    if (length >= kPathSize)
        return false;
    std::memcpy(oPath, iFolder.data(), iFolder.size());
    size_t at = iFolder.size();
    if (!slash)
        oPath[at++] = '/';
    std::memcpy(oPath + at, iName, std::strlen(iName) + 1);
    return true;
}
} // namespace

void InstallCrashSignalHandlers(bool iStartBox)
{
    sStartBox.store(iStartBox);
    // A repeated call can still change whether the box is shown, but installs nothing again.
    if (sInstalled.exchange(true))
        return;
    // The last byte of the static buffer is never written and stays zero, so the argument is
    // terminated even when cut.
    std::strncpy(sBoxArgument, kCrashBoxArgument, sizeof(sBoxArgument) - 1);
    // The first walk loads the unwinder (it allocates); later walks in the handler do not.
    void* frames[4];
    backtrace(frames, 4);
    // The main thread keeps its alternate stack for the life of the process.
    static CCrashSignalStack* sMainStack = new CCrashSignalStack();
    (void)sMainStack;

    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_sigaction = CrashFilter;
    // SA_ONSTACK lets the handler run when the normal stack is used up.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    // With all of them blocked in the handler, a second fault there ends the process instead of
    // entering the handler again.
    for (int signal : kSignals)
        sigaddset(&action.sa_mask, signal);
    for (int signal : kSignals)
        sigaction(signal, &action, nullptr);
}

bool SetCrashReportFolder(const std::string& iFolder)
{
    // Cleared before the paths change, so a crash that begins meanwhile writes no files. A refused
    // folder leaves the files off; an empty one turns them off and counts as success.
    sFolderSet.store(false);
    if (iFolder.empty() || iFolder.find('\0') != std::string::npos)
        return iFolder.empty();
    if (!JoinPath(sReportPath, iFolder, "Dump.txt") || !JoinPath(sDumpPath, iFolder, "Dump.dmp"))
        return false;
    sFolderSet.store(true);
    return true;
}

void SetCrashFullscreen(bool iFullscreen)
{
    sFullscreen.store(iFullscreen);
}

void SetCrashWindowMinimiser(void (*iMinimise)(void*), void* iContext)
{
    // A crash that begins between these stores finds no minimiser, rather than the new function
    // with the old context.
    sMinimise.store(nullptr);
    sMinimiseContext.store(iContext);
    sMinimise.store(iMinimise);
}

CCrashSignalStack::CCrashSignalStack()
{
    RecordStackBounds();
    stack_t current;
    if (sigaltstack(nullptr, &current) != 0)
        return;
    // A large enough stack set up by someone else is kept; mMemory is not set on this way out, and
    // the destructor tests it before undoing anything.
    if (!(current.ss_flags & SS_DISABLE) && current.ss_size >= kMinimumSize)
        return;
    void* memory = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return;
    stack_t stack;
    stack.ss_sp = memory;
    stack.ss_size = kSize;
    stack.ss_flags = 0;
    if (sigaltstack(&stack, nullptr) != 0)
    {
        munmap(memory, kSize);
        return;
    }
    mMemory = memory;
    mPrevious = current.ss_sp;
    mPreviousSize = current.ss_size;
    mPreviousFlags = current.ss_flags;
}

// Has to run on the thread that constructed the object, since sigaltstack changes the calling
// thread only.
CCrashSignalStack::~CCrashSignalStack()
{
    if (!mMemory)
        return;
    stack_t previous;
    previous.ss_sp = mPrevious;
    previous.ss_size = mPreviousSize;
    previous.ss_flags = mPreviousFlags & SS_DISABLE;
    // If the former stack is refused, the alternate stack is turned off, so that the kernel no
    // longer points at the memory unmapped below.
    if (sigaltstack(&previous, nullptr) != 0)
    {
        stack_t none;
        std::memset(&none, 0, sizeof(none));
        none.ss_flags = SS_DISABLE;
        sigaltstack(&none, nullptr);
    }
    munmap(mMemory, kSize);
}

bool HasCrashSignalStack()
{
    stack_t current;
    return sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) &&
           current.ss_size >= CCrashSignalStack::kMinimumSize;
}

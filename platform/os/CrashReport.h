#pragma once

#include <cstddef>
#include <cstdint>

// The building blocks of the crash report ("Dump.txt") and the crash dump ("Dump.dmp", described in
// docs/crash-dump.md). Everything here is async-signal-safe: no allocation, no lock, no stdio. The crash
// handler (platform/os/CrashSignals.h) calls it from its signal handler.

// The name of a fatal signal by the signal and its si_code: SIGSEGV "Access violation" (or "Stack overflow"
// when iStackOverflow), SIGFPE "Int divide by zero", "Float divide by zero", ..., SIGILL "Illegal
// instruction", SIGTRAP "Breakpoint", SIGBUS "Datatype misaligment" or "In page error". An empty text for
// any other signal (SIGABRT) or code without a name.
const char* GetCrashExceptionName(int iSignal, int iCode, bool iStackOverflow);

// Whether a fault at iAddress lies in the megabyte just below a stack whose lowest usable address is
// iStackLow (where its guard pages are); false when iStackLow is 0 (unknown).
bool IsStackOverflowFault(uintptr_t iAddress, uintptr_t iStackLow);

// The report text into oBuffer, always NUL-terminated and cut to fit: "Exception type: '<name>' \n" (a space
// before the line feed), "Address: '<address>'\n" with the address in upper-case hexadecimal of at least 8
// digits, then "function: '<function>'\n" when iFunction is not empty. The text's length.
size_t FormatCrashReport(char* oBuffer, size_t iSize, const char* iName, uint64_t iAddress,
                         const char* iFunction);

// The first bytes of "Dump.dmp" and its version.
constexpr char kCrashDumpMagic[8] = {'V', 'M', 'C', 'R', 'A', 'S', 'H', '1'};
constexpr uint32_t kCrashDumpVersion = 1;
// Limits of the two arrays (writers stay below them, readers refuse more).
constexpr uint32_t kCrashDumpMaxRegisters = 64;
constexpr uint32_t kCrashDumpMaxFrames = 128;

// What a crash dump records besides the copy of /proc/self/maps.
struct TCrashDumpInfo
{
    int32_t mSignal = 0;
    int32_t mCode = 0; // si_code
    uint32_t mProcessId = 0;
    uint32_t mThreadId = 0;
    uint32_t mMachine = 0;      // the ELF machine code of the registers' layout (62 x86-64, 183 AArch64)
    uint64_t mFaultAddress = 0; // si_addr
    uint64_t mInstruction = 0;  // where the thread stood
    const uint64_t* mRegisters = nullptr;
    uint32_t mRegisterCount = 0;       // at most kCrashDumpMaxRegisters
    const uint64_t* mFrames = nullptr; // return addresses, innermost first
    uint32_t mFrameCount = 0;          // at most kCrashDumpMaxFrames
};

// Writes the dump into the open descriptor: the fixed part, the registers, the return addresses, then the
// text of /proc/self/maps to the end of the file. False when a write failed (the maps may be missing when
// they cannot be read).
bool WriteCrashDump(int iFile, const TCrashDumpInfo& iInfo);

// Writes all iLength bytes, retrying short and interrupted writes; false on an error.
bool WriteAll(int iFile, const void* iData, size_t iLength);

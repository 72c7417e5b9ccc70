/*
 * Names a fatal signal, lays out the short text report in the caller's buffer and writes the
 * binary dump to a descriptor the caller has opened. The text grows through a bounded append that
 * cuts it at the buffer's end; the dump's bytes go through one retrying write loop, and the first
 * failure stops the rest. Nothing here keeps state between calls, so the caller decides which
 * thread may use a buffer.
 */
#include "platform/os/CrashReport.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace
{
constexpr uintptr_t kGuardWindow = 1u << 20;

// Appends iText to the buffer while room is left (one byte is kept for the terminator).
void Append(char* oBuffer, size_t iSize, size_t& ioLength, const char* iText)
{
    // Text that does not fit is dropped without notice: with iSize 4 the length stops at 3, which
    // leaves the last byte for the terminator.
    while (*iText && ioLength + 1 < iSize)
        oBuffer[ioLength++] = *iText++;
}

// The upper-case hexadecimal digits of iValue, at least 8 of them.
void FormatHex(uint64_t iValue, char (&oDigits)[17])
{
    // Sixteen digits hold all 64 bits. They come out lowest first: 0x1A2B gives B, 2, A, 1, gets
    // four zeros of padding and is turned round to 00001A2B.
    char reversed[16];
    int count = 0;
    do
    {
        reversed[count++] = "0123456789ABCDEF"[iValue & 0xF];
        iValue >>= 4;
    } while (iValue != 0);
    while (count < 8)
        reversed[count++] = '0';
    for (int i = 0; i < count; ++i)
        oDigits[i] = reversed[count - 1 - i];
    oDigits[count] = '\0';
}

const char* FloatingPointName(int iCode)
{
    switch (iCode)
    {
    case FPE_INTDIV:
        return "Int divide by zero";
    case FPE_INTOVF:
        return "Int overflow";
    case FPE_FLTDIV:
        return "Float divide by zero";
    case FPE_FLTOVF:
        return "Float overflow";
    case FPE_FLTUND:
        return "Float underflow";
    case FPE_FLTRES:
        return "Float inexact result";
    case FPE_FLTINV:
        return "Float invalid operation";
    default:
        return "";
    }
}

// Stores the bytes as they lie in memory, so numbers take this machine's byte order.
template <class T> bool WriteValue(int iFile, const T& iValue)
{
    return WriteAll(iFile, &iValue, sizeof(T));
}

// Copies /proc/self/maps in pieces through a buffer on the stack; false only when a write failed.
bool CopyMaps(int iFile)
{
    int maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    // Maps that cannot be opened do not count as a failure: the dump is kept without them.
    if (maps < 0)
        return true;
    char buffer[1024];
    bool written = true;
    for (;;)
    {
        ssize_t count = read(maps, buffer, sizeof(buffer));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        if (!WriteAll(iFile, buffer, static_cast<size_t>(count)))
        {
            written = false;
            break;
        }
    }
    close(maps);
    return written;
}
} // namespace

const char* GetCrashExceptionName(int iSignal, int iCode, bool iStackOverflow)
{
    switch (iSignal)
    {
    case SIGSEGV:
        return iStackOverflow ? "Stack overflow" : "Access violation";
    case SIGFPE:
        return FloatingPointName(iCode);
    case SIGILL:
        return iCode == ILL_PRVOPC || iCode == ILL_PRVREG ? "Privileged instruction" : "Illegal instruction";
    case SIGTRAP:
        // An int3 on x86 arrives as SI_KERNEL.
        if (iCode == TRAP_BRKPT || iCode == SI_KERNEL)
            return "Breakpoint";
        return iCode == TRAP_TRACE ? "Single step" : "";
    case SIGBUS:
        return iCode == BUS_ADRALN ? "Datatype misaligment" : "In page error";
    default:
        return "";
    }
}

bool IsStackOverflowFault(uintptr_t iAddress, uintptr_t iStackLow)
{
    // The comparison comes before the unsigned subtraction, which would wrap for an address above
    // iStackLow. With iStackLow 0x500000, faults from 0x400000 to 0x4FFFFF count and 0x3FFFFF does
    // not.
    return iStackLow != 0 && iAddress < iStackLow && iStackLow - iAddress <= kGuardWindow;
}

size_t FormatCrashReport(char* oBuffer, size_t iSize, const char* iName, uint64_t iAddress,
                         const char* iFunction)
{
    if (oBuffer == nullptr || iSize == 0)
        return 0;
    char digits[17];
    FormatHex(iAddress, digits);
    size_t length = 0;
    Append(oBuffer, iSize, length, "Exception type: '");
    Append(oBuffer, iSize, length, iName ? iName : "");
    Append(oBuffer, iSize, length, "' \nAddress: '");
    Append(oBuffer, iSize, length, digits);
    Append(oBuffer, iSize, length, "'\n");
    if (iFunction && *iFunction)
    {
        Append(oBuffer, iSize, length, "function: '");
        Append(oBuffer, iSize, length, iFunction);
        Append(oBuffer, iSize, length, "'\n");
    }
    oBuffer[length] = '\0';
    return length;
}

bool WriteAll(int iFile, const void* iData, size_t iLength)
{
    const char* data = static_cast<const char*>(iData);
    while (iLength > 0)
    {
        ssize_t count = write(iFile, data, iLength);
        if (count < 0 && errno == EINTR)
            continue;
        // A write that takes nothing counts as an error too, so the loop cannot spin without
        // progress.
        if (count <= 0)
            return false;
        data += count;
        iLength -= static_cast<size_t>(count);
    }
    return true;
}

bool WriteCrashDump(int iFile, const TCrashDumpInfo& iInfo)
{
    // A null array is recorded with count 0, whatever count came with it; WriteAll then gets
    // length 0 and never touches the pointer.
    const uint32_t registers = iInfo.mRegisters ? iInfo.mRegisterCount : 0;
    const uint32_t frames = iInfo.mFrames ? iInfo.mFrameCount : 0;
    if (registers > kCrashDumpMaxRegisters || frames > kCrashDumpMaxFrames)
        return false;
    // Field by field, so no struct padding gets into the file; the order here is the file format.
    // The register count lies at offset 48 (8 for the magic, six 4-byte fields, two of 8), and
    // with 2 registers the frame count follows at 68.
    bool written = WriteAll(iFile, kCrashDumpMagic, sizeof(kCrashDumpMagic)) &&
                   WriteValue(iFile, kCrashDumpVersion) && WriteValue(iFile, iInfo.mSignal) &&
                   WriteValue(iFile, iInfo.mCode) && WriteValue(iFile, iInfo.mProcessId) &&
                   WriteValue(iFile, iInfo.mThreadId) && WriteValue(iFile, iInfo.mMachine) &&
                   WriteValue(iFile, iInfo.mFaultAddress) && WriteValue(iFile, iInfo.mInstruction) &&
                   WriteValue(iFile, registers) &&
                   WriteAll(iFile, iInfo.mRegisters, registers * sizeof(uint64_t)) &&
                   WriteValue(iFile, frames) && WriteAll(iFile, iInfo.mFrames, frames * sizeof(uint64_t));
    return written && CopyMaps(iFile);
}

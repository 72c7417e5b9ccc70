#include "platform/os/RunningImage.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef MFD_NOEXEC_SEAL
#define MFD_NOEXEC_SEAL 0x0008U
#endif
#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U
#endif

namespace
{
// The running program's file, opened at the start (KeepRunningImage), or -1.
int sImageFile = -1;

constexpr const char* kCopyName = "vellomire-image";
// The longest interpreter path taken from a program's headers.
constexpr size_t kMostLoaderPath = 4096;

// What of a program's file a start needs: its header, with the end of the last byte its program headers
// cover (what the kernel and the dynamic loader read), and its interpreter.
struct TImageLayout
{
    ElfW(Ehdr) mHeader = {};
    uint64_t mEnd = 0;
    std::string mLoader;
};

bool ReadExactly(int iFile, void* oData, size_t iSize, uint64_t iAt)
{
    size_t done = 0;
    while (done < iSize)
    {
        const ssize_t got =
            pread(iFile, static_cast<char*>(oData) + done, iSize - done, static_cast<off_t>(iAt + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

// The layout of a program of this process's own kind; false for a file that is none, or whose program
// headers point outside it.
bool ReadLayout(int iFile, uint64_t iFileSize, TImageLayout& oLayout)
{
    ElfW(Ehdr)& header = oLayout.mHeader;
    const unsigned char ownClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
    if (!ReadExactly(iFile, &header, sizeof(header), 0) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ownClass ||
        header.e_phentsize != sizeof(ElfW(Phdr)) || header.e_phnum == 0 || header.e_phnum == PN_XNUM)
        return false;
    const uint64_t tableEnd = uint64_t(header.e_phoff) + uint64_t(header.e_phnum) * sizeof(ElfW(Phdr));
    std::vector<ElfW(Phdr)> programHeaders(header.e_phnum);
    if (tableEnd > iFileSize || !ReadExactly(iFile, programHeaders.data(),
                                             programHeaders.size() * sizeof(ElfW(Phdr)), header.e_phoff))
        return false;
    oLayout.mEnd = std::max<uint64_t>(tableEnd, sizeof(header));
    for (const ElfW(Phdr) & programHeader : programHeaders)
    {
        const uint64_t end = uint64_t(programHeader.p_offset) + programHeader.p_filesz;
        if (programHeader.p_filesz == 0)
            continue;
        if (end < programHeader.p_offset || end > iFileSize)
            return false;
        oLayout.mEnd = std::max(oLayout.mEnd, end);
        if (programHeader.p_type == PT_INTERP && programHeader.p_filesz <= kMostLoaderPath)
        {
            std::string loader(programHeader.p_filesz, '\0');
            if (!ReadExactly(iFile, &loader[0], loader.size(), programHeader.p_offset))
                return false;
            oLayout.mLoader = loader.c_str(); // up to its NUL
        }
    }
    return true;
}

// A file in memory for the copy, which can be sealed: an executable one where the system runs programs from
// memory (oExecutable), else one sealed against execution. -1 with errno when none can be made.
int MakeCopyFile(bool& oExecutable)
{
    constexpr unsigned int kFlags = MFD_CLOEXEC | MFD_ALLOW_SEALING;
    oExecutable = true;
    int file = memfd_create(kCopyName, kFlags | MFD_EXEC);
    if (file >= 0)
        return file;
    if (errno == EINVAL)
        return memfd_create(kCopyName, kFlags); // a kernel that knows no MFD_EXEC runs them all
    // vm.memfd_noexec=2 refuses executable files in memory (EACCES): the dynamic loader runs the copy.
    oExecutable = false;
    file = memfd_create(kCopyName, kFlags | MFD_NOEXEC_SEAL);
    return file >= 0 || errno != EINVAL ? file : memfd_create(kCopyName, kFlags);
}

// Copies the bytes [iFrom, iEnd) of one file to the same place in the other.
bool CopyRange(int iFrom, int iTo, uint64_t iAt, uint64_t iEnd)
{
    char buffer[1 << 16];
    while (iAt < iEnd)
    {
        const ssize_t got =
            pread(iFrom, buffer, static_cast<size_t>(std::min<uint64_t>(sizeof(buffer), iEnd - iAt)),
                  static_cast<off_t>(iAt));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || pwrite(iTo, buffer, static_cast<size_t>(got), static_cast<off_t>(iAt)) != got)
            return false;
        iAt += static_cast<uint64_t>(got);
    }
    return true;
}

// Writes the copy: what the program headers cover, the header saying it has no section headers (they are
// not copied); the whole file when its headers cannot be read.
bool WriteCopy(int iImage, int iCopy, uint64_t iFileSize, std::string& oLoader, size_t& oSize)
{
    TImageLayout layout;
    if (!ReadLayout(iImage, iFileSize, layout))
    {
        oSize = static_cast<size_t>(iFileSize);
        return CopyRange(iImage, iCopy, 0, iFileSize);
    }
    ElfW(Ehdr) header = layout.mHeader;
    header.e_shoff = 0;
    header.e_shnum = 0;
    header.e_shstrndx = SHN_UNDEF;
    oLoader = layout.mLoader;
    oSize = static_cast<size_t>(layout.mEnd);
    return pwrite(iCopy, &header, sizeof(header), 0) == static_cast<ssize_t>(sizeof(header)) &&
           CopyRange(iImage, iCopy, sizeof(header), layout.mEnd);
}
} // namespace

void KeepRunningImage()
{
    if (sImageFile < 0)
        sImageFile = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
}

CRunningImageCopy::CRunningImageCopy()
{
    const int image = sImageFile >= 0 ? sImageFile : open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    struct stat status = {};
    errno = 0;
    if (image >= 0 && fstat(image, &status) == 0)
        mFile = MakeCopyFile(mExecutable);
    if (mFile < 0 || !WriteCopy(image, mFile, static_cast<uint64_t>(status.st_size), mLoader, mSize))
    {
        mError = errno ? errno : EIO;
        if (mFile >= 0)
            close(mFile);
        mFile = -1;
    }
    else
    {
        // A child that runs the copy through the loader holds its descriptor: sealed, nothing written through
        // it can change what the child maps.
        fcntl(mFile, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    }
    if (image >= 0 && image != sImageFile)
        close(image);
}

CRunningImageCopy::~CRunningImageCopy()
{
    if (mFile >= 0)
        close(mFile);
}

std::vector<std::string> LoaderArguments(const std::string& iLoader, int iDescriptor,
                                         const std::vector<std::string>& iArguments)
{
    // The loader names the program by its own first argument unless told otherwise (a C library's
    // since 2.33).
    std::vector<std::string> arguments = {iLoader, "--argv0", iArguments.empty() ? "" : iArguments[0],
                                          "/proc/self/fd/" + std::to_string(iDescriptor)};
    if (!iArguments.empty())
        arguments.insert(arguments.end(), iArguments.begin() + 1, iArguments.end());
    return arguments;
}

/*
 * Wraps POSIX descriptor calls: the opener vets a file and hands out a plain descriptor, whose
 * kernel-held offset reads and seeks then share until the caller closes it.
 */
#include "platform/os/File.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int OpenFileForReading(const std::string& iPath, uint32_t& oSize)
{
    oSize = 0;
    // c_str() would end at an embedded NUL and open a different, shorter path.
    if (iPath.empty() || iPath.find('\0') != std::string::npos)
        return -1;
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; it is refused below anyway.
    int file = open(iPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (file < 0)
        return -1;
    struct stat info;
    // Checks the opened descriptor, not the path, so a file swapped in meanwhile cannot slip past.
    // A size of 4294967295 passes; 4294967296 would not fit oSize.
    if (fstat(file, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
        static_cast<uint64_t>(info.st_size) > UINT32_MAX)
    {
        close(file);
        return -1;
    }
    // Regular files never block; clear the flag so reads behave as usual.
    int flags = fcntl(file, F_GETFL);
    if (flags == -1 || fcntl(file, F_SETFL, flags & ~O_NONBLOCK) == -1)
    {
        close(file);
        return -1;
    }
    oSize = static_cast<uint32_t>(info.st_size);
    return file;
}

uint32_t ReadFile(int iFile, void* oBuffer, uint32_t iLength)
{
    auto* bytes = static_cast<uint8_t*>(oBuffer);
    uint32_t done = 0;
    while (done < iLength)
    {
        // With iLength 10, a read of 4 leaves done at 4, and the next asks for 6.
        ssize_t got = read(iFile, bytes + done, iLength - done);
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            break;
        }
        if (got == 0)
            break;
        done += static_cast<uint32_t>(got);
    }
    return done;
}

int64_t SeekFile(int iFile, int64_t iOffset, EFileOrigin iOrigin)
{
    int whence = iOrigin == FileOriginStart ? SEEK_SET : iOrigin == FileOriginCurrent ? SEEK_CUR : SEEK_END;
    // Seeking past the end succeeds; ReadFile then returns 0.
    off_t result = lseek(iFile, static_cast<off_t>(iOffset), whence);
    return result < 0 ? -1 : static_cast<int64_t>(result);
}

void CloseFile(int iFile)
{
    if (iFile != -1)
        close(iFile);
}

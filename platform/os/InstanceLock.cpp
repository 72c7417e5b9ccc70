/*
 * Picks a per-user lock file path and takes a non-blocking flock on that file. The path from
 * GetInstanceLockPath goes to AcquireInstanceLock, which creates the file when it is missing. The
 * file is not deleted afterwards, so its mere presence says nothing: only the kernel's lock on it
 * counts.
 */
#include "platform/os/InstanceLock.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
bool IsFolder(const char* iPath)
{
    struct stat info;
    return iPath && *iPath && stat(iPath, &info) == 0 && S_ISDIR(info.st_mode);
}

std::string InFolder(std::string iFolder, const std::string& iName)
{
    if (iFolder.empty() || iFolder.back() != '/')
        iFolder += '/';
    return iFolder + iName;
}
} // namespace

std::string GetInstanceLockPath(const std::string& iName)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (IsFolder(runtime))
        return InFolder(runtime, iName + ".lock");
    // A shared temporary folder: the user id keeps users apart.
    const char* temporary = std::getenv("TMPDIR");
    return InFolder(IsFolder(temporary) ? temporary : "/tmp",
                    iName + "-" + std::to_string(static_cast<unsigned long>(getuid())) + ".lock");
}

EInstanceLock AcquireInstanceLock(const std::string& iPath, std::string* oReason)
{
    // A NUL inside the name would end c_str() early, and a different file would be locked.
    if (iPath.empty() || iPath.find('\0') != std::string::npos)
    {
        if (oReason)
            *oReason = "No lock file name";
        return EInstanceLock::Failed;
    }
    int file = -1;
    do
        file = open(iPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    while (file < 0 && errno == EINTR);
    if (file < 0)
    {
        // Kept at once, as building the reason string may change errno before the result is chosen
        // from it.
        const int error = errno;
        if (oReason)
            *oReason = std::strerror(error);
        // Someone else's file in a shared folder tells nothing about a running copy, and nothing can be done.
        return error == EACCES || error == EPERM ? EInstanceLock::Denied : EInstanceLock::Failed;
    }
    int result = -1;
    do
        result = flock(file, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    // The descriptor is left open on purpose of the lock: closing it would release it.
    if (result == 0)
        return EInstanceLock::Acquired; // held until the process ends
    // Read before close, which may overwrite errno.
    const int error = errno;
    close(file);
    if (error == EWOULDBLOCK)
        return EInstanceLock::Held;
    if (oReason)
        *oReason = std::strerror(error);
    return EInstanceLock::Failed;
}

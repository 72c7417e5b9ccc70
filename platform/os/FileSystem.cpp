#include "platform/os/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
// The name of a temporary file of WriteFileAtomically, before the six letters and digits mkostemp adds.
constexpr char kTemporaryPrefix[] = ".vmtmp-";

bool IsUsable(const std::string& iPath)
{
    return !iPath.empty() && iPath.find('\0') == std::string::npos;
}

EPathKind KindOf(const struct stat& iInfo)
{
    if (S_ISREG(iInfo.st_mode))
        return PathKindFile;
    if (S_ISDIR(iInfo.st_mode))
        return PathKindFolder;
    if (S_ISLNK(iInfo.st_mode))
        return PathKindLink;
    return PathKindOther;
}

// Splits "a/b/c" into its non-empty pieces; false when a piece is "." or "..".
bool SplitRelative(const std::string& iPath, std::vector<std::string>& oPieces)
{
    oPieces.clear();
    size_t start = 0;
    while (start <= iPath.size())
    {
        size_t end = iPath.find('/', start);
        if (end == std::string::npos)
            end = iPath.size();
        std::string piece = iPath.substr(start, end - start);
        if (piece == "." || piece == "..")
            return false;
        if (!piece.empty())
            oPieces.push_back(piece);
        start = end + 1;
    }
    return true;
}

// Empties the folder iName inside the folder iParent without following links. A folder lacking owner
// permissions gets them first, as the entries of a folder we may not write cannot be removed. Entries that
// cannot be deleted are left; the caller learns of them when the folder itself cannot be removed. False when
// the folder could not be opened or read to the end.
bool EmptyFolder(int iParent, const std::string& iName, dev_t iDevice)
{
    struct stat before;
    if (fstatat(iParent, iName.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(before.st_mode))
        return false;
    if (before.st_dev != iDevice)
        return false; // another file system mounted inside the tree: leave it alone
    if ((before.st_mode & S_IRWXU) != S_IRWXU)
        fchmodat(iParent, iName.c_str(), (before.st_mode & 07777) | S_IRWXU, 0);
    int folder = openat(iParent, iName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return false;
    struct stat after;
    if (fstat(folder, &after) != 0 || after.st_ino != before.st_ino || after.st_dev != before.st_dev)
    {
        close(folder); // replaced while we looked
        return false;
    }
    DIR* listing = fdopendir(folder);
    if (!listing)
    {
        close(folder);
        return false;
    }
    // Read all names first: removing entries while reading leaves the order of the rest unspecified.
    std::vector<std::string> names;
    bool complete = true;
    for (;;)
    {
        errno = 0;
        struct dirent* entry = readdir(listing);
        if (!entry)
        {
            complete = errno == 0;
            break;
        }
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    int handle = dirfd(listing);
    for (const std::string& name : names)
    {
        struct stat info;
        if (fstatat(handle, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(info.st_mode))
        {
            EmptyFolder(handle, name, iDevice);
            unlinkat(handle, name.c_str(), AT_REMOVEDIR);
        }
        else
        {
            unlinkat(handle, name.c_str(), 0);
        }
    }
    closedir(listing);
    return complete;
}

bool WriteAll(int iFile, const uint8_t* iData, uint32_t iLength)
{
    uint32_t done = 0;
    while (done < iLength)
    {
        ssize_t put = write(iFile, iData + done, iLength - done);
        if (put < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<uint32_t>(put);
    }
    return true;
}

void SyncFolder(const std::string& iPath)
{
    int folder = open(iPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return;
    fsync(folder);
    close(folder);
}

// Absolute path from an environment variable, without trailing "/" (but "/" itself stays); empty when unset
// or relative.
std::string AbsoluteFromEnvironment(const char* iName)
{
    const char* value = std::getenv(iName);
    if (!value || value[0] != '/')
        return std::string();
    return WithoutTrailingSlashes(value);
}
} // namespace

std::string WithoutTrailingSlashes(const std::string& iPath)
{
    std::string path = iPath;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

EPathKind GetPathKind(const std::string& iPath)
{
    struct stat info;
    if (!IsUsable(iPath) || stat(iPath.c_str(), &info) != 0)
        return PathKindNone;
    return KindOf(info);
}

EPathKind GetLinkKind(const std::string& iPath)
{
    struct stat info;
    // "link/" names what the link leads to: the entry itself is the path without the slash.
    if (!IsUsable(iPath) || lstat(WithoutTrailingSlashes(iPath).c_str(), &info) != 0)
        return PathKindNone;
    return KindOf(info);
}

bool ListFolder(const std::string& iPath, std::vector<TFolderEntry>& oEntries)
{
    oEntries.clear();
    if (!IsUsable(iPath))
        return false;
    int folder = open(iPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return false;
    DIR* listing = fdopendir(folder);
    if (!listing)
    {
        close(folder);
        return false;
    }
    bool complete = true;
    for (;;)
    {
        errno = 0;
        struct dirent* entry = readdir(listing);
        if (!entry)
        {
            complete = errno == 0;
            break;
        }
        TFolderEntry item;
        item.mName = entry->d_name;
        if (item.mName == "." || item.mName == "..")
            continue;
        struct stat info;
        if (fstatat(dirfd(listing), entry->d_name, &info, 0) == 0)
            item.mKind = KindOf(info);
        oEntries.push_back(item);
    }
    closedir(listing);
    std::sort(oEntries.begin(), oEntries.end(),
              [](const TFolderEntry& iA, const TFolderEntry& iB) { return iA.mName < iB.mName; });
    return complete;
}

bool CreateFolder(const std::string& iPath)
{
    if (!IsUsable(iPath))
        return false;
    if (mkdir(iPath.c_str(), 0755) == 0)
        return true;
    return errno == EEXIST && GetPathKind(iPath) == PathKindFolder;
}

bool CreateFolders(const std::string& iPath, uint32_t iMode)
{
    if (!IsUsable(iPath))
        return false;
    for (size_t slash = iPath.find('/', 1); slash != std::string::npos; slash = iPath.find('/', slash + 1))
        mkdir(iPath.substr(0, slash).c_str(), static_cast<mode_t>(iMode));
    mkdir(iPath.c_str(), static_cast<mode_t>(iMode));
    return GetPathKind(iPath) == PathKindFolder;
}

bool DeleteEmptyFolder(const std::string& iPath)
{
    // rmdir takes only an empty folder, and fails on a link whatever it points to.
    return IsUsable(iPath) && GetLinkKind(iPath) == PathKindFolder && rmdir(iPath.c_str()) == 0;
}

bool DeleteFileEntry(const std::string& iPath)
{
    EPathKind kind = GetLinkKind(iPath);
    if (kind == PathKindNone || kind == PathKindFolder)
        return false;
    return unlink(iPath.c_str()) == 0;
}

bool DeleteFolderTree(const std::string& iRoot, const std::string& iRelative)
{
    std::vector<std::string> pieces;
    if (!IsUsable(iRoot) || !IsUsable(iRelative) || !SplitRelative(iRelative, pieces) || pieces.empty())
        return false;
    // The root may itself be a link (a moved home folder); nothing below it may.
    int parent = open(iRoot.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return false;
    for (size_t i = 0; i + 1 < pieces.size(); ++i)
    {
        int next = openat(parent, pieces[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(parent);
        if (next < 0)
            return false;
        parent = next;
    }
    const std::string& name = pieces.back();
    bool removed = false;
    struct stat info;
    if (fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode))
    {
        if (unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0)
            removed = true;
        else if ((errno == ENOTEMPTY || errno == EEXIST) && EmptyFolder(parent, name, info.st_dev))
            removed = unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0;
    }
    close(parent);
    return removed;
}

bool WriteFileAtomically(const std::string& iPath, const void* iData, uint32_t iSize)
{
    if (!IsUsable(iPath) || (!iData && iSize != 0))
        return false;
    size_t slash = iPath.rfind('/');
    std::string folder = slash == std::string::npos ? std::string(".") : iPath.substr(0, slash + 1);
    mode_t mode = 0644;
    struct stat info;
    if (stat(iPath.c_str(), &info) == 0)
    {
        // The owner bit decides, also for root, who could otherwise write anything.
        if (!S_ISREG(info.st_mode) || !(info.st_mode & S_IWUSR))
            return false;
        mode = info.st_mode & 07777;
    }
    else if (errno != ENOENT)
    {
        return false;
    }
    std::string temporary =
        (slash == std::string::npos ? std::string() : folder) + kTemporaryPrefix + "XXXXXX";
    int file = mkostemp(&temporary[0], O_CLOEXEC);
    if (file < 0)
        return false;
    // Locked until it has its final name: a writer killed meanwhile leaves it unlocked, and so stale.
    flock(file, LOCK_EX | LOCK_NB);
    const bool written = WriteAll(file, static_cast<const uint8_t*>(iData), iSize) &&
                         fchmod(file, mode) == 0 && fsync(file) == 0;
    const bool renamed = written && rename(temporary.c_str(), iPath.c_str()) == 0;
    // Synced before the rename: a late close error changes nothing of what is in place.
    close(file);
    if (!renamed)
    {
        unlink(temporary.c_str());
        return false;
    }
    SyncFolder(folder);
    return true;
}

bool IsTemporaryFileName(const std::string& iName)
{
    const size_t prefix = sizeof(kTemporaryPrefix) - 1;
    if (iName.size() != prefix + 6 || iName.compare(0, prefix, kTemporaryPrefix) != 0)
        return false;
    return std::all_of(iName.begin() + prefix, iName.end(),
                       [](char iChar)
                       {
                           return (iChar >= 'a' && iChar <= 'z') || (iChar >= 'A' && iChar <= 'Z') ||
                                  (iChar >= '0' && iChar <= '9');
                       });
}

void RemoveStaleTemporaries(const std::string& iFolder, std::vector<std::string>* oRemoved)
{
    if (!IsUsable(iFolder))
        return;
    // Without its trailing "/", so that O_NOFOLLOW applies to the folder itself.
    int folder = open(WithoutTrailingSlashes(iFolder).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return;
    DIR* listing = fdopendir(folder);
    if (!listing)
    {
        close(folder);
        return;
    }
    while (struct dirent* entry = readdir(listing))
    {
        if (!IsTemporaryFileName(entry->d_name))
            continue;
        // Only a regular file itself (no link is followed) that no writer holds locked.
        int file = openat(dirfd(listing), entry->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (file < 0)
            continue;
        struct stat info;
        if (fstat(file, &info) == 0 && S_ISREG(info.st_mode) && flock(file, LOCK_EX | LOCK_NB) == 0 &&
            unlinkat(dirfd(listing), entry->d_name, 0) == 0 && oRemoved)
            oRemoved->push_back(entry->d_name);
        close(file);
    }
    closedir(listing);
}

std::string GetHomeFolder()
{
    std::string home = AbsoluteFromEnvironment("HOME");
    if (!home.empty())
        return home;
    // A session without HOME (started by a service manager, or with a cleared environment): the user's
    // entry in the password database.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 && size < 1048576 ? static_cast<size_t>(size) : 16384);
    for (;;)
    {
        struct passwd entry;
        struct passwd* found = nullptr;
        const int error = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < 1048576)
        {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || !found || !found->pw_dir || found->pw_dir[0] != '/')
            return std::string();
        return WithoutTrailingSlashes(found->pw_dir);
    }
}

std::string GetAppDataFolder()
{
    std::string path = AbsoluteFromEnvironment("XDG_DATA_HOME");
    if (path.empty())
    {
        std::string home = GetHomeFolder();
        if (home.empty())
            return std::string();
        path = (home == "/" ? std::string() : home) + "/.local/share";
    }
    if (!CreateFolders(path, 0700))
        return std::string();
    return path;
}

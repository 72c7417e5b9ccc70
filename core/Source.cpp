#include "core/Source.h"

#include "core/StringUtils.h"
#include "platform/os/FileSystem.h"

#include <cerrno>

std::string DescribeOpenFailure(CSource& iSource, const std::wstring& iPath, int iError)
{
    if (iSource.DirExists(iPath))
        return "it is a folder";
    if (!iSource.FileExists(iPath))
        return "no such file";
    // A FIFO, a socket or a device is never read: opening it could block, or reading it never end.
    if (iSource.GetKind() == CSource::KindFileSystem &&
        GetPathKind(WideToUtf8(iSource.GetFullPath(iPath))) == PathKindOther)
        return "it is not a regular file (a FIFO, a socket or a device)";
    if (iSource.GetKind() == CSource::KindZip)
        return "the archive entry cannot be read (compressed or damaged)";
    if (iError == ENOMEM)
        return "the file cannot be read (not enough memory)";
    return "the file cannot be read";
}

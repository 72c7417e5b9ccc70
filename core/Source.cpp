#include "core/Source.h"

std::string DescribeOpenFailure(CSource& iSource, const std::wstring& iPath)
{
    if (iSource.DirExists(iPath))
        return "it is a folder";
    if (!iSource.FileExists(iPath))
        return "no such file";
    if (iSource.GetKind() == CSource::KindZip)
        return "the archive entry cannot be read (compressed or damaged)";
    return "the file cannot be read";
}

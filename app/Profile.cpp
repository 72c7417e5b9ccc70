#include "app/Profile.h"

#include "core/FileSystemSource.h"
#include "core/Panic.h"
#include "core/PathValidator.h"

#include <new>

namespace
{
// Whether iRootPath names a folder called iFolderName: its last segment, a trailing "/" allowed.
bool EndsWithFolder(const std::wstring& iRootPath, const std::wstring& iFolderName)
{
    std::wstring root = iRootPath;
    if (!root.empty() && root.back() == L'/')
        root.pop_back();
    const std::wstring tail = L"/" + iFolderName;
    return root.size() > tail.size() && root.compare(root.size() - tail.size(), tail.size(), tail) == 0;
}
} // namespace

CProfile::CProfile(const std::wstring& iFolderName, const std::wstring& iDisplayName,
                   const std::wstring& iRootPath)
    : mFolderName(iFolderName), mDisplayName(iDisplayName)
{
    // The folder name may come from a damaged "profiles.bin": it must not lead anywhere but its own folder.
    if (!IsSafeFileName(iFolderName) || !EndsWithFolder(iRootPath, iFolderName))
    {
        PANIC("Rootdir does not match dirname");
        return;
    }
    mSource.reset(new (std::nothrow) CFileSystemSource(iRootPath));
}

CProfile::~CProfile() = default;

bool CProfile::IsValid() const
{
    return mSource && mSource->IsValid() && mSource->DirExists(L"");
}

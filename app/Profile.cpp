/*
 * Ties a player's name to a folder on disk and guards what is written into that folder. The
 * constructor makes a source only after the folder name and path agree, so later code must expect
 * a profile without one. Writing goes through a fixed order: the link test, then the clearing of
 * leftover temporaries, then the save.
 */
#include "app/Profile.h"

#include "core/FileSystemSource.h"
#include "core/Log.h"
#include "core/Panic.h"
#include "core/PathValidator.h"
#include "core/StringUtils.h"
#include "platform/os/FileSystem.h"

#include <new>
#include <vector>

namespace
{
// Whether iRootPath names a folder called iFolderName: its last segment, a trailing "/" allowed.
bool EndsWithFolder(const std::wstring& iRootPath, const std::wstring& iFolderName)
{
    std::wstring root = iRootPath;
    if (!root.empty() && root.back() == L'/')
        root.pop_back();
    // The leading "/" forces a whole-segment match: "/x/Profiles/prof_1/" fits "prof_1", while
    // "/x/Profiles/myprof_1" does not.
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
    // A failed allocation leaves the source null, which IsValid reports as false.
    mSource.reset(new (std::nothrow) CFileSystemSource(iRootPath));
}

CProfile::~CProfile() = default;

bool CProfile::IsValid() const
{
    return mSource && mSource->IsValid() && mSource->DirExists(L"");
}

std::string RefuseWritingInto(CSource& iFolder)
{
    // On POSIX systems a path ending in "/" resolves to the link's target, so the slashes must go
    // before the link test.
    const std::string path = WithoutTrailingSlashes(WideToUtf8(iFolder.GetFullPath(std::wstring())));
    if (GetLinkKind(path) != PathKindLink)
        return std::string();
    return FormatString("the player's folder %s is a link: nothing is written through it", path.c_str());
}

void RemoveKilledWrites(const std::string& iFolder)
{
    std::vector<std::string> removed;
    RemoveStaleTemporaries(iFolder, &removed);
    // Folder and file name are joined without a separator, hence the "/" iFolder must end in.
    for (const std::string& file : removed)
        Log(FormatString("The temporary file %s%s left by a write that was cut off is removed",
                         iFolder.c_str(), file.c_str()));
}

bool WritePlayerFile(CSource& iFolder, const std::wstring& iName, CMemoryStream* iContent,
                     std::string& oRefusal)
{
    // Assigning here also clears any text left in oRefusal by an earlier call.
    oRefusal = RefuseWritingInto(iFolder);
    if (!oRefusal.empty())
        return false;
    const std::wstring root = iFolder.GetFullPath(std::wstring());
    if (!root.empty())
        RemoveKilledWrites(WideToUtf8(root));
    return iFolder.SaveFile(std::wstring(), iName, iContent);
}

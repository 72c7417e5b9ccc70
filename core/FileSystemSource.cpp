/*
 * Gives access to the files and folders below one root folder through relative wide-character
 * paths. Apart from GetFullPath, operations check the path or its parts first, join it to the root
 * and hand it to the platform layer as UTF-8, or to CFileStream when content is read. Listing,
 * saving and creating go through DirExists, which also does the path check for them. The root is
 * set once in the constructor; while it is empty Accepts refuses every path, so the checked
 * operations fail.
 */
#include "core/FileSystemSource.h"

#include "core/FileStream.h"
#include "core/MemoryStream.h"
#include "core/PathValidator.h"
#include "core/StringUtils.h"
#include "platform/os/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <new>

namespace
{
// Folds only A to Z, so the result does not depend on the locale; accented letters still match by
// exact case.
wchar_t FoldCase(wchar_t iChar)
{
    return iChar >= L'A' && iChar <= L'Z' ? static_cast<wchar_t>(iChar - L'A' + L'a') : iChar;
}

// The other kind counts as a file too, so FileExists and ListFiles may report an entry for which
// Open returns null.
bool IsFileKind(EPathKind iKind)
{
    return iKind == PathKindFile || iKind == PathKindOther;
}

// Removes one slash at most: "maps/" becomes "maps", and "/" alone becomes empty.
std::wstring WithoutTrailingSlash(const std::wstring& iPath)
{
    return !iPath.empty() && iPath.back() == L'/' ? iPath.substr(0, iPath.size() - 1) : iPath;
}

// The empty path stays empty because it stands for the root, which already ends in "/"; adding one
// would double it.
std::wstring WithTrailingSlash(const std::wstring& iPath)
{
    return iPath.empty() || iPath.back() == L'/' ? iPath : iPath + L'/';
}
} // namespace

CFileSystemSource::CFileSystemSource(const std::wstring& iRoot)
{
    mKind = KindFileSystem;
    // A root holding NUL would be cut short on its way to the system; an empty one would name the current
    // folder. Both leave the source without a root, so every operation fails.
    if (!iRoot.empty() && iRoot.find(L'\0') == std::wstring::npos)
        mRoot = NormalizePath(iRoot, true);
    // The empty path asks about the root itself. Without a usable root Accepts refuses it and the
    // source is marked invalid.
    mValid = CFileSystemSource::DirExists(L"");
}

bool CFileSystemSource::Accepts(const std::wstring& iPath, bool iAllowEmpty) const
{
    return !mRoot.empty() && IsSafeRelativePath(iPath, iAllowEmpty);
}

std::string CFileSystemSource::SystemPath(const std::wstring& iPath) const
{
    return WideToUtf8(mRoot + iPath);
}

std::wstring CFileSystemSource::GetFullPath(const std::wstring& iPath)
{
    return mRoot + iPath;
}

CMemoryStream* CFileSystemSource::Open(const std::wstring& iPath)
{
    if (!Accepts(iPath, false))
        return nullptr;
    // Lives only for this call: the bytes are copied out below, and the file is closed on return.
    CFileStream file(mRoot + iPath);
    if (!file.IsOpen())
        return nullptr;
    CMemoryStream* content = new (std::nothrow) CMemoryStream(file, 1024);
    if (content && !content->IsOpen())
    {
        // errno keeps why, a lack of memory among others (DescribeOpenFailure).
        const int error = errno;
        // Deleting may change errno, so the saved value is put back afterwards.
        delete content;
        content = nullptr;
        errno = error;
    }
    return content;
}

bool CFileSystemSource::FileExists(const std::wstring& iPath)
{
    if (!Accepts(iPath, false))
        return false;
    return IsFileKind(GetPathKind(SystemPath(WithoutTrailingSlash(iPath))));
}

bool CFileSystemSource::DirExists(const std::wstring& iPath)
{
    if (!Accepts(iPath, true))
        return false;
    return GetPathKind(SystemPath(WithoutTrailingSlash(iPath))) == PathKindFolder;
}

bool CFileSystemSource::ListFiles(const std::wstring& iFolder, const std::wstring& iMask,
                                  std::vector<std::wstring>& oNames)
{
    // Also rejects an unsafe folder path, so no separate Accepts call is needed.
    if (!DirExists(iFolder))
        return false;
    std::vector<TFolderEntry> entries;
    if (!ListFolder(SystemPath(WithTrailingSlash(iFolder)), entries))
        return false;
    // Cleared only once the listing has succeeded, which keeps the caller's names on failure.
    oNames.clear();
    for (const TFolderEntry& entry : entries)
    {
        if (!IsFileKind(entry.mKind))
            continue;
        // Matching runs on the converted name, so "?" stands for one wide character and not for
        // one UTF-8 byte.
        std::wstring name = Utf8ToWide(entry.mName);
        if (MatchFileMask(name, iMask))
            oNames.push_back(name);
    }
    return true;
}

bool CFileSystemSource::ListDirs(const std::wstring& iFolder, std::vector<std::wstring>& oNames)
{
    if (!DirExists(iFolder))
        return false;
    std::vector<TFolderEntry> entries;
    if (!ListFolder(SystemPath(WithTrailingSlash(iFolder)), entries))
        return false;
    oNames.clear();
    for (const TFolderEntry& entry : entries)
    {
        if (entry.mKind == PathKindFolder)
            oNames.push_back(Utf8ToWide(entry.mName));
    }
    return true;
}

bool CFileSystemSource::SaveFile(const std::wstring& iFolder, const std::wstring& iName,
                                 CMemoryStream* iContent)
{
    // A closed stream is one whose buffer was lost: writing its zero bytes would wipe the old file.
    if (!iContent || !iContent->IsOpen() || !IsSafeFileName(iName) || !DirExists(iFolder))
        return false;
    // For the folder "save" and the name "a.txt" the relative path is "save/a.txt"; an empty
    // folder puts the file directly in the root.
    return WriteFileAtomically(SystemPath(WithTrailingSlash(iFolder) + iName), iContent->GetData(),
                               iContent->GetSize());
}

bool CFileSystemSource::DeleteFile(const std::wstring& iPath)
{
    // Unlike a folder, a file needs no write permission of its own to be deleted on this system.
    return Accepts(iPath, false) && DeleteFileEntry(SystemPath(iPath));
}

bool CFileSystemSource::CreateDir(const std::wstring& iParent, const std::wstring& iName)
{
    // The parent must already exist, so one call creates one level at most.
    if (!IsSafeFileName(iName) || !DirExists(iParent))
        return false;
    return CreateFolder(SystemPath(WithTrailingSlash(iParent) + iName));
}

bool CFileSystemSource::DeleteDir(const std::wstring& iPath)
{
    if (!Accepts(iPath, false))
        return false;
    return DeleteFolderRecursive(mRoot + iPath);
}

// Checks the path again because it can be called directly with a full path. The root's trailing
// "/" matters in the comparison: with the root "/data/", the path "/data2/x" is refused, while
// "/data/old/" yields "old". The prefix alone is not enough, since "/data/../x" has it too, so the
// remainder must also pass as a safe relative path.
bool CFileSystemSource::DeleteFolderRecursive(const std::wstring& iFullPath)
{
    // Only a folder strictly inside the root: never the root, never anything outside it.
    if (mRoot.empty() || iFullPath.size() <= mRoot.size() || iFullPath.compare(0, mRoot.size(), mRoot) != 0)
        return false;
    std::wstring relative = WithoutTrailingSlash(iFullPath.substr(mRoot.size()));
    if (!IsSafeRelativePath(relative, false))
        return false;
    return DeleteFolderTree(WideToUtf8(mRoot), WideToUtf8(relative));
}

// With the name "ab.txt" and the mask "*.txt", the star first stands for nothing; "a" and then "b"
// fail against ".", so the star grows to "ab" and the rest matches. An empty mask matches only an
// empty name.
bool MatchFileMask(const std::wstring& iName, const std::wstring& iMask)
{
    if (iMask == L"*.*")
        return true;
    // Greedy matching with one backtrack point: the last "*" seen and the name position it stands for.
    size_t name = 0;
    size_t mask = 0;
    size_t star = std::wstring::npos;
    size_t starName = 0;
    while (name < iName.size())
    {
        if (mask < iMask.size() && iMask[mask] == L'*')
        {
            // The star starts out matching nothing. Forgetting an earlier star is fine, because
            // the newest one can take up any characters the earlier one could have.
            star = mask++;
            starName = name;
        }
        else if (mask < iMask.size() &&
                 (iMask[mask] == L'?' || FoldCase(iMask[mask]) == FoldCase(iName[name])))
        {
            ++mask;
            ++name;
        }
        else if (star != std::wstring::npos)
        {
            // On a mismatch the last star takes one more character, and matching restarts just
            // behind it.
            mask = star + 1;
            name = ++starName;
        }
        else
        {
            return false;
        }
    }
    // Stars left at the end match nothing, so "a*" accepts "a".
    while (mask < iMask.size() && iMask[mask] == L'*')
        ++mask;
    return mask == iMask.size();
}

CFileSystemSource* OpenAppDataSource()
{
    std::string folder = GetAppDataFolder();
    if (folder.empty())
        return nullptr;
    // A failed allocation gives null, just as a missing folder does.
    return new (std::nothrow) CFileSystemSource(Utf8ToWide(folder));
}

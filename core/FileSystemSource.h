#pragma once

#include "core/Source.h"

#include <string>
#include <vector>

// A source over a folder of the file system: the executable's folder, the asset folder, the personal folder.
// Every relative path and name is checked first (see core/PathValidator.h); a path that could leave the root
// fails the operation. Listings are sorted by name.
class CFileSystemSource : public CSource
{
public:
    // "\" in iRoot becomes "/" and a trailing "/" is added. Valid when the folder exists.
    explicit CFileSystemSource(const std::wstring& iRoot);

    // Root + path, unchecked.
    std::wstring GetFullPath(const std::wstring& iPath) override;
    // A regular file copied into a new memory stream (growth step 1024); null for folders, other non-files
    // and anything unreadable.
    CMemoryStream* Open(const std::wstring& iPath) override;
    // Whether a file (not a folder) is there; a trailing "/" is ignored, "*" and "?" are plain characters.
    bool FileExists(const std::wstring& iPath) override;
    // Fills oNames with the files of iFolder matching iMask (see MatchFileMask); false, and oNames untouched,
    // when the folder is missing.
    bool ListFiles(const std::wstring& iFolder, const std::wstring& iMask,
                   std::vector<std::wstring>& oNames) override;
    // Replaces (atomically) or creates iFolder/iName with the content's bytes. False when the folder is
    // missing, the content is null or closed, the file is read-only, or not every byte was written (the old
    // file then stays as it was).
    bool SaveFile(const std::wstring& iFolder, const std::wstring& iName, CMemoryStream* iContent) override;
    // Deletes a file (also a read-only one; a link is removed as a link). False when nothing is there.
    bool DeleteFile(const std::wstring& iPath) override;
    // Whether a folder is there; the empty path is the root.
    bool DirExists(const std::wstring& iPath) override;
    // Fills oNames with the sub-folders of iFolder; false, and oNames untouched, when the folder is missing.
    bool ListDirs(const std::wstring& iFolder, std::vector<std::wstring>& oNames) override;
    // Creates iParent/iName; true when it was created or a folder of that name exists.
    bool CreateDir(const std::wstring& iParent, const std::wstring& iName) override;
    // Deletes a folder below the root with everything in it; the root itself is never deleted.
    bool DeleteDir(const std::wstring& iPath) override;

    // Deletes the folder iFullPath, which must lie strictly inside the root, with everything in it. Links
    // are removed, never followed. True when the folder itself was removed.
    bool DeleteFolderRecursive(const std::wstring& iFullPath);

    const std::wstring& GetRoot() const { return mRoot; }

private:
    // Whether the source has a root and iPath is a safe relative path (see IsSafeRelativePath).
    bool Accepts(const std::wstring& iPath, bool iAllowEmpty) const;
    // Root + path in the system's form (UTF-8).
    std::string SystemPath(const std::wstring& iPath) const;

    std::wstring mRoot; // ends in "/"; empty when the given root was unusable
};

// Whether a file name matches a mask: "*" matches any run of characters, "?" any one character, ASCII letters
// match regardless of case, and "*.*" matches every name, also one without a ".".
bool MatchFileMask(const std::wstring& iName, const std::wstring& iMask);

// A new folder source over the user's application-data folder (created when missing), owned by the caller;
// null when that folder cannot be found or created. The source's valid flag is not checked here.
CFileSystemSource* OpenAppDataSource();

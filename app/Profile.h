#pragma once

#include <memory>
#include <string>

class CFileSystemSource;
class CMemoryStream;
class CSource;

// One player profile: the name of its folder inside "Profiles" ("prof_0", ...), the player's name as shown,
// and a source over its folder, which holds its "settings.xml" and saved games.
class CProfile
{
public:
    // Keeps both names. The source is made over iRootPath only when that path is exactly a folder named
    // iFolderName (its last segment, a trailing "/" allowed) and iFolderName is one plain folder name;
    // otherwise the panic "Rootdir does not match dirname" shows and the profile has no source.
    CProfile(const std::wstring& iFolderName, const std::wstring& iDisplayName,
             const std::wstring& iRootPath);
    ~CProfile();
    CProfile(const CProfile&) = delete;
    CProfile& operator=(const CProfile&) = delete;

    // The source exists and its folder is there.
    bool IsValid() const;

    const std::wstring& GetFolderName() const { return mFolderName; }
    const std::wstring& GetDisplayName() const { return mDisplayName; }
    // The source over the profile's folder (owned by the profile), or null.
    CFileSystemSource* GetSource() const { return mSource.get(); }

private:
    std::wstring mFolderName;
    std::wstring mDisplayName;
    std::unique_ptr<CFileSystemSource> mSource;
};

// Why nothing may be written into a player's folder (a profile's source): empty when it may. A folder that is
// a symbolic link inside "Profiles" leads out of it; the engine writes no player's file through it, so that a
// link put there cannot have the engine create or remove files elsewhere.
std::string RefuseWritingInto(CSource& iFolder);

// Removes the temporary files that killed writes left in the folder iFolder (a path ending in "/"; see
// RemoveStaleTemporaries: none when the folder is a link), with a console line naming each.
void RemoveKilledWrites(const std::string& iFolder);

// Writes the file iName into a player's folder as CSource::SaveFile does, after removing what killed writes
// left there (RemoveKilledWrites). False when the folder takes no writes (oRefusal then says why, see
// RefuseWritingInto: nothing is written or removed) or when the file cannot be written (oRefusal empty).
bool WritePlayerFile(CSource& iFolder, const std::wstring& iName, CMemoryStream* iContent,
                     std::string& oRefusal);

#pragma once

#include "core/SettingsServices.h"
#include "core/Singleton.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CFileSystemSource;
class CProfile;

// The player profiles: each a display name and a folder "prof_<n>" inside the personal folder's "Profiles",
// holding the player's "settings.xml" and saved games. Keeps the list and the current profile in
// "Profiles/profiles.bin", creates and deletes the folders and applies a profile's settings when it becomes
// current. Created fourth, before the renderer, so that the current profile's settings are in force when the
// renderer starts. It is also the settings' current-profile folder (IProfileFolder). Main thread only.
//
// "profiles.bin", little-endian: int32 count; per profile the folder name (int32 byte count, UTF-8 bytes)
// and the display name (int32 count of UTF-16 units, the units); then the current profile's display name
// (count 0 without one). Display names are UTF-16 (one unit per wchar_t).
class CProfileMan : public CSingleton, public IProfileFolder
{
public:
    CProfileMan();
    // When Init succeeded: Save (the panic "Error saving profiles" when it fails), then Clear. A manager
    // whose Init failed writes and deletes nothing.
    ~CProfileMan() override;
    CProfileMan(const CProfileMan&) = delete;
    CProfileMan& operator=(const CProfileMan&) = delete;

    // Creates "Profiles" in the store's personal folder when missing (the panic "Error creating profile
    // folder" and false when it cannot), opens it and loads "profiles.bin" (false when that fails, after the
    // panic "Error loading profiles: <file>: <why>", with every file left as it is). Then it removes the
    // temporary files that killed writers left in "Profiles" and the players' folders, a console line for
    // each, and takes the "prof_<n>" folders that no profile has into the list or away
    // (TakeInUnlistedFolders): after a start every folder with a player's files is listed.
    bool Init() override;

    // Reads "profiles.bin" afresh after Clear. No file: no profiles, true. The list must be in a form the
    // engine writes or wrote: every folder name one that GetUniqueDirectoryName gives, no display name twice,
    // no empty display name, and nothing after the current profile's name. Each entry becomes a profile; one
    // whose folder is missing gets it made again (when it cannot be made, the profile stays listed without
    // it), and one naming a folder listed before is left out (earlier versions wrote such lists). Then the
    // current profile is chosen by name (a name that no profile has: none). Each of these is said on the
    // console. False when a read fails or the list is out of order: the profiles read in good order before
    // the damage whose folders exist stay, nothing is made, none is current, and until a later Load succeeds
    // Save writes and deletes nothing.
    bool Load();
    // Writes "profiles.bin" (atomically) with every profile, its folder there or not, in list order, and the
    // current profile's name; then deletes every sub-folder of "Profiles" that no profile uses and that this
    // manager made or read in a good list (a link as a link; the panic "Error deleting directory" for each
    // that fails, the next one is tried). A folder it never knew, one put there by hand or named by no good
    // list, stays. False, writing and deleting nothing, when the folders cannot be listed or the last Load
    // failed; false when the file cannot be written (nothing deleted).
    bool Save();
    // Drops every profile record (their folders stay until the next Save removes them) and makes none
    // current; true.
    bool Clear();

    // False for an empty or existing name, when no folder name is free, or when the folder cannot be made
    // (the panic "Error creating profile directory"). The new profile is appended; it does not become
    // current.
    bool CreateProfile(const std::wstring& iDisplayName);
    // False for an empty or unknown name. The profile leaves the list (and stops being current), then its
    // folder is deleted with its content (a folder that is a link: the link alone): false, with the panic
    // "Error deleting profile directory", when that fails.
    bool DeleteProfile(const std::wstring& iDisplayName);

    bool Exists(const std::wstring& iDisplayName) const;
    // The profile at that position of the list (creation or file order), or null.
    CProfile* GetProfile(uint32_t iIndex) const;
    CProfile* FindProfile(const std::wstring& iDisplayName) const;
    uint32_t GetProfileCount() const { return static_cast<uint32_t>(mProfiles.size()); }

    // Makes the profile current (null: none); nothing when it is already. A profile whose "settings.xml"
    // reads applies it (CSettings::Apply). One without starts from config.xml's SETTINGS, takes what the
    // running services hold (CSettings::Capture) and writes that as its "settings.xml". One whose file does
    // not read keeps it as it is, with a console line naming it and why; config.xml's settings are then in
    // force.
    void SetCurrentProfile(CProfile* iProfile);
    // The profile of that name becomes current, or none when no profile has it; true.
    bool SetCurrentProfileByName(const std::wstring& iDisplayName);
    CProfile* GetCurrentProfile() const { return mCurrent; }
    CSource* GetCurrentProfileSource() override;
    bool SaveCurrentSettings(CMemoryStream& iSettings) override;

    // Appends the profile to the list; false, deleting it, when it is null or its display name is in use.
    bool AddProfile(std::unique_ptr<CProfile> iProfile);
    // Takes the profile of that name out of the list and gives it to the caller; null when there is none.
    // The current profile stays as it is.
    std::unique_ptr<CProfile> RemoveProfile(const std::wstring& iDisplayName);

    // The first of "prof_0" ... "prof_9999" that no entry of "Profiles" has, whatever it is (a folder, a
    // file, a link, dangling or not; compared by name key, so exactly) and no listed profile names. Empty,
    // after the panic "Error retrieving directory list" or "Error getting unique directory name", when the
    // folders cannot be listed or all names are taken.
    std::wstring GetUniqueDirectoryName();

    // The source over "Profiles" (owned), null before Init.
    CFileSystemSource* GetProfilesSource() const { return mProfilesSource.get(); }

private:
    // The folder names of the listed profiles (their folders there or not).
    std::set<std::wstring> GetFoldersInUse() const;
    // Removes what killed writers left (WriteFileAtomically's temporary files: ".vmtmp-" and six letters or
    // digits, a regular file that no writer holds) in "Profiles" and in each of its "prof_<n>" folders that
    // is no link, with a console line naming each file.
    void RemoveStaleTemporaryFiles();
    // Whether the folder holds a player's "settings.xml" or saved games; oReadable is false when the folder
    // cannot be listed or one of those files cannot be examined.
    bool HoldsPlayerFiles(const std::wstring& iFolder, bool& oReadable);
    // Deletes the folder of a profile in "Profiles" with its content; a link is removed as a link, and what
    // it leads to stays.
    bool DeletePlayerFolder(const std::wstring& iFolder);
    // Every "prof_<n>" folder (no link) that no profile has: one holding a player's files is appended to the
    // list under its folder name (made unique with " (2)", " (3)", ...), an empty one is removed, each with a
    // console line; one whose files cannot be read stays as it is, with a console line; any other stays as it
    // is. A folder taken in goes only with its player (DeleteProfile) until a list that names it is read.
    void TakeInUnlistedFolders();
    // Names on the console every "prof_<n>" entry that no profile has and that is a FIFO, a socket or a
    // device (a player's folder replaced by one); it stays as it is.
    void NameUnlistedSpecialEntries();

    std::unique_ptr<CFileSystemSource> mProfilesSource;
    std::vector<std::unique_ptr<CProfile>> mProfiles;
    std::map<std::wstring, CProfile*> mIndex; // by display name, exact
    CProfile* mCurrent = nullptr;
    bool mListComplete = true; // false after a Load that failed part-way
    std::string mLoadError;    // why the last Load failed
    // The folders Save may remove once no profile uses them: those a good list named and those made here.
    std::set<std::wstring> mOwnFolders;
};

// The shared profile manager, or null before the holder sets it.
inline CProfileMan* SProfileMan()
{
    return CSingletonSlot<CProfileMan>::Get();
}
// Installs the profile manager (not owned), also as the settings' current-profile folder; null clears both.
inline void SetProfileMan(CProfileMan* iProfileMan)
{
    CSingletonSlot<CProfileMan>::Set(iProfileMan);
    SetProfileFolder(iProfileMan);
}

#include "app/ProfileMan.h"

#include "app/Profile.h"
#include "core/ConfigMan.h"
#include "core/FileSystemSource.h"
#include "core/Log.h"
#include "core/MemoryStream.h"
#include "core/NameHash.h"
#include "core/Panic.h"
#include "core/Settings.h"
#include "core/Store.h"
#include "core/StringUtils.h"
#include "platform/os/FileSystem.h"

#include <algorithm>
#include <new>
#include <set>

namespace
{
const wchar_t* const kProfilesFolder = L"Profiles";
const wchar_t* const kProfilesFile = L"profiles.bin";
const wchar_t* const kSettingsFile = L"settings.xml";
constexpr int kMaxFolderNumber = 9999;

// One profile as "profiles.bin" lists it.
struct TListEntry
{
    std::wstring mFolder;
    std::wstring mName;
    // Earlier versions gave a new profile the folder of a listed one whose folder had gone, and wrote both:
    // the later entry is left out, as they read it.
    bool mFolderListedBefore = false;
};

// The number of a name that GetUniqueDirectoryName gives ("prof_" and a number up to kMaxFolderNumber in its
// plain decimal form); -1 for any other name.
int ProfileFolderNumber(const std::wstring& iName)
{
    const std::wstring prefix = L"prof_";
    if (iName.size() <= prefix.size() || iName.size() > prefix.size() + 4 ||
        iName.compare(0, prefix.size(), prefix) != 0)
        return -1;
    int number = 0;
    for (size_t i = prefix.size(); i < iName.size(); ++i)
    {
        if (iName[i] < L'0' || iName[i] > L'9')
            return -1;
        number = number * 10 + (iName[i] - L'0');
    }
    return number <= kMaxFolderNumber && FormatWString(L"prof_%i", number) == iName ? number : -1;
}

bool IsProfileFolderName(const std::wstring& iName)
{
    return ProfileFolderNumber(iName) >= 0;
}

// Notes why a list is refused; false.
bool Refuse(std::string& oError, const std::string& iReason)
{
    oError = iReason;
    return false;
}

// Reads the list in full and checks that it is in a form the engine writes or wrote: folder names the engine
// makes, each (non-empty) name once, nothing after the current profile's name. A folder listed again marks
// its entry; the current name may be none of the list's (earlier versions wrote it when its folder had
// gone). False with the reason at the first damage; oEntries then holds the entries read in good order
// before it.
bool ReadProfileList(CMemoryStream& iStream, std::vector<TListEntry>& oEntries, std::wstring& oCurrent,
                     std::string& oError)
{
    int32_t count = 0;
    if (!iStream.ReadValue(count))
        return Refuse(oError, "it ends before the profile count");
    if (count < 0)
        return Refuse(oError, FormatString("its profile count %d is negative", count));
    std::set<std::wstring> folders;
    std::set<std::wstring> names;
    // The count drives no allocation: a damaged one ends at the first read that finds no data.
    for (int32_t i = 1; i <= count; ++i)
    {
        std::string folderName;
        TListEntry entry;
        if (!iStream.ReadString(folderName) || !iStream.ReadWString(entry.mName))
            return Refuse(oError, FormatString("it ends inside profile %d of %d", i, count));
        entry.mFolder = Utf8ToWide(folderName);
        if (!IsProfileFolderName(entry.mFolder))
            return Refuse(oError, FormatString("the folder name of profile %d is not a profile folder's", i));
        entry.mFolderListedBefore = !folders.insert(entry.mFolder).second;
        if (entry.mName.empty() || !names.insert(entry.mName).second)
            return Refuse(oError, FormatString("profile %d has no name or one listed before", i));
        oEntries.push_back(std::move(entry));
    }
    if (!iStream.ReadWString(oCurrent))
        return Refuse(oError, "it ends before the current profile's name");
    if (iStream.GetRemaining() != 0)
        return Refuse(oError, FormatString("%u bytes follow the list", iStream.GetRemaining()));
    return true;
}

// Whether a listed profile is taken into the list. A good list's profile whose folder is missing gets it made
// again; one whose folder cannot be made stays listed all the same, so that the next list written keeps the
// player (a later start makes the folder). For a list that is refused nothing is made. What is left out or
// made is said on the console.
bool ListedProfileKept(CFileSystemSource& iProfiles, const TListEntry& iEntry, bool iGoodList,
                       const std::string& iFile)
{
    const std::string name = WideToUtf8(iEntry.mName);
    if (iEntry.mFolderListedBefore)
    {
        if (iGoodList)
            Log(FormatString(
                "The player \"%s\" of %s names the folder %s of a player before it and is left out",
                name.c_str(), iFile.c_str(), WideToUtf8(iEntry.mFolder).c_str()));
        return false;
    }
    if (iProfiles.DirExists(iEntry.mFolder))
        return true;
    if (!iGoodList)
        return false;
    const std::string path = WideToUtf8(iProfiles.GetFullPath(iEntry.mFolder));
    if (!iProfiles.CreateDir(L"", iEntry.mFolder))
    {
        Log(FormatString("The folder %s of the player \"%s\" is missing and cannot be made: the player stays "
                         "listed without it",
                         path.c_str(), name.c_str()));
        return true;
    }
    Log(FormatString("The folder %s of the player \"%s\" was missing and is made again", path.c_str(),
                     name.c_str()));
    return true;
}
} // namespace

CProfileMan::CProfileMan() = default;

CProfileMan::~CProfileMan()
{
    if (mInitialised && !Save())
        PANIC("Error saving profiles");
    Clear();
    mProfilesSource.reset();
}

bool CProfileMan::Init()
{
    mInitialised = false;
    CStore* store = SStore();
    CSource* personal = store ? store->GetPersonalSource() : nullptr;
    if (!personal || (!personal->DirExists(kProfilesFolder) && !personal->CreateDir(L"", kProfilesFolder)))
    {
        PANIC("Error creating profile folder");
        return false;
    }
    mProfilesSource.reset(new (std::nothrow) CFileSystemSource(personal->GetFullPath(kProfilesFolder)));
    if (!mProfilesSource || !mProfilesSource->IsValid())
        return false;
    if (!Load())
    {
        PANIC("Error loading profiles: " + WideToUtf8(mProfilesSource->GetFullPath(kProfilesFile)) + ": " +
              mLoadError);
        return false;
    }
    RemoveStaleTemporaryFiles();
    TakeInUnlistedFolders();
    NameUnlistedSpecialEntries();
    mInitialised = true;
    return true;
}

bool CProfileMan::Load()
{
    Clear();
    mListComplete = false;
    mLoadError.clear();
    if (!mProfilesSource)
        return false;
    std::unique_ptr<CMemoryStream> stream(mProfilesSource->Open(kProfilesFile));
    if (!stream)
    {
        // A file that is there but cannot be read is not an empty list: its profiles' folders would go at the
        // next save.
        if (mProfilesSource->FileExists(kProfilesFile))
        {
            mLoadError = "it cannot be read";
            return false;
        }
        mListComplete = true;
        return true;
    }

    std::vector<TListEntry> entries;
    std::wstring current;
    const bool good = ReadProfileList(*stream, entries, current, mLoadError);
    const std::string file = WideToUtf8(mProfilesSource->GetFullPath(kProfilesFile));
    for (const TListEntry& entry : entries)
    {
        if (!ListedProfileKept(*mProfilesSource, entry, good, file))
            continue;
        std::unique_ptr<CProfile> profile(new (std::nothrow) CProfile(
            entry.mFolder, entry.mName, mProfilesSource->GetFullPath(entry.mFolder)));
        if (profile && AddProfile(std::move(profile)) && good)
            mOwnFolders.insert(entry.mFolder);
    }
    if (!good)
        return false;
    if (!current.empty() && !FindProfile(current))
        Log(FormatString("The current player \"%s\" of %s is none of its players: no player is current",
                         WideToUtf8(current).c_str(), file.c_str()));
    SetCurrentProfileByName(current);
    mListComplete = true;
    return true;
}

bool CProfileMan::Save()
{
    std::vector<std::wstring> folders;
    if (!mListComplete || !mProfilesSource || !mProfilesSource->ListDirs(L"", folders))
        return false;

    // Every listed profile, its folder there or not: a player whose folder has gone stays listed, and the
    // next start makes the folder again.
    CMemoryStream stream(nullptr, 0, 1024);
    bool complete = stream.WriteValue(static_cast<int32_t>(mProfiles.size()));
    for (const std::unique_ptr<CProfile>& profile : mProfiles)
        complete = complete && stream.WriteString(WideToUtf8(profile->GetFolderName())) &&
                   stream.WriteWString(profile->GetDisplayName());
    // A current profile taken out of the list (RemoveProfile) is none: the file names no profile it does not
    // list.
    const bool currentListed =
        std::any_of(mProfiles.begin(), mProfiles.end(),
                    [this](const std::unique_ptr<CProfile>& iProfile) { return iProfile.get() == mCurrent; });
    complete = complete && stream.WriteWString(currentListed ? mCurrent->GetDisplayName() : std::wstring());
    if (!complete || !mProfilesSource->SaveFile(L"", kProfilesFile, &stream))
        return false;

    const std::set<std::wstring> used = GetFoldersInUse();
    for (const std::wstring& folder : folders)
    {
        // Only a folder the engine made or read in a good list goes: one it never knew may be a player's.
        if (used.count(folder) || !mOwnFolders.count(folder))
            continue;
        if (DeletePlayerFolder(folder))
            mOwnFolders.erase(folder);
        else
            PANIC("Error deleting directory");
    }
    return true;
}

bool CProfileMan::Clear()
{
    SetCurrentProfile(nullptr);
    mIndex.clear();
    mProfiles.clear();
    return true;
}

bool CProfileMan::CreateProfile(const std::wstring& iDisplayName)
{
    if (iDisplayName.empty() || Exists(iDisplayName) || !mProfilesSource)
        return false;
    const std::wstring folder = GetUniqueDirectoryName();
    if (folder.empty())
        return false;
    if (!mProfilesSource->CreateDir(L"", folder))
    {
        PANIC("Error creating profile directory");
        return false;
    }
    mOwnFolders.insert(folder);
    // A profile that cannot be kept leaves its new folder behind; the next save removes it.
    std::unique_ptr<CProfile> profile(
        new (std::nothrow) CProfile(folder, iDisplayName, mProfilesSource->GetFullPath(folder)));
    return profile && profile->IsValid() && AddProfile(std::move(profile));
}

bool CProfileMan::DeleteProfile(const std::wstring& iDisplayName)
{
    if (iDisplayName.empty() || !mProfilesSource)
        return false;
    std::unique_ptr<CProfile> profile = RemoveProfile(iDisplayName);
    if (!profile)
        return false;
    if (profile.get() == mCurrent)
        SetCurrentProfile(nullptr);
    if (!DeletePlayerFolder(profile->GetFolderName()))
    {
        PANIC("Error deleting profile directory");
        return false;
    }
    mOwnFolders.erase(profile->GetFolderName());
    return true;
}

bool CProfileMan::DeletePlayerFolder(const std::wstring& iFolder)
{
    // A link goes as a link: what it leads to lies outside "Profiles" and is not the engine's to delete.
    if (GetLinkKind(WideToUtf8(mProfilesSource->GetFullPath(iFolder))) == PathKindLink)
        return mProfilesSource->DeleteFile(iFolder);
    return mProfilesSource->DeleteDir(iFolder);
}

bool CProfileMan::Exists(const std::wstring& iDisplayName) const
{
    return mIndex.count(iDisplayName) != 0;
}

CProfile* CProfileMan::GetProfile(uint32_t iIndex) const
{
    return iIndex < mProfiles.size() ? mProfiles[iIndex].get() : nullptr;
}

CProfile* CProfileMan::FindProfile(const std::wstring& iDisplayName) const
{
    auto found = mIndex.find(iDisplayName);
    return found == mIndex.end() ? nullptr : found->second;
}

void CProfileMan::SetCurrentProfile(CProfile* iProfile)
{
    if (iProfile == mCurrent)
        return;
    mCurrent = iProfile;
    CFileSystemSource* folder = iProfile ? iProfile->GetSource() : nullptr;
    if (!folder)
        return;
    std::unique_ptr<CMemoryStream> stream(folder->Open(kSettingsFile));
    CSettings settings;
    std::string error;
    if (settings.LoadFromStream(stream.get(), &error))
    {
        settings.Apply();
        return;
    }
    if (stream || folder->FileExists(kSettingsFile))
    {
        if (!stream)
            error = DescribeOpenFailure(*folder, kSettingsFile);
        // The player's file stays for them to mend; meanwhile config.xml's settings are in force.
        Log(FormatString("The settings in %s are not used: %s",
                         MessageName(WideToUtf8(folder->GetFullPath(kSettingsFile))).c_str(), error.c_str()));
        return;
    }
    // The settings really in force: config.xml's where no service holds its own yet (at start-up none does).
    if (CConfigMan* config = SConfigMan())
        settings = config->GetDefaultSettings();
    settings.Capture();
    std::unique_ptr<CMemoryStream> saved(settings.SaveToStream());
    if (saved)
        SaveCurrentSettings(*saved);
}

bool CProfileMan::SetCurrentProfileByName(const std::wstring& iDisplayName)
{
    SetCurrentProfile(FindProfile(iDisplayName));
    return true;
}

CSource* CProfileMan::GetCurrentProfileSource()
{
    return mCurrent ? mCurrent->GetSource() : nullptr;
}

bool CProfileMan::SaveCurrentSettings(CMemoryStream& iSettings)
{
    CFileSystemSource* folder = mCurrent ? mCurrent->GetSource() : nullptr;
    if (!folder)
        return false;
    std::string refusal;
    if (WritePlayerFile(*folder, kSettingsFile, &iSettings, refusal))
        return true;
    if (!refusal.empty())
        Log("The settings in force are not written: " + refusal);
    return false;
}

bool CProfileMan::AddProfile(std::unique_ptr<CProfile> iProfile)
{
    if (!iProfile || Exists(iProfile->GetDisplayName()))
        return false;
    mIndex[iProfile->GetDisplayName()] = iProfile.get();
    mProfiles.push_back(std::move(iProfile));
    return true;
}

std::unique_ptr<CProfile> CProfileMan::RemoveProfile(const std::wstring& iDisplayName)
{
    auto found = mIndex.find(iDisplayName);
    if (found == mIndex.end())
        return nullptr;
    CProfile* profile = found->second;
    mIndex.erase(found);
    auto entry =
        std::find_if(mProfiles.begin(), mProfiles.end(),
                     [profile](const std::unique_ptr<CProfile>& iEntry) { return iEntry.get() == profile; });
    std::unique_ptr<CProfile> removed = std::move(*entry);
    mProfiles.erase(entry);
    return removed;
}

std::wstring CProfileMan::GetUniqueDirectoryName()
{
    // Every entry takes its name, whatever it is: a file or a link (dangling or not) there would keep the
    // folder from being made.
    std::vector<TFolderEntry> entries;
    if (!mProfilesSource || !ListFolder(WideToUtf8(mProfilesSource->GetRoot()), entries))
    {
        PANIC("Error retrieving directory list");
        return std::wstring();
    }
    std::set<uint32_t> taken;
    for (const TFolderEntry& entry : entries)
        taken.insert(CNameHash(Utf8ToWide(entry.mName)).GetValue());
    // A listed profile's folder that has gone is still its: a new profile there would share it.
    for (const std::wstring& folder : GetFoldersInUse())
        taken.insert(CNameHash(folder).GetValue());
    for (int n = 0; n <= kMaxFolderNumber; ++n)
    {
        std::wstring name = FormatWString(L"prof_%i", n);
        if (!taken.count(CNameHash(name).GetValue()))
            return name;
    }
    PANIC("Error getting unique directory name");
    return std::wstring();
}

std::set<std::wstring> CProfileMan::GetFoldersInUse() const
{
    std::set<std::wstring> folders;
    for (const std::unique_ptr<CProfile>& profile : mProfiles)
        folders.insert(profile->GetFolderName());
    return folders;
}

void CProfileMan::RemoveStaleTemporaryFiles()
{
    std::vector<std::string> folders = {WideToUtf8(mProfilesSource->GetRoot())};
    std::vector<std::wstring> names;
    if (mProfilesSource->ListDirs(L"", names))
    {
        for (const std::wstring& name : names)
        {
            // The players' folders themselves, never a link.
            const std::string path = WideToUtf8(mProfilesSource->GetFullPath(name));
            if (IsProfileFolderName(name) && GetLinkKind(path) == PathKindFolder)
                folders.push_back(path + "/");
        }
    }
    for (const std::string& folder : folders)
        RemoveKilledWrites(folder);
}

bool CProfileMan::HoldsPlayerFiles(const std::wstring& iFolder, bool& oReadable)
{
    std::vector<TFolderEntry> entries;
    oReadable = ListFolder(WideToUtf8(mProfilesSource->GetFullPath(iFolder)), entries);
    bool holds = false;
    for (const TFolderEntry& entry : entries)
    {
        const std::wstring name = Utf8ToWide(entry.mName);
        if (name != kSettingsFile && !MatchFileMask(name, L"*.sav"))
            continue;
        // A player's file that cannot be examined is one that cannot be read.
        if (entry.mKind == PathKindNone)
            oReadable = false;
        holds = holds || entry.mKind == PathKindFile || entry.mKind == PathKindOther;
    }
    return holds;
}

void CProfileMan::TakeInUnlistedFolders()
{
    std::vector<std::wstring> folders;
    if (!mProfilesSource->ListDirs(L"", folders))
        return;
    const std::set<std::wstring> listed = GetFoldersInUse();
    std::sort(folders.begin(), folders.end(),
              [](const std::wstring& iA, const std::wstring& iB)
              { return ProfileFolderNumber(iA) < ProfileFolderNumber(iB); });
    for (const std::wstring& folder : folders)
    {
        const std::string path = WideToUtf8(mProfilesSource->GetFullPath(folder));
        // Only real folders of the engine's form; a link stays as it is, wherever it points.
        if (!IsProfileFolderName(folder) || listed.count(folder) || GetLinkKind(path) != PathKindFolder)
            continue;
        bool readable = true;
        const bool holds = HoldsPlayerFiles(folder, readable);
        if (!holds && !readable)
        {
            // It may hold a player's files: it stays, and the player is told where to look.
            Log(FormatString("The folder %s is in no list and its files cannot be read: it stays as it is, "
                             "no player's",
                             path.c_str()));
            continue;
        }
        if (!holds)
        {
            // What a creation killed before anything was written into the folder leaves.
            if (DeleteEmptyFolder(path))
                Log(FormatString("The empty folder %s of no player is removed", path.c_str()));
            continue;
        }
        // Its player's name is lost; the folder's name is the one thing that tells it apart.
        std::wstring name = folder;
        for (int n = 2; Exists(name); ++n)
            name = FormatWString(L"%ls (%i)", folder.c_str(), n);
        std::unique_ptr<CProfile> profile(new (std::nothrow)
                                              CProfile(folder, name, mProfilesSource->GetFullPath(folder)));
        // Not among the folders Save may remove until a list read at a start names it: a list read again or
        // cleared before it is written would otherwise take the player's files with it.
        if (!profile || !AddProfile(std::move(profile)))
            continue;
        Log(FormatString("The folder %s holds a player's files but is in no list: it is listed as the player "
                         "\"%s\"",
                         path.c_str(), WideToUtf8(name).c_str()));
    }
}

void CProfileMan::NameUnlistedSpecialEntries()
{
    std::vector<TFolderEntry> entries;
    if (!ListFolder(WideToUtf8(mProfilesSource->GetRoot()), entries))
        return;
    const std::set<std::wstring> listed = GetFoldersInUse();
    for (const TFolderEntry& entry : entries)
    {
        const std::wstring name = Utf8ToWide(entry.mName);
        const std::string path = WideToUtf8(mProfilesSource->GetFullPath(name));
        // No player's files can be in it, but the player learns what stands where their folder was. A file or
        // a link of that name is the user's own.
        if (IsProfileFolderName(name) && !listed.count(name) && GetLinkKind(path) == PathKindOther)
            Log(FormatString("The entry %s is in no list and is no folder (a FIFO, a socket or a device): it "
                             "stays as it is, no player's",
                             path.c_str()));
    }
}

#include "app/ProfileMan.h"

#include "app/Profile.h"
#include "core/ConfigMan.h"
#include "core/FileSystemSource.h"
#include "core/MemoryStream.h"
#include "core/NameHash.h"
#include "core/Panic.h"
#include "core/PathValidator.h"
#include "core/Settings.h"
#include "core/Store.h"
#include "core/StringUtils.h"

#include <algorithm>
#include <new>
#include <set>

namespace
{
const wchar_t* const kProfilesFolder = L"Profiles";
const wchar_t* const kProfilesFile = L"profiles.bin";
const wchar_t* const kSettingsFile = L"settings.xml";
constexpr int kMaxFolderNumber = 9999;

bool Contains(const std::vector<std::wstring>& iNames, const std::wstring& iName)
{
    return std::find(iNames.begin(), iNames.end(), iName) != iNames.end();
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
        PANIC("Error loading profiles");
        return false;
    }
    mInitialised = true;
    return true;
}

bool CProfileMan::Load()
{
    Clear();
    mListComplete = false;
    if (!mProfilesSource)
        return false;
    std::unique_ptr<CMemoryStream> stream(mProfilesSource->Open(kProfilesFile));
    if (!stream)
    {
        // A file that is there but cannot be read is not an empty list: its profiles' folders would go at the
        // next save.
        if (mProfilesSource->FileExists(kProfilesFile))
            return false;
        mListComplete = true;
        return true;
    }

    int32_t count = 0;
    if (!stream->ReadValue(count) || count < 0)
        return false;
    std::set<std::wstring> folders;
    // The count drives no allocation: a damaged one ends at the first read that finds no data.
    for (int32_t i = 0; i < count; ++i)
    {
        std::string folderName;
        std::wstring displayName;
        if (!stream->ReadString(folderName) || !stream->ReadWString(displayName))
            return false;
        const std::wstring folder = Utf8ToWide(folderName);
        // Only a plain folder name inside "Profiles", and each folder for one profile only: deleting one
        // profile must never take another's saved games, nor anything outside "Profiles".
        if (!IsSafeFileName(folder) || folders.count(folder) || !mProfilesSource->DirExists(folder))
            continue;
        std::unique_ptr<CProfile> profile(
            new (std::nothrow) CProfile(folder, displayName, mProfilesSource->GetFullPath(folder)));
        if (profile && AddProfile(std::move(profile)))
            folders.insert(folder);
    }
    std::wstring current;
    if (!stream->ReadWString(current))
        return false;
    SetCurrentProfileByName(current);
    mListComplete = true;
    return true;
}

bool CProfileMan::Save()
{
    std::vector<std::wstring> folders;
    if (!mListComplete || !mProfilesSource || !mProfilesSource->ListDirs(L"", folders))
        return false;

    std::vector<const CProfile*> written;
    for (const std::unique_ptr<CProfile>& profile : mProfiles)
        if (Contains(folders, profile->GetFolderName()))
            written.push_back(profile.get());
    CMemoryStream stream(nullptr, 0, 1024);
    bool complete = stream.WriteValue(static_cast<int32_t>(written.size()));
    for (const CProfile* profile : written)
        complete = complete && stream.WriteString(WideToUtf8(profile->GetFolderName())) &&
                   stream.WriteWString(profile->GetDisplayName());
    complete = complete && stream.WriteWString(mCurrent ? mCurrent->GetDisplayName() : std::wstring());
    if (!complete || !mProfilesSource->SaveFile(L"", kProfilesFile, &stream))
        return false;

    for (const std::wstring& folder : folders)
    {
        const bool used =
            std::any_of(written.begin(), written.end(),
                        [&folder](const CProfile* iProfile) { return iProfile->GetFolderName() == folder; });
        if (!used && !mProfilesSource->DeleteDir(folder))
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
    if (!mProfilesSource->DeleteDir(profile->GetFolderName()))
    {
        PANIC("Error deleting profile directory");
        return false;
    }
    return true;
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
    if (settings.LoadFromStream(stream.get()))
    {
        settings.Apply();
        return;
    }
    // The settings really in force: config.xml's where no service holds its own yet (at start-up none does).
    if (CConfigMan* config = SConfigMan())
        settings = config->GetDefaultSettings();
    settings.Capture();
    std::unique_ptr<CMemoryStream> saved(settings.SaveToStream());
    if (saved)
        folder->SaveFile(L"", kSettingsFile, saved.get());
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
    std::vector<std::wstring> folders;
    if (!mProfilesSource || !mProfilesSource->ListDirs(L"", folders))
    {
        PANIC("Error retrieving directory list");
        return std::wstring();
    }
    std::set<uint32_t> taken;
    for (const std::wstring& folder : folders)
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

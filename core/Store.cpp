#include "core/Store.h"

#include "core/ConfigMan.h"
#include "core/FileSystemSource.h"
#include "core/Log.h"
#include "core/Panic.h"
#include "core/PathValidator.h"
#include "core/StringUtils.h"
#include "core/System.h"
#include "core/ZipSource.h"
#include "platform/os/CrashSignals.h"

#include <memory>
#include <new>

CStore::~CStore()
{
    DeleteSources();
}

void CStore::DeleteSources()
{
    if (mPersonalSource)
        SetCrashReportFolder(std::string());
    delete mPersonalSource;
    mPersonalSource = nullptr;
    delete mAssetsSource;
    mAssetsSource = nullptr;
    delete mExecutableFolderSource;
    mExecutableFolderSource = nullptr;
}

CSource* CStore::OpenAssetsSource() const
{
    const CConfigMan* config = SConfigMan();
    const std::wstring path = config ? config->GetAssetsPath() : GetDefaultAssetsPath();

    std::unique_ptr<CSource> archive(new (std::nothrow) CZipSource(path + L"Assets.zip"));
    if (archive && archive->IsValid())
        return archive.release();
    archive.reset();

    std::unique_ptr<CSource> folder(new (std::nothrow) CFileSystemSource(path + L"Assets/"));
    if (folder && folder->IsValid())
        return folder.release();
    return nullptr;
}

bool CStore::Init()
{
    DeleteSources();
    mInitialised = false;

    mExecutableFolderSource = new (std::nothrow) CFileSystemSource(GetApplicationFolder());

    mAssetsSource = OpenAssetsSource();
    if (mAssetsSource == nullptr)
    {
        Panic("Store", 30, "Game assets not found");
        return false;
    }
    Log(mAssetsSource->GetKind() == CSource::KindZip ? "Zip source added" : "File system source added");

    std::unique_ptr<CFileSystemSource> appData(OpenAppDataSource());
    if (!appData || !appData->IsValid())
    {
        Panic("Store", 48, "Error creating personal folder");
        return false;
    }

    const CConfigMan* config = SConfigMan();
    const std::wstring name = config ? config->GetPersonalFolderName() : DefaultPersonalFolderName;
    // The name is joined to the application-data folder: an empty one would make that whole folder the
    // personal folder, and "..", "/" or "\" would lead out of it.
    if (!IsSafeFileName(name) || (!appData->DirExists(name) && !appData->CreateDir(L"", name)))
    {
        Panic("Store", 55, "Error creating personal folder");
        return false;
    }

    mPersonalSource = new (std::nothrow) CFileSystemSource(appData->GetRoot() + name);
    if (mPersonalSource == nullptr || !mPersonalSource->IsValid())
    {
        Panic("Store", 63, "Personal directory does not exists");
        return false;
    }
    // The crash handler writes its report there from now on.
    SetCrashReportFolder(WideToUtf8(mPersonalSource->GetFullPath(L"")));

    mInitialised = true;
    return true;
}

std::wstring GetDefaultAssetsPath()
{
    return GetApplicationFolder();
}

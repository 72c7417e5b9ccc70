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

namespace
{
// The folder of the asset store: the configured assets_path, else the default.
std::wstring AssetsPath()
{
    const CConfigMan* config = SConfigMan();
    return config ? config->GetAssetsPath() : GetDefaultAssetsPath();
}

// The console line of a start-up that finds no assets in the folder iAssetsPath: where they were looked
// for, and where that folder is set.
std::string MissingAssetsAdvice(const std::wstring& iAssetsPath)
{
    return "Game assets not found: no \"Assets.zip\" and no folder \"Assets/\" in " + WideToUtf8(iAssetsPath) +
           "; that folder is assets_path in " + WideToUtf8(GetApplicationFolder() + L"config.xml") +
           ", beside the executable: set it to the folder that holds the game's \"Assets/\" or \"Assets.zip\"";
}
} // namespace

CSource* CStore::OpenAssetsSource(std::string* oArchiveProblem) const
{
    const std::wstring path = AssetsPath();
    const std::wstring archivePath = path + L"Assets.zip";
    std::unique_ptr<CZipSource> archive(new (std::nothrow) CZipSource(archivePath));
    std::string problem = archive ? archive->GetRefusal() : std::string();
    // An archive that holds a compressed entry would fail later at that entry, with a message that
    // does not say why: it is refused as a whole.
    if (archive && archive->IsValid() && !archive->GetFirstCompressedEntry().empty())
        problem = "entry \"" + WideToUtf8(archive->GetFirstCompressedEntry()) +
                  "\" is compressed; the archive must be stored";
    if (archive && archive->IsValid() && problem.empty())
        return archive.release();
    archive.reset();
    if (oArchiveProblem)
        *oArchiveProblem = problem.empty() ? std::string() : WideToUtf8(archivePath) + ": " + problem;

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

    std::string archiveProblem;
    mAssetsSource = OpenAssetsSource(&archiveProblem);
    if (mAssetsSource && mAssetsSource->GetKind() == CSource::KindZip &&
        static_cast<CZipSource*>(mAssetsSource)->GetCommonFolder() == L"Assets/")
    {
        // The archive of the assets folder itself, not of what it holds: no game file is where it is looked
        // for. Said here, rather than as the first required file that is missing.
        archiveProblem =
            WideToUtf8(AssetsPath() + L"Assets.zip") +
            ": its entries must be named from inside \"Assets/\" (\"Animations/Animations.xml\"), "
            "not under an \"Assets/\" folder (\"Assets/Animations/Animations.xml\")";
        delete mAssetsSource;
        mAssetsSource = nullptr;
    }
    if (mAssetsSource == nullptr)
    {
        // The box keeps its short text; the console says where the assets were looked for and how to point
        // the game at them (a checkout moved after its build leaves config.xml naming the old place).
        if (archiveProblem.empty())
            Log(MissingAssetsAdvice(AssetsPath()));
        // An archive that is there but cannot be used is named with the reason, not taken for no archive.
        Panic("Store", 30,
              archiveProblem.empty() ? std::string("Game assets not found")
                                     : "Game assets not found: " + archiveProblem);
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

#pragma once

#include "core/Singleton.h"

#include <string>

class CSource;

// The three file sources everybody reads and writes through: the application's executable folder (start-up
// logos, documents), the asset store (every game file) and the personal folder (profiles, their settings and
// saved games, crash files). Created after the configuration (SConfigMan), whose assets_path and
// personal_folder_name it uses; without a configuration it uses their defaults.
class CStore : public CSingleton
{
public:
    // No sources until Init.
    CStore() = default;
    // Deletes the personal source, the assets source and the executable-folder source, in this order.
    ~CStore() override;
    CStore(const CStore&) = delete;
    CStore& operator=(const CStore&) = delete;

    // Opens the three sources and logs "File system source added" or "Zip source added" by the kind of the
    // asset store. The personal folder, named by personal_folder_name, is created inside the user's
    // application-data folder when missing. Fails with a panic: "Game assets not found" when no asset store
    // can be opened, followed by the archive's path and why it cannot be used when there is one (with neither
    // archive nor folder, the console names the folder looked in and config.xml, whose assets_path sets it);
    // "Error creating personal folder" when the application-data folder cannot be opened,
    // the name is not a single folder name (empty, ".", "..", or holding "/", "\" or NUL), or the folder
    // cannot be created; "Personal directory does not exists" when it is not there afterwards. Sources
    // opened before a failure stay until the store is destroyed or Init runs again. From the opening of the
    // personal folder until the store lets it go, the crash handler writes its files there.
    bool Init() override;

    // A new source over the asset store, owned by the caller: the archive assets_path + "Assets.zip" when
    // its directory can be read and no entry is compressed, else the folder assets_path + "Assets/" when it
    // exists, else null. oArchiveProblem, when given, receives the archive's path and why it was not taken
    // ("...Assets.zip: Zip64 records are not supported"), or "" when it was taken or is not there. Safe to
    // call from the background loader, which keeps a source of its own.
    CSource* OpenAssetsSource(std::string* oArchiveProblem = nullptr) const;

    // Each null until Init has opened it; owned by the store.
    CSource* GetExecutableFolderSource() const { return mExecutableFolderSource; }
    CSource* GetAssetsSource() const { return mAssetsSource; }
    CSource* GetPersonalSource() const { return mPersonalSource; }

private:
    void DeleteSources();

    CSource* mExecutableFolderSource = nullptr;
    CSource* mAssetsSource = nullptr;
    CSource* mPersonalSource = nullptr;
};

// The application's executable folder (GetApplicationFolder): the asset path when config.xml names none.
std::wstring GetDefaultAssetsPath();

// The shared store, or null before the holder sets it.
inline CStore* SStore()
{
    return CSingletonSlot<CStore>::Get();
}
inline void SetStore(CStore* iStore)
{
    CSingletonSlot<CStore>::Set(iStore);
}

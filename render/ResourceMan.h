#pragma once

#include "core/Singleton.h"
#include "render/Resource.h"

#include <cstdint>
#include <deque>
#include <list>
#include <string>
#include <unordered_map>
#include <unordered_set>

class CResourceMan;
class CSource;

// Makes resources for a manager on a cache miss. Main thread only.
class CResourceLoader
{
public:
    virtual ~CResourceLoader() = default;

    // A handle to the resource named iName, read from iPath (relative to the asset store's root), or a null
    // handle. The manager caches every non-null handle.
    virtual CResourceHandle Load(CResourceMan* iManager, const std::string& iName,
                                 const std::wstring& iPath) = 0;
};

// Loads at once from the asset store's assets source: a handle to a resource that loaded and is valid,
// otherwise a null handle (the resource is deleted) and a log line (CResourceMan::ReportLoadFailure).
class CDefaultResourceLoader : public CResourceLoader
{
public:
    CResourceHandle Load(CResourceMan* iManager, const std::string& iName,
                         const std::wstring& iPath) override;
};

// Writes the log line of a resource that could not be loaded: its ID, its path and why.
void LogResourceLoadFailure(const std::string& iName, const std::wstring& iPath, const std::string& iReason);
// The reason for data that loaded to nothing usable (an image the decoders refuse, for one).
constexpr const char* kUndecodableData = "the data cannot be decoded";
// Why the resource's load left nothing usable: its own reason (GetLoadFailure), else kUndecodableData.
std::string DescribeLoadFailure(const CResource& iResource);

// Decides which loader serves the managers' requests: the current one, with the loaders made current before
// it on a stack. One global object (GetResourceLoaderStack); after construction its own default loader is
// current. Main thread only.
class CResourceLoaderStack
{
public:
    CResourceLoaderStack();
    CResourceLoaderStack(const CResourceLoaderStack&) = delete;
    CResourceLoaderStack& operator=(const CResourceLoaderStack&) = delete;

    // Pushes the current loader and makes iLoader (not owned; null allowed) current.
    void Push(CResourceLoader* iLoader);
    // Makes the last pushed loader current again; nothing when none was pushed.
    void Pop();

    CResourceLoader* GetCurrent() const { return mCurrent; }
    CResourceLoader* GetDefault() { return &mDefault; }
    size_t GetDepth() const { return mStack.size(); }

private:
    CResourceLoader* mCurrent;
    std::deque<CResourceLoader*> mStack;
    CDefaultResourceLoader mDefault;
};

// The global loader stack.
CResourceLoaderStack& GetResourceLoaderStack();

// The base of the resource managers: an ID index read from an index file (IDs to paths in the asset store)
// and a cache of shared resources keyed by the CNameHash of their names. Main thread only.
class CResourceMan : public CSingleton
{
public:
    // iType: the type id of the manager's resources; iIndexFile: the index file read by Init.
    CResourceMan(int32_t iType, const std::wstring& iIndexFile);
    // Releases the cache entries in insertion order, then empties the indexes.
    ~CResourceMan() override;
    CResourceMan(const CResourceMan&) = delete;
    CResourceMan& operator=(const CResourceMan&) = delete;

    // Reads the index file (a missing or unreadable index leaves it empty) and succeeds.
    bool Init() override;
    // A new empty resource of the manager's class (the path is not used).
    virtual CResource* CreateResource(const std::string& iName, const std::wstring& iPath) = 0;

    // Empties the ID index, then reads the index file iPath of the asset store: each child element of the
    // document's root element (a declaration and comments before it are skipped) with non-empty "ID" and
    // "path" attributes, a later entry replacing an earlier one of the same key. False when the file cannot
    // be read or parsed, or has no root element.
    bool LoadIndex(const std::wstring& iPath);
    // The cached resource; else, for an indexed ID, what the current loader makes of it (cached when not
    // null); else a null handle, with the console line "no such ID" the first time (see ReportLoadFailure).
    // A null current loader gives the panic "resource loader null".
    CResourceHandle GetResource(const std::string& iName);
    // Writes the console line of a failed load of the ID (LogResourceLoadFailure) the first time it fails:
    // the objects that ask for it again (each text control of a missing font) have it tried again, but the
    // console hears of it once, until it loads or the index is read again.
    void ReportLoadFailure(const std::string& iName, const std::wstring& iPath, const std::string& iReason);
    // GetResource.
    CResourceHandle Get(const std::string& iName) { return GetResource(iName); }
    // A null handle when there is no renderer, else GetResource.
    CResourceHandle GetDeviceResource(const std::string& iName);
    // The cached resource of the loaded one's name after it took the loaded data (CResource::Assign); null
    // when there is no such entry, or the assignment was refused, or iLoaded is null.
    CResource* FindAndAssign(CResource* iLoaded);
    // One pass in insertion order dropping every entry no one else holds (use count 1), which deletes it.
    void CollectGarbage();
    // One pass dropping every entry whose resource is not valid, held elsewhere or not.
    void DropInvalid();

    int32_t GetResourceType() const { return mType; }
    const std::wstring& GetIndexFile() const { return mIndexFile; }
    // The indexed path of the ID, or null.
    const std::wstring* FindPath(const std::string& iName) const;
    size_t GetIndexSize() const { return mIdIndex.size(); }
    size_t GetCacheSize() const { return mCache.size(); }
    // The cached handle of the ID, or a null handle; never loads.
    CResourceHandle FindCached(const std::string& iName) const;

    // The source index files and resources are read from: the given one, else the store's assets source
    // (null when there is none).
    CSource* GetSource() const;
    // Reads from iSource (not owned) instead of the store's assets source; null goes back to the store.
    void SetSource(CSource* iSource) { mSource = iSource; }

private:
    struct TCacheEntry
    {
        CResourceHandle mHandle;
        std::string mName;
    };
    using TCacheList = std::list<TCacheEntry>;

    template <class F> void DropWhere(F iDrop);

    int32_t mType;
    std::wstring mIndexFile;
    CSource* mSource = nullptr; // not owned
    TCacheList mCache;
    std::unordered_map<uint32_t, TCacheList::iterator> mCacheIndex;
    std::unordered_map<uint32_t, std::wstring> mIdIndex;
    std::unordered_set<uint32_t> mFailuresSaid; // IDs whose failure the console has had, by name key
};

/*
 * Turns resource IDs into shared resources: an index read from XML maps the hash of an ID to a
 * path, a cache keeps a handle on each loaded resource, and the current loader of a global stack
 * supplies what is not cached. GetResource tries cache, index and loader in that order, and the
 * default loader calls back into the manager for the source, the new object and the failure log.
 * The cache list and its hash index must change together, as the index holds iterators into the
 * list. IDs are looked up by hash alone.
 */
#include "render/ResourceMan.h"

#include "core/Log.h"
#include "core/MemoryStream.h"
#include "core/NameHash.h"
#include "core/Panic.h"
#include "core/Source.h"
#include "core/Store.h"
#include "core/StringUtils.h"
#include "core/XmlHelpers.h"
#include "render/Renderer.h"

#include <memory>
#include <tinyxml.h>

// ---- Loaders ---------------------------------------------------------------------------------------------

CResourceHandle CDefaultResourceLoader::Load(CResourceMan* iManager, const std::string& iName,
                                             const std::wstring& iPath)
{
    CSource* source = iManager ? iManager->GetSource() : nullptr;
    if (!source)
        return CResourceHandle();
    std::unique_ptr<CMemoryStream> stream(source->Open(iPath));
    if (!stream)
    {
        iManager->ReportLoadFailure(iName, iPath, DescribeOpenFailure(*source, iPath));
        return CResourceHandle();
    }
    CResource* resource = iManager->CreateResource(iName, iPath);
    if (!resource)
        return CResourceHandle();
    // Both must hold, since a load can report success and still leave the valid flag off. The raw
    // pointer is owned here until a handle takes it, hence the delete on the failure path.
    if (resource->LoadFromStream(stream.get()) && resource->GetValidFlag())
        return CResourceHandle(resource);
    iManager->ReportLoadFailure(iName, iPath, DescribeLoadFailure(*resource));
    delete resource;
    return CResourceHandle();
}

std::string DescribeLoadFailure(const CResource& iResource)
{
    const std::string reason = iResource.GetLoadFailure();
    return reason.empty() ? kUndecodableData : reason;
}

void LogResourceLoadFailure(const std::string& iName, const std::wstring& iPath, const std::string& iReason)
{
    Log(FormatString("Cannot load resource \"%s\" from %s: %s", iName.c_str(), WideToUtf8(iPath).c_str(),
                     iReason.c_str()));
}

CResourceLoaderStack::CResourceLoaderStack() : mCurrent(&mDefault)
{
}

void CResourceLoaderStack::Push(CResourceLoader* iLoader)
{
    // Saves the loader in use rather than the new one, so the first push stores the default and
    // Pop can get back to it. Only the pointer is kept; a pushed loader must outlive its time on
    // the stack.
    mStack.push_back(mCurrent);
    mCurrent = iLoader;
}

void CResourceLoaderStack::Pop()
{
    if (mStack.empty())
        return;
    mCurrent = mStack.back();
    mStack.pop_back();
}

CResourceLoaderStack& GetResourceLoaderStack()
{
    static CResourceLoaderStack sStack;
    return sStack;
}

// ---- CResourceMan ----------------------------------------------------------------------------------------

CResourceMan::CResourceMan(int32_t iType, const std::wstring& iIndexFile)
    : mType(iType), mIndexFile(iIndexFile)
{
}

CResourceMan::~CResourceMan()
{
    // Released one by one in insertion order; a resource's listeners may still look at the cache meanwhile.
    while (!mCache.empty())
    {
        // The key is computed from the entry's name, so this must precede pop_front. The copied
        // handle then keeps the resource alive until it has left both structures.
        mCacheIndex.erase(CNameHash(mCache.front().mName));
        CResourceHandle handle = mCache.front().mHandle;
        mCache.pop_front();
        handle.Release();
    }
    mCacheIndex.clear();
    mIdIndex.clear();
}

bool CResourceMan::Init()
{
    // The answer is ignored: with an unreadable index Init still returns true, and IDs that are
    // not cached are then reported as unknown.
    LoadIndex(mIndexFile);
    mInitialised = true;
    return true;
}

CSource* CResourceMan::GetSource() const
{
    if (mSource)
        return mSource;
    CStore* store = SStore();
    return store ? store->GetAssetsSource() : nullptr;
}

bool CResourceMan::LoadIndex(const std::wstring& iPath)
{
    // Cleared before anything can fail, so a failed reload leaves an empty index rather than the
    // old one. Cached resources stay, and failures already logged may be logged again.
    mIdIndex.clear();
    mFailuresSaid.clear();
    CSource* source = GetSource();
    if (!source)
        return false;
    // An index that cannot be read leaves every ID of it unknown; the log tells the author why.
    const std::string failure = "Cannot read the resource index " + WideToUtf8(iPath) + ": ";
    std::unique_ptr<CMemoryStream> stream(source->Open(iPath));
    if (!stream)
    {
        Log(failure + DescribeOpenFailure(*source, iPath));
        return false;
    }
    TiXmlDocument document;
    std::string error;
    if (!ParseXmlBytes(document, stream->GetData(), stream->GetSize(), &error))
    {
        Log(failure + error);
        return false;
    }
    // The entries are the children of the root element; a declaration or comments before it are skipped.
    const TiXmlElement* root = document.RootElement();
    if (!root)
    {
        Log(failure + "no element");
        return false;
    }
    for (const TiXmlElement* entry = root->FirstChildElement(); entry; entry = entry->NextSiblingElement())
    {
        const char* id = entry->Attribute("ID");
        const char* path = entry->Attribute("path");
        if (!id || !*id || !path || !*path)
            continue;
        // A repeated ID overwrites the earlier path, so its last entry in the file wins.
        mIdIndex[CNameHash(std::string(id))] = Utf8ToWide(path);
    }
    return true;
}

const std::wstring* CResourceMan::FindPath(const std::string& iName) const
{
    auto found = mIdIndex.find(CNameHash(iName));
    // The pointer refers into the index, so it must not be kept across a LoadIndex call, which
    // clears the map.
    return found == mIdIndex.end() ? nullptr : &found->second;
}

CResourceHandle CResourceMan::FindCached(const std::string& iName) const
{
    auto found = mCacheIndex.find(CNameHash(iName));
    return found == mCacheIndex.end() ? CResourceHandle() : found->second->mHandle;
}

CResourceHandle CResourceMan::GetResource(const std::string& iName)
{
    const uint32_t key = CNameHash(iName);
    auto cached = mCacheIndex.find(key);
    if (cached != mCacheIndex.end())
        return cached->second->mHandle;
    auto indexed = mIdIndex.find(key);
    if (indexed == mIdIndex.end())
    {
        // The insert succeeds only the first time, so repeated requests for the same unknown ID
        // log one line until the index is reloaded.
        if (!iName.empty() && mFailuresSaid.insert(key).second)
            Log(FormatString("Cannot load resource \"%s\": no such ID in %s", iName.c_str(),
                             WideToUtf8(mIndexFile).c_str()));
        return CResourceHandle();
    }
    CResourceLoader* loader = GetResourceLoaderStack().GetCurrent();
    if (!loader)
    {
        Panic("ResourceMan", 158, "resource loader null");
        return CResourceHandle();
    }
    // A copy: a loader may reach the index again (nothing does today, but the entry must not move under it).
    const std::wstring path = indexed->second;
    // A null handle is returned but not cached, so the next request for the ID runs the loader
    // again.
    CResourceHandle handle = loader->Load(this, iName, path);
    if (handle)
    {
        // Lets a later failure of this ID be logged again.
        mFailuresSaid.erase(key);
        // The cache key comes from the resource's own name, not from iName. If asking for "a"
        // yields a resource named "b", it is stored under "b", and the next request for "a" goes
        // to the loader again.
        const std::string& name = handle->GetName();
        const uint32_t nameKey = CNameHash(name);
        auto earlier = mCacheIndex.find(nameKey);
        if (earlier != mCacheIndex.end())
        {
            // A loader that named its resource after another cached ID: the newer entry takes the key.
            mCache.erase(earlier->second);
            mCacheIndex.erase(earlier);
        }
        mCache.push_back(TCacheEntry{handle, name});
        mCacheIndex[nameKey] = std::prev(mCache.end());
    }
    return handle;
}

void CResourceMan::ReportLoadFailure(const std::string& iName, const std::wstring& iPath,
                                     const std::string& iReason)
{
    if (mFailuresSaid.insert(CNameHash(iName).GetValue()).second)
        LogResourceLoadFailure(iName, iPath, iReason);
}

CResourceHandle CResourceMan::GetDeviceResource(const std::string& iName)
{
    // Without a renderer even a cached resource is refused, and nothing is logged.
    if (!SRenderer())
        return CResourceHandle();
    return GetResource(iName);
}

// Swaps freshly loaded data into the cached resource of the same name, so existing handles see the
// new data without being replaced. iLoaded is not freed here; after a successful swap it holds the
// old data. Null means nothing was cached under that name or the types differ.
CResource* CResourceMan::FindAndAssign(CResource* iLoaded)
{
    if (!iLoaded)
        return nullptr;
    auto found = mCacheIndex.find(CNameHash(iLoaded->GetName()));
    if (found == mCacheIndex.end())
        return nullptr;
    CResource* cached = found->second->mHandle.Get();
    return cached && cached->Assign(iLoaded) ? cached : nullptr;
}

template <class F> void CResourceMan::DropWhere(F iDrop)
{
    for (auto it = mCache.begin(); it != mCache.end();)
    {
        if (!iDrop(it->mHandle))
        {
            ++it;
            continue;
        }
        mCacheIndex.erase(CNameHash(it->mName));
        // The entry leaves the list before the resource dies, so its listeners find a consistent cache.
        CResourceHandle handle = it->mHandle;
        // If the cache held the only share, the count went from 1 to 2 with the copy, falls to 1
        // at this erase and reaches 0 in Release, which deletes the resource. With other owners
        // the resource lives on outside the cache.
        it = mCache.erase(it);
        handle.Release();
    }
}

void CResourceMan::CollectGarbage()
{
    // A count of 1 is the cache's own share, so no other handle uses the resource. The handle must
    // come in by reference: a copy would raise the count to 2 and nothing would be dropped.
    DropWhere([](const CResourceHandle& iHandle) { return iHandle.GetUseCount() == 1; });
}

void CResourceMan::DropInvalid()
{
    // Entries go even while others hold them, so the next GetResource loads a new object while the
    // old holders keep the invalid one.
    DropWhere([](const CResourceHandle& iHandle) { return !iHandle || !iHandle->GetValidFlag(); });
}

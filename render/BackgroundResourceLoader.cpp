/*
 * Loads resources on a worker thread and passes them on through two queues, each under its own
 * lock. Submit queues a request and wakes the worker; Run opens the path in the source, builds the
 * resource and queues a result. DeliverResults, on its caller's thread, gives each result to its
 * manager and tells the listeners about the placeholder found there. Until delivery or clearing, a
 * queued result owns its resource.
 */
#include "render/BackgroundResourceLoader.h"

#include "core/MemoryStream.h"
#include "core/Source.h"
#include "core/Store.h"
#include "render/Resource.h"
#include "render/ResourceMan.h"

#include <chrono>
#include <memory>

namespace
{
CSource* OpenStoreSource()
{
    CStore* store = SStore();
    return store ? store->OpenAssetsSource() : nullptr;
}
} // namespace

CBackgroundResourceLoader::CBackgroundResourceLoader() : mSource(OpenStoreSource())
{
    Start();
}

// The loader keeps iSource and releases it in its destructor; with null, each request of nonzero
// type ends as a result without a resource.
CBackgroundResourceLoader::CBackgroundResourceLoader(CSource* iSource) : mSource(iSource)
{
    Start();
}

void CBackgroundResourceLoader::Start()
{
    // Linux gives a normal thread no higher priority without privileges; the worker yields after every
    // load instead (Run).
    mThread.reset(new CThread(&CBackgroundResourceLoader::ThreadProc, this));
}

CBackgroundResourceLoader::~CBackgroundResourceLoader()
{
    // The flag goes up before the wake, so a worker roused from its wait sees it at the top of the
    // loop. A load under way is finished first. The source is released after the join because the
    // worker reads from it until then.
    mStop.store(true);
    mWake.Set();
    if (mThread)
        mThread->Join();
    mThread.reset();
    mSource.reset();
    ClearResults();
    CCriticalSectionLock lock(mRequestLock);
    mRequests.clear();
}

void CBackgroundResourceLoader::ThreadProc(void* iLoader)
{
    static_cast<CBackgroundResourceLoader*>(iLoader)->Run();
}

void CBackgroundResourceLoader::Run()
{
    for (;;)
    {
        if (mStop.load())
            return;
        bool empty;
        {
            CCriticalSectionLock lock(mRequestLock);
            empty = mRequests.empty();
        }
        if (empty)
        {
            // Manual reset, then a fresh look under the lock: a request submitted meanwhile is never missed.
            mWake.Wait();
            mWake.Reset();
            continue;
        }
        CBackgroundRequest request;
        bool taken = false;
        {
            // The queue is looked at again because ClearRequests may have emptied it since the
            // first look.
            CCriticalSectionLock lock(mRequestLock);
            if (!mRequests.empty())
            {
                request = mRequests.front();
                mRequests.pop_front();
                taken = true;
                // Set under the same lock as the pop: otherwise IsIdle could find the queue empty
                // and the flag still down while this request is about to load.
                mBusy.store(true);
            }
        }
        // A request of type 0 is taken off the queue and yields no result.
        if (taken && request.mType != 0)
        {
            CResource* resource = nullptr;
            std::unique_ptr<CMemoryStream> stream(mSource ? mSource->Open(request.mPath) : nullptr);
            if (stream)
            {
                resource = CResource::Create(request.mType, request.mName);
                const bool loaded = resource && resource->LoadFromStream(stream.get());
                // A resource that loaded but is not valid is logged and still handed over; one
                // that failed to load is logged and deleted below.
                if (resource && !(loaded && resource->GetValidFlag()))
                    LogResourceLoadFailure(request.mName, request.mPath, DescribeLoadFailure(*resource));
                if (!loaded)
                {
                    delete resource;
                    resource = nullptr;
                }
            }
            else if (mSource)
            {
                LogResourceLoadFailure(request.mName, request.mPath,
                                       DescribeOpenFailure(*mSource, request.mPath));
            }
            // A failed load is handed back too, without a resource, so its placeholder counts as delivered.
            CCriticalSectionLock lock(mResultLock);
            mResults.push_back(CBackgroundResult{resource, request.mName, request.mManager, request.mPath});
        }
        // Lowered after the result is queued, so a caller that sees the loader idle finds the last
        // result already waiting.
        mBusy.store(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void CBackgroundResourceLoader::Submit(int32_t iType, const std::string& iName, const std::wstring& iPath,
                                       CResourceMan* iManager)
{
    {
        // The lock ends before the wake, so the worker does not wake just to wait for it. iManager
        // is kept as a bare pointer and must live until the result is delivered or cleared.
        CCriticalSectionLock lock(mRequestLock);
        mRequests.push_back(CBackgroundRequest{iType, iName, iPath, iManager});
    }
    mWake.Set();
}

void CBackgroundResourceLoader::DeliverResults()
{
    CCriticalSectionLock lock(mResultLock);
    std::deque<CBackgroundResult> results;
    // The lock is held to the end of the method, listener calls included, so the worker cannot
    // queue a result until they have returned.
    results.swap(mResults);
    for (CBackgroundResult& result : results)
    {
        CResource* placeholder = nullptr;
        if (result.mManager)
        {
            if (result.mResource)
            {
                placeholder = result.mManager->FindAndAssign(result.mResource);
            }
            else
            {
                // After a failed load the cached entry is looked up by name, so its listeners are
                // told of the failure's placeholder too.
                placeholder = result.mManager->FindCached(result.mName).Get();
            }
        }
        // The loaded object goes away whether or not a placeholder was found; listeners get the
        // manager's entry. Deleting null after a failed load does nothing.
        delete result.mResource;
        result.mResource = nullptr;
        if (placeholder)
            mListeners.ForEach([this, placeholder](IBackgroudResourceLoaderListener* iListener)
                               { iListener->OnResourceLoaded(this, placeholder); });
    }
}

void CBackgroundResourceLoader::ClearRequests()
{
    // A request the worker has already taken is not stopped, and its result still arrives.
    CCriticalSectionLock lock(mRequestLock);
    mRequests.clear();
}

void CBackgroundResourceLoader::ClearResults()
{
    CCriticalSectionLock lock(mResultLock);
    // Undelivered resources belong to the queue, so clearing the entries alone would leak them.
    for (CBackgroundResult& result : mResults)
        delete result.mResource;
    mResults.clear();
}

bool CBackgroundResourceLoader::AddListener(IBackgroudResourceLoaderListener* iListener)
{
    return mListeners.Add(iListener);
}

bool CBackgroundResourceLoader::RemoveListener(IBackgroudResourceLoaderListener* iListener)
{
    return mListeners.Remove(iListener);
}

size_t CBackgroundResourceLoader::GetRequestCount()
{
    CCriticalSectionLock lock(mRequestLock);
    return mRequests.size();
}

size_t CBackgroundResourceLoader::GetResultCount()
{
    CCriticalSectionLock lock(mResultLock);
    return mResults.size();
}

bool CBackgroundResourceLoader::IsIdle()
{
    // Idle speaks of loading alone: results may still be waiting for DeliverResults.
    CCriticalSectionLock lock(mRequestLock);
    return mRequests.empty() && !mBusy.load();
}

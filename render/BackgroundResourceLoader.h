#pragma once

#include "core/CriticalSection.h"
#include "core/Singleton.h"
#include "core/Thread.h"
#include "render/ListenerList.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <thread>

class CBackgroundResourceLoader;
class CResource;
class CResourceMan;
class CSource;

// Told on the main thread when a placeholder has received its background-loaded data.
class IBackgroudResourceLoaderListener
{
public:
    virtual ~IBackgroudResourceLoaderListener() = default;

    // iPlaceholder is the cached resource that was just filled (or, when its load failed, left empty).
    virtual void OnResourceLoaded(CBackgroundResourceLoader* iLoader, CResource* iPlaceholder) = 0;
};

// A load asked of the worker.
struct CBackgroundRequest
{
    int32_t mType = 0;
    std::string mName;
    std::wstring mPath;
    CResourceMan* mManager = nullptr;
};

// What the worker made of a request: the loaded resource (owned by the loader until delivered), or none when
// the file could not be opened or loaded.
struct CBackgroundResult
{
    CResource* mResource = nullptr;
    std::string mName;
    CResourceMan* mManager = nullptr;
    std::wstring mPath;
};

// The engine's background loader: a worker thread that loads requested resources through its own asset
// source and hands them back, once per frame on the main thread, into the placeholders the managers cache.
// The worker touches only the request list and the result list (each under its own lock), its own source
// and resources nobody else sees; uploads and listeners run on the main thread in DeliverResults.
class CBackgroundResourceLoader : public CSingleton
{
public:
    // Opens its own asset source (CStore::OpenAssetsSource; none without a store) and starts the worker.
    CBackgroundResourceLoader();
    // As above over iSource (owned), for a loader that reads somewhere else than the store (tests).
    explicit CBackgroundResourceLoader(CSource* iSource);
    // Stops the worker (a load in progress completes first), joins it, deletes the source and the results
    // never delivered. Requests still queued are dropped.
    ~CBackgroundResourceLoader() override;
    CBackgroundResourceLoader(const CBackgroundResourceLoader&) = delete;
    CBackgroundResourceLoader& operator=(const CBackgroundResourceLoader&) = delete;

    // Queues a request and wakes the worker. Main thread.
    void Submit(int32_t iType, const std::string& iName, const std::wstring& iPath, CResourceMan* iManager);
    // Swaps every finished result into its manager's cached placeholder of the same name, deletes the
    // loaded object and tells the listeners about each placeholder found. A failed load is delivered too:
    // its placeholder stays empty and not valid but counts as delivered. Main thread, once per frame.
    void DeliverResults();
    // Forgets the requests the worker has not taken yet.
    void ClearRequests();
    // Deletes the results not delivered yet.
    void ClearResults();
    // False when already registered (or null).
    bool AddListener(IBackgroudResourceLoaderListener* iListener);
    // False when not registered.
    bool RemoveListener(IBackgroudResourceLoaderListener* iListener);

    // Counts for tests and diagnostics (each under its lock).
    size_t GetRequestCount();
    size_t GetResultCount();
    // Whether the worker has no request left and is not loading.
    bool IsIdle();

private:
    static void ThreadProc(void* iLoader);
    void Run();
    void Start();

    std::deque<CBackgroundRequest> mRequests;
    CCriticalSection mRequestLock;
    std::deque<CBackgroundResult> mResults;
    CCriticalSection mResultLock;
    std::atomic<bool> mStop{false};
    std::atomic<bool> mBusy{false};
    std::unique_ptr<CSource> mSource;
    std::unique_ptr<CThread> mThread;
    CEvent mWake{false, true};
    CListenerList<IBackgroudResourceLoaderListener> mListeners;
};

// The background loader, or null before the holder sets it.
inline CBackgroundResourceLoader* SBackgroundResourceLoader()
{
    return CSingletonSlot<CBackgroundResourceLoader>::Get();
}
inline void SetBackgroundResourceLoader(CBackgroundResourceLoader* iLoader)
{
    CSingletonSlot<CBackgroundResourceLoader>::Set(iLoader);
}

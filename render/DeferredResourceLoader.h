#pragma once

#include "render/BackgroundResourceLoader.h"
#include "render/ResourceMan.h"

#include <cstdint>
#include <deque>
#include <map>

// The pack resource-loading states that scripts see.
enum EResourceLoadingState : int32_t
{
    rlsUnloaded = 0, // loads queued, not submitted
    rlsLoading = 1,  // submitted, results outstanding
    rlsLoaded = 2,   // nothing queued or outstanding
};

// A queued deferred load.
struct CDeferredRequest
{
    CResourceHandle mHandle;
    std::wstring mPath;
    CResourceMan* mManager = nullptr;
};

// The loader a pack makes current while it builds its object tree: it hands out empty placeholders at once,
// queues their loads, submits them to the background loader on Flush and follows their delivery. Main thread
// only.
class CDeferredResourceLoader : public CResourceLoader, public IBackgroudResourceLoaderListener
{
public:
    // State rlsLoaded, not registered.
    CDeferredResourceLoader() = default;
    // Unregisters, then releases the pending and queued handles.
    ~CDeferredResourceLoader() override;
    CDeferredResourceLoader(const CDeferredResourceLoader&) = delete;
    CDeferredResourceLoader& operator=(const CDeferredResourceLoader&) = delete;

    // An empty placeholder made by the manager, queued for loading; state rlsUnloaded.
    CResourceHandle Load(CResourceMan* iManager, const std::string& iName,
                         const std::wstring& iPath) override;
    // Submits the queue to the background loader and keeps the placeholders pending (state rlsLoading);
    // nothing with an empty queue.
    void Flush();
    int32_t GetState() const { return mState; }
    // Drops the placeholder's pending entry; rlsLoaded once nothing is pending or queued.
    void OnResourceLoaded(CBackgroundResourceLoader* iLoader, CResource* iPlaceholder) override;

    // Registers with the background loader when it exists and this loader is not registered yet.
    void Register();
    // Leaves the background loader when registered.
    void Unregister();
    bool IsRegistered() const { return mRegistered; }
    size_t GetQueueSize() const { return mQueue.size(); }
    size_t GetPendingCount() const { return mPending.size(); }

private:
    std::deque<CDeferredRequest> mQueue;
    std::map<CResource*, CResourceHandle> mPending;
    bool mRegistered = false;
    int32_t mState = rlsLoaded;
};

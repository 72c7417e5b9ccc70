/*
 * Hands out placeholders at once and has their data loaded later. Load queues a request, Flush
 * submits the queue and moves the handles to the pending map, and OnResourceLoaded removes them as
 * deliveries arrive. The handles held in the queue and the map keep the placeholders alive until
 * then.
 */
#include "render/DeferredResourceLoader.h"

CDeferredResourceLoader::~CDeferredResourceLoader()
{
    // Comes first so that the background loader no longer holds a pointer to this object while the
    // handles are released.
    Unregister();
    mPending.clear();
    mQueue.clear();
}

CResourceHandle CDeferredResourceLoader::Load(CResourceMan* iManager, const std::string& iName,
                                              const std::wstring& iPath)
{
    if (!iManager)
        return CResourceHandle();
    CResourceHandle handle(iManager->CreateResource(iName, iPath));
    if (!handle)
        return CResourceHandle();
    mQueue.push_back(CDeferredRequest{handle, iPath, iManager});
    Register();
    // This applies even while earlier loads are pending: their deliveries cannot bring rlsLoaded
    // until the new queue is flushed too.
    mState = rlsUnloaded;
    return handle;
}

void CDeferredResourceLoader::Flush()
{
    if (mQueue.empty())
        return;
    mState = rlsLoading;
    CBackgroundResourceLoader* loader = SBackgroundResourceLoader();
    for (CDeferredRequest& request : mQueue)
    {
        CResource* placeholder = request.mHandle.Get();
        if (loader)
            loader->Submit(placeholder->GetType(), placeholder->GetName(), request.mPath, request.mManager);
        // Adding the entry after Submit loses no delivery, because results are delivered on this
        // same thread and not from within Submit.
        mPending[placeholder] = request.mHandle;
    }
    mQueue.clear();
}

void CDeferredResourceLoader::OnResourceLoaded(CBackgroundResourceLoader* iLoader, CResource* iPlaceholder)
{
    if (!mPending.empty())
    {
        // Listeners hear of every placeholder delivered, so one that this loader did not ask for
        // is simply not found.
        auto found = mPending.find(iPlaceholder);
        if (found != mPending.end())
        {
            // Out of the map first: releasing the last handle deletes the placeholder.
            CResourceHandle handle = found->second;
            mPending.erase(found);
            handle.Release();
        }
    }
    if (mPending.empty() && mQueue.empty())
        mState = rlsLoaded;
}

void CDeferredResourceLoader::Register()
{
    // Load calls this each time, so a loader first used before the background loader existed
    // registers on a later Load.
    CBackgroundResourceLoader* loader = SBackgroundResourceLoader();
    if (mRegistered || !loader)
        return;
    loader->AddListener(this);
    mRegistered = true;
}

void CDeferredResourceLoader::Unregister()
{
    if (!mRegistered)
        return;
    if (CBackgroundResourceLoader* loader = SBackgroundResourceLoader())
        loader->RemoveListener(this);
    mRegistered = false;
}

/*
 * Brings services up one at a time and takes them down in reverse, listing only those whose Init
 * succeeded, so a failed start and a normal shutdown share one teardown.
 */
#include "app/SingletonHolder.h"

#include "core/Singleton.h"

CSingletonHolder::CSingletonHolder(const std::vector<TServiceSpec>& iServices)
{
    mServices.reserve(iServices.size());
    for (const TServiceSpec& entry : iServices)
    {
        CSingleton* service = Make(entry);
        if (!service)
        {
            // The constructor still returns normally, so the destructor runs later too and finds
            // the list already empty.
            DestroyAll();
            return;
        }
        mServices.push_back({service, entry.mInstall});
    }
    mComplete = true;
}

CSingleton* CSingletonHolder::Make(const TServiceSpec& iEntry)
{
    for (;;)
    {
        CSingleton* service = iEntry.mCreate ? iEntry.mCreate() : nullptr;
        if (!service)
            return nullptr;
        iEntry.mInstall(service);
        if (service->Init())
            return service;
        // The failing service is gone before the others, and nothing can reach it meanwhile.
        iEntry.mInstall(nullptr);
        delete service;
        // The loop sets no limit of its own: while Init keeps failing, a fallback that answers
        // true twice gives three tries, so it must answer false in the end.
        if (!iEntry.mFallback || !iEntry.mFallback())
            return nullptr;
    }
}

CSingletonHolder::~CSingletonHolder()
{
    DestroyAll();
}

void CSingletonHolder::DestroyAll()
{
    while (!mServices.empty())
    {
        TEntry entry = mServices.back();
        delete entry.mService;
        entry.mInstall(nullptr);
        mServices.pop_back();
    }
}

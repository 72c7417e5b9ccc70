#include "app/SingletonHolder.h"

#include "core/Singleton.h"

CSingletonHolder::CSingletonHolder(const std::vector<TServiceSpec>& iServices)
{
    mServices.reserve(iServices.size());
    for (const TServiceSpec& entry : iServices)
    {
        CSingleton* service = entry.mCreate ? entry.mCreate() : nullptr;
        if (!service)
        {
            DestroyAll();
            return;
        }
        entry.mInstall(service);
        if (!service->Init())
        {
            // The failing service is gone before the others, and nothing can reach it meanwhile.
            entry.mInstall(nullptr);
            delete service;
            DestroyAll();
            return;
        }
        mServices.push_back({service, entry.mInstall});
    }
    mComplete = true;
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

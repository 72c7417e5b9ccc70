#include "app/SingletonHolder.h"

#include "core/Singleton.h"

CSingletonHolder::CSingletonHolder(const std::vector<TServiceSpec>& iServices)
{
    mServices.reserve(iServices.size());
    for (const TServiceSpec& spec : iServices)
    {
        CSingleton* service = spec.mCreate ? spec.mCreate() : nullptr;
        if (!service)
        {
            DestroyAll();
            return;
        }
        spec.mInstall(service);
        if (!service->Init())
        {
            // The failing service is gone before the others, and nothing can reach it meanwhile.
            spec.mInstall(nullptr);
            delete service;
            DestroyAll();
            return;
        }
        mServices.push_back({service, spec.mInstall});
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

#pragma once

#include "core/Singleton.h"

// The background loader of deferred resources. For now nothing is ever queued, so it has no thread.
class CBackgroundResourceLoader : public CSingleton
{
public:
    CBackgroundResourceLoader() = default;
    CBackgroundResourceLoader(const CBackgroundResourceLoader&) = delete;
    CBackgroundResourceLoader& operator=(const CBackgroundResourceLoader&) = delete;

    // Swaps the resources loaded meanwhile into their placeholders; once per frame on the main thread.
    void DeliverResults();
};

// The shared instance, or null before the holder sets it.
inline CBackgroundResourceLoader* SBackgroundResourceLoader()
{
    return CSingletonSlot<CBackgroundResourceLoader>::Get();
}
inline void SetBackgroundResourceLoader(CBackgroundResourceLoader* iBackgroundResourceLoader)
{
    CSingletonSlot<CBackgroundResourceLoader>::Set(iBackgroundResourceLoader);
}

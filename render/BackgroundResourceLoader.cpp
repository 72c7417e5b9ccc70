#include "render/BackgroundResourceLoader.h"

#include "core/Source.h"

CBackgroundResourceLoader::CBackgroundResourceLoader() {}
CBackgroundResourceLoader::CBackgroundResourceLoader(CSource* iSource) : mSource(iSource) {}
CBackgroundResourceLoader::~CBackgroundResourceLoader() = default;
void CBackgroundResourceLoader::Submit(int32_t iType, const std::string& iName, const std::wstring& iPath,
                                       CResourceMan* iManager)
{
}
void CBackgroundResourceLoader::DeliverResults() {}
void CBackgroundResourceLoader::ClearRequests() {}
void CBackgroundResourceLoader::ClearResults() {}
bool CBackgroundResourceLoader::AddListener(IBackgroudResourceLoaderListener* iListener)
{
    return mListeners.Add(iListener);
}
bool CBackgroundResourceLoader::RemoveListener(IBackgroudResourceLoaderListener* iListener)
{
    return mListeners.Remove(iListener);
}
size_t CBackgroundResourceLoader::GetRequestCount() { return 0; }
size_t CBackgroundResourceLoader::GetResultCount() { return 0; }
bool CBackgroundResourceLoader::IsIdle() { return true; }
void CBackgroundResourceLoader::ThreadProc(void* iLoader) {}
void CBackgroundResourceLoader::Run() {}
void CBackgroundResourceLoader::Start() {}

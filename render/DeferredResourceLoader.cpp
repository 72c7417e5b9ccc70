#include "render/DeferredResourceLoader.h"

CDeferredResourceLoader::~CDeferredResourceLoader() = default;
CResourceHandle CDeferredResourceLoader::Load(CResourceMan* iManager, const std::string& iName,
                                              const std::wstring& iPath)
{
    return CResourceHandle();
}
void CDeferredResourceLoader::Flush() {}
void CDeferredResourceLoader::OnResourceLoaded(CBackgroundResourceLoader* iLoader, CResource* iPlaceholder) {}
void CDeferredResourceLoader::Register() {}
void CDeferredResourceLoader::Unregister() {}

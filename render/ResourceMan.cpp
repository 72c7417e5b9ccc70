#include "render/ResourceMan.h"

CResourceHandle CDefaultResourceLoader::Load(CResourceMan* iManager, const std::string& iName,
                                             const std::wstring& iPath)
{
    return CResourceHandle();
}

CResourceLoaderStack::CResourceLoaderStack() : mCurrent(&mDefault) {}
void CResourceLoaderStack::Push(CResourceLoader* iLoader)
{
    mStack.push_back(mCurrent);
    mCurrent = iLoader;
}
void CResourceLoaderStack::Pop()
{
    if (mStack.empty())
        return;
    mCurrent = mStack.back();
    mStack.pop_back();
}
CResourceLoaderStack& GetResourceLoaderStack()
{
    static CResourceLoaderStack sStack;
    return sStack;
}

CResourceMan::CResourceMan(int32_t iType, const std::wstring& iIndexFile) : mType(iType), mIndexFile(iIndexFile) {}
CResourceMan::~CResourceMan() = default;
bool CResourceMan::Init()
{
    mInitialised = true;
    return true;
}
bool CResourceMan::LoadIndex(const std::wstring& iPath) { return false; }
CResourceHandle CResourceMan::GetResource(const std::string& iName) { return CResourceHandle(); }
CResourceHandle CResourceMan::GetDeviceResource(const std::string& iName) { return CResourceHandle(); }
CResource* CResourceMan::FindAndAssign(CResource* iLoaded) { return nullptr; }
void CResourceMan::CollectGarbage() {}
void CResourceMan::DropInvalid() {}
const std::wstring* CResourceMan::FindPath(const std::string& iName) const { return nullptr; }
CResourceHandle CResourceMan::FindCached(const std::string& iName) const { return CResourceHandle(); }
CSource* CResourceMan::GetSource() const { return mSource; }

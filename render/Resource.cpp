/*
 * Carries a resource from creation through loading or data exchange to its end, telling its
 * listeners at each change. Loading and Assign both announce the end of the old data before
 * touching it, and the arrival of new data only after success. Destruction goes through a flag, so
 * the final notice is given once. CResourceHandle shares ownership through a counter kept outside
 * the resource, and the handle that brings it to zero deletes both.
 */
#include "render/Resource.h"

#include "render/MagicParticleSystem.h"
#include "render/Font.h"
#include "render/SoundData.h"
#include "render/Texture.h"

#include <new>
#include <utility>

CResource::CResource(const std::string& iName) : mName(iName)
{
}

CResource::~CResource()
{
    // The derived parts are gone by now, so Unload resolves to the base version; if a derived
    // destructor has already called UnloadOnce, this does nothing.
    UnloadOnce();
}

void CResource::Unload()
{
    NotifyUnloading();
}

CResource* CResource::Create(int32_t iType, const std::string& iName)
{
    switch (iType)
    {
    case RESOURCE_TYPE_TEXTURE:
        return new (std::nothrow) CTexture(iName);
    case RESOURCE_TYPE_PARTICLE_SYSTEM:
        return new (std::nothrow) CMagicParticleSystem(iName);
    case RESOURCE_TYPE_FONT:
        return new (std::nothrow) CFont(iName);
    case RESOURCE_TYPE_SOUND_DATA:
        return new (std::nothrow) CSoundData(iName);
    default:
        return nullptr;
    }
}

bool CResource::LoadFromStream(CMemoryStream* iStream)
{
    NotifyUnloading();
    bool loaded = Load(iStream);
    // After a failed load the listeners have heard only of the unloading.
    if (loaded)
        NotifyLoaded();
    return loaded;
}

bool CResource::Assign(CResource* iOther)
{
    if (iOther == this)
        return true;
    // Checked before any notice goes out, so a refused exchange is invisible to listeners.
    if (!iOther || iOther->GetType() != GetType())
        return false;
    NotifyUnloading();
    Swap(iOther);
    NotifyLoaded();
    return true;
}

bool CResource::AddListener(IResourceListener* iListener)
{
    return mListeners.Add(iListener);
}

bool CResource::RemoveListener(IResourceListener* iListener)
{
    return mListeners.Remove(iListener);
}

void CResource::NotifyUnloading()
{
    mListeners.ForEach([this](IResourceListener* iListener) { iListener->OnResourceUnloading(this); });
}

void CResource::NotifyLoaded()
{
    mListeners.ForEach([this](IResourceListener* iListener) { iListener->OnResourceLoaded(this); });
}

void CResource::UnloadOnce()
{
    if (mUnloadNotified)
        return;
    // Set first: a listener reacting to the end must not start a second round.
    mUnloadNotified = true;
    Unload();
}

// ---- CResourceHandle -------------------------------------------------------------------------------------

CResourceHandle::CResourceHandle(CResource* iResource)
{
    if (!iResource)
        return;
    mCount = new (std::nothrow) int32_t(1);
    if (!mCount)
    {
        delete iResource;
        return;
    }
    mResource = iResource;
}

CResourceHandle::CResourceHandle(const CResourceHandle& iOther)
    : mResource(iOther.mResource), mCount(iOther.mCount)
{
    if (mCount)
        ++*mCount;
}

CResourceHandle& CResourceHandle::operator=(const CResourceHandle& iOther)
{
    if (mResource == iOther.mResource)
        return *this;
    CResourceHandle copy(iOther);
    std::swap(mResource, copy.mResource);
    std::swap(mCount, copy.mCount);
    return *this; // copy releases what this handle held
}

void CResourceHandle::Release()
{
    // The members are cleared before the deletes because the resource's destructor calls
    // listeners; one that looks at this handle then finds it null.
    CResource* resource = mResource;
    int32_t* count = mCount;
    mResource = nullptr;
    mCount = nullptr;
    if (!count)
        return;
    if (--*count > 0)
        return;
    delete count;
    delete resource;
}

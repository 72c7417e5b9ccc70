#pragma once

#include "render/ListenerList.h"

#include <cstdint>
#include <string>

class CMemoryStream;
class CResource;

// Told when a resource's data arrives or goes. Main thread only.
class IResourceListener
{
public:
    virtual ~IResourceListener() = default;

    // After a successful load or a swap.
    virtual void OnResourceLoaded(CResource* iResource) = 0;
    // Before the data is replaced, and when the resource is destroyed.
    virtual void OnResourceUnloading(CResource* iResource) = 0;
};

// Type ids of the resource classes.
enum EResourceType : int32_t
{
    RESOURCE_TYPE_NONE = 0,
    RESOURCE_TYPE_TEXTURE = 1,
    RESOURCE_TYPE_FONT = 2,
    RESOURCE_TYPE_PARTICLE_SYSTEM = 3,
    RESOURCE_TYPE_SOUND_DATA = 4,
    RESOURCE_TYPE_RENDER_TARGET_TEXTURE = 5,
};

// Kind flags: one bit per class from CResource down, ORed by each constructor (a render-target texture
// carries 0x103).
enum EResourceKind : uint32_t
{
    RESOURCE_KIND_RESOURCE = 0x1,
    RESOURCE_KIND_TEXTURE = 0x2,
    RESOURCE_KIND_FONT = 0x8,
    RESOURCE_KIND_PARTICLE_SYSTEM = 0x20,
    RESOURCE_KIND_SOUND_DATA = 0x80,
    RESOURCE_KIND_RENDER_TARGET_TEXTURE = 0x100,
};

// Something the game loads by ID from the asset store and shares through CResourceHandle: a name, a type,
// kind flags, a valid flag and listeners. Every derived destructor calls UnloadOnce first, so listeners see
// complete data when told of the end.
class CResource
{
public:
    // Type 0, kind flags 0x1, not valid, no listeners.
    explicit CResource(const std::string& iName);
    virtual ~CResource();
    CResource(const CResource&) = delete;
    CResource& operator=(const CResource&) = delete;

    // Reads the resource from a whole-file memory stream.
    virtual bool Load(CMemoryStream* iStream) = 0;
    // Drops the CPU-side data once the device holds its copy; the base keeps everything.
    virtual void ReleaseData() {}
    // Tells every listener OnResourceUnloading.
    virtual void Unload();
    // Exchanges the loaded data with iOther, a resource of the same class, and recomputes both valid flags.
    virtual void Swap(CResource* iOther) = 0;
    // Whether the loaded data is usable.
    virtual bool IsValid() const = 0;
    // Why the last Load failed, where the resource can say more than that its data cannot be decoded; ""
    // otherwise. The loaders' log line gives it.
    virtual std::string GetLoadFailure() const { return std::string(); }

    // A new empty resource of the type with the given name and no listener; null for types not made this
    // way.
    static CResource* Create(int32_t iType, const std::string& iName);

    // NotifyUnloading, Load, then NotifyLoaded when Load succeeded; Load's answer.
    bool LoadFromStream(CMemoryStream* iStream);
    // Takes the data of iOther by Swap, telling this resource's listeners (not iOther's). True at once for
    // this resource itself; false, nothing changed, for a resource of another type.
    bool Assign(CResource* iOther);
    // False when already registered (or null).
    bool AddListener(IResourceListener* iListener);
    // False when not registered.
    bool RemoveListener(IResourceListener* iListener);
    bool HasListener(IResourceListener* iListener) const { return mListeners.Contains(iListener); }
    void NotifyUnloading();
    void NotifyLoaded();
    // Unload once in the resource's life; the destructors call it.
    void UnloadOnce();

    const std::string& GetName() const { return mName; }
    int32_t GetType() const { return mType; }
    uint32_t GetKindFlags() const { return mKindFlags; }
    // The valid flag as the last load or swap left it.
    bool GetValidFlag() const { return mValid; }

protected:
    int32_t mType = RESOURCE_TYPE_NONE;
    uint32_t mKindFlags = RESOURCE_KIND_RESOURCE;
    bool mValid = false;

private:
    bool mUnloadNotified = false;
    std::string mName;
    CListenerList<IResourceListener> mListeners;
};

// A shared owner of one resource with a separately allocated use count; the last release deletes the
// resource. Copied and released on the main thread only (the count is not atomic).
class CResourceHandle
{
public:
    // A null handle.
    CResourceHandle() = default;
    // Takes a new resource with the use count 1; null gives a null handle. When the count cannot be
    // allocated the resource is deleted and the handle is null.
    explicit CResourceHandle(CResource* iResource);
    CResourceHandle(const CResourceHandle& iOther);
    // Nothing when both hold the same resource (or both none); otherwise takes a counted copy, then releases
    // the resource held before.
    CResourceHandle& operator=(const CResourceHandle& iOther);
    ~CResourceHandle() { Release(); }

    // Gives up this handle's share; the last one deletes the resource. The handle is null afterwards.
    void Release();

    CResource* Get() const { return mResource; }
    CResource* operator->() const { return mResource; }
    bool IsNull() const { return mResource == nullptr; }
    explicit operator bool() const { return mResource != nullptr; }
    // The number of handles sharing the resource; 0 for a null handle.
    int32_t GetUseCount() const { return mCount ? *mCount : 0; }

private:
    CResource* mResource = nullptr;
    int32_t* mCount = nullptr;
};

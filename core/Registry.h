#pragma once

#include "core/NameHash.h"
#include "core/Serializable.h"

#include <cstdint>
#include <list>
#include <map>
#include <string>

// Base of every object a registry can hold. Scripts and saved games name the object by its registry ID.
class CRegistryObject : public ISerializable
{
public:
    // Writes the registry ID as int32; classes that save more write it first, through this base.
    bool Save(CStream& iStream) override;
    // Reads the registry ID; registering under it is the owner's business (CRegistry::RegisterWithID).
    bool Load(CStream& iStream) override;

    // The name the object is registered under; it must be unique within its registry.
    virtual std::string GetRegistryName() = 0;
    // The key of that name (its CNameHash), which is all the registry keeps. Objects whose name is costly to
    // build (the path of a scene object) compute it without building the name.
    virtual CNameHash GetRegistryKey() { return CNameHash(GetRegistryName()); }

    // -1 while the object is not registered.
    int32_t GetRegistryID() const { return mRegistryID; }
    // Set by the registry; also by loading and cloning, which copy an ID without registering.
    void SetRegistryID(int32_t iID) { mRegistryID = iID; }

private:
    int32_t mRegistryID = -1;
};

// One registered object, as it was at registration.
struct TRegistryEntry
{
    CRegistryObject* mObject = nullptr; // not owned
    int32_t mID = -1;
    CNameHash mKey; // of the registry name at registration
};

using TRegistryEntryList = std::list<TRegistryEntry>;

class CRegistry;

// Told of the changes of a registry; every operation does nothing by default.
class IRegistryListener
{
public:
    virtual ~IRegistryListener() = default;

    virtual void OnRegistered(CRegistry* iRegistry, CRegistryObject* iObject) {}
    virtual void OnUnregistered(CRegistry* iRegistry, CRegistryObject* iObject) {}
    // Never called by the registry.
    virtual void OnEntriesChanged(CRegistry* iRegistry, const TRegistryEntryList& iEntries) {}
    // After Clear, with every entry that was registered (their objects already carry -1). The list is
    // destroyed when the call returns; the objects are not: this is where the owner releases them.
    virtual void OnCleared(CRegistry* iRegistry, const TRegistryEntryList& iEntries) {}
};

// Hands out registry IDs and finds objects by ID, by pointer or by name (exact, case-sensitive; names are
// keyed by their CRC-32). Objects are not owned. Main thread only.
class CRegistry
{
public:
    CRegistry() = default;
    CRegistry(const CRegistry&) = delete;
    CRegistry& operator=(const CRegistry&) = delete;

    // Registers the object under the next ID and returns it; -1 for a null object, an object already
    // registered, or a duplicate ID or name (the last two with a panic). The ID -1 is never handed out.
    int32_t Register(CRegistryObject* iObject);
    // Registers the object under the ID it carries (after loading). The next Register then hands out the
    // highest registered ID plus one. False on the same failures as Register, or when the object carries -1.
    bool RegisterWithID(CRegistryObject* iObject);
    // Removes the object (by the name key stored at registration) and sets its ID to -1; false when it is
    // not registered. The object is not deleted.
    bool Unregister(CRegistryObject* iObject);
    // Moves the object's entry to the key of the name it answers now (a scene object moved elsewhere in its
    // tree has a new path), keeping its ID; nobody is told. False when it is not registered or another
    // object holds that key (the entry stays under its old one).
    bool Rekey(CRegistryObject* iObject);
    // Removes every entry, setting each object's ID to -1, and hands the entries to the listener's
    // OnCleared. The ID counter is kept.
    void Clear();

    // The object registered under the ID, or null.
    CRegistryObject* Get(int32_t iID) const;
    bool Contains(CRegistryObject* iObject) const;
    // The object's ID, or -1 when it is not registered.
    int32_t GetID(CRegistryObject* iObject) const;
    // The object registered under the name's key, or null.
    CRegistryObject* FindByName(const std::string& iName) const;
    // The ID registered under the name's key, or -1.
    int32_t GetIDByName(const std::string& iName) const;
    // The number of registered objects.
    uint32_t GetCount() const { return static_cast<uint32_t>(mEntries.size()); }

    // The listener is not owned; null for none.
    void SetListener(IRegistryListener* iListener) { mListener = iListener; }
    IRegistryListener* GetListener() const { return mListener; }

private:
    using TEntryPlace = TRegistryEntryList::iterator;

    // Adds the entry to the list and the three indexes; false (with a panic for a duplicate ID or name) when
    // the object is null or registered, the ID is -1, or the ID or name key is taken.
    bool Insert(CRegistryObject* iObject, int32_t iID);

    TRegistryEntryList mEntries; // in registration order
    std::map<CRegistryObject*, TEntryPlace> mByObject;
    std::map<int32_t, TEntryPlace> mByID;
    std::map<CNameHash, TEntryPlace> mByName;
    int32_t mNextID = 0;
    IRegistryListener* mListener = nullptr;
};

/*
 * Registers objects it does not own under an ID and a name key, and finds them by ID, pointer or
 * name. The entries live in one list, and three maps hold iterators into it, which stay valid
 * while other entries come and go. Both ways of registering go through Insert, which finishes its
 * checks before changing anything. The listener is called last, when the list and maps agree
 * again.
 */
#include "core/Registry.h"

#include "core/Panic.h"
#include "core/Stream.h"

#include <utility>

namespace
{
// The ID after iID, wrapping without overflow and skipping -1.
int32_t NextID(int32_t iID)
{
    // Unsigned arithmetic makes the wrap well defined: 2147483647 is followed by -2147483648, and
    // -2 by 0.
    uint32_t next = static_cast<uint32_t>(iID) + 1u;
    if (next == 0xFFFFFFFFu)
        next = 0;
    return static_cast<int32_t>(next);
}
} // namespace

bool CRegistryObject::Save(CStream& iStream)
{
    return iStream.WriteValue(mRegistryID);
}

bool CRegistryObject::Load(CStream& iStream)
{
    return iStream.ReadValue(mRegistryID);
}

bool CRegistry::Insert(CRegistryObject* iObject, int32_t iID)
{
    if (!iObject)
        return false;
    // -1 means "not registered" everywhere here, so it can never be a real ID. These two cases
    // fail without a panic.
    if (iID == -1 || mByObject.count(iObject) != 0)
        return false;
    if (mByID.count(iID) != 0)
    {
        Panic("Registry", 117, "ID already exists");
        return false;
    }
    // The key is taken once and stored in the entry, so removal can still find it after the
    // object's name has changed.
    const CNameHash key = iObject->GetRegistryKey();
    if (mByName.count(key) != 0)
    {
        Panic("Registry", 122, "String already exists");
        return false;
    }
    TEntryPlace place = mEntries.insert(mEntries.end(), TRegistryEntry{iObject, iID, key});
    mByObject.emplace(iObject, place);
    mByID.emplace(iID, place);
    mByName.emplace(key, place);
    return true;
}

int32_t CRegistry::Register(CRegistryObject* iObject)
{
    if (!iObject)
        return -1;
    int32_t id = mNextID;
    if (!Insert(iObject, id))
        return -1;
    // The counter moves on only after a successful insert, so a rejected object uses up no ID.
    mNextID = NextID(id);
    iObject->SetRegistryID(id);
    if (mListener)
        mListener->OnRegistered(this, iObject);
    return id;
}

bool CRegistry::RegisterWithID(CRegistryObject* iObject)
{
    if (!iObject)
        return false;
    if (!Insert(iObject, iObject->GetRegistryID()))
        return false;
    // Continue after the highest ID now registered, so loaded IDs are not handed out again.
    mNextID = NextID(mByID.rbegin()->first);
    if (mListener)
        mListener->OnRegistered(this, iObject);
    return true;
}

bool CRegistry::Unregister(CRegistryObject* iObject)
{
    // Null is never inserted, so it ends here as not found.
    auto found = mByObject.find(iObject);
    if (found == mByObject.end())
        return false;
    // The iterator is copied out before the map node holding it is erased. The list entry goes
    // last, because the other two maps are cleaned with the ID and key read from it.
    TEntryPlace place = found->second;
    mByObject.erase(found);
    mByID.erase(place->mID);
    // The stored key: the object may answer with another name by now.
    mByName.erase(place->mKey);
    mEntries.erase(place);
    iObject->SetRegistryID(-1);
    if (mListener)
        mListener->OnUnregistered(this, iObject);
    return true;
}

bool CRegistry::Rekey(CRegistryObject* iObject)
{
    auto found = mByObject.find(iObject);
    if (found == mByObject.end())
        return false;
    TEntryPlace place = found->second;
    const CNameHash key = iObject->GetRegistryKey();
    // This must come before the test for a taken key, or the object's own entry would count as a
    // conflict.
    if (key == place->mKey)
        return true;
    if (mByName.count(key) != 0)
        return false;
    mByName.erase(place->mKey);
    place->mKey = key;
    mByName.emplace(key, place);
    return true;
}

void CRegistry::Clear()
{
    for (TRegistryEntry& entry : mEntries)
        entry.mObject->SetRegistryID(-1);
    mByObject.clear();
    mByID.clear();
    mByName.clear();
    // The entries move to a local list, so the registry is already empty when the listener runs,
    // and objects it registers then do not alter the list it was given.
    TRegistryEntryList entries;
    entries.swap(mEntries);
    if (mListener)
        mListener->OnCleared(this, entries);
}

CRegistryObject* CRegistry::Get(int32_t iID) const
{
    auto found = mByID.find(iID);
    return found == mByID.end() ? nullptr : found->second->mObject;
}

bool CRegistry::Contains(CRegistryObject* iObject) const
{
    return mByObject.count(iObject) != 0;
}

int32_t CRegistry::GetID(CRegistryObject* iObject) const
{
    auto found = mByObject.find(iObject);
    return found == mByObject.end() ? -1 : found->second->mID;
}

CRegistryObject* CRegistry::FindByName(const std::string& iName) const
{
    // Only keys are compared, so the stored entry is found without asking any object for its name.
    auto found = mByName.find(CNameHash(iName));
    return found == mByName.end() ? nullptr : found->second->mObject;
}

int32_t CRegistry::GetIDByName(const std::string& iName) const
{
    auto found = mByName.find(CNameHash(iName));
    return found == mByName.end() ? -1 : found->second->mID;
}

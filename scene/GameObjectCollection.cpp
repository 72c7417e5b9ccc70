/*
 * Keeps child pointers in one ordered list and indexes them twice: by pointer, with the list
 * position and the name at insertion, and by the hash of that name. Add fills all three
 * containers, and Remove and Clear empty them together, so an entry in one has its partner in the
 * others. MoveBefore touches only the list. Each change is complete before the listener is called,
 * so the listener sees the new state.
 */
#include "scene/GameObjectCollection.h"

#include "core/NameHash.h"
#include "core/Panic.h"
#include "core/StringUtils.h"
#include "scene/GameObject.h"

bool CGameObjectCollection::Add(CGameObject* iObject, CGameObject* iBefore)
{
    if (!iObject || Contains(iObject))
        return false;
    const std::string name = iObject->GetName();
    const uint32_t key = CNameHash(name).GetValue();
    if (mNames.count(key) != 0)
        return false;
    TGameObjectList::iterator position = mMembers.end();
    auto before = iBefore ? mObjects.find(iBefore) : mObjects.end();
    if (before != mObjects.end())
        position = before->second.mPlace;
    TGameObjectList::iterator place = mMembers.insert(position, iObject);
    mObjects.emplace(iObject, TEntry{name, place});
    mNames.emplace(key, iObject);
    if (mListener)
        mListener->OnChildAdded(this, iObject);
    return true;
}

bool CGameObjectCollection::Remove(CGameObject* iObject)
{
    auto entry = mObjects.find(iObject);
    if (entry == mObjects.end())
        return false;
    // Hashes the name stored by Add, not the current GetName, because a member renamed since then
    // would leave its old key behind. The entry itself goes last, as the name and the list
    // position are read from it.
    mNames.erase(CNameHash(entry->second.mName).GetValue());
    mMembers.erase(entry->second.mPlace);
    mObjects.erase(entry);
    if (mListener)
        mListener->OnChildRemoved(this, iObject);
    return true;
}

void CGameObjectCollection::Clear()
{
    mObjects.clear();
    mNames.clear();
    // The members move to a local list first, so the listener finds the collection already empty
    // while it reads the former one.
    TGameObjectList former;
    former.swap(mMembers);
    if (mListener)
        mListener->OnCleared(this, former);
}

bool CGameObjectCollection::MoveBefore(CGameObject* iObject, CGameObject* iBefore)
{
    if (!iObject || iObject == iBefore)
        return false;
    auto entry = mObjects.find(iObject);
    if (entry == mObjects.end())
        return false;
    TGameObjectList::iterator target = mMembers.end();
    CGameObject* told = nullptr;
    auto before = iBefore ? mObjects.find(iBefore) : mObjects.end();
    if (before != mObjects.end())
    {
        target = before->second.mPlace;
        told = iBefore;
    }
    // splice keeps the node, so the stored place stays valid.
    mMembers.splice(target, mMembers, entry->second.mPlace);
    if (mListener)
        mListener->OnChildMoved(this, iObject, told);
    return true;
}

CGameObject* CGameObjectCollection::FindByName(const std::string& iName) const
{
    auto found = mNames.find(CNameHash(iName).GetValue());
    return found == mNames.end() ? nullptr : found->second;
}

bool CGameObjectCollection::HasName(const std::string& iName) const
{
    return mNames.count(CNameHash(iName).GetValue()) != 0;
}

bool CGameObjectCollection::Contains(const CGameObject* iObject) const
{
    return iObject && mObjects.count(iObject) != 0;
}

std::string CGameObjectCollection::MakeUniqueName(const std::string& iBase) const
{
    if (IsNameFree(iBase))
        return iBase;
    // With "door" and "door_0" taken, i = 0 fails and i = 1 returns "door_1". Nothing is reserved:
    // the name stays free until an object is added under it.
    for (int i = 0; i < 10000; ++i)
    {
        std::string candidate = iBase + FormatString("_%i", i);
        if (IsNameFree(candidate))
            return candidate;
    }
    Panic("GameObjectCollection", 140, "Could not set the unique name");
    return std::string();
}

#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>

class CGameObject;
class CGameObjectCollection;

using TGameObjectList = std::list<CGameObject*>;

// Told of every change of a children collection; the owning object keeps parent pointers and parent
// transforms right through it.
class IGameObjectCollectionListener
{
public:
    virtual ~IGameObjectCollectionListener() = default;

    // After the child was added.
    virtual void OnChildAdded(CGameObjectCollection* iCollection, CGameObject* iChild) = 0;
    // After the child was removed.
    virtual void OnChildRemoved(CGameObjectCollection* iCollection, CGameObject* iChild) = 0;
    // After every member was removed at once; iFormer lists them in their old order.
    virtual void OnCleared(CGameObjectCollection* iCollection, const TGameObjectList& iFormer) = 0;
    // After the child moved in the drawing order; iBefore is the member it now stands before, or null.
    virtual void OnChildMoved(CGameObjectCollection* iCollection, CGameObject* iChild, CGameObject* iBefore)
    {
    }
};

// The children of an object in drawing order (the first is drawn first, the last on top), indexed by object
// and by the CRC-32 key of the name each member had when it was added: at most one member per name key, the
// empty name included. Owns nothing. Main thread only.
class CGameObjectCollection
{
public:
    CGameObjectCollection() = default;
    CGameObjectCollection(const CGameObjectCollection&) = delete;
    CGameObjectCollection& operator=(const CGameObjectCollection&) = delete;

    // Inserts the object before iBefore, or at the end when iBefore is null or not a member, and tells the
    // listener. False, changing nothing, for null, a member, or an object whose current name key is taken.
    bool Add(CGameObject* iObject, CGameObject* iBefore = nullptr);
    // Takes the member out (freeing the name it was added under) and tells the listener; false for a
    // non-member. Nothing is deleted.
    bool Remove(CGameObject* iObject);
    // Takes every member out and tells the listener with the former list, also when there was none.
    void Clear();
    // Moves the member before iBefore, or to the end when iBefore is null or not a member, and tells the
    // listener. False for null, a non-member, or iBefore equal to the object.
    bool MoveBefore(CGameObject* iObject, CGameObject* iBefore);

    // The member added under the name's key, or null.
    CGameObject* FindByName(const std::string& iName) const;
    bool HasName(const std::string& iName) const;
    bool IsNameFree(const std::string& iName) const { return !HasName(iName); }
    bool Contains(const CGameObject* iObject) const;
    // The base when free, else the first free of base + "_0" .. base + "_9999"; when none is free the panic
    // "Could not set the unique name" and the empty string.
    std::string MakeUniqueName(const std::string& iBase) const;

    size_t GetCount() const { return mMembers.size(); }
    bool IsEmpty() const { return mMembers.empty(); }
    // The members in drawing order.
    const TGameObjectList& GetMembers() const { return mMembers; }
    TGameObjectList::const_iterator begin() const { return mMembers.begin(); }
    TGameObjectList::const_iterator end() const { return mMembers.end(); }
    // The first member, or null.
    CGameObject* GetFirst() const { return mMembers.empty() ? nullptr : mMembers.front(); }

    IGameObjectCollectionListener* GetListener() const { return mListener; }
    void SetListener(IGameObjectCollectionListener* iListener) { mListener = iListener; }

private:
    struct TEntry
    {
        std::string mName; // as it was when the member was added
        TGameObjectList::iterator mPlace;
    };

    TGameObjectList mMembers;
    std::unordered_map<const CGameObject*, TEntry> mObjects;
    std::unordered_map<uint32_t, CGameObject*> mNames;
    IGameObjectCollectionListener* mListener = nullptr; // not owned
};

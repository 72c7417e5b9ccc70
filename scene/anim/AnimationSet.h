#pragma once

#include "core/Serializable.h"

#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

class CAnimation;
class CAnimationSet;
class CAnimationVisitor;
class CGameObject;
class TiXmlElement;

using TAnimationList = std::list<CAnimation*>;

// Told of the changes of an animation set (a composite animation watches its own set).
class IAnimationSetListener
{
public:
    virtual ~IAnimationSetListener() = default;

    virtual void OnAnimationAdded(CAnimationSet* iSet, CAnimation* iAnimation) = 0;
    virtual void OnAnimationRemoved(CAnimationSet* iSet, CAnimation* iAnimation) = 0;
    // After Clear took every animation out, before they are deleted; iFormer in their old order.
    virtual void OnSetCleared(CAnimationSet* iSet, const TAnimationList& iFormer) = 0;
};

// An owned, named collection of animations in the order of adding. Each animation's name is made unique in
// the set by CNameHash when it is added; lookups and removal use that name even after the animation's
// `name` changed. Main thread only.
//
// Binary form: int32 count, then per animation its int32 type id and its own form (which repeats the type
// id). Registering the loaded animations is the caller's business.
class CAnimationSet : public ISerializable
{
public:
    // iOwner (null for templates) becomes the owner of every animation the set creates while loading.
    explicit CAnimationSet(CGameObject* iOwner);
    // Clear: the animations are deleted.
    ~CAnimationSet() override;
    CAnimationSet(const CAnimationSet&) = delete;
    CAnimationSet& operator=(const CAnimationSet&) = delete;

    // Takes ownership: the name becomes ValidateName of it (stored without hooks), the animation is appended
    // and the listeners told. Nothing for null or an animation already in the set.
    void Add(CAnimation* iAnimation);
    // The name when its key is free, else the first free of name + "_0" .. "_9999"; when all are taken the
    // panic "Error validating name" and the empty string.
    std::string ValidateName(const std::string& iName) const;
    // Takes the animation out, tells the listeners, detaches it from its owner and deletes it. Nothing for
    // an animation not in the set.
    void Remove(CAnimation* iAnimation);
    // Empties the set, tells the listeners with the former list, then detaches from their owner and deletes
    // those animations in order.
    void Clear();
    bool Contains(const CAnimation* iAnimation) const;
    // The animation added under the name's key, or null.
    CAnimation* FindByName(const std::string& iName) const;
    // CAnimation::Accept on every animation in order.
    void Accept(CAnimationVisitor& iVisitor);

    // Clear, then one animation per child element whose name is a known tag (CAnimation::CreateFromTag),
    // loaded from it and then added; other elements are skipped.
    void LoadFromXml(const TiXmlElement* iElement);
    bool Save(CStream& iStream) override;
    // Clear, then the binary form; an unknown type id or a failing animation ends the load with false,
    // keeping what was added before.
    bool Load(CStream& iStream) override;

    // Appended unless null or present already.
    void AddListener(IAnimationSetListener* iListener);
    void RemoveListener(IAnimationSetListener* iListener);

    CGameObject* GetOwner() const { return mOwner; }
    // The animations in order.
    const TAnimationList& GetAnimations() const { return mAnimations; }
    size_t GetCount() const { return mAnimations.size(); }

private:
    struct TEntry
    {
        TAnimationList::iterator mPlace;
        std::string mName; // as it was added
    };

    TAnimationList mAnimations; // owned
    std::unordered_map<const CAnimation*, TEntry> mEntries;
    std::unordered_map<uint32_t, CAnimation*> mNames;
    CGameObject* mOwner = nullptr; // not owned
    std::vector<IAnimationSetListener*> mListeners;
};

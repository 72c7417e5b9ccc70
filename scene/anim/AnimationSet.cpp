/*
 * Owns animations and keeps three views of them in step: the list gives the order, mEntries finds
 * an animation's place and the name it was added under, and mNames finds it by the hash of that
 * name. Add and Remove change all three before any listener is called. Both loaders empty the set,
 * then create, fill and add one animation at a time. Deletion comes last, after the listeners and
 * after detaching from the owner.
 */
#include "scene/anim/AnimationSet.h"

#include "core/NameHash.h"
#include "core/Panic.h"
#include "core/Stream.h"
#include "core/StringUtils.h"
#include "scene/anim/Animation.h"

#include <algorithm>

#include <tinyxml.h>

CAnimationSet::CAnimationSet(CGameObject* iOwner) : mOwner(iOwner)
{
}

CAnimationSet::~CAnimationSet()
{
    Clear();
}

void CAnimationSet::Add(CAnimation* iAnimation)
{
    if (!iAnimation || Contains(iAnimation))
        return;
    // Looked up before the animation enters mNames, or its own name would count as taken. Adding
    // three animations called "walk" gives "walk", "walk_0" and "walk_1".
    const std::string name = ValidateName(iAnimation->GetName());
    iAnimation->StoreName(name);
    TAnimationList::iterator place = mAnimations.insert(mAnimations.end(), iAnimation);
    // Keeps the list iterator, which stays valid while other elements come and go, so Remove needs
    // no search.
    mEntries.emplace(iAnimation, TEntry{place, name});
    mNames[CNameHash(name).GetValue()] = iAnimation;
    // A copy, so a listener may add or remove listeners during the call; one removed meanwhile is
    // still told this time.
    const std::vector<IAnimationSetListener*> listeners = mListeners;
    for (IAnimationSetListener* listener : listeners)
        listener->OnAnimationAdded(this, iAnimation);
}

std::string CAnimationSet::ValidateName(const std::string& iName) const
{
    // Keys are compared, not texts: two different names with the same hash count as a clash as
    // well.
    if (mNames.count(CNameHash(iName).GetValue()) == 0)
        return iName;
    for (int i = 0; i < 10000; ++i)
    {
        std::string candidate = FormatString("%s_%i", iName.c_str(), i);
        if (mNames.count(CNameHash(candidate).GetValue()) == 0)
            return candidate;
    }
    Panic("AnimationSet", 129, "Error validating name");
    return std::string();
}

void CAnimationSet::Remove(CAnimation* iAnimation)
{
    auto entry = mEntries.find(iAnimation);
    if (entry == mEntries.end())
        return;
    // Uses the name stored at adding, since the animation's current name may have changed. The key
    // is freed only if it still leads to this animation.
    auto name = mNames.find(CNameHash(entry->second.mName).GetValue());
    if (name != mNames.end() && name->second == iAnimation)
        mNames.erase(name);
    mAnimations.erase(entry->second.mPlace);
    mEntries.erase(entry);
    const std::vector<IAnimationSetListener*> listeners = mListeners;
    for (IAnimationSetListener* listener : listeners)
        listener->OnAnimationRemoved(this, iAnimation);
    // The listeners above received a live animation; from here on it is taken apart.
    iAnimation->DetachFromOwner();
    delete iAnimation;
}

void CAnimationSet::Clear()
{
    TAnimationList former;
    // The set is already empty when listeners and destructors run, so a Remove called from them
    // finds nothing and cannot delete an animation twice.
    former.swap(mAnimations);
    mEntries.clear();
    mNames.clear();
    const std::vector<IAnimationSetListener*> listeners = mListeners;
    for (IAnimationSetListener* listener : listeners)
        listener->OnSetCleared(this, former);
    // Detached first, so that no attached list keeps a deleted animation, registered or not.
    for (CAnimation* animation : former)
    {
        animation->DetachFromOwner();
        delete animation;
    }
}

bool CAnimationSet::Contains(const CAnimation* iAnimation) const
{
    return iAnimation && mEntries.count(iAnimation) != 0;
}

CAnimation* CAnimationSet::FindByName(const std::string& iName) const
{
    auto found = mNames.find(CNameHash(iName).GetValue());
    return found == mNames.end() ? nullptr : found->second;
}

void CAnimationSet::Accept(CAnimationVisitor& iVisitor)
{
    for (CAnimation* animation : mAnimations)
        animation->Accept(iVisitor);
}

void CAnimationSet::LoadFromXml(const TiXmlElement* iElement)
{
    Clear();
    if (!iElement)
        return;
    for (const TiXmlElement* child = iElement->FirstChildElement(); child;
         child = child->NextSiblingElement())
    {
        CAnimation* animation = CAnimation::CreateFromTag(mOwner, child->ValueStr());
        if (!animation)
            continue;
        // Loaded before being added, so that the name read from the element is the one made unique
        // and indexed.
        animation->LoadFromXml(child);
        Add(animation);
    }
}

bool CAnimationSet::Save(CStream& iStream)
{
    if (!iStream.WriteValue(static_cast<int32_t>(mAnimations.size())))
        return false;
    for (CAnimation* animation : mAnimations)
    {
        // The type id goes first because Load must know which class to create before it can read
        // the animation's own data.
        if (!iStream.WriteValue(animation->GetTypeId()) || !animation->Serialize(iStream))
            return false;
    }
    return true;
}

bool CAnimationSet::Load(CStream& iStream)
{
    Clear();
    int32_t count = 0;
    if (!iStream.ReadValue(count))
        return false;
    // Read one by one: a damaged count runs out of data instead of driving an allocation.
    for (uint32_t i = 0; i < static_cast<uint32_t>(count); ++i)
    {
        int32_t typeId = 0;
        if (!iStream.ReadValue(typeId))
            return false;
        CAnimation* animation = CAnimation::Create(mOwner, typeId);
        if (!animation)
            return false;
        if (!animation->Deserialize(iStream))
        {
            // Not yet in the set, so nothing else would delete it.
            delete animation;
            return false;
        }
        // Names pass through ValidateName again here, so a duplicate in the data is renamed as in
        // any other Add.
        Add(animation);
    }
    return true;
}

void CAnimationSet::AddListener(IAnimationSetListener* iListener)
{
    if (iListener && std::find(mListeners.begin(), mListeners.end(), iListener) == mListeners.end())
        mListeners.push_back(iListener);
}

void CAnimationSet::RemoveListener(IAnimationSetListener* iListener)
{
    mListeners.erase(std::remove(mListeners.begin(), mListeners.end(), iListener), mListeners.end());
}

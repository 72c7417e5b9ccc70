/*
 * Follows registered animations through their life so that the autorelease queue keeps no pointer
 * to a deleted one. Registry events install or clear the manager as destroy listener, and a
 * destroyed animation comes back through OnAnimationDestroyed, which takes it out of queue and
 * registry. AddAutorelease fills the queue; UpdateAutorelease deletes ended or displaced
 * animations by way of the set that owns them. Saving stores only registry IDs, so the animations
 * must be registered again before Load.
 */
#include "scene/anim/AnimationMan.h"

#include "core/Panic.h"
#include "core/Source.h"
#include "core/Store.h"
#include "core/Stream.h"
#include "core/XmlHelpers.h"
#include "scene/GameObject.h"
#include "scene/anim/CompositeAnimation.h"

#include <algorithm>
#include <memory>

#include <tinyxml.h>

namespace
{
const wchar_t* const kAnimationsFile = L"Animations/Animations.xml";

// Null when the registry object is of another class; the callers then skip it.
CAnimation* AsAnimation(CRegistryObject* iObject)
{
    return dynamic_cast<CAnimation*>(iObject);
}
} // namespace

CAnimationMan::CAnimationMan() : mTemplates(nullptr)
{
    mRegistry.SetListener(this);
}

CAnimationMan::~CAnimationMan()
{
    // An animation queued twice is visited twice, which does no harm because nothing is deleted in
    // this loop.
    for (CAnimation* animation : mQueue)
        animation->SetDestroyListener(nullptr);
    mQueue.clear();
    // Clearing tells OnCleared, which takes the manager out of every registered animation.
    mRegistry.Clear();
    // Comes after Clear, which still needs the listener to reach OnCleared.
    mRegistry.SetListener(nullptr);
    // Another manager's registry may have been installed meanwhile; that one stays.
    if (SAnimationRegistry() == &mRegistry)
        SetAnimationRegistry(nullptr);
    mTemplates.Clear();
}

bool CAnimationMan::Init()
{
    if (!LoadAnimations())
    {
        PANIC("Animations/Animations.xml is missing or invalid");
        return false;
    }
    return CSingleton::Init();
}

bool CAnimationMan::LoadAnimations()
{
    CStore* store = SStore();
    CSource* source = store ? store->GetAssetsSource() : nullptr;
    return source && LoadAnimations(*source);
}

bool CAnimationMan::LoadAnimations(CSource& iSource)
{
    std::unique_ptr<TiXmlDocument> document(LoadXmlDocument(iSource, kAnimationsFile));
    if (!document)
        return false;
    // The template set is touched only once the ANIMATIONS element is found, since LoadFromXml
    // begins by emptying it.
    const TiXmlElement* root = document->RootElement();
    const TiXmlElement* animations = root ? root->FirstChildElement("ANIMATIONS") : nullptr;
    if (!animations)
        return false;
    mTemplates.LoadFromXml(animations);
    return true;
}

void CAnimationMan::AddAutorelease(CAnimation* iAnimation)
{
    if (!iAnimation || !mRegistry.Contains(iAnimation))
    {
        Panic("AnimationMan", 41, "Animation not in registry");
        return;
    }
    mQueue.push_back(iAnimation);
}

void CAnimationMan::UpdateAutorelease()
{
    // Releasing an animation removes every queue entry of it (its destructor reaches
    // OnAnimationDestroyed), so the queue is searched again after each release. The entries kept before the
    // one released stay kept: they are playing and applied.
    for (;;)
    {
        // One missing condition is enough: an animation still playing but displaced from its
        // target goes, just like one that has ended.
        auto done = std::find_if(mQueue.begin(), mQueue.end(),
                                 [](CAnimation* iAnimation)
                                 { return !(iAnimation->IsPlaying() && iAnimation->IsApplied()); });
        if (done == mQueue.end())
            return;
        CAnimation* animation = *done;
        // Erased before the removal below, because the animation's destructor changes the queue
        // too and would invalidate the iterator.
        mQueue.erase(done);
        // The composite is asked first: a nested animation sits in its composite's set, and the
        // owner's Remove would ignore an animation it does not hold.
        if (CCompositeAnimation* composite = animation->GetParentComposite())
            composite->GetChildren().Remove(animation);
        else if (CGameObject* owner = animation->GetOwner())
            owner->GetAnimations().Remove(animation);
        else
            Panic("AnimationMan", 70, "Error autorelease animation");
    }
}

void CAnimationMan::RemoveFromQueue(CAnimation* iAnimation)
{
    mQueue.erase(std::remove(mQueue.begin(), mQueue.end(), iAnimation), mQueue.end());
}

void CAnimationMan::OnAnimationDestroyed(CAnimation* iAnimation)
{
    // Detached first, while the animation can still be used, so that its owner's running list
    // drops the pointer before the memory goes.
    iAnimation->DetachFromOwner();
    RemoveFromQueue(iAnimation);
    mRegistry.Unregister(iAnimation);
}

void CAnimationMan::OnRegistered(CRegistry* iRegistry, CRegistryObject* iObject)
{
    if (CAnimation* animation = AsAnimation(iObject))
        animation->SetDestroyListener(this);
}

void CAnimationMan::OnUnregistered(CRegistry* iRegistry, CRegistryObject* iObject)
{
    if (CAnimation* animation = AsAnimation(iObject))
    {
        animation->SetDestroyListener(nullptr);
        // The manager no longer hears of its destruction: a queue entry would outlive it.
        RemoveFromQueue(animation);
    }
}

void CAnimationMan::OnCleared(CRegistry* iRegistry, const TRegistryEntryList& iEntries)
{
    for (const TRegistryEntry& entry : iEntries)
    {
        if (CAnimation* animation = AsAnimation(entry.mObject))
        {
            animation->SetDestroyListener(nullptr);
            RemoveFromQueue(animation);
        }
    }
}

bool CAnimationMan::Save(CStream& iStream)
{
    if (!iStream.WriteValue(static_cast<int32_t>(mQueue.size())))
        return false;
    for (CAnimation* animation : mQueue)
    {
        // The ID -1 marks an unregistered animation, which could not be found again on loading.
        const int32_t id = animation->GetRegistryID();
        if (id == -1 || !iStream.WriteValue(id))
            return false;
    }
    return true;
}

bool CAnimationMan::Load(CStream& iStream)
{
    mQueue.clear();
    int32_t count = 0;
    if (!iStream.ReadValue(count))
        return false;
    // A negative count turns into a huge unsigned one, for example -1 into 4294967295; the loop
    // then ends with false at the first read that fails.
    for (uint32_t i = 0; i < static_cast<uint32_t>(count); ++i)
    {
        int32_t id = 0;
        if (!iStream.ReadValue(id))
            return false;
        if (CAnimation* animation = AsAnimation(mRegistry.Get(id)))
            AddAutorelease(animation);
    }
    return true;
}

#pragma once

#include "core/Registry.h"
#include "core/Serializable.h"
#include "core/Singleton.h"
#include "scene/anim/Animation.h"
#include "scene/anim/AnimationRegistry.h"
#include "scene/anim/AnimationSet.h"

#include <vector>

class CSource;

// The animation manager: the registry whose IDs name animations to scripts and saved games, the
// autorelease queue that deletes the animations scripts made on the fly once they have ended or been
// displaced, and the shared templates of "Animations/Animations.xml". Main thread only.
//
// Binary form (in a saved game, read after the scene objects re-registered their animations): int32 queue
// length, then the registry ID of each queued animation.
class CAnimationMan : public CSingleton,
                      public IRegistryListener,
                      public IAnimationListener,
                      public ISerializable
{
public:
    // The registry with the manager as its listener, an empty queue, the template set without owner.
    CAnimationMan();
    // Every registered animation (queued or not) loses its destroy listener, then the templates are deleted.
    // Animations outliving the manager (those of the camera, say) are then deleted without reaching it.
    ~CAnimationMan() override;
    CAnimationMan(const CAnimationMan&) = delete;
    CAnimationMan& operator=(const CAnimationMan&) = delete;

    // LoadAnimations; when it fails, the panic naming "Animations/Animations.xml" and false, which stops the
    // start-up.
    bool Init() override;
    // LoadAnimations from the store's assets source; false without a store or assets source.
    bool LoadAnimations();
    // Reads "Animations/Animations.xml" of the source: the first child element ANIMATIONS of the document's
    // root element (whatever its name) fills the template set. False, the templates unchanged, when the file
    // is missing, does not parse or has no such element.
    bool LoadAnimations(CSource& iSource);

    CRegistry& GetRegistry() { return mRegistry; }
    // The templates: no owner, never registered, never playing by themselves.
    CAnimationSet& GetTemplateSet() { return mTemplates; }

    // Queues a registered animation for release (also when queued already); an unregistered one gets the
    // panic "Animation not in registry" and is not queued.
    void AddAutorelease(CAnimation* iAnimation);
    // The frame's release step: every queued animation that is not both playing and applied leaves the
    // queue and is removed (deleted) from its parent composite's set, else from its owner's set; one with
    // neither gets the panic "Error autorelease animation" and is left alone.
    void UpdateAutorelease();
    // Removes every queue entry of the animation.
    void RemoveFromQueue(CAnimation* iAnimation);
    const std::vector<CAnimation*>& GetAutoreleaseQueue() const { return mQueue; }

    // A registered animation is being destroyed: it is detached, leaves the queue and the registry.
    void OnAnimationDestroyed(CAnimation* iAnimation) override;
    // The destroy listener of the registered animation := the manager.
    void OnRegistered(CRegistry* iRegistry, CRegistryObject* iObject) override;
    // The destroy listener := null; the animation leaves the queue.
    void OnUnregistered(CRegistry* iRegistry, CRegistryObject* iObject) override;
    // The destroy listener of each former entry := null; they leave the queue.
    void OnCleared(CRegistry* iRegistry, const TRegistryEntryList& iEntries) override;

    // False at a queued animation without registry ID.
    bool Save(CStream& iStream) override;
    // The queue emptied, then each ID that names a registered animation queued again; others are skipped.
    bool Load(CStream& iStream) override;

private:
    CRegistry mRegistry;
    std::vector<CAnimation*> mQueue; // not owned; may hold an animation more than once
    CAnimationSet mTemplates;
};

// The shared instance, or null before the holder sets it.
inline CAnimationMan* SAnimationMan()
{
    return CSingletonSlot<CAnimationMan>::Get();
}
// Installs the shared instance (null clears it) and, with it, its registry as the animation registry.
inline void SetAnimationMan(CAnimationMan* iAnimationMan)
{
    CSingletonSlot<CAnimationMan>::Set(iAnimationMan);
    SetAnimationRegistry(iAnimationMan ? &iAnimationMan->GetRegistry() : nullptr);
}

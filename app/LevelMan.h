#pragma once

#include "app/DeleteQueue.h"
#include "app/Pack.h"
#include "core/InputHandler.h"
#include "core/Registry.h"
#include "core/Singleton.h"
#include "core/Vector2.h"
#include "scripting/ScriptFiles.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CGameObject;
class CGUIPack;
class CLoaderScreen;
class CLocationPack;
class CObjectTransition;

// The level manager: the current level with the location packs it loaded, the GUI packs it uses, and the
// current location. It registers the location packs (location registry, under their root's `name`) and every
// object of their trees (the level registry, in which the scene-object script tables find objects by ID),
// hit-tests the current location under the mouse, delivers mouse and key events to its objects with press
// capture and click-through, updates and draws it, and deletes objects and packs deferred, in its
// post-update step. Main thread only.
//
// Invariants: every object of the level registry belongs to the tree of a registered location pack; the
// hover and pressed objects are registered objects or null (unregistering an object clears them, and drops
// it from the click queue); a transition exists only while its two objects are registered.
class CLevelMan : public CSingleton, public IInputHandler, public IPackListener, public IRegistryListener
{
public:
    // No level, no location; installs the level registry as the scene's (SLevelObjectRegistry).
    CLevelMan();
    // Unload, then PostUpdate (every pack and queued object is destroyed); removes the level registry from
    // the scene when it is this manager's.
    ~CLevelMan() override;
    CLevelMan(const CLevelMan&) = delete;
    CLevelMan& operator=(const CLevelMan&) = delete;

    // ---- Level and location packs
    // Forgets the level: name and `start_location` cleared, hover, pressed, hit list and click queue
    // emptied, every location pack queued for deletion, the level's scripts dropped, both registries cleared
    // (which deletes the transition), the level's GUI packs released (their listener reset where it is this
    // manager). The current location stays until the post-update destroys it.
    void Unload();
    // Closes each of the level's GUI packs through the GUI manager (CGUIMan::ClosePack), then Unload.
    void UnloadWithGUIs();
    // Makes an open GUI pack one of the level's (closed with it by UnloadWithGUIs); the level manager becomes
    // its listener. Nothing for null or a pack already held.
    void AddLevelGUIPack(CGUIPack* iPack);
    const std::vector<CGUIPack*>& GetLevelGUIPacks() const { return mLevelGUIPacks; }
    // Loads the level file of the folder iPath of the asset store and opens iStartLocation (empty: the
    // level's own); false when it does not load. Level files are not read yet: always false.
    bool LoadLevel(const std::wstring& iPath, const std::string& iStartLocation);
    // Loads the location pack of the folder "Locations/<iName>", replaces a pack registered under iName,
    // registers it and starts it (OnInit, then OnLoad, both always run). False for an empty name, a name
    // that could leave the folder, a failed load, a refused registration (the new pack is destroyed), or
    // when a start step failed (the pack then stays registered).
    bool LoadLocationPack(const std::string& iName);
    // Registers the pack and then every object of its tree (pre-order; an object the registry refuses
    // stays unregistered). False for null, a pack without root, a pack already registered, or one the
    // registry refuses. A registered pack is not made current.
    bool RegisterLocationPack(CLocationPack* iPack);
    // Unregisters the pack and every object of its tree and queues it for deletion; false for null or a
    // pack that is not registered. The current location stays current until the post-update.
    bool UnloadLocationPack(CLocationPack* iPack);
    // The location pack registered under that name, or null.
    CLocationPack* FindLocationPack(const std::string& iName) const;
    // Null: no current location, true. A pack that is not registered: the panic "LocationPack not found"
    // and false, nothing changed. Otherwise the pack becomes current and its `on_setcurrent` runs (again
    // when it was current already); true.
    bool SetCurrentLocation(CLocationPack* iPack);
    CLocationPack* GetCurrentLocation() const { return mCurrentLocation; }

    // ---- Objects
    // Unregisters the object with its subtree at once and queues it for deletion in the post-update. False
    // for null, an object that is not registered, and for the root of a location pack (a pack goes only as
    // a whole, through UnloadLocationPack).
    bool DeleteObject(CGameObject* iObject);
    // Removes the object from the level registry (which clears the hover and pressed objects that are it and
    // drops it from the click queue).
    void UnregisterObject(CGameObject* iObject);
    // Drops the object from the click queue / empties the click queue (handler texts during a click).
    void RemoveFromClickQueue(CGameObject* iObject);
    void ClearClickQueue() { mClickQueue.clear(); }
    // Whether the object still waits in the click queue.
    bool IsInClickQueue(CGameObject* iObject) const { return mClickQueue.count(iObject) != 0; }

    // ---- Transitions
    // Takes ownership of iTransition. The current one again: true, nothing else. Otherwise a current
    // transition is stopped (its end visibility applied) and deleted; a null transition or one without both
    // objects is refused (deleted; false, no transition left); else it becomes the level's transition and
    // plays backward with iReverse, forward otherwise. While it exists it is drawn instead of the location.
    bool SetTransition(CObjectTransition* iTransition, bool iReverse);
    // The running transition, or null.
    CObjectTransition* GetTransition() const { return mTransition.get(); }

    // The loader screen of the application of that name (null when unknown or without an application).
    void SetLoaderScreen(const std::string& iName);
    CLoaderScreen* GetLoaderScreen() const { return mLoaderScreen; }

    // ---- Per frame, in this order
    // Input location := current location; the current location's objects collected (pre-order); when
    // iAllowed (the GUI has nothing under the mouse) the hit test; hover := the topmost hit. Whether there
    // is a hover object.
    bool UpdateHover(bool iAllowed);
    // Hit list := every object of the current location under the world point, bottom to top; click queue :=
    // the hits below the topmost whose `click_always` is set. Both empty without a current location.
    void HitTest(const CVector2& iWorldPoint);
    // The level's `on_update`, then each collected object's own update, once each; then the transition
    // advances, and goes once it no longer plays.
    void Update();
    // Drops the current location when it is queued, then destroys the queued objects and then the queued
    // packs; when anything was destroyed the game manager releases unused resources.
    void PostUpdate();
    // The transition when there is one; otherwise the current location: its root's rectangle filled opaque
    // white under the root's world matrix, then the root's tree.
    void Render();
    // False without a hover object or a current location. Otherwise draws the hover object's hint with the
    // location's hint font and colours at the mouse (DrawHint; nothing without a hint font or hint text)
    // and answers true.
    bool RenderHint();

    // ---- Input (the game manager offers what the GUI did not take)
    // The topmost hit, then each lower hit that is still in the click queue when its turn comes; objects
    // unregistered meanwhile get nothing. The OR of the results; false without hits.
    bool OnClick(int iButtons) override;
    // The pressed object is released first (OnMouseUp); the hover object becomes the pressed one and gets
    // OnMouseDown, whose result is returned; false without a hover object.
    bool OnMouseDown(int iButtons) override;
    // The pressed object gets OnMouseUp and is released; false.
    bool OnMouseUp(int iButtons) override;
    // To the pressed object, else the hover object; false when there is neither.
    bool OnMouseMove() override;
    // Enter (13) and Escape (27) run the input location's `on_enter` / `on_escape`: true when that text is
    // not empty. Every other key: false.
    bool OnKeyDown(int iVirtualKey) override;

    // ---- Listeners
    // A GUI pack of the level was destroyed: it leaves the level's GUI packs.
    void OnPackDeleted(CPack* iPack) override;
    // Level registry: the object leaves hover, pressed and the click queue; a transition of which it is one
    // object is deleted without being stopped.
    void OnUnregistered(CRegistry* iRegistry, CRegistryObject* iObject) override;
    // Level registry: hover, pressed and the click queue emptied, the transition deleted (not stopped).
    void OnCleared(CRegistry* iRegistry, const TRegistryEntryList& iEntries) override;

    // ---- State read by the script tables and the tests
    CRegistry& GetLocationRegistry() { return mLocationRegistry; }
    CRegistry& GetObjectRegistry() { return mObjectRegistry; }
    CGameObject* GetHoveredObject() const { return mHover; }
    CGameObject* GetPressedObject() const { return mPressed; }
    const std::vector<CGameObject*>& GetHitList() const { return mHitList; }
    const std::vector<CGameObject*>& GetCurrentObjects() const { return mCurrentObjects; }
    // The registered location packs in registration order.
    const std::vector<CLocationPack*>& GetLocationPacks() const { return mLocationPacks; }
    const std::string& GetName() const { return mName; }
    void SetName(const std::string& iName) { mName = iName; }
    const std::string& GetStartLocation() const { return mStartLocation; }
    const std::string& GetOnUpdate() const { return mOnUpdate; }
    void SetOnUpdate(const std::string& iText) { mOnUpdate = iText; }
    bool IsPackQueued(const CPack* iPack) const { return mPackQueue.Contains(iPack); }
    bool IsObjectQueued(const CGameObject* iObject) const { return mObjectQueue.Contains(iObject); }

private:
    // Every object of the pack's tree, pre-order; empty without a root.
    static std::vector<CGameObject*> CollectTree(CGameObject* iRoot);
    // Appends the same to oObjects (the per-frame list keeps its storage).
    static void CollectTree(CGameObject* iRoot, std::vector<CGameObject*>& oObjects);
    void QueuePack(CLocationPack* iPack);

    std::string mName;
    CLoaderScreen* mLoaderScreen = nullptr;          // not owned
    std::vector<CLocationPack*> mLevelLocationPacks; // those of the last level file
    std::vector<CGUIPack*> mLevelGUIPacks;           // owned by the GUI manager
    CRegistry mLocationRegistry;
    std::vector<CLocationPack*> mLocationPacks; // registered, in registration order
    CLocationPack* mCurrentLocation = nullptr;
    CRegistry mObjectRegistry;
    CDeleteQueue<CGameObject> mObjectQueue;
    CDeleteQueue<CPack> mPackQueue;
    CLocationPack* mInputLocation = nullptr;
    std::vector<CGameObject*> mCurrentObjects;
    CGameObject* mCollectedRoot = nullptr; // the tree mCurrentObjects lists, at mCollectedVersion
    uint64_t mCollectedVersion = 0;
    TScriptList mScripts;
    CGameObject* mHover = nullptr;
    CGameObject* mPressed = nullptr;
    std::vector<CGameObject*> mHitList; // bottom to top
    std::set<CGameObject*> mClickQueue;
    // The level file's texts; its other handler texts and the progress counters come with level files.
    std::string mStartLocation;
    std::string mOnUpdate;
    std::unique_ptr<CObjectTransition> mTransition;
};

// The shared level manager, or null before the holder sets it.
inline CLevelMan* SLevelMan()
{
    return CSingletonSlot<CLevelMan>::Get();
}
inline void SetLevelMan(CLevelMan* iLevelMan)
{
    CSingletonSlot<CLevelMan>::Set(iLevelMan);
}

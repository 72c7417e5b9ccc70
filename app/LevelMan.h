#pragma once

#include "app/DeleteQueue.h"
#include "app/Loader.h"
#include "app/Pack.h"
#include "core/InputHandler.h"
#include "core/Registry.h"
#include "core/Serializable.h"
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
class TiXmlDocument;
class TiXmlElement;

// The level manager: the current level with the location packs it loaded, the GUI packs it uses, and the
// current location. It registers the location packs (location registry, under their root's `name`) and every
// object of their trees (the level registry, in which the scene-object script tables find objects by ID),
// hit-tests the current location under the mouse, delivers mouse and key events to its objects with press
// capture and click-through, updates and draws it, and deletes objects and packs deferred, in its
// post-update step. It loads levels from their level files, showing the progress on a loader screen, and
// writes and restores its part of saved games. Main thread only.
//
// The level file "Levels/<name>/level.xml": the root element (of any name) with the attributes
// `loader_screen`, `name`, `start_location`, `on_init`, `on_load`, `on_update`, `on_saving_state` and
// `on_load_state`, and the children LOCATIONS (each LOCATION with a `name` loads "Locations/<name>"), GUIS
// (each child with a `name` names the GUI pack of "GUI/<name>") and SCRIPTS (each child with a `name` names
// a script of the level folder's "Scripts/"); several of each are all read, in document order.
//
// Its record in saved games, little-endian, strings as an int32 byte count and the bytes: int32 number of
// registered location packs and their pack records in registration order; int32 ID of the current
// location (-1 for none); the level name, `start_location`, the loader screen's name ("" for none), then
// `on_init`, `on_load`, `on_update`, `on_saving_state` and `on_load_state`; int32 number of the level's GUI
// packs and their IDs in the GUI manager's pack registry; a byte 1 when a transition follows (its int32
// kind and its record), else 0.
//
// Invariants: every object of the level registry belongs to the tree of a registered location pack; the
// hover and pressed objects are registered objects or null (unregistering an object clears them, and drops
// it from the click queue); a transition exists only while its two objects are registered.
class CLevelMan : public CSingleton,
                  public CLoader,
                  public IInputHandler,
                  public ISerializable,
                  public IPackListener,
                  public IRegistryListener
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
    // Loads the level of the folder iPath of the asset store ("Levels/<name>") from its level file, with
    // input refused meanwhile and the progress drawn on the loader screen the file names: the old level is
    // unloaded, the packs are loaded, the level's scripts read, the packs registered (GUI packs that are not
    // open yet with the GUI manager) and started in the fixed order (the level's scripts, its `on_init`,
    // the location packs' and the new GUI packs' OnInit, its `on_load`, their OnLoad), and the location
    // named by iStartLocation (when not empty, else by the file's `start_location`) becomes current, if
    // there is one. False, changing nothing, for a folder that could leave the asset root, a missing folder
    // or a missing or unparsable level file (a console line names the folder or file and why); false after
    // Unload for a document without root element.
    bool LoadLevel(const std::wstring& iPath, const std::string& iStartLocation);
    // LoadLevel's reading of the root element: the level's pack lists emptied, the progress total raised by
    // the children of every LOCATIONS, GUIS and SCRIPTS, the root's texts read, then the packs loaded (a GUI
    // pack open with the GUI manager under the name is taken as it is, with no progress step) and the script
    // names listed. A pack that does not load is skipped with a panic naming the pack, its file and why
    // ("Error loading location pack 'Cellar' of the level 'Main': no file ..."). False for a null root.
    bool ParseLevelXml(const TiXmlElement* iRoot);
    // The loader screen's DrawProgress with the progress counters; nothing without a loader screen.
    void DrawProgress();
    // Loads the location pack of the folder "Locations/<iName>", replaces a pack registered under iName,
    // registers it and starts it (OnInit, then OnLoad, both always run). False for an empty name, a name
    // that could leave the folder, a failed load (with a log line giving the pack's reason), a refused
    // registration (the new pack is destroyed), or when a start step failed (the pack then stays
    // registered).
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
    // unregistered meanwhile get nothing (a control's built-in part, such as a scroll bar's button, counts
    // as its control). The OR of the results; false without hits.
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

    // ---- Saved games
    // Every object of every registered location pack (registration order, each tree pre-order) runs its
    // `on_savestate`, then the level's `on_saving_state` runs.
    void PrepareSave();
    // The same with `on_loadstate` and the level's `on_load_state`; the save manager's step after every
    // record is read (not the ISerializable hook, which stays empty).
    void FinishLoad();
    // The record (see the class); false at the first failing write.
    bool Save(CStream& iStream) override;
    // Unload and PostUpdate (the old packs are destroyed now), then the record: the location packs under
    // their saved IDs (each reported to the loader listener) with every object of them, the current location
    // (its `on_setcurrent` does not run), the texts, the loader screen by name, the level's GUI packs among
    // the GUI manager's open packs (unknown IDs skipped), and the transition as it was, not restarted.
    // Nothing is started and no script runs. A pack record that fails (or whose pack is refused) leaves no
    // location pack; a transition that fails is deleted. False on any failure.
    bool Load(CStream& iStream) override;
    // A level manager that only reads saved records through, for the check of a saved game before it is
    // loaded: its Load reads the level's GUI pack IDs and takes no pack of the GUI manager. Like every level
    // manager it installs its registry as the scene's level registry; the caller puts the running one back.
    static std::unique_ptr<CLevelMan> CreateForCheck();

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
    const std::string& GetOnInit() const { return mOnInit; }
    const std::string& GetOnLoad() const { return mOnLoad; }
    const std::string& GetOnUpdate() const { return mOnUpdate; }
    void SetOnUpdate(const std::string& iText) { mOnUpdate = iText; }
    const std::string& GetOnSavingState() const { return mOnSavingState; }
    const std::string& GetOnLoadState() const { return mOnLoadState; }
    const TScriptList& GetScripts() const { return mScripts; }
    // The location packs of the last level file, in file order.
    const std::vector<CLocationPack*>& GetLevelLocationPacks() const { return mLevelLocationPacks; }
    int32_t GetProgressDone() const { return mProgressDone; }
    int32_t GetProgressTotal() const { return mProgressTotal; }
    bool IsPackQueued(const CPack* iPack) const { return mPackQueue.Contains(iPack); }
    bool IsObjectQueued(const CGameObject* iObject) const { return mObjectQueue.Contains(iObject); }

private:
    // Every object of the pack's tree, pre-order; empty without a root.
    static std::vector<CGameObject*> CollectTree(CGameObject* iRoot);
    // Every object of every registered location pack, registration order, each tree pre-order.
    std::vector<CGameObject*> CollectRegisteredObjects() const;
    // Appends the same to oObjects (the per-frame list keeps its storage).
    static void CollectTree(CGameObject* iRoot, std::vector<CGameObject*>& oObjects);
    void QueuePack(CLocationPack* iPack);
    // Whether the object is registered, or is a built-in part of a control (no parent, its events going to
    // the control) whose control is: the parts are never registered themselves.
    bool IsRegisteredOrPart(CGameObject* iObject) const;
    // The parsed level file of the level folder; null, with the reason, when the folder could leave the
    // asset root or is missing, or its level file is missing or does not parse.
    static TiXmlDocument* ReadLevelFile(const std::wstring& iPath, std::string& oReason);
    // The panic for a pack of the level file that does not load and is left out: "Error loading <kind> pack
    // '<name>' of the level '<level>': <reason>".
    void ReportSkippedPack(const char* iKind, const std::string& iName, const std::string& iReason) const;
    // ParseLevelXml's steps for one LOCATIONS, GUIS or SCRIPTS element.
    void ParseLocations(const TiXmlElement* iElement);
    void ParseGUIs(const TiXmlElement* iElement);
    void ParseScripts(const TiXmlElement* iElement);
    // LoadLevel's steps: the level scripts read from the folder, then the packs registered and started.
    void ReadLevelScripts(const std::wstring& iFolder);
    void StartLevel();
    // Load's step for the location packs; false, leaving none, when one fails.
    bool LoadLocationPacks(CStream& iStream);
    bool LoadTransition(CStream& iStream);
    void StepProgress();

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
    // The level file's texts.
    std::string mStartLocation;
    std::string mOnInit;
    std::string mOnLoad;
    std::string mOnUpdate;
    std::string mOnSavingState;
    std::string mOnLoadState;
    int32_t mProgressDone = 0;
    int32_t mProgressTotal = 1;
    std::unique_ptr<CObjectTransition> mTransition;
    bool mForCheck = false; // CreateForCheck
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

#pragma once

#include "app/DeleteQueue.h"
#include "app/Loader.h"
#include "core/InputHandler.h"
#include "core/Registry.h"
#include "core/Serializable.h"
#include "core/Singleton.h"
#include "core/Vector2.h"
#include "scene/GameObjectListener.h"
#include "scene/SceneServices.h"
#include "ui/CursorMan.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

class CGameObject;
class CGUIDesktop;
class CGUIPack;
class CPack;

// The GUI manager: the open GUI packs in drawing order (bottom first), registered under their desktops'
// names (the pack registry) with every object of their trees (the GUI registry, in which the GUI script
// tables find objects by ID). It finds the GUI objects under the mouse, delivers the mouse and key events to
// them with press capture, click-through and keyboard focus, updates and draws the open packs and the hint
// of the hovered object, owns the cursor manager, saves and restores the open packs, and destroys closed
// packs and deleted objects in its post-update step. It is also the scene's deferred deleter
// (SObjectDeleter). Main thread only.
//
// Invariants: every object of the GUI registry belongs to the tree of an open pack; the hover, pressed and
// focus objects are null or live objects (unregistering an object clears the ones that are it, and the
// manager watches them for their destruction: built-in children and credits labels are hit but never
// registered); the focus object alone carries the focused flag. A pack closed during a frame leaves the
// visible packs at once; after a post-update that destroyed anything, the hit list, the click queue and the
// visible objects are empty.
class CGUIMan : public CSingleton,
                public CLoader,
                public IInputHandler,
                public ISerializable,
                public IGameObjectListener,
                public IObjectDeleter
{
public:
    // Nothing open, hover, pressed and focus null. Made out of line: the queues' element types are complete
    // only there.
    CGUIMan();
    // CloseAll, then PostUpdate (every pack and queued object is destroyed now).
    ~CGUIMan() override;
    CGUIMan(const CGUIMan&) = delete;
    CGUIMan& operator=(const CGUIMan&) = delete;

    // Initialises the cursor manager; its answer.
    bool Init() override;

    // ---- Packs
    // Loads the pack of the folder "GUI/<iName>", closes an open pack registered under iName, registers the
    // new one on top and starts it (OnInit, then OnLoad, both always run); their joint answer, the pack
    // staying open either way. False, with one log line giving the reason, for an empty name, a name that
    // could leave the folder, a pack that does not load, or one the registry refuses (it is destroyed).
    bool OpenGUI(const std::string& iName);
    // Makes a loaded pack an open pack on top and registers its tree (pre-order; an object the registry
    // refuses stays unregistered). False for null, a pack without root, a pack already open or one the pack
    // registry refuses.
    bool RegisterPack(CGUIPack* iPack);
    // Takes the pack out of the open and visible packs and the pack registry, unregisters its tree, drops
    // its hits from the click queue and queues it for destruction. False for null or a pack not open.
    bool ClosePack(CGUIPack* iPack);
    // Closes every pack: hover, pressed and focus cleared (focused flags left: the objects go), click queue
    // emptied, every pack queued, both registries cleared.
    void CloseAll();
    // Moves the pack to just below iBefore, or on top when iBefore is null or not open. False, changing
    // nothing, for null, a pack not open, or iBefore being the pack itself.
    bool MovePack(CGUIPack* iPack, CGUIPack* iBefore);
    // The open pack registered under that name (its desktop's `name`), or null.
    CGUIPack* FindPack(const std::string& iName) const;

    // ---- Objects
    // Unregisters the object with its subtree at once and queues it (it stays in its tree until the
    // post-update). False for null, an object not registered, and for a pack's root (a pack goes only as a
    // whole, through ClosePack).
    bool DeleteObject(CGameObject* iObject);
    // Removes the object from the GUI registry; when it was registered, the hover, pressed and focus objects
    // that are it are cleared and it leaves the click queue.
    void UnregisterObject(CGameObject* iObject);
    // The object was moved by iParent's adoption (gui.link, gui.unlink), as its child or into a built-in part
    // of its own (a scrollable window's content). Where the registration walks reach it, the object and the
    // registered objects below it keep their IDs under their new paths, and the answer is true; false
    // otherwise (a layout window's content, whose clones carry their sources' IDs), changing nothing.
    bool KeepRegisteredAfterMove(CGameObject* iParent, CGameObject* iObject);
    // Null, or an object of class flag 0x10000 (an input): the old focus loses its focused flag, the object
    // becomes the focus and gets the flag. Any other object changes nothing.
    void SetFocus(CGameObject* iObject);
    void RemoveFromClickQueue(CGameObject* iObject) { mClickQueue.erase(iObject); }
    void ClearClickQueue() { mClickQueue.clear(); }
    bool IsInClickQueue(CGameObject* iObject) const { return mClickQueue.count(iObject) != 0; }
    // The deferred deleter: the detached object's subtree leaves the GUI and level registries and the click
    // queue, and the object is destroyed at the post-update.
    void DeleteLater(CGameObject* iObject) override;

    // ---- Per frame, in this order
    // The visible packs (root visible) and their objects rebuilt; when iAllowed, the hit test at the mouse;
    // hover := the topmost hit. Whether there is a hover object.
    bool UpdateHover(bool iAllowed);
    // Hit list := the objects under the world point, packs from the top down, each pack's hits before those
    // of the packs above it, stopping after the first pack whose desktop is not mouse-transparent (also
    // where it has nothing under the point); click queue := the hits below the topmost whose `click_always`
    // is set.
    void HitTest(const CVector2& iWorldPoint);
    // Each visible object's own update, once each, in order; then the cursor manager's.
    void Update();
    // Destroys the queued objects, then the queued packs; when anything was destroyed the game manager
    // releases unused resources.
    void PostUpdate();
    // The open packs' roots from the bottom up, then the cursors.
    void Render();
    // False without a hover object or without a visible desktop that is not mouse-transparent. Otherwise the
    // hover object's hint at the mouse with the topmost such desktop's hint font and colours (DrawHint;
    // nothing drawn without a font or a text), and true.
    bool RenderHint();

    // ---- Input (offered before the level manager). An object deleted, or of a pack closed, since the hit
    // test gets no further event in the frame.
    // The topmost hit, then each lower hit still in the click queue when its turn comes. True unless the hit
    // list is empty.
    bool OnClick(int iButtons) override;
    // The pressed object is released first (OnMouseUp); the hover object becomes the pressed one and gets
    // OnMouseDown. Whether there is a hover object.
    bool OnMouseDown(int iButtons) override;
    // The pressed object gets OnMouseUp and is released; a hovered input then gets the focus. Whether there
    // was a hover object.
    bool OnMouseUp(int iButtons) override;
    // The cursors first; then the pressed object, else the hover object. False when there is neither.
    bool OnMouseMove() override;
    // To the cursors; false, so that the level gets them too.
    bool OnMouseEnter() override;
    bool OnMouseLeave() override;
    // Enter (13) and Escape (27) go to the topmost visible pack first (taken when its text is not empty);
    // otherwise the key goes to the focus object. False without a focus object.
    bool OnKeyDown(int iVirtualKey) override;
    bool OnKeyUp(int iVirtualKey) override;
    bool OnChar(wchar_t iCharacter) override;

    // ---- Saved games
    // Every object of the open packs (bottom to top, pre-order) runs its `on_savestate`.
    void PrepareSave();
    // The same with `on_loadstate`; the save manager's step after every record is read (not the
    // ISerializable hook, which stays empty).
    void FinishLoad();
    // The cursor manager's record, int32 number of open packs, then each pack's record bottom to top; false
    // at the first failure.
    bool Save(CStream& iStream) override;
    // CloseAll and PostUpdate, the cursor manager's record, then the packs in their saved order under their
    // saved IDs (each reported to the loader listener), then every object of them under its saved ID. The
    // packs are not started. A record that fails part-way leaves no pack open: false.
    bool Load(CStream& iStream) override;
    // Reads a record as Load does without any manager: the cursor manager's objects and the packs read are
    // appended to oCursors and oPacks (registered nowhere). Whether the record is whole and Load would take
    // it (a saved game is read through before it replaces the running one).
    static bool CheckRecord(CStream& iStream, std::vector<std::unique_ptr<CGameObject>>& oCursors,
                            std::vector<std::unique_ptr<CGUIPack>>& oPacks);

    // ---- Listeners
    // The hover, pressed or focus object is being destroyed: it is forgotten.
    void OnObjectDestroyed(CGameObject* iObject) override;

    // ---- State read by the script tables and the tests
    CCursorMan& GetCursorMan() { return mCursorMan; }
    CRegistry& GetPackRegistry() { return mPackRegistry; }
    CRegistry& GetObjectRegistry() { return mObjectRegistry; }
    // The open packs, bottom first.
    const std::vector<CGUIPack*>& GetPacks() const { return mPacks; }
    const std::vector<CGUIPack*>& GetVisiblePacks() const { return mVisiblePacks; }
    const std::vector<CGameObject*>& GetVisibleObjects() const { return mVisibleObjects; }
    const std::vector<CGameObject*>& GetHitList() const { return mHitList; }
    // The object under the mouse, or null.
    CGameObject* GetHoveredObject() const { return mHover; }
    CGameObject* GetPressedObject() const { return mPressed; }
    CGameObject* GetFocusObject() const { return mFocus; }
    bool IsPackQueued(const CPack* iPack) const { return mPackQueue.Contains(iPack); }
    bool IsObjectQueued(const CGameObject* iObject) const { return mObjectQueue.Contains(iObject); }
    // The pack's desktop, or null.
    static CGUIDesktop* GetDesktop(const CGUIPack* iPack);

private:
    // Every object of the tree, pre-order, appended to ioObjects; nothing for null.
    static void CollectTree(CGameObject* iRoot, std::vector<CGameObject*>& ioObjects);
    // As CollectTree, and the objects in the content of each scrollable window met (GetRegisteredContent):
    // the objects the registry holds.
    static void CollectRegistered(CGameObject* iRoot, std::vector<CGameObject*>& ioObjects);
    // The content of a scrollable window, when the object is one, but not of a layout window (whose items
    // are clones carrying their sources' IDs): the built-in part whose objects are registered. Null else.
    static CGameObject* GetRegisteredContent(CGameObject* iObject);
    // Whether the object, or an object above it (a part's control, else its parent), is queued for
    // destruction, or the desktop at the top of them is of no open pack: a deleted object or a closed pack
    // stays in memory until the post-update but gets no further event.
    bool IsGone(const CGameObject* iObject) const;
    // Whether the hit list's entry is deleted or its pack closed since the hit test.
    bool IsHitGone(size_t iHit) const;
    // Points one of the hover, pressed and focus slots at the object, watching it for its destruction while
    // any slot holds it.
    void Track(CGameObject*& ioSlot, CGameObject* iObject);
    // A saved record failed part-way: whatever it restored goes.
    void DropRestoredPacks();
    // The record's pack count, refused beyond what the rest of the stream can hold.
    static bool ReadPackCount(CStream& iStream, int32_t& oCount);
    // One pack record; null when it does not read or has no desktop.
    static std::unique_ptr<CGUIPack> ReadPack(CStream& iStream);

    std::vector<CGUIPack*> mPacks; // bottom first; owned
    CRegistry mPackRegistry;
    CRegistry mObjectRegistry;
    CDeleteQueue<CPack> mPackQueue;
    CDeleteQueue<CGameObject> mObjectQueue;
    std::vector<CGUIPack*> mVisiblePacks;
    std::vector<CGameObject*> mVisibleObjects;
    CGameObject* mHover = nullptr;
    CGameObject* mPressed = nullptr;
    CGameObject* mFocus = nullptr;
    std::vector<CGameObject*> mHitList;  // bottom to top
    std::vector<CGUIPack*> mHitPacks;    // the pack of each hit
    std::vector<CGameObject*> mPackHits; // one pack's hits, during the hit test
    std::set<CGameObject*> mClickQueue;
    CCursorMan mCursorMan;
};

// The shared GUI manager, or null before the holder sets it.
inline CGUIMan* SGUIMan()
{
    return CSingletonSlot<CGUIMan>::Get();
}
// Installs the shared GUI manager (null clears it): its cursor manager's primary slot then serves the
// settings' system-cursor switch, and it is the scene's deferred deleter.
void SetGUIMan(CGUIMan* iGUIMan);

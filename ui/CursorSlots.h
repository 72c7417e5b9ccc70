#pragma once

#include "core/Serializable.h"
#include "core/SettingsServices.h"
#include "scene/GameObjectListener.h"
#include "ui/Cursor.h"
#include "ui/ReferenceMap.h"
#include "ui/SystemCursor.h"

#include <string>

// Where the primary slot finds the system cursor named by a cursor object's `system_cursor` (the cursor
// manager's "SystemCursors" files).
class ISystemCursorFinder
{
public:
    virtual ~ISystemCursorFinder() = default;

    // The holder of that file name, extension included, or null.
    virtual TCursorHolder* FindSystemCursor(const std::string& iName) = 0;
};

// A place that shows a cursor: it takes the frame's update and drawing and the window's mouse events, and
// has a record in saved games. The base does nothing with them.
class CCursorSlot : public ISerializable
{
public:
    virtual void Update() {}
    virtual void Render() {}
    virtual void OnMouseEnter() {}
    virtual void OnMouseLeave() {}
    virtual void OnMouseMove() {}
};

// The mouse pointer itself. It chooses one cursor object out of three references, in this priority: the
// cursor of the object under the mouse (fed by the cursor manager), the cursor chosen by a script, the
// default cursor. The chosen object is shown as a game cursor, or as the system cursor when the player uses
// the system cursor or no object is chosen; the system cursor then shows the image named by the object's
// `system_cursor`, else the default system cursor, else the arrow. The slot owns no object: it watches each
// referenced object once, however many references hold it, and drops it when it is destroyed. It is also the
// settings' system-cursor switch. Main thread only.
class CPrimaryCursorSlot : public CCursorSlot,
                           public IGameObjectListener,
                           public IReferenceMapListener<CGameObject*>,
                           public ISettingsCursor
{
public:
    // No cursor active until the first pick; iFinder (not owned) may be null (no system cursor images).
    explicit CPrimaryCursorSlot(ISystemCursorFinder* iFinder = nullptr);
    // Reset: no object stays watched or held.
    ~CPrimaryCursorSlot() override;
    CPrimaryCursorSlot(const CPrimaryCursorSlot&) = delete;
    CPrimaryCursorSlot& operator=(const CPrimaryCursorSlot&) = delete;

    // Nothing when the reference holds iObject already; else the reference is replaced and, unless
    // deferred, the cursor picked again.
    void SetObjectCursor(CGameObject* iObject);
    void SetScriptCursor(CGameObject* iObject);
    void SetDefaultCursor(CGameObject* iObject);
    // The active cursor is shown as iVisible says.
    void SetVisible(bool iVisible);
    // Only stored: the cursor manager stops feeding the object cursor while it is set.
    void SetLocked(bool iLocked) { mLocked = iLocked; }
    // Nothing when unchanged; else stored and, unless deferred, the chosen object shown as the other kind
    // of cursor.
    void SetUseSystemCursor(bool iUseSystemCursor) override;
    bool GetUseSystemCursor() const override { return mUseSystemCursor; }
    // Holds picks back; clearing it always picks once.
    void SetDeferred(bool iDeferred);
    // The three references null, with one pick.
    void Reset();

    bool IsVisible() const { return mVisible; }
    bool IsLocked() const { return mLocked; }
    CGameObject* GetObjectCursor() const { return mObjectCursor; }
    CGameObject* GetScriptCursor() const { return mScriptCursor; }
    CGameObject* GetDefaultCursor() const { return mDefaultCursor; }
    // The cursor object chosen (the game cursor's object), also while the system cursor shows.
    CGameObject* GetCurrentCursor() const { return mGameCursor.GetObject(); }
    CSystemCursor& GetSystemCursor() { return mSystemCursor; }
    CGameCursor& GetGameCursor() { return mGameCursor; }
    // The system cursor, the game cursor, or null before the first pick.
    CCursor* GetActive() const { return mActive; }

    // The active cursor's update and drawing; the mouse's coming in and going out reach both cursors; a
    // move makes the active cursor follow the mouse.
    void Update() override;
    void Render() override;
    void OnMouseEnter() override;
    void OnMouseLeave() override;
    void OnMouseMove() override;

    // Bytes `visible` and `locked` (0 or 1); the references and the system-cursor switch are not saved.
    bool Save(CStream& iStream) override;
    // Reads both bytes (false when that fails), then sets them under one deferral, which picks once.
    bool Load(CStream& iStream) override;
    // Reads the record's two bytes without applying them; false when that fails.
    static bool ReadRecord(CStream& iStream, bool& oVisible, bool& oLocked);

    // A referenced object is being destroyed: every reference holding it becomes null, with one pick.
    void OnObjectDestroyed(CGameObject* iObject) override;
    // An object's first reference came or its last one went: it is watched or no longer.
    void OnReferenceAdded(CReferenceMap<CGameObject*>* iMap, CGameObject* iObject) override;
    void OnReferenceRemoved(CReferenceMap<CGameObject*>* iMap, CGameObject* iObject) override;

private:
    // Replaces one reference, when it changes, and picks unless deferred.
    void Change(CGameObject*& ioReference, CGameObject* iObject);
    void SetReference(CGameObject*& ioReference, CGameObject* iObject);
    // The candidate is the object cursor, else the script cursor, else the default; the game cursor takes
    // it, the system cursor its `system_cursor` image; then ApplyCursor.
    void PickCursor();
    // The game cursor when the system cursor is not used and it holds an object, else the system cursor,
    // becomes the active one (the other one hidden, also when none was active, the new one shown as
    // `visible` says); then the active one follows the mouse.
    void ApplyCursor();

    ISystemCursorFinder* mFinder;
    CSystemCursor mSystemCursor;
    CGameCursor mGameCursor;
    CCursor* mActive = nullptr;
    CGameObject* mObjectCursor = nullptr;
    CGameObject* mScriptCursor = nullptr;
    CGameObject* mDefaultCursor = nullptr;
    bool mVisible = true;
    bool mLocked = false;
    bool mUseSystemCursor = false;
    bool mDeferred = false;
    CReferenceMap<CGameObject*> mReferences;
};

// One further cursor object, chosen only by scripts, that follows the mouse as a game cursor below the
// primary cursor. It owns no object and drops it when it is destroyed. Main thread only.
class CSecondaryCursorSlot : public CCursorSlot, public IGameObjectListener
{
public:
    CSecondaryCursorSlot() = default;
    // Clear: no object stays watched or held.
    ~CSecondaryCursorSlot() override;
    CSecondaryCursorSlot(const CSecondaryCursorSlot&) = delete;
    CSecondaryCursorSlot& operator=(const CSecondaryCursorSlot&) = delete;

    // The old object is handed back (its position and visibility restored) and no longer watched; iObject
    // (or null) is held, watched and moved to the mouse.
    void SetCursor(CGameObject* iObject);
    void Clear() { SetCursor(nullptr); }
    // Stored, and the game cursor shown as it says.
    void SetVisible(bool iVisible);
    bool IsVisible() const { return mVisible; }
    CGameObject* GetObject() const { return mObject; }
    CGameCursor& GetGameCursor() { return mGameCursor; }

    void Update() override { mGameCursor.Update(); }
    void Render() override { mGameCursor.Render(); }
    void OnMouseEnter() override { mGameCursor.SetInside(true); }
    void OnMouseLeave() override { mGameCursor.SetInside(false); }
    void OnMouseMove() override { mGameCursor.FollowMouse(); }

    // Byte `visible` (0 or 1); the object is not saved.
    bool Save(CStream& iStream) override;
    // Reads the byte (false when that fails) and shows the game cursor as it says; the object stays.
    bool Load(CStream& iStream) override;
    // Reads the record's byte without applying it; false when that fails.
    static bool ReadRecord(CStream& iStream, bool& oVisible);

    // The slot's object is being destroyed: the slot is cleared.
    void OnObjectDestroyed(CGameObject* iObject) override;

private:
    CGameCursor mGameCursor;
    CGameObject* mObject = nullptr; // not owned
    bool mVisible = true;
};

// Installs the primary cursor slot of the shared GUI manager's cursor manager (null clears it); it then
// serves the settings' system-cursor switch (SSettingsCursor).
void SetPrimaryCursorSlot(CPrimaryCursorSlot* iSlot);

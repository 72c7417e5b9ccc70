#pragma once

#include "core/NameHash.h"
#include "core/Serializable.h"
#include "scene/GameObjectListener.h"
#include "scene/SceneServices.h"
#include "ui/CursorSlots.h"
#include "ui/SystemCursor.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class CGameObject;
class CSource;

// The cursor manager of the GUI manager: the standard cursor objects of "Cursors/Cursors.xml" (owned, in no
// pack and no registry), the system cursor images of the ".cur" files of "SystemCursors", the primary and
// the secondary cursor slot, and the object under the mouse (the active object, which gets the only
// mouse-enter and mouse-leave events scene objects receive). Scene objects find their cursors here by name
// (SGameCursorFinder). Main thread only.
//
// Names are keyed by their CRC-32, so they compare exactly (and two names of one CRC-32 count as one). When
// the cursor objects are deleted (a new load, a saved game's record, the manager's end), the slots and the
// active object have let go of them first, and objects whose cursor they were hold none afterwards.
class CCursorMan : public IGameObjectListener,
                   public ISerializable,
                   public IGameCursorFinder,
                   public ISystemCursorFinder
{
public:
    // No cursors; both slots made (the primary slot makes the one system cursor).
    CCursorMan();
    // Clear, ClearSystemCursors, then the slots go (the system cursor shows the pointer again).
    ~CCursorMan() override;
    CCursorMan(const CCursorMan&) = delete;
    CCursorMan& operator=(const CCursorMan&) = delete;

    // LoadSystemCursors; LoadCursors, whose failure shows the panic "Cursors/Cursors.xml is missing or
    // invalid" and gives false; then the settings in force give the primary slot its system-cursor switch.
    bool Init();

    // The ".cur" files of the asset store's folder "SystemCursors" (any case of the extension), in list
    // order, each kept under its listed file name (a later one of the same key replaces the earlier one). A
    // file that cannot be read or made into a pointer image is skipped with one log line naming it.
    void LoadSystemCursors();
    // Clear; then the cursor objects of "Cursors/Cursors.xml" of the asset store (each child element of the
    // root's first `LAYER`, made by its element name and read from it; a later object of the same `name`
    // replaces an earlier one; an element that makes no object is skipped with a log line); then the
    // default cursor and the default system cursor named by the root's `default_cursor` and
    // `default_system_cursor`. False, with no cursor objects, when the file is missing, does not parse or has
    // no `LAYER`. A system cursor named there that is not loaded gets a log line.
    bool LoadCursors();
    bool LoadCursors(CSource& iSource);
    // The slots let go of every object (references reset, secondary cleared), the active object is null,
    // and every cursor object is deleted.
    void Clear();
    // The system cursor gets no current and no default image, and every system cursor image is freed.
    void ClearSystemCursors();

    // The cursor object of that name, or null.
    CGameObject* FindGameCursor(const std::string& iName) override;
    // The system cursor image of that file name (extension included, case as listed), or null.
    TCursorHolder* FindSystemCursor(const std::string& iName) override;
    // Whether the object is the primary slot's chosen object or the secondary slot's object: such objects
    // never count as under the mouse.
    bool IsCursorObject(const CGameObject* iObject) const;
    // Takes the slots' objects (IsCursorObject) out of a hit list, keeping the others' order.
    void RemoveCursorObjects(std::vector<CGameObject*>& ioObjects) const;

    // The object under the mouse (the GUI's or the level's hovered object), or null. Nothing when it is the
    // active one already; otherwise the manager stops watching the old one and watches the new one for its
    // destruction, then the old one gets OnMouseLeave and the new one OnMouseEnter (answers ignored).
    void SetActiveObject(CGameObject* iObject);
    CGameObject* GetActiveObject() const { return mActiveObject; }
    // The active object being destroyed: SetActiveObject(null), so it still gets its mouse-leave event.
    void OnObjectDestroyed(CGameObject* iObject) override;

    // The end of the GUI manager's update (not while paused): unless the primary slot is locked, its object
    // cursor := the active object's cursor object; then the primary and the secondary slot's updates.
    void Update();
    // After the GUI packs: the secondary slot, then the primary slot on top.
    void Render();
    // The window's mouse events, to the primary slot, then the secondary slot.
    void OnMouseEnter();
    void OnMouseLeave();
    void OnMouseMove();

    // The record in saved games (first in the GUI manager's): int32 number of cursor objects; per object in
    // ascending key order its int32 type code and its stream form; the primary and the secondary slot's
    // records; the default and the script cursor's names (each empty unless it is the manager's cursor
    // object of its name). False at the first failed write.
    bool Save(CStream& iStream) override;
    // Clear; then the record: the cursor objects (kept under their names), the slots' records, and the
    // default and script cursors found by the two names. False at a failed read, a count beyond the data
    // left, or an object that cannot be made or read.
    bool Load(CStream& iStream) override;
    // Reads a record as Load does without any manager: the cursor objects read are appended to oObjects,
    // the rest is read and dropped. Whether the record is whole (a saved game is read through before it
    // replaces the running one).
    static bool CheckRecord(CStream& iStream, std::vector<std::unique_ptr<CGameObject>>& oObjects);

    CPrimaryCursorSlot& GetPrimarySlot() { return mPrimarySlot; }
    CSecondaryCursorSlot& GetSecondarySlot() { return mSecondarySlot; }
    size_t GetCursorCount() const { return mCursorObjects.size(); }
    size_t GetSystemCursorCount() const { return mSystemCursors.size(); }

private:
    // The record's count and cursor objects, appended to oObjects as they are read; false at the first
    // failure.
    static bool ReadObjects(CStream& iStream, std::vector<std::unique_ptr<CGameObject>>& oObjects);
    // Stores the object under the key of its name; an object stored there before is deleted.
    void Store(std::unique_ptr<CGameObject> iObject);
    // One log line for each system cursor named by iDefault or a cursor object's `system_cursor` whose
    // file is not in "SystemCursors" (missing, or a folder); a file there that did not load has had its
    // line from LoadSystemCursors.
    void ReportMissingSystemCursors(CSource& iSource, const std::string& iDefault);
    // The object's name when it is the manager's cursor object of that name, else "".
    std::string StandardName(CGameObject* iObject);

    std::map<CNameHash, std::unique_ptr<CGameObject>> mCursorObjects;
    std::map<CNameHash, std::unique_ptr<TCursorHolder>> mSystemCursors;
    CPrimaryCursorSlot mPrimarySlot;
    CSecondaryCursorSlot mSecondarySlot;
    CGameObject* mActiveObject = nullptr; // not owned
};

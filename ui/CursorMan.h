#pragma once

#include "core/Serializable.h"
#include "scene/GameObjectListener.h"
#include "ui/CursorSlots.h"

class CGameObject;

// The cursor manager of the GUI manager. For now it keeps the object under the mouse (the active object,
// which gets the only mouse-enter and mouse-leave events objects receive) and the primary cursor slot's
// system-cursor switch; the cursor objects, the slots' cursors and their drawing come with the cursors.
class CCursorMan : public IGameObjectListener, public ISerializable
{
public:
    CCursorMan() = default;
    // Forgets the active object (which gets its mouse-leave event).
    ~CCursorMan() override;
    CCursorMan(const CCursorMan&) = delete;
    CCursorMan& operator=(const CCursorMan&) = delete;

    // Always succeeds.
    bool Init();

    // The object under the mouse (the GUI's or the level's hovered object), or null. Nothing when it is the
    // active one already; otherwise the manager stops watching the old one and watches the new one for its
    // destruction, then the old one gets OnMouseLeave and the new one OnMouseEnter (answers ignored).
    void SetActiveObject(CGameObject* iObject);
    CGameObject* GetActiveObject() const { return mActiveObject; }
    // The active object being destroyed: SetActiveObject(null), so it still gets its mouse-leave event.
    void OnObjectDestroyed(CGameObject* iObject) override;

    // The frame's hooks of the GUI manager: after its update, after its packs are drawn, and the window's
    // mouse events (the move before any object gets it). Nothing to do until the cursors come.
    void Update() {}
    void Render() {}
    void OnMouseEnter() {}
    void OnMouseLeave() {}
    void OnMouseMove() {}

    // The record in saved games (first in the GUI manager's): int32 number of cursor objects (0), the
    // primary slot's bytes `visible` (1) and `locked` (0), the secondary slot's `visible` (1), then the
    // default and the script cursor's names (empty strings).
    bool Save(CStream& iStream) override;
    // Reads that record; cursor objects in it are read and dropped. False at a failed read, a count beyond
    // the data left, or a cursor object that cannot be made or read.
    bool Load(CStream& iStream) override;

    CPrimaryCursorSlot& GetPrimarySlot() { return mPrimarySlot; }

private:
    CGameObject* mActiveObject = nullptr; // not owned
    CPrimaryCursorSlot mPrimarySlot;
};

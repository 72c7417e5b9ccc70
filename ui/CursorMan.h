#pragma once

#include "ui/CursorSlots.h"

class CGameObject;

// The cursor manager of the GUI manager. For now it keeps the object under the mouse and the primary cursor
// slot; the cursors themselves come with the cursor Parts.
class CCursorMan
{
public:
    CCursorMan() = default;
    CCursorMan(const CCursorMan&) = delete;
    CCursorMan& operator=(const CCursorMan&) = delete;

    // Always succeeds.
    bool Init();
    // The object under the mouse (the GUI's or the level's hovered object), or null.
    void SetActiveObject(CGameObject* iObject) { mActiveObject = iObject; }
    CGameObject* GetActiveObject() const { return mActiveObject; }

    CPrimaryCursorSlot& GetPrimarySlot() { return mPrimarySlot; }

private:
    CGameObject* mActiveObject = nullptr; // not owned
    CPrimaryCursorSlot mPrimarySlot;
};

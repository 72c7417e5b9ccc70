#include "ui/CursorSlots.h"

void CPrimaryCursorSlot::SetUseSystemCursor(bool iUseSystemCursor)
{
    if (iUseSystemCursor == mUseSystemCursor)
        return;
    mUseSystemCursor = iUseSystemCursor;
    // Re-applying the active cursor (drawn or system), unless cursor updates are held back, goes here.
}

void SetPrimaryCursorSlot(CPrimaryCursorSlot* iSlot)
{
    SetSettingsCursor(iSlot);
}

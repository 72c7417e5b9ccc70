#pragma once

#include "core/SettingsServices.h"

// The primary cursor slot of the cursor manager: whether the operating system's cursor is shown in place of
// the game's drawn cursor (false until set).
class CPrimaryCursorSlot : public ISettingsCursor
{
public:
    CPrimaryCursorSlot() = default;
    CPrimaryCursorSlot(const CPrimaryCursorSlot&) = delete;
    CPrimaryCursorSlot& operator=(const CPrimaryCursorSlot&) = delete;

    // Nothing when the flag already has this value; otherwise stores it.
    void SetUseSystemCursor(bool iUseSystemCursor) override;
    bool GetUseSystemCursor() const override { return mUseSystemCursor; }

private:
    bool mUseSystemCursor = false;
};

// Installs the primary cursor slot of the shared GUI manager's cursor manager (null clears it); it then
// serves the settings' system-cursor switch (SSettingsCursor).
void SetPrimaryCursorSlot(CPrimaryCursorSlot* iSlot);

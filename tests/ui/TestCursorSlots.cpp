#include "core/Settings.h"
#include "core/SettingsServices.h"
#include "ui/CursorSlots.h"

#include <gtest/gtest.h>

TEST(PrimaryCursorSlot, InstalledSlotTakesAndGivesTheSystemCursorSetting)
{
    CPrimaryCursorSlot slot;
    EXPECT_FALSE(slot.GetUseSystemCursor());
    SetPrimaryCursorSlot(&slot);
    EXPECT_EQ(&slot, SSettingsCursor());

    CSettings settings;
    settings.SetUseSystemCursor(true);
    settings.Apply();
    EXPECT_TRUE(slot.GetUseSystemCursor());
    settings.Apply();
    EXPECT_TRUE(slot.GetUseSystemCursor());

    slot.SetUseSystemCursor(false);
    settings.Capture();
    EXPECT_FALSE(settings.GetUseSystemCursor());

    SetPrimaryCursorSlot(nullptr);
    EXPECT_EQ(nullptr, SSettingsCursor());
    settings.SetUseSystemCursor(true);
    settings.Apply();
    EXPECT_FALSE(slot.GetUseSystemCursor());
}

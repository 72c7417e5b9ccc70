// The "cursor", "cursor.primary" and "cursor.secondary" tables as the game's scripts use them: the entries
// and their counts, standard cursors and objects of locations and GUI packs as cursors, the priority the
// pointer shows, IDs, names and animations, the lock, the secondary cursor, and their failures.

#include "scene/GameObject.h"
#include "scriptlib/ScriptTables.h"
#include "tests/level/ScriptTableTest.h"
#include "ui/CursorMan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
// Positions come through the camera: a float's last bit may differ.
void ExpectAt(const CGameObject* iObject, float iX, float iY)
{
    // Compared with a tolerance of 0.01, because the position is computed in floats and an exact
    // comparison could fail on rounding. The object's name goes into the failure message, since
    // several tests share this helper.
    EXPECT_NEAR(iX, iObject->GetPosition().x, 0.01f) << iObject->GetName();
    EXPECT_NEAR(iY, iObject->GetPosition().y, 0.01f) << iObject->GetName();
}

// Each test gets a fresh world with two standard cursors, one location and one open GUI pack.
// Tests act through Lua with `Try` and `Value`, then compare the script's answer with the slots
// read directly from the cursor manager.
class CursorTables : public CScriptTableTest
{
protected:
    // "hand" starts as the default cursor through `default_cursor`, and no script cursor is set.
    // The tests rely on that starting state.
    void SetUp() override
    {
        // "hand" waves; "grab" has no animation.
        mWorld.WriteAsset(
            "Cursors/Cursors.xml",
            "<CURSORS default_cursor=\"hand\"><LAYER>"
            "<SPRITE name=\"hand\" size=\"16;16\"><ANIMATIONS><FLOAT_PROPERTY name=\"wave\" "
            "property=\"angle\" duration=\"1\"><KEYS><KEY time=\"0\" value=\"0\"/><KEY time=\"1\" "
            "value=\"1\"/></KEYS></FLOAT_PROPERTY></ANIMATIONS></SPRITE>"
            "<OBJECT name=\"grab\" size=\"16;16\"/></LAYER></CURSORS>");
        // A failed ASSERT here ends SetUp, and googletest then skips the test body. That is why
        // tests can use the result of `FindGameCursor("hand")` without checking it for null.
        ASSERT_TRUE(Cursors().LoadCursors());
        mWorld.StartRenderer();
        // The crate at the world point (300, 300), whose cursor is "grab"; the wall, without a cursor.
        OpenRoom("<OBJECT name=\"crate\" position=\"300;300\" size=\"100;100\" cursor=\"grab\"/>"
                 "<OBJECT name=\"wall\" position=\"700;300\" size=\"100;100\"/>",
                 {"crate", "wall"});
        mWorld.WriteGUI("Hud", "<GUI><DESKTOP name=\"Hud\" default_color=\"0;0;0;0\"><CONTROL name=\"icon\" "
                               "position=\"5;5\" size=\"10;10\"/></DESKTOP></GUI>");
        ASSERT_TRUE(mWorld.mGUIMan->OpenGUI("Hud"));
        // Scripts refer to the control through the global `icon`, just as they use `crate` and
        // `wall` for the objects of the room. The pack is opened first, so that its control can be
        // looked up by path.
        ASSERT_TRUE(mWorld.Run("icon = " + std::to_string(mWorld.GUIId("Hud/icon"))));
    }
    CCursorMan& Cursors() { return mWorld.mGUIMan->GetCursorMan(); }
    CPrimaryCursorSlot& Primary() { return Cursors().GetPrimarySlot(); }
    // The name of the cursor object the pointer shows, "none" for none.
    std::string Shown()
    {
        // No current cursor is a valid state, reached once both the script and the default cursor
        // are reset. It reads "none" here, while a script asking for the name gets nil.
        CGameObject* object = Primary().GetCurrentCursor();
        return object ? object->GetName() : "none";
    }
    // The mouse over the world point, the frame's hover step, then the GUI's update (which feeds the
    // hovered object's cursor).
    void HoverAt(int iX, int iY)
    {
        // World y grows upwards and mouse y downwards in a view 768 high, so the world point (300,
        // 300) is the mouse position (300, 468).
        mWorld.MoveMouse(iX, 768 - iY);
        // Moving the mouse alone does not change the pointer's cursor. Without this update `Shown`
        // would still report the object hovered before.
        mWorld.mGUIMan->Update();
    }
    // The mouse moved to the world point as the window delivers it (the cursors follow such moves).
    void MoveTo(int iX, int iY)
    {
        // Storing the position is enough for `cursor.getPosition`, but a cursor object is moved by
        // the move event, so both calls are needed here.
        mWorld.mInput->SetMousePosition(iX, 768 - iY);
        mWorld.mInput->OnMouseMove();
    }
};

// A new script entry needs its name in one of the three lists and a row in the table of counts.
// The lists are compared with `kEntries`, in order, but nothing compares the rows with them.
TEST_F(CursorTables, EntriesAndTheirArgumentCounts)
{
    // The extra parentheses keep the commas of the braced list from being read as separators of
    // the macro's arguments.
    EXPECT_EQ((std::vector<std::string>{"getPosition", "isUseSystemCursor", "setUseSystemCursor"}),
              EntryNames(CCursorLib::kEntries));
    EXPECT_EQ(
        (std::vector<std::string>{"isStandard", "setStandard", "setFromLocation", "setFromGUI", "reset",
                                  "isVisible", "setVisible", "getIDFromLocation", "getIDFromGUI", "getName",
                                  "getCurrentName", "getAnimationByName", "isLocked", "lock", "unlock"}),
        EntryNames(CPrimaryCursorLib::kEntries));
    EXPECT_EQ((std::vector<std::string>{"isStandard", "setStandard", "setFromLocation", "setFromGUI", "reset",
                                        "isVisible", "setVisible", "getIDFromLocation", "getIDFromGUI",
                                        "getName", "getAnimationByName"}),
              EntryNames(CSecondaryCursorLib::kEntries));
    // Each entry with the argument counts it takes; every other count from 0 to 3 is refused. The
    // arguments are a name, then `false`.
    const struct
    {
        const char* mEntry;
        std::vector<int> mCounts;
    } entries[] = {
        {"cursor.getPosition", {0}},
        {"cursor.isUseSystemCursor", {0}},
        {"cursor.setUseSystemCursor", {1}},
        {"cursor.primary.isStandard", {0, 1}},
        {"cursor.primary.setStandard", {1, 2}},
        {"cursor.primary.setFromLocation", {1, 2}},
        {"cursor.primary.setFromGUI", {1, 2}},
        {"cursor.primary.reset", {0, 1}},
        {"cursor.primary.isVisible", {0}},
        {"cursor.primary.setVisible", {1}},
        {"cursor.primary.getIDFromLocation", {0, 1}},
        {"cursor.primary.getIDFromGUI", {0, 1}},
        {"cursor.primary.getName", {0, 1}},
        {"cursor.primary.getCurrentName", {0}},
        {"cursor.primary.getAnimationByName", {1, 2}},
        {"cursor.primary.isLocked", {0}},
        {"cursor.primary.lock", {0}},
        {"cursor.primary.unlock", {0}},
        {"cursor.secondary.isStandard", {0}},
        {"cursor.secondary.setStandard", {1}},
        {"cursor.secondary.setFromLocation", {1}},
        {"cursor.secondary.setFromGUI", {1}},
        {"cursor.secondary.reset", {0}},
        {"cursor.secondary.isVisible", {0}},
        {"cursor.secondary.setVisible", {1}},
        {"cursor.secondary.getIDFromLocation", {0}},
        {"cursor.secondary.getIDFromGUI", {0}},
        {"cursor.secondary.getName", {0}},
        {"cursor.secondary.getAnimationByName", {1}},
    };
    // The 29 rows with four counts each make 116 calls, all in one world. Earlier calls may leave
    // a cursor set or the slot locked, so only the count error is checked and not what a call
    // achieves.
    for (const auto& entry : entries)
        for (int count = 0; count <= 3; ++count)
        {
            // `Try` takes the function and its arguments as one comma-separated text. For
            // `cursor.primary.setStandard` and a count of 2 this gives
            // "cursor.primary.setStandard, 'hand', false".
            std::string call = entry.mEntry;
            for (int i = 0; i < count; ++i)
                call += i == 0 ? ", 'hand'" : ", false";
            SCOPED_TRACE(call);
            const bool taken =
                std::find(entry.mCounts.begin(), entry.mCounts.end(), count) != entry.mCounts.end();
            // This checks both directions: a refused count must give exactly this message, and an
            // accepted one must not. An accepted call may still fail for another reason, such as
            // 'hand' not being an object of a location.
            EXPECT_EQ(!taken, Try(call) == std::string(entry.mEntry) + ": Invalid number of arguments");
        }
}

// The pointer shows the hovered object's cursor first, then the script cursor, then the default.
// Each step below depends on the cursors left by the steps before it.
TEST_F(CursorTables, StandardCursorsBecomeTheScriptOrTheDefaultCursorBelowTheHoveredOnes)
{
    EXPECT_EQ("hand", Shown());
    // The argument `true` selects the default cursor and its absence the script cursor, which is
    // still unset and so gives nil.
    EXPECT_EQ("hand,true,nil", Value("cursor.primary.getName(true), cursor.primary.isStandard(true), "
                                     "cursor.primary.getName()"));
    EXPECT_EQ("ok", Try("cursor.primary.setStandard, 'grab'"));
    EXPECT_EQ("grab", Shown());
    EXPECT_EQ("grab,true,hand", Value("cursor.primary.getName(), cursor.primary.isStandard(), "
                                      "cursor.primary.getName(true)"));
    // A default set under a script cursor does not show.
    EXPECT_EQ("ok", Try("cursor.primary.setStandard, 'hand', true"));
    EXPECT_EQ("grab", Shown());
    // The wall has no cursor; the crate's cursor hides the script's.
    EXPECT_EQ("ok", Try("cursor.primary.setStandard, 'hand'"));
    // The script cursor was switched to "hand" just before, so that "grab" can only come from the
    // crate. With both set to "grab" this check would prove nothing.
    HoverAt(300, 300);
    EXPECT_EQ("grab", Shown());
    EXPECT_EQ("grab", Value("cursor.primary.getCurrentName()"));
    EXPECT_EQ("ok", Try("cursor.setUseSystemCursor, true"));
    // Switching to the system cursor does not clear the slot, so the current name is still the
    // crate's cursor.
    EXPECT_EQ("grab,true", Value("cursor.primary.getCurrentName(), cursor.isUseSystemCursor()"));
    EXPECT_EQ("ok", Try("cursor.setUseSystemCursor, false"));
    // Over the wall nothing is fed from the hovered object, so the pointer falls back to the
    // script cursor.
    HoverAt(700, 300);
    EXPECT_EQ("hand", Shown());

    // reset with true clears the default, without it the script cursor.
    EXPECT_EQ("ok", Try("cursor.primary.setStandard, 'grab'"));
    EXPECT_EQ("ok", Try("cursor.primary.reset, true"));
    // The two cursors are cleared independently: the default is gone while the script's "grab"
    // stays.
    EXPECT_EQ("grab,nil", Value("cursor.primary.getName(), cursor.primary.getName(true)"));
    EXPECT_EQ("ok", Try("cursor.primary.reset"));
    EXPECT_EQ("nil,nil,none",
              Value("cursor.primary.getName(), cursor.primary.getCurrentName()") + "," + Shown());
    // Not a real boolean: the script cursor.
    EXPECT_EQ("ok", Try("cursor.primary.setStandard, 'hand', 1"));
    // Lua treats 1 as true in a condition, but this flag counts only as a real boolean. The
    // default, cleared above, therefore stays nil.
    EXPECT_EQ("hand,nil", Value("cursor.primary.getName(), cursor.primary.getName(true)"));
}

TEST_F(CursorTables, UnknownNamesAndObjectsFailNamingTheEntryAndChangeNothing)
{
    // The calls run in order in one world. The "cursor not set" rows hold only because the failed
    // setters before them left the slots empty.
    const struct
    {
        const char* mCall;
        const char* mError;
    } cases[] = {
        {"cursor.primary.setStandard, 'nobody'",
         "cursor.primary.setStandard failed: standard cursor 'nobody' not found"},
        {"cursor.primary.setStandard, '%s%d', true",
         "cursor.primary.setStandard failed: standard cursor '%s%d' not found"},
        {"cursor.primary.setFromLocation, 99999", "cursor.primary.setFromLocation failed: object not found"},
        {"cursor.primary.setFromGUI, 99999", "cursor.primary.setFromGUI failed: object not found"},
        {"cursor.primary.setFromGUI, -1", "cursor.primary.setFromGUI failed: object not found"},
        {"cursor.primary.getAnimationByName, 'x'",
         "cursor.primary.getAnimationByName failed: cursor not set"},
        {"cursor.primary.getAnimationByName, 'x', true",
         "cursor.primary.getAnimationByName failed: Cursor animation not found"},
        {"cursor.secondary.setStandard, 'nobody'",
         "cursor.secondary.setStandard failed: standard cursor 'nobody' not found"},
        {"cursor.secondary.setFromLocation, 'x'",
         "cursor.secondary.setFromLocation failed: object not found"},
        {"cursor.secondary.setFromGUI, 99999", "cursor.secondary.setFromGUI failed: object not found"},
        {"cursor.secondary.getAnimationByName, 'wave'",
         "cursor.secondary.getAnimationByName failed: cursor not set"},
    };
    // The name '%s%d' must come back unchanged in the message, which shows that it is not
    // interpreted as a format. Animation 'x' fails in two ways: without a script cursor there is
    // nothing to search, while the default "hand" exists but lacks it.
    for (const auto& c : cases)
        EXPECT_EQ(c.mError, Try(c.mCall)) << c.mCall;
    // After all the failures the state is the initial one: the default shows, and both the script
    // cursor and the secondary cursor are empty.
    EXPECT_EQ("hand", Shown());
    EXPECT_EQ(nullptr, Primary().GetScriptCursor());
    EXPECT_EQ(nullptr, Cursors().GetSecondarySlot().GetObject());
}

TEST_F(CursorTables, IDsNamesAndAnimationsOfTheCursorObjects)
{
    CGameObject* hand = Cursors().FindGameCursor("hand");
    // The ID is cast to unsigned because scripts see it that way: a missing ID of -1 reads as
    // 4294967295.
    const uint32_t wave = uint32_t(hand->GetAnimations().FindByName("wave")->GetRegistryID());
    // If the animation had no ID, the comparisons below would pass by matching the value that
    // stands for none.
    ASSERT_NE(0xFFFFFFFFu, wave);
    // Standard cursors are in no registry.
    EXPECT_EQ("4294967295,4294967295", Value("cursor.primary.getIDFromGUI(true), "
                                             "cursor.primary.getIDFromLocation(true)"));
    EXPECT_EQ(std::to_string(wave), Value("cursor.primary.getAnimationByName('wave', true)"));
    EXPECT_EQ("4294967295", Value("cursor.primary.getIDFromLocation()")) << "no script cursor";

    EXPECT_EQ("ok", Try("cursor.primary.setFromLocation, crate"));
    // An object has an ID only in the registry it belongs to. The crate comes from a location, so
    // its GUI ID reads as none.
    EXPECT_EQ(
        Value("crate") + ",4294967295,crate,false",
        Value("cursor.primary.getIDFromLocation(), cursor.primary.getIDFromGUI(), cursor.primary.getName(), "
              "cursor.primary.isStandard()"));
    EXPECT_EQ("ok", Try("cursor.primary.setFromGUI, icon, true"));
    EXPECT_EQ(Value("icon") + ",icon",
              Value("cursor.primary.getIDFromGUI(true), cursor.primary.getName(true)"));
    // The icon became the default only, so the crate, still the script cursor, stays on the
    // pointer.
    EXPECT_EQ("crate", Shown());

    EXPECT_EQ("ok", Try("cursor.secondary.setStandard, 'hand'"));
    // The animation's ID equals the one read at the start, because the secondary slot uses the
    // same "hand" object.
    EXPECT_EQ(
        "true,hand,4294967295," + std::to_string(wave),
        Value("cursor.secondary.isStandard(), cursor.secondary.getName(), cursor.secondary.getIDFromGUI(), "
              "cursor.secondary.getAnimationByName('wave')"));
    EXPECT_EQ("cursor.secondary.getAnimationByName failed: Cursor animation not found",
              Try("cursor.secondary.getAnimationByName, 'run'"));
}

TEST_F(CursorTables, VisibilityAndTheLockKeepTheHoveredCursor)
{
    EXPECT_EQ("true,false", Value("cursor.primary.isVisible(), cursor.primary.isLocked()"));
    EXPECT_EQ("ok", Try("cursor.primary.setVisible, false"));
    // Visibility is set on the cursor object itself, here the default "hand", and not just noted
    // in the slot.
    EXPECT_FALSE(Cursors().FindGameCursor("hand")->IsVisible());
    EXPECT_EQ("ok", Try("cursor.primary.setVisible, true"));
    EXPECT_TRUE(Cursors().FindGameCursor("hand")->IsVisible());

    HoverAt(300, 300);
    EXPECT_EQ("ok", Try("cursor.primary.lock"));
    // Without the lock this move would bring back "hand", as the wall has no cursor of its own.
    HoverAt(700, 300);
    EXPECT_EQ("grab,true", Value("cursor.primary.getCurrentName(), cursor.primary.isLocked()"));
    EXPECT_EQ("ok", Try("cursor.primary.unlock"));
    // The mouse has not moved since the lock, but the update feeds the slot from the wall again,
    // and the pointer returns to the default.
    mWorld.mGUIMan->Update();
    EXPECT_EQ("hand,false", Value("cursor.primary.getCurrentName(), cursor.primary.isLocked()"));
}

TEST_F(CursorTables, TheSecondaryCursorFollowsTheMouseAndIsHandedBackOnReset)
{
    CGameObject* wall = mWorld.Find("Room/L/wall");
    // The mouse is placed before the cursor is set, so the next check shows that the wall jumps to
    // it at once, without waiting for another move.
    MoveTo(100, 200);
    EXPECT_EQ("ok", Try("cursor.secondary.setFromLocation, wall"));
    ExpectAt(wall, 100, 200);
    EXPECT_EQ(Value("wall") + ",wall,false",
              Value("cursor.secondary.getIDFromLocation(), cursor.secondary.getName(), "
                    "cursor.secondary.isStandard()"));
    MoveTo(150, 250);
    ExpectAt(wall, 150, 250);
    EXPECT_EQ("ok", Try("cursor.secondary.setVisible, false"));
    EXPECT_EQ("false", Value("cursor.secondary.isVisible()"));
    EXPECT_FALSE(wall->IsVisible());
    EXPECT_EQ("ok", Try("cursor.secondary.reset"));
    // The slot borrows the room's own object. Reset returns it to its place at (700, 300) and
    // makes it visible again, although it was moved and hidden meanwhile.
    ExpectAt(wall, 700, 300);
    EXPECT_TRUE(wall->IsVisible());
    EXPECT_EQ("nil,4294967295", Value("cursor.secondary.getName(), cursor.secondary.getIDFromLocation()"));
}

TEST_F(CursorTables, PositionIsInPixelsFromTheViewportsCorner)
{
    // These are raw mouse pixels with y counted downwards, so the flip by 768 used in `HoverAt`
    // and `MoveTo` does not apply.
    mWorld.mInput->SetMousePosition(0, 0);
    EXPECT_EQ("0,0", Value("cursor.getPosition()"));
    mWorld.mInput->SetMousePosition(1023, 767);
    EXPECT_EQ("1023,767", Value("cursor.getPosition()"));
    EXPECT_EQ("false", Value("cursor.isUseSystemCursor()"));
    EXPECT_EQ("ok", Try("cursor.setUseSystemCursor, true"));
    EXPECT_EQ("true", Value("cursor.isUseSystemCursor()"));
    EXPECT_TRUE(Primary().GetUseSystemCursor());
    // Not a boolean: false.
    EXPECT_EQ("ok", Try("cursor.setUseSystemCursor, 1"));
    // The flag was true just before, so this shows that the number 1 actively switches it off and
    // is not merely ignored.
    EXPECT_EQ("false", Value("cursor.isUseSystemCursor()"));
}
} // namespace

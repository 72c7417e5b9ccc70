// The cursors in a running world: objects serving as cursors are never hit, the hovered object's cursor is
// fed only by the unpaused update while the cursors still follow the mouse, an object deleted under the
// mouse gets its leave, and the GUI record keeps the cursors and lets the restored packs find theirs.

#include "core/MemoryStream.h"
#include "core/Stream.h"
#include "scene/GameObject.h"
#include "tests/level/LevelTestSupport.h"
#include "ui/CursorMan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Positions come through the camera: a float's last bit may differ.
void ExpectAt(const CGameObject* iObject, float iX, float iY)
{
    EXPECT_NEAR(iX, iObject->GetPosition().x, 0.01f) << iObject->GetName();
    EXPECT_NEAR(iY, iObject->GetPosition().y, 0.01f) << iObject->GetName();
}

class Cursors : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mWorld.WriteAsset("Cursors/Cursors.xml",
                          "<CURSORS default_cursor=\"hand\"><LAYER><OBJECT name=\"hand\" "
                          "size=\"8;8\"/><OBJECT name=\"grab\" size=\"8;8\"/>"
                          "</LAYER></CURSORS>");
        ASSERT_TRUE(Man().LoadCursors());
        mWorld.StartRenderer();
        // The crate at the world point (300, 300) with the cursor "grab", on the wall, which has none.
        mWorld.WriteRoom("Room",
                         "<OBJECT name=\"wall\" position=\"300;300\" size=\"400;400\"/>"
                         "<OBJECT name=\"crate\" position=\"300;300\" size=\"100;100\" cursor=\"grab\" "
                         "on_mouse_leave=\"left = (left or 0) + 1\"/>");
        ASSERT_TRUE(mWorld.mLevelMan->LoadLocationPack("Room"));
        ASSERT_TRUE(mWorld.mLevelMan->SetCurrentLocation(mWorld.mLevelMan->FindLocationPack("Room")));
        // The HUD's icon at the world point (600, 600), with the cursor "grab"; its clear desktop at the
        // world's origin.
        mWorld.WriteGUI("Hud", "<GUI><DESKTOP name=\"Hud\" default_color=\"0;0;0;0\"><CONTROL name=\"icon\" "
                               "position=\"600;600\" size=\"50;50\" cursor=\"grab\"/></DESKTOP></GUI>");
        ASSERT_TRUE(mWorld.mGUIMan->OpenGUI("Hud"));
    }
    CCursorMan& Man() { return mWorld.mGUIMan->GetCursorMan(); }
    std::string Shown()
    {
        CGameObject* object = Man().GetPrimarySlot().GetCurrentCursor();
        return object ? object->GetName() : "none";
    }
    std::string Hovered()
    {
        CGameObject* object = Man().GetActiveObject();
        return object ? object->GetName() : "none";
    }
    // The mouse moved to the world point as the window delivers it, then the frame's hover step.
    void MoveTo(int iX, int iY)
    {
        mWorld.mInput->SetMousePosition(iX, 768 - iY);
        mWorld.mInput->OnMouseMove();
        mWorld.mGameMan->UpdateCursor();
    }

    CLevelWorld mWorld;
};

TEST_F(Cursors, ObjectsServingAsCursorsAreNeverHit)
{
    CGameObject* crate = mWorld.Find("Room/L/crate");
    CGameObject* icon = mWorld.FindGUI("Hud/icon");
    MoveTo(300, 300);
    EXPECT_EQ("crate", Hovered());
    // The crate follows the mouse as the secondary cursor: the wall under it is hovered.
    Man().GetSecondarySlot().SetCursor(crate);
    MoveTo(310, 310);
    ExpectAt(crate, 310, 310);
    EXPECT_EQ("wall", Hovered());
    EXPECT_EQ((std::vector<CGameObject*>{mWorld.Find("Room/L/wall")}), mWorld.mLevelMan->GetHitList());

    // The icon as the primary cursor sits at the mouse over the GUI, which then finds nothing there.
    MoveTo(600, 600);
    EXPECT_EQ("icon", Hovered());
    Man().GetPrimarySlot().SetScriptCursor(icon);
    MoveTo(605, 605);
    ExpectAt(icon, 605, 605);
    EXPECT_TRUE(mWorld.mGUIMan->GetHitList().empty());
    EXPECT_EQ("none", Hovered());
}

TEST_F(Cursors, WhilePausedTheHoveredCursorIsNotFedButTheCursorsFollowTheMouse)
{
    CGameObject* hand = Man().FindGameCursor("hand");
    // Paused frames run the hover step, the mouse events and the drawing, not the update.
    MoveTo(300, 300);
    EXPECT_EQ("crate", Hovered());
    EXPECT_EQ("hand", Shown());
    ExpectAt(hand, 300, 300);
    mWorld.mGUIMan->Render();
    // The next unpaused update feeds it.
    mWorld.mGUIMan->Update();
    EXPECT_EQ("grab", Shown());
    MoveTo(700, 700);
    ExpectAt(Man().FindGameCursor("grab"), 700, 700);
}

TEST_F(Cursors, TheHoveredObjectDeletedUnderTheMouseGetsItsLeaveAndThePointerFallsBack)
{
    MoveTo(300, 300);
    mWorld.mGUIMan->Update();
    EXPECT_EQ("grab", Shown());
    ASSERT_TRUE(mWorld.mLevelMan->DeleteObject(mWorld.Find("Room/L/crate")));
    mWorld.PostUpdate();
    EXPECT_EQ("1", mWorld.Global("left"));
    EXPECT_EQ("none", Hovered());
    mWorld.mGUIMan->Update();
    EXPECT_EQ("hand", Shown());
    MoveTo(300, 300);
    EXPECT_EQ("wall", Hovered());
}

TEST_F(Cursors, TheGUIRecordKeepsTheCursorsAndTheRestoredPacksFindTheirs)
{
    Man().GetPrimarySlot().SetScriptCursor(Man().FindGameCursor("grab"));
    Man().GetPrimarySlot().SetVisible(false);
    MoveTo(300, 300);
    mWorld.mGUIMan->Update();
    CMemoryStream record;
    ASSERT_TRUE(mWorld.mGUIMan->Save(record));
    Man().GetPrimarySlot().SetVisible(true);

    record.Seek(0, CStream::SeekSet);
    ASSERT_TRUE(mWorld.mGUIMan->Load(record));
    CGameObject* grab = Man().FindGameCursor("grab");
    ASSERT_NE(nullptr, grab);
    EXPECT_EQ(grab, Man().GetPrimarySlot().GetScriptCursor());
    EXPECT_EQ(Man().FindGameCursor("hand"), Man().GetPrimarySlot().GetDefaultCursor());
    EXPECT_FALSE(Man().GetPrimarySlot().IsVisible());
    EXPECT_EQ(grab, mWorld.FindGUI("Hud/icon")->GetCursorObject());
    // The room was not in this record: its crate holds no cursor now, and hovering it is safe.
    CGameObject* crate = mWorld.Find("Room/L/crate");
    EXPECT_EQ(nullptr, crate->GetCursorObject());
    EXPECT_EQ("grab", crate->GetCursorName());
    MoveTo(300, 300);
    mWorld.mGUIMan->Update();
    EXPECT_EQ("crate", Hovered());
    EXPECT_EQ("grab", Shown()) << "the script cursor";
}
} // namespace

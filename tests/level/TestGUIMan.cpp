// The GUI manager over real packs: the hit test through mouse-transparent packs, click-through, press
// capture, focus and keys, invisible packs, the pack order, opening and closing, deferred deletion that
// leaves nothing dangling, the level's GUI packs and the record in saved games.

#include "app/GUIPack.h"
#include "app/LocationPack.h"
#include "core/MemoryStream.h"
#include "core/Stream.h"
#include "scene/GameObject.h"
#include "scene/GameObjectTypes.h"
#include "tests/level/LevelTestSupport.h"
#include "ui/GUICheckBox.h"
#include "ui/GUIDesktop.h"
#include "ui/GUILabel.h"

#include <gtest/gtest.h>
#include <lua.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// Appends the text to the global log.
std::string Log(const char* iEvent, const std::string& iText)
{
    return std::string(iEvent) + "=\"log = log .. '" + iText + " '\"";
}

// A square button of that name at the world point, 100 wide, that logs its name when clicked (unless iMore
// gives an on_click of its own).
std::string Button(const std::string& iName, int iX, int iY, const std::string& iMore = std::string())
{
    const std::string click = iMore.find("on_click=") == std::string::npos ? Log("on_click", iName) : "";
    return "<BUTTON name=\"" + iName + "\" position=\"" + std::to_string(iX) + ";" + std::to_string(iY) +
           "\" size=\"100;100\" " + click + " " + iMore + "/>";
}

// An input for the focus: a label with the input's class flag that logs the keys and characters it gets.
class CTestInput : public CGUILabel
{
public:
    explicit CTestInput(const std::string& iName) : CGUILabel(iName) { SetTypeCode(GameObjectTypeInput); }
    ~CTestInput() override { NotifyDestroyOnce(); }
    bool OnKeyDown(int iKey) override { return Note("down" + std::to_string(iKey)); }
    bool OnKeyUp(int iKey) override { return Note("up" + std::to_string(iKey)); }
    bool OnChar(wchar_t iCharacter) override { return Note(std::string("char") + char(iCharacter)); }

    std::vector<std::string> mEvents;

private:
    bool Note(const std::string& iEvent)
    {
        mEvents.push_back(iEvent);
        return true;
    }
};

class GUIMan : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mWorld.StartRenderer();
        ASSERT_TRUE(mWorld.Run("log = ''"));
    }

    // Writes the pack of that folder with a clear desktop of that name at the world's origin (so positions
    // inside it are world points), and opens it.
    void Open(const std::string& iName, const std::string& iDesktop, const std::string& iObjects,
              const std::string& iFolder = std::string())
    {
        Write(iName, iDesktop, iObjects, iFolder);
        ASSERT_TRUE(Man().OpenGUI(iFolder.empty() ? iName : iFolder)) << mWorld.LastMessage();
    }
    void Write(const std::string& iName, const std::string& iDesktop, const std::string& iObjects,
               const std::string& iFolder = std::string())
    {
        mWorld.WriteGUI(iFolder.empty() ? iName : iFolder, "<GUI><DESKTOP name=\"" + iName +
                                                               "\" default_color=\"0;0;0;0\" " + iDesktop +
                                                               ">" + iObjects + "</DESKTOP></GUI>");
    }
    CGUIMan& Man() { return *mWorld.mGUIMan; }
    CGUIPack* Pack(const std::string& iName) { return Man().FindPack(iName); }
    CGUIDesktop* Desktop(const std::string& iName) { return CGUIMan::GetDesktop(Pack(iName)); }
    // The mouse over the world point, then the frame's hover step.
    void MoveTo(int iX, int iY) { mWorld.MoveMouse(iX, 768 - iY); }
    void ClickAt(int iX, int iY)
    {
        MoveTo(iX, iY);
        mWorld.ClickLeft();
    }
    std::string LogText() { return mWorld.Global("log"); }
    std::string Hovered()
    {
        CGameObject* hover = Man().GetHoveredObject();
        return hover ? hover->GetName() : "none";
    }
    std::vector<std::string> PackNames()
    {
        std::vector<std::string> names;
        for (CGUIPack* pack : Man().GetPacks())
            names.push_back(pack->GetName());
        return names;
    }

    CLevelWorld mWorld;
};
} // namespace

TEST_F(GUIMan, AMouseTransparentPackLetsTheHitTestThroughAnOpaqueOneDoesNot)
{
    Open("Low", "", Button("A", 200, 200));
    Open("Top", "mouse_transparent=\"1\"", Button("T", 600, 600));
    ClickAt(200, 200);
    EXPECT_EQ("A", Hovered());
    EXPECT_EQ("A ", LogText());
    ClickAt(600, 600);
    EXPECT_EQ("A T ", LogText());

    // Opaque: nothing of the pack below is hit, also where the top pack has nothing.
    Desktop("Top")->SetMouseTransparent(false);
    ClickAt(200, 200);
    EXPECT_EQ("none", Hovered());
    EXPECT_TRUE(Man().GetHitList().empty());
    EXPECT_EQ("A T ", LogText());
    // The desktops' materials are clear: where no control is, nothing is under the mouse.
    ClickAt(400, 400);
    EXPECT_EQ("none", Hovered());
}

TEST_F(GUIMan, ClickThroughGoesDownTheClickQueueAsHandlersLeaveIt)
{
    lua_register(mWorld.mLuaMan->GetState(), "clearClickQueue",
                 [](lua_State*) -> int
                 {
                     SGUIMan()->ClearClickQueue();
                     return 0;
                 });
    Open("Menu", "",
         Button("lower", 200, 200, "click_always=\"1\"") + Button("plain", 210, 210) +
             Button("upper", 220, 220, "click_always=\"1\""));
    ClickAt(230, 230);
    EXPECT_EQ((std::vector<std::string>{"lower", "plain", "upper"}),
              (std::vector<std::string>{Man().GetHitList()[0]->GetName(), Man().GetHitList()[1]->GetName(),
                                        Man().GetHitList()[2]->GetName()}));
    // The topmost once, then the lower ones still queued; "plain" has no click_always.
    EXPECT_EQ("upper lower ", LogText());
    ASSERT_TRUE(mWorld.Run("log = ''"));
    auto* upper = Man().GetHoveredObject();
    auto* onClick =
        dynamic_cast<CSimpleProperty<std::string>*>(upper->GetProperties().FindByName("on_click"));
    onClick->Set("log = log .. 'upper ' clearClickQueue()");
    mWorld.ClickLeft();
    EXPECT_EQ("upper ", LogText());
}

TEST_F(GUIMan, APressCapturesTheReleaseWhereverTheMouseGoes)
{
    Open("Menu", "",
         Button("A", 200, 200, Log("on_mouse_down", "downA") + " " + Log("on_mouse_up", "upA")) +
             Button("B", 400, 200, Log("on_mouse_down", "downB") + " " + Log("on_mouse_up", "upB")));
    MoveTo(200, 200);
    mWorld.mInput->OnMouseDown(INPUT_BUTTON_LEFT);
    auto* a = dynamic_cast<CGUIButton*>(Man().GetHoveredObject());
    ASSERT_NE(nullptr, a);
    EXPECT_TRUE(a->IsPressed());
    MoveTo(400, 200);
    EXPECT_EQ("B", Hovered());
    EXPECT_EQ(a, Man().GetPressedObject());
    EXPECT_FALSE(a->IsPressed()) << "leaving the button releases its look";
    mWorld.mInput->OnMouseUp(INPUT_BUTTON_LEFT);
    EXPECT_EQ("downA A upA ", LogText());
    EXPECT_EQ(nullptr, Man().GetPressedObject());
}

TEST_F(GUIMan, FocusGoesToInputsOnClickAndTheKeysFollowIt)
{
    Open("Form", "", Button("ok", 600, 200));
    auto* first = new CTestInput("first");
    auto* second = new CTestInput("second");
    CGameObject* desktop = Pack("Form")->GetRoot();
    for (CTestInput* input : {first, second})
    {
        input->SetSize(CVector2(100, 50));
        ASSERT_TRUE(desktop->GetChildren().Add(input));
    }
    first->SetPosition(CVector2(200, 200));
    second->SetPosition(CVector2(400, 200));

    ClickAt(200, 200);
    EXPECT_EQ(first, Man().GetFocusObject());
    EXPECT_TRUE(first->IsFocused());
    ClickAt(400, 200);
    EXPECT_EQ(second, Man().GetFocusObject());
    EXPECT_FALSE(first->IsFocused());
    EXPECT_TRUE(second->IsFocused());
    // A click on anything else keeps the focus; only inputs take it.
    ClickAt(600, 200);
    EXPECT_EQ(second, Man().GetFocusObject());
    Man().SetFocus(Man().GetHoveredObject());
    EXPECT_EQ(second, Man().GetFocusObject());

    // Keys go to the focus; Enter too, while the desktop's on_enter is empty.
    mWorld.mInput->OnKeyDown(65);
    mWorld.mInput->OnChar(L'a');
    mWorld.mInput->OnKeyUp(65);
    mWorld.mInput->OnKeyDown(13);
    EXPECT_EQ((std::vector<std::string>{"down65", "chara", "up65", "down13"}), second->mEvents);
    auto* onEnter =
        dynamic_cast<CSimpleProperty<std::string>*>(desktop->GetProperties().FindByName("on_enter"));
    onEnter->Set("log = log .. 'enter '");
    mWorld.mInput->OnKeyDown(13);
    EXPECT_EQ(4u, second->mEvents.size());
    EXPECT_EQ("ok enter ", LogText());

    // The focus object goes with its pack, unregistered as it is.
    Man().SetFocus(nullptr);
    EXPECT_FALSE(second->IsFocused());
    Man().SetFocus(first);
    Man().ClosePack(Pack("Form"));
    mWorld.PostUpdate();
    EXPECT_EQ(nullptr, Man().GetFocusObject());
    EXPECT_FALSE(mWorld.mInput->OnKeyDown(65));
}

TEST_F(GUIMan, AnInvisiblePackIsNeitherHitUpdatedNorAskedButStaysOpen)
{
    Open("Menu", "on_escape=\"log = log .. 'escape '\"",
         Button("A", 200, 200, "on_update=\"log = log .. 'update '\""));
    const int32_t id = mWorld.GUIId("Menu/A");
    ASSERT_NE(-1, id);
    MoveTo(200, 200);
    Man().Update();
    mWorld.mInput->OnKeyDown(27);
    EXPECT_EQ("update escape ", LogText());

    Desktop("Menu")->SetVisible(false);
    ASSERT_TRUE(mWorld.Run("log = ''"));
    MoveTo(200, 200);
    EXPECT_EQ("none", Hovered());
    Man().Update();
    EXPECT_FALSE(mWorld.mInput->OnKeyDown(27));
    mWorld.ClickLeft();
    EXPECT_EQ("", LogText());
    EXPECT_EQ(id, mWorld.GUIId("Menu/A"));
    EXPECT_EQ(1u, Man().GetPacks().size());
    EXPECT_TRUE(Man().GetVisiblePacks().empty());
}

TEST_F(GUIMan, PacksMoveInTheDrawingOrder)
{
    for (const char* name : {"A", "B", "C"})
        Open(name, "", "");
    EXPECT_EQ((std::vector<std::string>{"A", "B", "C"}), PackNames());
    EXPECT_FALSE(Man().MovePack(Pack("A"), Pack("A"))) << "the bottom pack sent to the back stays";
    EXPECT_TRUE(Man().MovePack(Pack("A"), nullptr));
    EXPECT_EQ((std::vector<std::string>{"B", "C", "A"}), PackNames());
    EXPECT_TRUE(Man().MovePack(Pack("A"), Pack("B")));
    EXPECT_EQ((std::vector<std::string>{"A", "B", "C"}), PackNames());
    EXPECT_TRUE(Man().MovePack(Pack("B"), Pack("A")));
    EXPECT_EQ((std::vector<std::string>{"B", "A", "C"}), PackNames());
    EXPECT_FALSE(Man().MovePack(nullptr, Pack("A")));
    CGUIPack loose;
    EXPECT_FALSE(Man().MovePack(&loose, nullptr));
    EXPECT_FALSE(Man().ClosePack(&loose));
    EXPECT_FALSE(Man().ClosePack(nullptr));
}

TEST_F(GUIMan, OpeningAgainReplacesThePackOnlyWhenTheDesktopIsNamedLikeTheFolder)
{
    Open("Menu", "", Button("A", 200, 200));
    CGUIPack* first = Pack("Menu");
    Open("Menu", "", Button("A", 200, 200));
    EXPECT_NE(first, Pack("Menu"));
    EXPECT_TRUE(Man().IsPackQueued(first));
    EXPECT_EQ(1u, Man().GetPacks().size());

    // Folder "Other", desktop "Main": the second open finds nothing to replace and is refused.
    Open("Main", "", "", "Other");
    CGUIPack* main = Pack("Main");
    mWorld.mMessages.Clear();
    EXPECT_FALSE(Man().OpenGUI("Other"));
    EXPECT_EQ(main, Pack("Main"));
    EXPECT_EQ(2u, Man().GetPacks().size());
    EXPECT_EQ("String already exists", mWorld.LastMessage());
    mWorld.PostUpdate();
}

TEST_F(GUIMan, APackThatDoesNotOpenSaysWhyOnTheConsole)
{
    mWorld.WriteGUI("Broken", "<GUI><DESKTOP name=\"B\">\n</GUI>");
    mWorld.WriteGUI("Window", "<GUI><WINDOW name=\"w\"/></GUI>");
    mWorld.WriteAsset("GUI/Empty/readme.txt", "");
    struct TCase
    {
        const char* mName;
        const char* mReason;
    };
    const TCase cases[] = {
        {"Nowhere", "GUI pack \"Nowhere\" not opened: no folder \"GUI/Nowhere\""},
        {"Empty", "GUI pack \"Empty\" not opened: no file \"GUI/Empty/gui.xml\""},
        {"Broken", "GUI pack \"Broken\" not opened: \"GUI/Broken/gui.xml\" does not parse: "},
        {"Window", "GUI pack \"Window\" not opened: the first element inside GUI is not a DESKTOP"},
        {"../Broken", "GUI pack \"../Broken\" not opened: not a folder name inside \"GUI\""},
        {"", "GUI pack \"\" not opened: not a folder name inside \"GUI\""},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.mName);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(Man().OpenGUI(c.mName));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(std::string::npos, out.find(c.mReason)) << out;
    }
    EXPECT_TRUE(Man().GetPacks().empty());
}

TEST_F(GUIMan, AButtonThatClosesItsOwnPackLeavesNothingDangling)
{
    Open("Self", "",
         Button("under", 200, 200, "click_always=\"1\"") +
             Button("closer", 210, 210,
                    "on_click=\"guiPack.unload(guiPack.getIDByName('Self')) log = log .. 'closed '\" " +
                        Log("on_mouse_up", "up")));
    MoveTo(220, 220);
    ASSERT_EQ("closer", Hovered());
    mWorld.mInput->OnMouseDown(INPUT_BUTTON_LEFT);
    // The pack left at once: its objects are unregistered, the hover and the press forgotten, and the
    // object under the closer waits for no click any more.
    EXPECT_EQ("closed ", LogText());
    EXPECT_TRUE(Man().GetPacks().empty());
    EXPECT_EQ(nullptr, Man().GetHoveredObject());
    EXPECT_EQ(nullptr, Man().GetPressedObject());
    EXPECT_TRUE(Man().GetVisiblePacks().empty());
    mWorld.PostUpdate();
    EXPECT_TRUE(Man().GetHitList().empty());
    EXPECT_FALSE(Man().RenderHint());
    mWorld.mInput->OnMouseUp(INPUT_BUTTON_LEFT);
    mWorld.mInput->OnMouseMove();
    EXPECT_EQ("closed ", LogText());
    MoveTo(220, 220);
    EXPECT_EQ("none", Hovered());
}

// Two presses in one frame (no hover step between them) on an object whose click deletes it, its window or
// its pack: the first click does, the second press reaches nothing of what went, nor the level's message.
TEST_F(GUIMan, WhatAClickDeletedGetsNoFurtherEventInItsFrame)
{
    struct TCase
    {
        const char* mName;
        std::string mOnClick;
        std::string mLog;
    };
    const std::string events =
        Log("on_mouse_down", "down") + " " + Log("on_mouse_up", "up") + " " + Log("on_mouse_move", "move");
    const std::vector<TCase> cases = {
        // The button under it, clicked through, stays and is clicked by either press.
        {"the button deletes itself", "gui.delete({0})", "down click under under "},
        {"the button deletes its window", "gui.delete(gui.getIDByPath('Menu/W'))", "down click "},
        {"the button closes its pack", "guiPack.unload(guiPack.getIDByName('Menu'))", "down click "},
    };
    for (const TCase& c : cases)
    {
        ASSERT_TRUE(mWorld.Run("log = ''"));
        Open("Menu", "",
             "<WINDOW name=\"W\" position=\"200;200\" size=\"300;300\">" +
                 Button("B", 0, 0, "click_always=\"1\" " + Log("on_click", "under")) +
                 Button("X", 0, 0, "on_click=\"log = log .. 'click ' " + c.mOnClick + "\" " + events) +
                 "</WINDOW>");
        MoveTo(200, 200);
        ASSERT_EQ("X", Hovered()) << c.mName;
        mWorld.ClickLeft();
        mWorld.ClickLeft();
        mWorld.mInput->OnMouseMove();
        EXPECT_EQ(c.mLog, LogText()) << c.mName;
        EXPECT_EQ("", mWorld.LastMessage()) << c.mName;
        mWorld.PostUpdate();
        Man().CloseAll();
        mWorld.PostUpdate();
    }
}

// A list's item (a part of the list, never registered) pressed, then its list deleted or its pack closed by
// a handler of the same frame: the release goes nowhere, and the list changes no selection.
TEST_F(GUIMan, APressedPartOfWhatWentGetsNoRelease)
{
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"the list deleted", "gui.delete(gui.getIDByPath('Lst/list'))"},
        {"its pack closed", "guiPack.unload(guiPack.getIDByName('Lst'))"},
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE(mWorld.Run("log = ''"));
        Open("Lst", "",
             "<LISTBOX name=\"list\" position=\"300;300\" size=\"200;100\" item_height=\"20\" "
             "scroll_width=\"10\" scroll_btn_size=\"10\" " +
                 Log("on_selection_changed", "selected") + "><INTERNAL/></LISTBOX>");
        ASSERT_TRUE(mWorld.Run("listBox.addItem(gui.getIDByPath('Lst/list'), 'a')"));
        MoveTo(250, 340);
        ASSERT_NE(nullptr, Man().GetHoveredObject()) << c.first;
        ASSERT_EQ(-1, Man().GetHoveredObject()->GetRegistryID()) << c.first << ": " << Hovered();
        mWorld.mInput->OnMouseDown(INPUT_BUTTON_LEFT);
        ASSERT_TRUE(mWorld.Run(c.second)) << c.first;
        mWorld.mInput->OnMouseMove();
        mWorld.mInput->OnMouseUp(INPUT_BUTTON_LEFT);
        EXPECT_EQ("", LogText()) << c.first;
        mWorld.PostUpdate();
        Man().CloseAll();
        mWorld.PostUpdate();
    }
}

TEST_F(GUIMan, CreditsRefilledUnderAPressedLabelLeaveNothingDangling)
{
    mWorld.WriteAsset(
        "Locale/credits.xml",
        "<Workbook><Worksheet><Table><Row><Cell><Data>big</Data></Cell><Cell><Data>Us</Data></Cell>"
        "</Row><Row><Cell><Data>big</Data></Cell></Row></Table></Worksheet></Workbook>");
    mWorld.ReloadTexts();
    Open("Credits", "", "<CONTROL name=\"list\" position=\"500;500\" size=\"300;10\"/>");
    const std::string fill =
        "utility.fillGUIControlByCredits(" + std::to_string(mWorld.GUIId("Credits/list")) + ")";
    ASSERT_TRUE(mWorld.Run(fill));
    CGameObject* list = mWorld.FindGUI("Credits/list");
    ASSERT_EQ(2u, list->GetChildren().GetCount());
    // The labels are clear; this one is hit by its box. It spans 500..800 and 475..500.
    auto* box = dynamic_cast<CSimpleProperty<bool>*>(
        list->FindByPath("label_0")->GetProperties().FindByName("box_boundary"));
    box->Set(true);
    MoveTo(600, 490);
    ASSERT_EQ("label_0", Hovered());
    CGameObject* old = Man().GetHoveredObject();
    mWorld.mInput->OnMouseDown(INPUT_BUTTON_LEFT);
    EXPECT_EQ(old, Man().GetPressedObject());
    // As a handler would: the labels are replaced while one is hovered and pressed.
    ASSERT_TRUE(mWorld.Run(fill));
    EXPECT_EQ(nullptr, old->GetParent());
    EXPECT_TRUE(Man().IsObjectQueued(old));
    EXPECT_EQ(2u, list->GetChildren().GetCount());
    mWorld.PostUpdate();
    EXPECT_EQ(nullptr, Man().GetPressedObject());
    EXPECT_EQ(nullptr, Man().GetHoveredObject());
    EXPECT_EQ(nullptr, mWorld.mGUIMan->GetCursorMan().GetActiveObject());
    mWorld.mInput->OnMouseUp(INPUT_BUTTON_LEFT);
    mWorld.mInput->OnMouseMove();
    // The new label is clear and not hit by its box: the list under it is.
    MoveTo(600, 490);
    EXPECT_EQ("list", Hovered());
}

TEST_F(GUIMan, DeletedObjectsGoAtThePostUpdateOnceAndRootsStay)
{
    Open("Menu", "", Button("A", 200, 200) + Button("B", 400, 200));
    CGameObject* a = mWorld.FindGUI("Menu/A");
    MoveTo(200, 200);
    ASSERT_EQ(a, Man().GetHoveredObject());
    EXPECT_FALSE(Man().DeleteObject(Pack("Menu")->GetRoot())) << "a pack goes only whole";
    EXPECT_FALSE(Man().DeleteObject(nullptr));
    EXPECT_TRUE(Man().DeleteObject(a));
    EXPECT_FALSE(Man().DeleteObject(a)) << "no longer registered";
    EXPECT_EQ(-1, mWorld.GUIId("Menu/A"));
    EXPECT_EQ(nullptr, Man().GetHoveredObject());
    EXPECT_EQ(a, Pack("Menu")->GetRoot()->FindByPath("A")) << "still in its tree until the post-update";
    // Its pack closed in the same frame: each object is destroyed once.
    Man().ClosePack(Pack("Menu"));
    mWorld.PostUpdate();
    EXPECT_TRUE(Man().GetPacks().empty());
    EXPECT_TRUE(mWorld.mGameMan->IsUnloadRequested());
}

TEST_F(GUIMan, UnloadingTheLevelWithItsGUIsClosesItsOwnPacksOnly)
{
    Open("Hud", "", "");
    Open("Menu", "", "");
    mWorld.mLevelMan->AddLevelGUIPack(Pack("Hud"));
    mWorld.mLevelMan->UnloadWithGUIs();
    EXPECT_EQ(std::vector<std::string>{"Menu"}, PackNames());
    EXPECT_TRUE(mWorld.mLevelMan->GetLevelGUIPacks().empty());
    mWorld.PostUpdate();
    EXPECT_EQ(std::vector<std::string>{"Menu"}, PackNames());
}

TEST_F(GUIMan, TheGUIHidesTheLevelOnlyWhereItHasAnObject)
{
    mWorld.WriteRoom("Room", "<OBJECT name=\"crate\" position=\"300;300\" size=\"200;200\" " +
                                 Log("on_click", "crate") + "/>");
    ASSERT_TRUE(mWorld.mLevelMan->LoadLocationPack("Room"));
    ASSERT_TRUE(mWorld.mLevelMan->SetCurrentLocation(mWorld.mLevelMan->FindLocationPack("Room")));
    Open("Hud", "", Button("reset", 380, 300));
    // Over the part of the crate under the button: only the button.
    ClickAt(370, 300);
    EXPECT_EQ("reset ", LogText());
    EXPECT_EQ(nullptr, mWorld.mLevelMan->GetHoveredObject());
    // Beside the button: the crate.
    ClickAt(250, 300);
    EXPECT_EQ("reset crate ", LogText());
    EXPECT_EQ("crate", mWorld.mGUIMan->GetCursorMan().GetActiveObject()->GetName());
}

namespace
{
class CCountingListener : public ILoaderListener
{
public:
    void OnItemLoaded(CLoader* iLoader) override { ++mCount; }
    int mCount = 0;
};
} // namespace

TEST_F(GUIMan, TheRecordKeepsTheOrderAndTheIDsWithAnEmptyCursorPart)
{
    Open("First", "", Button("A", 200, 200) + "<CHECKBOX name=\"box\" position=\"400;400\"/>");
    Open("Second", "mouse_transparent=\"1\"", Button("B", 200, 200));
    Man().MovePack(Pack("Second"), Pack("First"));
    dynamic_cast<CGUICheckBox*>(mWorld.FindGUI("First/box"))->SetChecked(true);
    const std::vector<std::string> paths = {"First", "First/A", "First/box", "Second", "Second/B"};
    std::vector<int32_t> ids;
    for (const std::string& path : paths)
        ids.push_back(mWorld.GUIId(path));
    const int32_t firstPack = Pack("First")->GetRegistryID();
    const int32_t secondPack = Pack("Second")->GetRegistryID();

    CMemoryStream record;
    ASSERT_TRUE(Man().Save(record));
    const std::vector<uint8_t> head = {0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0};
    ASSERT_GT(record.GetSize(), head.size());
    EXPECT_EQ(head, std::vector<uint8_t>(record.GetData(), record.GetData() + head.size()));

    record.Seek(0, CStream::SeekSet);
    CCountingListener listener;
    Man().SetLoaderListener(&listener);
    ASSERT_TRUE(Man().Load(record));
    Man().SetLoaderListener(nullptr);
    EXPECT_EQ(2, listener.mCount);
    EXPECT_EQ((std::vector<std::string>{"Second", "First"}), PackNames());
    EXPECT_EQ(firstPack, Pack("First")->GetRegistryID());
    EXPECT_EQ(secondPack, Pack("Second")->GetRegistryID());
    for (size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(ids[i], mWorld.GUIId(paths[i])) << paths[i];
    auto* box = dynamic_cast<CGUICheckBox*>(mWorld.FindGUI("First/box"));
    ASSERT_NE(nullptr, box);
    EXPECT_TRUE(box->IsChecked());
    EXPECT_TRUE(Desktop("Second")->IsMouseTransparent());
    // The restored packs work as opened ones.
    ClickAt(200, 200);
    EXPECT_EQ("A ", LogText()) << "the transparent pack at the bottom, the first on top";
}

TEST_F(GUIMan, ARecordFailingAtTheSecondPackLeavesNoPackOpen)
{
    Open("First", "", Button("A", 200, 200));
    Open("Second", "", Button("B", 200, 200));
    CMemoryStream record;
    ASSERT_TRUE(Man().Save(record));
    CMemoryStream firstOnly;
    ASSERT_TRUE(Man().ClosePack(Pack("Second")));
    ASSERT_TRUE(Man().Save(firstOnly));
    // The whole record but the last bytes of the second pack.
    CMemoryStream cut(record.GetData(), record.GetSize() - 6);
    mWorld.mMessages.Clear();
    EXPECT_FALSE(Man().Load(cut));
    EXPECT_TRUE(Man().GetPacks().empty());
    EXPECT_EQ(0u, Man().GetPackRegistry().GetCount());
    EXPECT_EQ(0u, Man().GetObjectRegistry().GetCount());
    // A count beyond the data is refused before anything is read.
    std::vector<uint8_t> bytes(firstOnly.GetData(), firstOnly.GetData() + firstOnly.GetSize());
    bytes[15] = 0xFF;
    bytes[16] = 0xFF;
    CMemoryStream huge(bytes.data(), uint32_t(bytes.size()));
    EXPECT_FALSE(Man().Load(huge));
    EXPECT_TRUE(Man().GetPacks().empty());
    // The good record still loads afterwards.
    firstOnly.Seek(0, CStream::SeekSet);
    ASSERT_TRUE(Man().Load(firstOnly));
    EXPECT_EQ(std::vector<std::string>{"First"}, PackNames());
}

TEST_F(GUIMan, SaveStateHandlersRunForEveryObjectOfEveryPack)
{
    Open("First", "on_savestate=\"log = log .. 'desk{0} '\"",
         Button("A", 200, 200, "on_savestate=\"log = log .. 'A '\" on_loadstate=\"log = log .. 'loadA '\""));
    Open("Second", "", Button("B", 200, 200, "on_savestate=\"log = log .. 'B '\""));
    Man().PrepareSave();
    EXPECT_EQ("desk" + std::to_string(mWorld.GUIId("First")) + " A B ", LogText());
    ASSERT_TRUE(mWorld.Run("log = ''"));
    Man().FinishLoad();
    EXPECT_EQ("loadA ", LogText());
}

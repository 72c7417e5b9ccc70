// Scroll bars and progress bars: the setter chains, the geometry of the buttons and the slider, stepping and
// dragging with the mouse, the events passed on to the bar, the XML with its built-in buttons and the binary
// form; the progress bar's filled part.

#include "app/Input.h"
#include "core/MemoryStream.h"
#include "core/Stream.h"
#include "render/Material.h"
#include "scene/GameObjectFactory.h"
#include "scene/GameObjectTypes.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/GUIButton.h"
#include "ui/GUIProgressBar.h"
#include "ui/GUIScrollBar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
using GUIBars = UiTest;

// A bar 100 x 10 at the origin: the track runs from -40 to 40 between two buttons 10 wide.
// Attributes not written load as the properties' defaults (max, page, step and button size 0), so these are.
const std::string kRange = "max=\"100\" large_change=\"10\" small_change=\"1\" btn_size=\"10\" ";
const std::string kBar =
    "<SCROLLBAR size=\"100;10\" " + kRange + "on_value_changed=\"changed({0})\"><INTERNAL/></SCROLLBAR>";

// Records the events an object reports.
class CEventLog : public IGameObjectEventListener
{
public:
    void OnObjectEvent(CGameObject* iObject, int32_t iEvent) override { mEvents.push_back(iEvent); }
    std::vector<int32_t> mEvents;
};

// The object's left edge and width in its parent's space (no pivot or position of the parent).
float LeftEdge(const CGameObject& iObject)
{
    return iObject.GetPosition().x - iObject.GetPivot().x - iObject.GetSize().x / 2.0f;
}

// The input state with a renderer over the recording device: the mouse at a world point is the pixel
// (x, 768 - y) of the 1024 x 768 view.
class CMouseWorld
{
public:
    CMouseWorld()
    {
        mAssets.StartRecordingRenderer();
        SetInput(&mInput);
    }
    ~CMouseWorld() { SetInput(nullptr); }
    void MoveTo(float iX, float iY)
    {
        mInput.SetMousePosition(int32_t(std::lround(iX)), int32_t(std::lround(768.0f - iY)));
    }

    CAssetWorld mAssets;
    CInput mInput;
};
} // namespace

TEST_F(GUIBars, TheSetterChainsKeepTheRangeThePageAndTheValueInOrder)
{
    struct TCase
    {
        const char* mName;
        std::function<void(CGUIScrollBar&)> mChange;
        float mMin, mMax, mValue, mLarge;
        size_t mHandlerRuns;
    };
    // From min 0, max 100, value 50, page 10.
    const TCase cases[] = {
        {"max below min", [](CGUIScrollBar& b) { b.SetMax(-10); }, -10, -10, -10, 0, 0},
        {"min above max", [](CGUIScrollBar& b) { b.SetMin(200); }, 200, 200, 200, 0, 0},
        {"max into the value", [](CGUIScrollBar& b) { b.SetMax(30); }, 0, 30, 30, 10, 0},
        {"page 0 is 1", [](CGUIScrollBar& b) { b.SetLargeChange(0); }, 0, 100, 50, 1, 0},
        {"page beyond the range", [](CGUIScrollBar& b) { b.SetLargeChange(500); }, 0, 100, 50, 100, 0},
        {"page of a half range",
         [](CGUIScrollBar& b)
         {
             b.SetMax(0.5f);
             b.SetLargeChange(3);
         },
         0, 0.5f, 0.5f, 0.5f, 0},
        {"a page below 1 on a half range",
         [](CGUIScrollBar& b)
         {
             b.SetMax(0.5f);
             b.SetLargeChange(0);
         },
         0, 0.5f, 0.5f, 1, 0},
        {"value above max", [](CGUIScrollBar& b) { b.SetValue(150); }, 0, 100, 100, 10, 1},
        {"value below min", [](CGUIScrollBar& b) { b.SetValue(-5); }, 0, 100, 0, 10, 1},
        {"the same value", [](CGUIScrollBar& b) { b.SetValue(50); }, 0, 100, 50, 10, 1},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.mName);
        std::unique_ptr<CGUIScrollBar> bar = LoadAs<CGUIScrollBar>(kBar);
        bar->SetValue(50);
        CHandlerLog handlers;
        c.mChange(*bar);
        EXPECT_FLOAT_EQ(c.mMin, bar->GetMin());
        EXPECT_FLOAT_EQ(c.mMax, bar->GetMax());
        EXPECT_FLOAT_EQ(c.mValue, bar->GetValue());
        EXPECT_FLOAT_EQ(c.mLarge, bar->GetLargeChange());
        EXPECT_EQ(c.mHandlerRuns, handlers.Texts().size());
    }
}

TEST_F(GUIBars, ButtonsAndSliderFollowTheSizeThePageAndTheValue)
{
    std::unique_ptr<CGUIScrollBar> bar = LoadAs<CGUIScrollBar>(kBar);
    CGUIButton& left = *bar->GetLeftButton();
    CGUIButton& right = *bar->GetRightButton();
    CGUIButton& slider = *bar->GetSlider();
    EXPECT_FLOAT_EQ(-50, LeftEdge(left));
    EXPECT_FLOAT_EQ(10, left.GetSize().x);
    EXPECT_FLOAT_EQ(40, LeftEdge(right));
    EXPECT_FLOAT_EQ(10, right.GetSize().y);
    // Page 10 of a range of 100 on a track of 80: a slider 8 long at the track's start.
    EXPECT_FLOAT_EQ(-40, LeftEdge(slider));
    EXPECT_FLOAT_EQ(8, slider.GetSize().x);
    bar->SetValue(45);
    EXPECT_FLOAT_EQ(-4, LeftEdge(slider));
    // A value above max - page is accepted: the slider reaches over the right button.
    bar->SetValue(100);
    EXPECT_FLOAT_EQ(40, LeftEdge(slider));
    // btn_size 60 on a bar 100 wide is (100 - 5) / 2.
    bar->SetBtnSize(60);
    EXPECT_FLOAT_EQ(47.5f, bar->GetBtnSize());
    EXPECT_FLOAT_EQ(47.5f, left.GetSize().x);
    EXPECT_FLOAT_EQ(0.5f, slider.GetSize().x);
    // A new size places the buttons at the new ends (its owners size it through its properties).
    bar->SetBtnSize(10);
    bar->SetSize(CVector2(200, 20));
    EXPECT_FLOAT_EQ(90, LeftEdge(right));
    EXPECT_FLOAT_EQ(20, right.GetSize().y);
    // An empty range: the slider fills the track.
    bar->SetMax(0);
    EXPECT_FLOAT_EQ(180, slider.GetSize().x);
    EXPECT_FLOAT_EQ(-90, LeftEdge(slider));
}

TEST_F(GUIBars, TheStepButtonsStepOnTheirClickAndTellTheBarsOwnHandlers)
{
    std::unique_ptr<CGUIScrollBar> bar = LoadAs<CGUIScrollBar>(
        "<SCROLLBAR size=\"100;10\" max=\"100\" large_change=\"10\" btn_size=\"10\" small_change=\"4\" "
        "on_value_changed=\"changed({0})\" "
        "on_click=\"click()\" on_mouse_down=\"down()\" on_mouse_up=\"up()\"><INTERNAL/></SCROLLBAR>");
    CEventLog owner;
    bar->SetEventListener(&owner);
    CHandlerLog handlers;
    // At min the left button still sets the value, to itself.
    bar->GetLeftButton()->OnClick(INPUT_BUTTON_LEFT);
    EXPECT_FLOAT_EQ(0, bar->GetValue());
    EXPECT_EQ((std::vector<std::string>{"changed(-1)", "click()"}), handlers.Texts());
    handlers.Clear();
    bar->GetRightButton()->OnMouseDown(INPUT_BUTTON_LEFT);
    bar->GetRightButton()->OnClick(INPUT_BUTTON_LEFT);
    bar->GetRightButton()->OnMouseUp(INPUT_BUTTON_LEFT);
    EXPECT_FLOAT_EQ(4, bar->GetValue());
    EXPECT_EQ((std::vector<std::string>{"down()", "changed(-1)", "click()", "up()"}), handlers.Texts());
    // The right button stops at max - page; from a value a script put above that, it steps down to it.
    for (int i = 0; i < 30; ++i)
        bar->GetRightButton()->OnClick(INPUT_BUTTON_LEFT);
    EXPECT_FLOAT_EQ(90, bar->GetValue());
    bar->SetValue(98);
    bar->GetRightButton()->OnClick(INPUT_BUTTON_LEFT);
    EXPECT_FLOAT_EQ(90, bar->GetValue());
    // Enter and leave stay with the button; the rest reaches the bar's listener as the bar's own events.
    owner.mEvents.clear();
    bar->GetSlider()->OnMouseEnter();
    bar->GetSlider()->OnMouseMove();
    bar->GetSlider()->OnMouseLeave();
    EXPECT_EQ(std::vector<int32_t>{GameObjectEventMouseMove}, owner.mEvents);
}

TEST_F(GUIBars, DraggingTheSliderFollowsTheMouseUpToMaxLessThePage)
{
    CMouseWorld mouse;
    std::unique_ptr<CGUIScrollBar> bar = LoadAs<CGUIScrollBar>(
        "<SCROLLBAR position=\"500;300\" size=\"100;10\" " + kRange + "><INTERNAL/></SCROLLBAR>");
    CGUIButton* slider = bar->GetSlider();
    mouse.MoveTo(464, 300);
    slider->OnMouseDown(INPUT_BUTTON_LEFT);
    EXPECT_TRUE(bar->IsDragging());
    // 80 units of track are the range of 100: 20 units right are 25.
    mouse.MoveTo(484, 300);
    slider->OnMouseMove();
    EXPECT_NEAR(25, bar->GetValue(), 0.01);
    mouse.MoveTo(1000, 300);
    slider->OnMouseMove();
    EXPECT_FLOAT_EQ(90, bar->GetValue());
    mouse.MoveTo(0, 300);
    slider->OnMouseMove();
    EXPECT_FLOAT_EQ(0, bar->GetValue());
    slider->OnMouseUp(INPUT_BUTTON_LEFT);
    EXPECT_FALSE(bar->IsDragging());
    mouse.MoveTo(484, 300);
    slider->OnMouseMove();
    EXPECT_FLOAT_EQ(0, bar->GetValue());

    // A turned bar drags along its own length: a quarter turn clockwise runs from the top down.
    bar->SetAngle(-1.5707964f);
    mouse.MoveTo(500, 300);
    slider->OnMouseDown(INPUT_BUTTON_LEFT);
    mouse.MoveTo(500, 280);
    slider->OnMouseMove();
    EXPECT_NEAR(25, bar->GetValue(), 0.01);
}

TEST_F(GUIBars, ABarTurnedUprightByItsAngleIsHitSteppedAndDraggedAlongItsLength)
{
    // A bar 100 long and 10 thick at (500, 300) turned a quarter each way: world y = 300 + turn x (local x).
    // Its arrows cover local x -50..-40 and 40..50; at the value 45 the slider covers -4..4 of the track.
    struct TCase
    {
        const char* mAngle;
        float mTurn; // +1: `min` at the bottom, -1: `min` at the top
    };
    for (const TCase& c : {TCase{"1.5707964", 1.0f}, TCase{"-1.5707964", -1.0f}})
    {
        SCOPED_TRACE(c.mAngle);
        CMouseWorld mouse;
        std::unique_ptr<CGUIScrollBar> bar =
            LoadAs<CGUIScrollBar>("<SCROLLBAR position=\"500;300\" angle=\"" + std::string(c.mAngle) +
                                  "\" size=\"100;10\" value=\"45\" " + kRange + "><INTERNAL/></SCROLLBAR>");
        auto at = [&](float iX, float iLocal)
        { return bar->FindObjectAt(CVector2(iX, 300 + c.mTurn * iLocal)); };
        EXPECT_EQ(bar->GetLeftButton(), at(500, -45));
        EXPECT_EQ(bar->GetRightButton(), at(500, 45));
        EXPECT_EQ(bar->GetSlider(), at(503, 0));
        EXPECT_EQ(bar.get(), at(500, 20)) << "the track";
        EXPECT_EQ(bar.get(), at(500, -20)) << "the track";
        EXPECT_EQ(nullptr, at(507, 0)) << "beside the bar";
        EXPECT_EQ(nullptr, at(500, 55)) << "beyond its end";

        bar->GetRightButton()->OnClick(INPUT_BUTTON_LEFT);
        EXPECT_FLOAT_EQ(46, bar->GetValue());
        bar->GetLeftButton()->OnClick(INPUT_BUTTON_LEFT);
        bar->GetLeftButton()->OnClick(INPUT_BUTTON_LEFT);
        EXPECT_FLOAT_EQ(44, bar->GetValue());

        // 80 units of track are the range of 100: 20 units along the bar are 25.
        mouse.MoveTo(500, 300);
        bar->GetSlider()->OnMouseDown(INPUT_BUTTON_LEFT);
        mouse.MoveTo(520, 300 + c.mTurn * 20);
        bar->GetSlider()->OnMouseMove();
        EXPECT_NEAR(69, bar->GetValue(), 0.01);
        mouse.MoveTo(500, 300 + c.mTurn * 200);
        bar->GetSlider()->OnMouseMove();
        EXPECT_FLOAT_EQ(90, bar->GetValue());
        bar->GetSlider()->OnMouseUp(INPUT_BUTTON_LEFT);
        // At 90 the slider fills the track's far end, below the right arrow.
        EXPECT_EQ(bar->GetSlider(), at(500, 36));
        EXPECT_EQ(bar->GetRightButton(), at(500, 41));
    }
}

// The track between the slider and the step buttons is the bar itself: a click there pages nothing, the
// value stays, and only the bar's own handlers run.
TEST_F(GUIBars, AClickOnTheTrackChangesNoValue)
{
    std::unique_ptr<CGUIScrollBar> bar = LoadAs<CGUIScrollBar>(
        "<SCROLLBAR size=\"100;10\" value=\"45\" " + kRange +
        "on_value_changed=\"changed({0})\" on_click=\"click()\" on_mouse_down=\"down()\" "
        "on_mouse_up=\"up()\"><INTERNAL/></SCROLLBAR>");
    CHandlerLog handlers;
    for (float x : {-30.0f, 30.0f})
    {
        SCOPED_TRACE(x);
        CGameObject* track = bar->FindObjectAt(CVector2(x, 0));
        ASSERT_EQ(bar.get(), track);
        track->OnMouseDown(INPUT_BUTTON_LEFT);
        track->OnClick(INPUT_BUTTON_LEFT);
        track->OnMouseUp(INPUT_BUTTON_LEFT);
        EXPECT_FLOAT_EQ(45, bar->GetValue());
        EXPECT_EQ((std::vector<std::string>{"down()", "click()", "up()"}), handlers.Texts());
        handlers.Clear();
    }
}

TEST_F(GUIBars, ABarWithoutATrackIgnoresDrags)
{
    CMouseWorld mouse;
    // Buttons of 40 leave a track of 20; the bar then shrunk to 60 (its owners size it so) leaves -20.
    std::unique_ptr<CGUIScrollBar> bar = LoadAs<CGUIScrollBar>(
        "<SCROLLBAR size=\"100;10\" max=\"100\" large_change=\"10\" btn_size=\"40\" value=\"5\">"
        "<INTERNAL/></SCROLLBAR>");
    bar->SetSize(CVector2(60, 10));
    mouse.MoveTo(0, 0);
    bar->GetSlider()->OnMouseDown(INPUT_BUTTON_LEFT);
    mouse.MoveTo(30, 0);
    bar->GetSlider()->OnMouseMove();
    EXPECT_FLOAT_EQ(5, bar->GetValue());
    EXPECT_FALSE(std::isnan(bar->GetSlider()->GetPosition().x));
}

TEST_F(GUIBars, TheSliderIsTheTopmostHitAndAnInvisibleBarHasNone)
{
    std::unique_ptr<CGUIScrollBar> bar = LoadAs<CGUIScrollBar>(kBar);
    std::vector<CGameObject*> hits;
    bar->CollectObjectsAt(CVector2(-36, 0), hits);
    ASSERT_EQ(2u, hits.size());
    EXPECT_EQ(bar.get(), hits[0]);
    EXPECT_EQ(bar->GetSlider(), hits[1]);
    EXPECT_EQ(bar->GetSlider(), bar->FindObjectAt(CVector2(-36, 0)));
    EXPECT_EQ(bar->GetRightButton(), bar->FindObjectAt(CVector2(45, 0)));
    EXPECT_EQ(bar.get(), bar->FindObjectAt(CVector2(0, 0)));
    bar->SetVisible(false);
    EXPECT_EQ(nullptr, bar->FindObjectAt(CVector2(-36, 0)));
    hits.clear();
    bar->CollectObjectsAt(CVector2(-36, 0), hits);
    EXPECT_TRUE(hits.empty());
}

TEST_F(GUIBars, TheButtonsLoadFromInternalByNameAndFollowTheBarsEnabled)
{
    std::unique_ptr<CGUIScrollBar> bar = LoadAs<CGUIScrollBar>(
        "<SCROLLBAR size=\"100;10\" " + kRange +
        "enabled=\"0\"><INTERNAL>"
        "<BUTTON name=\"btnleft\" default_color=\"255;1;0;0\"/><BUTTON name=\"btnslider\" "
        "default_color=\"255;3;0;0\"/><BUTTON name=\"other\" default_color=\"255;9;9;9\"/>"
        "<LABEL name=\"btn\"/></INTERNAL></SCROLLBAR>");
    EXPECT_EQ(1, bar->GetLeftButton()->GetDefaultMaterialProperty().GetMaterial()->GetColor().red);
    EXPECT_EQ(3, bar->GetSlider()->GetDefaultMaterialProperty().GetMaterial()->GetColor().red);
    EXPECT_EQ("btnleft", bar->GetLeftButton()->GetName());
    for (CGUIButton* button : {bar->GetLeftButton(), bar->GetRightButton(), bar->GetSlider()})
        EXPECT_FALSE(button->IsEnabled());
    // Built-in children are no children.
    EXPECT_TRUE(bar->GetChildren().IsEmpty());
}

TEST_F(GUIBars, ACompositeWithoutInternalOrWithABadPartIsDroppedWithOneLineAndItsSiblingsStay)
{
    struct TCase
    {
        const char* mXml;
        const char* mLine;
    };
    const TCase cases[] = {
        {"<SCROLLBAR name=\"s\"/>", "SCROLLBAR \"s\" dropped: no INTERNAL element"},
        {"<SCROLLBAR name=\"t\"><INTERNAL><LABEL name=\"btnleft\"/></INTERNAL></SCROLLBAR>",
         "SCROLLBAR \"t\" dropped: its built-in child \"btnleft\" did not load"},
        {"<LISTBOX name=\"log\" size=\"100;100\" item_height=\"20\"><WINDOW name=\"content\"/></LISTBOX>",
         "LISTBOX \"log\" dropped: no INTERNAL element"},
        {"<LISTBOX name=\"log\"><INTERNAL><WINDOW name=\"scroll\"/></INTERNAL></LISTBOX>",
         "LISTBOX \"log\" dropped: its built-in child \"scroll\" did not load"},
        {"<SCROLLABLEWINDOW name=\"w\"/>", "SCROLLABLEWINDOW \"w\" dropped: no INTERNAL element"},
        {"<LAYOUTWINDOW name=\"l\"><INTERNAL><SCROLLBAR name=\"content\"><INTERNAL/></SCROLLBAR></INTERNAL>"
         "</LAYOUTWINDOW>",
         "LAYOUTWINDOW \"l\" dropped: its built-in child \"content\" did not load"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.mXml);
        testing::internal::CaptureStdout();
        std::unique_ptr<CGameObject> loaded = Load(std::string("<WINDOW><CONTROL name=\"before\"/>") +
                                                   c.mXml + "<CONTROL name=\"after\"/></WINDOW>");
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(std::string::npos, out.find(c.mLine)) << out;
        EXPECT_EQ(std::string::npos, out.find("dropped", out.find("dropped") + 1)) << out;
        ASSERT_EQ(2u, loaded->GetChildren().GetCount());
        EXPECT_NE(nullptr, loaded->GetChildren().FindByName("before"));
        EXPECT_NE(nullptr, loaded->GetChildren().FindByName("after"));
    }
}

TEST_F(GUIBars, AScrollBarComesBackFromItsBinaryForm)
{
    std::unique_ptr<CGUIScrollBar> bar = LoadAs<CGUIScrollBar>(
        "<SCROLLBAR size=\"200;20\" min=\"-5\" max=\"50\" value=\"12\" large_change=\"7\" small_change=\"3\" "
        "btn_size=\"15\"><INTERNAL><BUTTON name=\"btnright\" default_color=\"255;2;0;0\"/></INTERNAL>"
        "</SCROLLBAR>");
    CMemoryStream stream;
    ASSERT_TRUE(bar->Serialize(stream));
    stream.Seek(0, CStream::SeekSet);
    std::unique_ptr<CGameObject> object(CreateGameObject(GameObjectTypeScrollBar, ""));
    ASSERT_TRUE(object->Deserialize(stream));
    EXPECT_EQ(0u, stream.GetRemaining());
    auto* copy = dynamic_cast<CGUIScrollBar*>(object.get());
    ASSERT_NE(nullptr, copy);
    EXPECT_FLOAT_EQ(-5, copy->GetMin());
    EXPECT_FLOAT_EQ(50, copy->GetMax());
    EXPECT_FLOAT_EQ(12, copy->GetValue());
    EXPECT_FLOAT_EQ(7, copy->GetLargeChange());
    EXPECT_FLOAT_EQ(3, copy->GetSmallChange());
    EXPECT_FLOAT_EQ(15, copy->GetBtnSize());
    EXPECT_EQ("btnright", copy->GetRightButton()->GetName());
    EXPECT_EQ(2, copy->GetRightButton()->GetDefaultMaterialProperty().GetMaterial()->GetColor().red);
    EXPECT_FLOAT_EQ(LeftEdge(*bar->GetSlider()), LeftEdge(*copy->GetSlider()));

    // A stream cut inside the buttons' part does not load.
    CMemoryStream cut(stream.GetData(), stream.GetSize() - 10);
    std::unique_ptr<CGameObject> other(CreateGameObject(GameObjectTypeScrollBar, ""));
    CMessageRecorder messages;
    EXPECT_FALSE(other->Deserialize(cut));
}

TEST_F(GUIBars, TheProgressSettersKeepItInTheRange)
{
    std::unique_ptr<CGUIProgressBar> bar =
        LoadAs<CGUIProgressBar>("<PROGRESSBAR size=\"200;20\" max=\"100\" progress=\"75\"/>");
    EXPECT_FLOAT_EQ(75, bar->GetProgress());
    bar->SetProgress(150);
    EXPECT_FLOAT_EQ(100, bar->GetProgress());
    bar->SetMax(40);
    EXPECT_FLOAT_EQ(40, bar->GetProgress());
    bar->SetMin(60);
    EXPECT_FLOAT_EQ(60, bar->GetMax());
    EXPECT_FLOAT_EQ(60, bar->GetProgress());
    // min = max: an empty bar.
    EXPECT_FLOAT_EQ(-100, bar->GetFilledRect().left);
    EXPECT_FLOAT_EQ(-100, bar->GetFilledRect().right);
    bar->SetMin(0);
    bar->SetMax(-20);
    EXPECT_FLOAT_EQ(-20, bar->GetMin());
    EXPECT_FLOAT_EQ(-20, bar->GetProgress());
}

TEST_F(GUIBars, TheFilledPartGrowsFromTheSmallerCoordinateCroppedOrStretched)
{
    struct TCase
    {
        bool mVertical, mStretch;
        CRectF mFilled, mTexRect;
    };
    // 50 % of a bar 200 x 40 whose progress material shows 0.2;0.1;0.6;0.9 of its texture.
    const TCase cases[] = {
        {false, false, CRectF(-100, -20, 0, 20), CRectF(0.2f, 0.1f, 0.4f, 0.9f)},
        {false, true, CRectF(-100, -20, 0, 20), CRectF(0.2f, 0.1f, 0.6f, 0.9f)},
        {true, false, CRectF(-100, -20, 100, 0), CRectF(0.2f, 0.1f, 0.6f, 0.5f)},
        {true, true, CRectF(-100, -20, 100, 0), CRectF(0.2f, 0.1f, 0.6f, 0.9f)},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.mVertical << c.mStretch);
        std::unique_ptr<CGUIProgressBar> bar =
            LoadAs<CGUIProgressBar>("<PROGRESSBAR size=\"200;40\" max=\"100\" progress=\"50\" "
                                    "progressmat_texrect=\"0.2;0.1;0.6;0.9\"/>");
        bar->SetVertical(c.mVertical);
        bar->SetStretch(c.mStretch);
        const CRectF& filled = bar->GetFilledRect();
        const CRectF& texRect = bar->GetFilledTexRect();
        EXPECT_FLOAT_EQ(c.mFilled.left, filled.left);
        EXPECT_FLOAT_EQ(c.mFilled.top, filled.top);
        EXPECT_FLOAT_EQ(c.mFilled.right, filled.right);
        EXPECT_FLOAT_EQ(c.mFilled.bottom, filled.bottom);
        EXPECT_FLOAT_EQ(c.mTexRect.left, texRect.left);
        EXPECT_FLOAT_EQ(c.mTexRect.top, texRect.top);
        EXPECT_FLOAT_EQ(c.mTexRect.right, texRect.right);
        EXPECT_FLOAT_EQ(c.mTexRect.bottom, texRect.bottom);
    }
    // A new size shows only after the next change of a value.
    std::unique_ptr<CGUIProgressBar> bar =
        LoadAs<CGUIProgressBar>("<PROGRESSBAR size=\"200;40\" max=\"100\" progress=\"50\"/>");
    bar->SetSize(CVector2(400, 40));
    EXPECT_FLOAT_EQ(-100, bar->GetFilledRect().left);
    bar->SetProgress(50);
    EXPECT_FLOAT_EQ(-200, bar->GetFilledRect().left);
}

TEST_F(GUIBars, AProgressBarComesBackFromItsBinaryForm)
{
    std::unique_ptr<CGUIProgressBar> bar = LoadAs<CGUIProgressBar>(
        "<PROGRESSBAR size=\"100;10\" min=\"10\" max=\"20\" progress=\"12\" vertical=\"1\" "
        "progressmat_color=\"128;1;2;3\"/>");
    CMemoryStream stream;
    ASSERT_TRUE(bar->Serialize(stream));
    stream.Seek(0, CStream::SeekSet);
    std::unique_ptr<CGameObject> object(CreateGameObject(GameObjectTypeProgressBar, ""));
    ASSERT_TRUE(object->Deserialize(stream));
    auto* copy = dynamic_cast<CGUIProgressBar*>(object.get());
    ASSERT_NE(nullptr, copy);
    EXPECT_FLOAT_EQ(12, copy->GetProgress());
    EXPECT_TRUE(copy->IsVertical());
    EXPECT_EQ(CRGBA(1, 2, 3, 128), copy->GetProgressMaterialProperty().GetMaterial()->GetColor());
    // 20 % of 10 from the bottom.
    EXPECT_FLOAT_EQ(-3, copy->GetFilledRect().bottom);
}

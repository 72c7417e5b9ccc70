// GUI packs drawn on the OpenGL device through SDL's offscreen driver: windows clip what they draw (nested
// ones to the intersection) while hit tests are not clipped, and the GUI hint box at the mouse; scrollable
// windows and list boxes show their content only inside, progress bars their filled part, a focused input
// its caret.

#include "app/GUIMan.h"
#include "app/GUIPack.h"
#include "app/Input.h"
#include "scene/GameObject.h"
#include "tests/support/PixelTestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/GUIControls.h"
#include "ui/GUIInput.h"
#include "ui/GUIListBox.h"
#include "ui/GUIScrollableWindow.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

namespace
{
// World units are pixels, y up from the bottom row (GlPixelTest); GUI packs draw through the same camera.
class GUIPixels : public GlPixelTest
{
protected:
    void SetUp() override
    {
        GlPixelTest::SetUp();
        RegisterGUIControlClasses();
        mWorld = std::make_unique<CAssetWorld>();
        mWorld->WriteHintFont();
        Start();
        mWorld->StartFontMan();
        mInput = std::make_unique<CInput>();
        SetInput(mInput.get());
        mGUIMan = std::make_unique<CGUIMan>();
        SetGUIMan(mGUIMan.get());
    }
    void TearDown() override
    {
        SetGUIMan(nullptr);
        mGUIMan.reset();
        SetInput(nullptr);
        mInput.reset();
        mWorld.reset();
        GlPixelTest::TearDown();
    }

    // Writes "GUI/<name>/gui.xml" with a full-screen desktop of that name (attributes iDesktop, no colour of
    // its own) holding iObjects, and opens it.
    void Open(const std::string& iName, const std::string& iDesktop, const std::string& iObjects)
    {
        mWorld->WriteAsset("GUI/" + iName + "/gui.xml",
                           "<R><GUI><DESKTOP name=\"" + iName +
                               "\" position=\"512;384\" size=\"1024;768\" default_color=\"0;0;0;0\" " +
                               iDesktop + ">" + iObjects + "</DESKTOP></GUI></R>");
        ASSERT_TRUE(mGUIMan->OpenGUI(iName)) << mWorld->mMessages.GetCount();
    }
    // The mouse over the world point, then the GUI's hover step.
    void HoverAtWorld(int iX, int iY)
    {
        mInput->SetMousePosition(iX, 767 - iY);
        mGUIMan->UpdateHover(true);
    }

    std::unique_ptr<CAssetWorld> mWorld;
    std::unique_ptr<CInput> mInput;
    std::unique_ptr<CGUIMan> mGUIMan;
};

const uint32_t kRed = kPixelRed;
const uint32_t kGreen = kPixelGreen;
const uint32_t kBlue = kPixelBlue;
const uint32_t kBlack = kPixelBlack;

// The first XML example of the authors' page on GUI packs whose text starts with iStart; empty without one.
std::string GuideExample(const std::string& iStart)
{
    std::ifstream in(std::string(VELLOMIRE_SOURCE_DIR) + "/docs/files/gui.md");
    std::stringstream text;
    text << in.rdbuf();
    const std::string page = text.str();
    const std::regex block("```xml\n(" + iStart + "[^`]*)```");
    std::smatch match;
    return std::regex_search(page, match, block) ? match[1].str() : std::string();
}
} // namespace

TEST_F(GUIPixels, WindowsClipWhatTheyDrawButNotWhatIsHit)
{
    // A red window from (100, 100) to (300, 300) whose green child reaches out to x = 450; a red window from
    // (600, 400) to (800, 600) holding a clear window from (700, 500) to (900, 700) whose blue child covers
    // both and more.
    Open("Clip", "",
         "<WINDOW name=\"win\" position=\"-312;-184\" size=\"200;200\" default_color=\"255;255;0;0\">"
         "<SPRITE name=\"child\" position=\"150;0\" size=\"200;50\" default_color=\"255;0;255;0\"/></WINDOW>"
         "<WINDOW name=\"outer\" position=\"188;116\" size=\"200;200\" default_color=\"255;255;0;0\">"
         "<WINDOW name=\"inner\" position=\"100;100\" size=\"200;200\" default_color=\"0;0;0;0\">"
         "<SPRITE name=\"wide\" size=\"600;600\" default_color=\"255;0;0;255\"/></WINDOW></WINDOW>");
    mGUIMan->Render();
    EXPECT_EQ(0u, mRenderer.GetStencilDepth());
    Finish();
    const int tolerance = 8;
    EXPECT_TRUE(NearPixel(kRed, AtWorld(150, 200), tolerance)) << std::hex << AtWorld(150, 200);
    EXPECT_TRUE(NearPixel(kGreen, AtWorld(275, 200), tolerance)) << std::hex << AtWorld(275, 200);
    EXPECT_TRUE(NearPixel(kBlack, AtWorld(350, 200), tolerance)) << std::hex << AtWorld(350, 200);
    EXPECT_TRUE(NearPixel(kBlack, AtWorld(425, 200), tolerance)) << std::hex << AtWorld(425, 200);
    // Nested: blue only where both windows overlap.
    EXPECT_TRUE(NearPixel(kBlue, AtWorld(750, 550), tolerance)) << std::hex << AtWorld(750, 550);
    EXPECT_TRUE(NearPixel(kRed, AtWorld(650, 450), tolerance)) << std::hex << AtWorld(650, 450);
    EXPECT_TRUE(NearPixel(kRed, AtWorld(750, 450), tolerance)) << std::hex << AtWorld(750, 450);
    EXPECT_TRUE(NearPixel(kBlack, AtWorld(850, 650), tolerance)) << std::hex << AtWorld(850, 650);
    EXPECT_TRUE(NearPixel(kBlack, AtWorld(950, 550), tolerance)) << std::hex << AtWorld(950, 550);

    // The child's part outside its window is still under the mouse, and so is the blue one everywhere.
    HoverAtWorld(350, 200);
    ASSERT_NE(nullptr, mGUIMan->GetHoveredObject());
    EXPECT_EQ("child", mGUIMan->GetHoveredObject()->GetName());
    HoverAtWorld(950, 550);
    ASSERT_NE(nullptr, mGUIMan->GetHoveredObject());
    EXPECT_EQ("wide", mGUIMan->GetHoveredObject()->GetName());
    // The desktop's own material is clear: where no control is, nothing is hit.
    HoverAtWorld(500, 100);
    EXPECT_EQ(nullptr, mGUIMan->GetHoveredObject());
}

TEST_F(GUIPixels, TheHintBoxInTheDesktopsBackColourAtTheMouse)
{
    // The glyphs of the hint font are 8 high, lit in their top four rows only: the lower half of the box
    // shows the back colour.
    Open("Hud", "hint_font_id=\"hint\" hint_back_color=\"255;0;0;255\" hint_text_color=\"255;255;0;0\"",
         "<BUTTON name=\"b\" position=\"-212;-84\" size=\"100;100\" default_color=\"255;0;255;0\" "
         "hint_text=\"Hi\"/>");
    // A mouse-transparent pack above gives no hint settings, even where it has none of its own.
    Open("Over", "mouse_transparent=\"1\" hint_back_color=\"255;255;255;255\"", "");
    HoverAtWorld(300, 300);
    ASSERT_NE(nullptr, mGUIMan->GetHoveredObject());
    EXPECT_EQ("b", mGUIMan->GetHoveredObject()->GetName());
    mGUIMan->Render();
    EXPECT_TRUE(mGUIMan->RenderHint());
    Finish();
    const int tolerance = 8;
    // The box spans (300, 300) to (308, 308): blue below, the red text above.
    EXPECT_TRUE(NearPixel(kBlue, AtWorld(302, 301), tolerance)) << std::hex << AtWorld(302, 301);
    EXPECT_TRUE(NearPixel(kBlue, AtWorld(306, 302), tolerance)) << std::hex << AtWorld(306, 302);
    EXPECT_TRUE(NearPixel(kRed, AtWorld(302, 306), tolerance)) << std::hex << AtWorld(302, 306);
    // Beside the box: the button.
    EXPECT_TRUE(NearPixel(kGreen, AtWorld(312, 302), tolerance)) << std::hex << AtWorld(312, 302);
    EXPECT_TRUE(NearPixel(kGreen, AtWorld(296, 296), tolerance)) << std::hex << AtWorld(296, 296);
}

TEST_F(GUIPixels, AScrollableWindowShowsItsContentOnlyInsideAndScrollsIt)
{
    // A red window from (200, 250) to (400, 350), bars hidden; a green content 400 high whose blue child lies
    // 300 below the content's top: at first it would stand at y 50..10, outside the window.
    Open("Scroll", "",
         "<SCROLLABLEWINDOW name=\"win\" position=\"-212;-84\" size=\"200;100\" content_size=\"200;400\" "
         "scroll_width=\"10\" scroll_btn_size=\"10\" default_color=\"255;255;0;0\"><INTERNAL>"
         "<SCROLLBAR name=\"hscroll\" visible=\"0\"><INTERNAL/></SCROLLBAR>"
         "<SCROLLBAR name=\"vscroll\" visible=\"0\"><INTERNAL/></SCROLLBAR>"
         "<WINDOW name=\"content\" default_color=\"255;0;255;0\"><SPRITE name=\"deep\" position=\"100;-320\" "
         "size=\"200;40\" default_color=\"255;0;0;255\"/></WINDOW></INTERNAL></SCROLLABLEWINDOW>");
    auto* window =
        dynamic_cast<CGUIScrollableWindow*>(mGUIMan->FindPack("Scroll")->GetRoot()->FindByPath("win"));
    ASSERT_NE(nullptr, window);
    window->Layout();
    mGUIMan->Render();
    EXPECT_EQ(0u, mRenderer.GetStencilDepth());
    Finish();
    const int tolerance = 8;
    EXPECT_TRUE(NearPixel(kGreen, AtWorld(300, 300), tolerance)) << std::hex << AtWorld(300, 300);
    EXPECT_TRUE(NearPixel(kBlack, AtWorld(300, 30), tolerance)) << std::hex << AtWorld(300, 30);
    EXPECT_TRUE(NearPixel(kBlack, AtWorld(300, 200), tolerance)) << std::hex << AtWorld(300, 200);
    // Not found there either.
    HoverAtWorld(300, 30);
    EXPECT_EQ(nullptr, mGUIMan->GetHoveredObject());

    // Scrolled down by 300: the child shows inside, from y 330 to 290.
    window->SetScrollPosition(CVector2(0, 300));
    NextFrame();
    mGUIMan->Render();
    Finish();
    EXPECT_TRUE(NearPixel(kBlue, AtWorld(300, 310), tolerance)) << std::hex << AtWorld(300, 310);
    EXPECT_TRUE(NearPixel(kGreen, AtWorld(300, 270), tolerance)) << std::hex << AtWorld(300, 270);
    EXPECT_TRUE(NearPixel(kBlack, AtWorld(300, 370), tolerance)) << std::hex << AtWorld(300, 370);
    HoverAtWorld(300, 310);
    ASSERT_NE(nullptr, mGUIMan->GetHoveredObject());
    EXPECT_EQ("deep", mGUIMan->GetHoveredObject()->GetName());
}

TEST_F(GUIPixels, ProgressBarsFillTheirPartFromTheLeftOrTheBottom)
{
    // Red bars with a green fill: 25 % of one 200 wide from x 500, 50 % of one 200 high from y 0.
    Open("Bars", "",
         "<PROGRESSBAR name=\"h\" position=\"88;-284\" size=\"200;20\" max=\"100\" progress=\"25\" "
         "default_color=\"255;255;0;0\" progressmat_color=\"255;0;255;0\"/>"
         "<PROGRESSBAR name=\"v\" position=\"288;-284\" size=\"20;200\" max=\"100\" progress=\"50\" "
         "vertical=\"1\" default_color=\"255;255;0;0\" progressmat_color=\"255;0;255;0\"/>");
    mGUIMan->Render();
    Finish();
    const int tolerance = 8;
    EXPECT_TRUE(NearPixel(kGreen, AtWorld(510, 100), tolerance)) << std::hex << AtWorld(510, 100);
    EXPECT_TRUE(NearPixel(kGreen, AtWorld(545, 100), tolerance)) << std::hex << AtWorld(545, 100);
    EXPECT_TRUE(NearPixel(kRed, AtWorld(555, 100), tolerance)) << std::hex << AtWorld(555, 100);
    EXPECT_TRUE(NearPixel(kRed, AtWorld(690, 100), tolerance)) << std::hex << AtWorld(690, 100);
    EXPECT_TRUE(NearPixel(kGreen, AtWorld(800, 10), tolerance)) << std::hex << AtWorld(800, 10);
    EXPECT_TRUE(NearPixel(kGreen, AtWorld(800, 95), tolerance)) << std::hex << AtWorld(800, 95);
    EXPECT_TRUE(NearPixel(kRed, AtWorld(800, 105), tolerance)) << std::hex << AtWorld(800, 105);
}

TEST_F(GUIPixels, AListBoxClipsItsItemsAndShowsTheSelectedStyle)
{
    // A red list from (500, 450) to (700, 550) with blue items 20 high, green when selected; eight items
    // reach down to y 390.
    Open("List", "",
         "<LISTBOX name=\"list\" position=\"88;116\" size=\"200;100\" item_height=\"20\" scroll_width=\"10\" "
         "scroll_btn_size=\"10\" default_color=\"255;255;0;0\" item_material_color=\"255;0;0;255\" "
         "selitem_material_color=\"255;0;255;0\"><INTERNAL/></LISTBOX>");
    auto* list = dynamic_cast<CGUIListBox*>(mGUIMan->FindPack("List")->GetRoot()->FindByPath("list"));
    ASSERT_NE(nullptr, list);
    for (int i = 0; i < 8; ++i)
        list->AddItem(L"x");
    list->SelectItem(1);
    mGUIMan->Render();
    EXPECT_EQ(0u, mRenderer.GetStencilDepth());
    Finish();
    const int tolerance = 8;
    EXPECT_TRUE(NearPixel(kBlue, AtWorld(550, 540), tolerance)) << std::hex << AtWorld(550, 540);
    EXPECT_TRUE(NearPixel(kGreen, AtWorld(550, 520), tolerance)) << std::hex << AtWorld(550, 520);
    EXPECT_TRUE(NearPixel(kBlue, AtWorld(550, 455), tolerance)) << std::hex << AtWorld(550, 455);
    EXPECT_TRUE(NearPixel(kBlack, AtWorld(550, 440), tolerance)) << std::hex << AtWorld(550, 440);
    EXPECT_TRUE(NearPixel(kBlack, AtWorld(550, 400), tolerance)) << std::hex << AtWorld(550, 400);
}

TEST_F(GUIPixels, AFocusedInputDrawsItsCaretInTheTextColour)
{
    // A blue input from (250, 590) to (350, 610) showing "H" (6 wide) in red: the caret stands at x 256.
    Open("Form", "",
         "<INPUT name=\"name\" position=\"-212;216\" size=\"100;20\" text=\"H\" font=\"hint\" "
         "maxlength=\"10\" default_color=\"255;0;0;255\" text_color=\"255;255;0;0\"/>");
    auto* input = dynamic_cast<CGUIInput*>(mGUIMan->FindPack("Form")->GetRoot()->FindByPath("name"));
    ASSERT_NE(nullptr, input);
    input->OnKeyDown(39);
    mGUIMan->Render();
    Finish();
    const int tolerance = 8;
    EXPECT_TRUE(NearPixel(kBlue, AtWorld(256, 598), tolerance)) << std::hex << AtWorld(256, 598);
    // Focused, the frame's update gives the caret the text's colour.
    mGUIMan->SetFocus(input);
    mGUIMan->UpdateHover(false);
    mGUIMan->Update();
    NextFrame();
    mGUIMan->Render();
    Finish();
    // The caret is one line (8) high, centred; the glyph's lower half is clear.
    EXPECT_TRUE(NearPixel(kRed, AtWorld(256, 598), tolerance)) << std::hex << AtWorld(256, 598);
    EXPECT_TRUE(NearPixel(kRed, AtWorld(256, 602), tolerance)) << std::hex << AtWorld(256, 602);
    EXPECT_TRUE(NearPixel(kBlue, AtWorld(258, 598), tolerance)) << std::hex << AtWorld(258, 598);
    EXPECT_TRUE(NearPixel(kBlue, AtWorld(256, 606), tolerance)) << std::hex << AtWorld(256, 606);
    EXPECT_TRUE(NearPixel(kBlue, AtWorld(252, 597), tolerance)) << std::hex << AtWorld(252, 597);
}

TEST_F(GUIPixels, TheGuidesListAndScrollableWindowShowTheirOwnBackgroundBehindTheirContent)
{
    // The examples of the GUI page, centred on the screen, their content's objects hidden: what shows
    // where the content lies is the control's own colour, not a white content window.
    const std::string list = GuideExample("<LISTBOX");
    const std::string window = GuideExample("<SCROLLABLEWINDOW");
    ASSERT_FALSE(list.empty());
    ASSERT_FALSE(window.empty());
    Open("Guide", "", list);
    auto* box = dynamic_cast<CGUIListBox*>(mGUIMan->FindPack("Guide")->GetRoot()->FindByPath("Players"));
    ASSERT_NE(nullptr, box);
    ASSERT_EQ(1u, box->GetItemCount());
    box->GetItem(0)->SetVisible(false);
    mGUIMan->Render();
    Finish();
    // The list is 320 x 140, its only item the top 24.
    const uint32_t listGrey = 0xFF282828;
    EXPECT_TRUE(NearPixel(listGrey, AtWorld(450, 444), 8)) << std::hex << AtWorld(450, 444);
    mGUIMan->ClosePack(mGUIMan->FindPack("Guide"));

    Open("Picture", "", window);
    auto* scrolled =
        dynamic_cast<CGUIScrollableWindow*>(mGUIMan->FindPack("Picture")->GetRoot()->FindByPath("Picture"));
    ASSERT_NE(nullptr, scrolled);
    for (CGameObject* child : scrolled->GetContent()->GetChildren())
        child->SetVisible(false);
    NextFrame();
    mGUIMan->Render();
    Finish();
    // The window is 130 x 210; its content covers the part left of and above the bars.
    const uint32_t windowGrey = 0xFF1E1E1E;
    EXPECT_TRUE(NearPixel(windowGrey, AtWorld(490, 420), 8)) << std::hex << AtWorld(490, 420);
}

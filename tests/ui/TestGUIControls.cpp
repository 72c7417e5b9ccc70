// The control classes: what the factory makes of each code and element name, their class flags and property
// lists, and the looks of text controls, buttons and check boxes by state.

#include "core/MemoryStream.h"
#include "core/Stream.h"
#include "render/Material.h"
#include "scene/GameObjectFactory.h"
#include "scene/GameObjectTypes.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/CursorMan.h"
#include "ui/GUIButton.h"
#include "ui/GUICheckBox.h"
#include "ui/GUIDesktop.h"
#include "ui/GUILabel.h"
#include "ui/GUIWindow.h"
#include "ui/TextMan.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
using GUIControls = UiTest;

// The names of the object's properties after the 24 of the object and the 3 of the sprite.
std::vector<std::string> OwnPropertyNames(CGameObject& iObject)
{
    std::vector<std::string> names;
    const std::vector<CProperty*>& properties = iObject.GetProperties().GetProperties();
    for (size_t i = 27; i < properties.size(); ++i)
        names.push_back(properties[i]->GetName());
    return names;
}

// A material property's material colour.
CRGBA ColorOf(CMaterialProperty* iProperty)
{
    return iProperty && iProperty->GetMaterial() ? iProperty->GetMaterial()->GetColor() : CRGBA();
}

std::string Text(const CGUITextControl& iControl)
{
    const std::wstring& text = iControl.GetTextObject().GetText();
    return std::string(text.begin(), text.end());
}

bool SameColor(const CRGBA& iA, const CRGBA& iB)
{
    return iA == iB;
}

// The four looks of a button, in the order of LookOf.
enum ELook
{
    Default,
    Disabled,
    Pressed,
    Hover
};

// The material property of the look.
CMaterialProperty* LookOf(CGUIButton& iButton, ELook iLook)
{
    CMaterialProperty* const looks[] = {
        &iButton.GetDefaultMaterialProperty(), &iButton.GetDisabledMaterialProperty(),
        &iButton.GetPressedMaterialProperty(), &iButton.GetHoverMaterialProperty()};
    return looks[iLook];
}
} // namespace

TEST_F(GUIControls, TheFactoryMakesEachClassByCodeAndByElementName)
{
    struct TClass
    {
        uint32_t mCode;
        const char* mName;
        uint32_t mFlags;
    };
    const TClass classes[] = {
        {10, "CONTROL", 0x411},
        {11, "IMAGE", 0xC11},
        {13, "BUTTON", 0x3411},
        {14, "CHECKBOX", 0x7411},
        {15, "LABEL", 0x9411},
        {16, "INPUT", 0x19411},
        {17, "WINDOW", 0x20411},
        {18, "SCROLLBAR", 0x40411},
        {19, "PROGRESSBAR", 0x100411},
        {20, "LISTBOX", 0x80411},
        {21, "SCROLLABLEWINDOW", 0x220411},
        {22, "LAYOUTWINDOW", 0x620411},
        {23, "DESKTOP", 0x800411},
    };
    for (const TClass& c : classes)
    {
        SCOPED_TRACE(c.mName);
        std::unique_ptr<CGameObject> byCode(CreateGameObject(c.mCode, "x"));
        ASSERT_NE(nullptr, byCode);
        EXPECT_EQ(int32_t(c.mCode), byCode->GetTypeCode());
        EXPECT_EQ(c.mFlags, byCode->GetClassFlags());
        EXPECT_EQ(c.mName, byCode->GetTypeName());
        EXPECT_EQ("x", byCode->GetName());
        std::unique_ptr<CGameObject> byName(CreateGameObjectByName(c.mName, "y"));
        ASSERT_NE(nullptr, byName);
        EXPECT_EQ(int32_t(c.mCode), byName->GetTypeCode());
    }
    // The text control is only a base.
    for (uint32_t code : {12u})
    {
        EXPECT_EQ(nullptr, std::unique_ptr<CGameObject>(CreateGameObject(code, "x"))) << code;
        EXPECT_EQ(nullptr,
                  std::unique_ptr<CGameObject>(CreateGameObjectByName(GetGameObjectTypeName(code), "x")))
            << code;
    }
    // Class tests are bit tests: a check box is a button, a text control and a control, a label no button.
    std::unique_ptr<CGameObject> box(CreateGameObject(GameObjectTypeCheckBox, ""));
    EXPECT_TRUE(box->IsKindOf(GameObjectClassButton | GameObjectClassTextControl | GameObjectClassControl));
    std::unique_ptr<CGameObject> label(CreateGameObject(GameObjectTypeLabel, ""));
    EXPECT_TRUE(label->IsKindOf(GameObjectClassTextControl));
    EXPECT_FALSE(label->IsKindOf(GameObjectClassButton));
    // An input is a label, a text control and a control; the progress bar and the list box carry each
    // other's code bit.
    std::unique_ptr<CGameObject> input(CreateGameObject(GameObjectTypeInput, ""));
    for (uint32_t flag : {0x10000u, 0x8000u, 0x1000u, 0x400u})
        EXPECT_TRUE(input->IsKindOf(flag)) << flag;
    std::unique_ptr<CGameObject> progress(CreateGameObject(GameObjectTypeProgressBar, ""));
    EXPECT_TRUE(progress->IsKindOf(0x100000));
    EXPECT_FALSE(progress->IsKindOf(0x80000));
    std::unique_ptr<CGameObject> list(CreateGameObject(GameObjectTypeListBox, ""));
    EXPECT_TRUE(list->IsKindOf(0x80000));
    EXPECT_FALSE(list->IsKindOf(0x100000));
}

TEST_F(GUIControls, PropertiesFollowTheSpritesInClassOrderWithTheirInitialValues)
{
    std::unique_ptr<CGameObject> box(CreateGameObject(GameObjectTypeCheckBox, ""));
    EXPECT_EQ((std::vector<std::string>{"enabled", "text", "text_id", "font", "text_color",
                                        "text_color_disabled", "aligment", "wrap", "text_padding", "disabled",
                                        "hover", "pressed", "text_color_pressed", "checked"}),
              OwnPropertyNames(*box));
    std::unique_ptr<CGameObject> desktop(CreateGameObject(GameObjectTypeDesktop, ""));
    EXPECT_EQ((std::vector<std::string>{"enabled", "on_init", "on_load", "on_enter", "on_escape",
                                        "hint_text_color", "hint_back_color", "hint_font_id",
                                        "mouse_transparent", "deferred_resource_loading"}),
              OwnPropertyNames(*desktop));
    std::unique_ptr<CGameObject> window(CreateGameObject(GameObjectTypeWindow, ""));
    EXPECT_EQ(std::vector<std::string>{"enabled"}, OwnPropertyNames(*window));

    // A button centres its text while the property's default stays 16; the grey of the disabled text.
    auto* button = dynamic_cast<CGUIButton*>(box.get());
    EXPECT_EQ(32, button->GetAlignment());
    EXPECT_EQ(32, button->GetTextObject().GetAlignment());
    auto* alignment = dynamic_cast<CSimpleProperty<int>*>(button->GetProperties().FindByName("aligment"));
    ASSERT_NE(nullptr, alignment);
    EXPECT_EQ(16, alignment->GetDefault());
    EXPECT_TRUE(SameColor(CRGBA(128, 128, 128, 255), button->GetTextColorDisabled()));
    std::unique_ptr<CGUILabel> label(dynamic_cast<CGUILabel*>(CreateGameObject(GameObjectTypeLabel, "")));
    EXPECT_EQ(16, label->GetAlignment());
    EXPECT_TRUE(label->GetWordWrap());
}

TEST_F(GUIControls, ADisabledControlDrawsItsDefaultMaterialAndStillRunsItsClick)
{
    CHandlerLog handlers;
    std::unique_ptr<CGameObject> control = Load("<CONTROL enabled=\"0\" on_click=\"clicked({0})\"/>");
    auto* sprite = dynamic_cast<CSprite*>(control.get());
    ASSERT_NE(nullptr, sprite);
    sprite->DrawSelf();
    EXPECT_EQ(&sprite->GetDefaultMaterialProperty(), sprite->GetCurrentMaterialProperty());
    EXPECT_TRUE(control->OnClick(INPUT_BUTTON_LEFT));
    EXPECT_EQ(std::vector<std::string>{"clicked(-1)"}, handlers.Texts());
    // A disabled button, for contrast, switches to its disabled look.
    std::unique_ptr<CGUIButton> button = LoadAs<CGUIButton>("<BUTTON enabled=\"0\"/>");
    button->DrawSelf();
    EXPECT_EQ(&button->GetDisabledMaterialProperty(), button->GetCurrentMaterialProperty());
    EXPECT_EQ(&button->GetDisabledMaterialProperty(), button->GetMaterialProperty(1));
    EXPECT_EQ(&button->GetHoverMaterialProperty(), button->GetMaterialProperty(2));
    EXPECT_EQ(&button->GetPressedMaterialProperty(), button->GetMaterialProperty(3));
    EXPECT_EQ(&button->GetDefaultMaterialProperty(), button->GetMaterialProperty(4));
    EXPECT_EQ(&sprite->GetDefaultMaterialProperty(), sprite->GetMaterialProperty(2));
}

TEST_F(GUIControls, TextAndTextIdEmptyEachOtherAtInitAndBySetters)
{
    CTextMan texts;
    CMemoryStream sheet;
    const std::string rows = Spreadsheet({{"hello", "Hi"}});
    sheet.Write(rows.data(), uint32_t(rows.size()));
    sheet.Seek(0, CStream::SeekSet);
    ASSERT_TRUE(texts.GetLocaleTable().Load(&sheet));
    SetTextMan(&texts);

    // Loading stores both; the text ID wins at initialisation.
    std::unique_ptr<CGUILabel> label = LoadAs<CGUILabel>("<LABEL text=\"Plain\" text_id=\"hello\"/>");
    EXPECT_EQ("Hi", Text(*label));
    EXPECT_EQ(L"", label->GetText());
    label->SetText(L"New");
    EXPECT_EQ("New", Text(*label));
    EXPECT_EQ("", label->GetTextId());
    label->SetTextId("hello");
    EXPECT_EQ("Hi", Text(*label));
    EXPECT_EQ(L"", label->GetText());
    label->SetTextId("no_such_text");
    EXPECT_EQ("", Text(*label));
    std::unique_ptr<CGUILabel> plain = LoadAs<CGUILabel>("<LABEL text=\"Plain\"/>");
    EXPECT_EQ("Plain", Text(*plain));
    SetTextMan(nullptr);
    // Without a text manager an ID shows nothing.
    std::unique_ptr<CGUILabel> orphan = LoadAs<CGUILabel>("<LABEL text_id=\"hello\"/>");
    EXPECT_EQ("", Text(*orphan));
}

TEST_F(GUIControls, TheTextBoxIsTheRectangleShrunkByThePadding)
{
    std::unique_ptr<CGUILabel> label =
        LoadAs<CGUILabel>("<LABEL size=\"100;40\" position=\"200;300\" text_padding=\"5;5;5;5\"/>");
    label->DrawSelf();
    EXPECT_EQ(90, label->GetTextObject().GetBoxWidth());
    EXPECT_EQ(30, label->GetTextObject().GetBoxHeight());
    EXPECT_EQ(CRectF(-45, -15, 90, 30), label->GetTextObject().GetRect());
    // Uneven insets: left 10 and right 0 move the box to the right.
    label->SetTextPadding(CRect(10, 2, 0, 4));
    label->DrawSelf();
    EXPECT_EQ(CRectF(-40, -18, 90, 34), label->GetTextObject().GetRect());
}

// Insets at the ends of the int range, on a 100 x 40 label: a box is never wrapped around by a sum of
// insets; insets wider or taller than the control leave an empty box, negative ones widen it.
TEST_F(GUIControls, ExtremePaddingGivesAnEmptyOrAWideBoxNeverAWrappedOne)
{
    const int kMax = std::numeric_limits<int>::max();
    const int kMin = std::numeric_limits<int>::min();
    struct TCase
    {
        CRect mPadding;
        float mWidth, mHeight;
    };
    const TCase cases[] = {
        {CRect(kMax, 0, kMax, 0), 0.0f, 40.0f},
        {CRect(0, kMax, 0, kMax), 100.0f, 0.0f},
        {CRect(kMax, kMax, kMax, kMax), 0.0f, 0.0f},
        {CRect(kMax, 0, 1, 0), 0.0f, 40.0f},
        {CRect(60, 30, 60, 30), 0.0f, 0.0f},
        {CRect(kMax, 0, kMin, 0), 101.0f, 40.0f},
        {CRect(kMin, kMin, kMin, kMin), float(100.0 + 4294967296.0), float(40.0 + 4294967296.0)},
    };
    std::unique_ptr<CGUILabel> label = LoadAs<CGUILabel>("<LABEL size=\"100;40\" text=\"Mind the step\"/>");
    for (const TCase& c : cases)
    {
        label->SetTextPadding(c.mPadding);
        label->DrawSelf();
        const CRectF box = label->GetTextObject().GetRect();
        EXPECT_EQ(-50.0f + float(c.mPadding.left), box.left) << c.mPadding.left;
        EXPECT_EQ(-20.0f + float(c.mPadding.top), box.top) << c.mPadding.top;
        EXPECT_EQ(c.mWidth, box.right) << c.mPadding.left << ", " << c.mPadding.right;
        EXPECT_EQ(c.mHeight, box.bottom) << c.mPadding.top << ", " << c.mPadding.bottom;
        EXPECT_GE(label->GetTextObject().GetBoxWidth(), 0);
        EXPECT_GE(label->GetTextObject().GetBoxHeight(), 0);
    }
}

// The attribute read from XML: values beyond the int range stand at its ends, and give the same boxes, also
// for an input, which places its caret in the box as it is loaded.
TEST_F(GUIControls, ExtremePaddingReadFromXmlGivesAnEmptyBox)
{
    const char* const paddings[] = {"2147483647;0;2147483647;0", "99999999999;0;1;0", "0x7fffffff;5;0x7fffffff;5"};
    for (const char* element : {"LABEL", "INPUT"})
        for (const char* padding : paddings)
        {
            std::unique_ptr<CGUITextControl> control = LoadAs<CGUITextControl>(
                std::string("<") + element + " size=\"100;40\" text=\"Mind the step\" text_padding=\"" + padding +
                "\"/>");
            ASSERT_TRUE(control) << element;
            EXPECT_EQ(std::numeric_limits<int>::max(), control->GetTextPadding().left) << element << padding;
            control->DrawSelf();
            EXPECT_EQ(0, control->GetTextObject().GetBoxWidth()) << element << padding;
            EXPECT_EQ(0.0f, control->GetTextObject().GetRect().right) << element << padding;
        }
}

TEST_F(GUIControls, AlignmentAndWrapLayTheTextOutAtOnceColoursWaitForTheDraw)
{
    std::unique_ptr<CGUILabel> label = LoadAs<CGUILabel>("<LABEL text=\"a b\"/>");
    const CTextDX& text = label->GetTextObject();
    const uint32_t layouts = text.GetLayoutCount();
    label->SetAlignment(TEXT_ALIGN_BOTTOM_RIGHT);
    EXPECT_EQ(TEXT_ALIGN_BOTTOM_RIGHT, text.GetAlignment());
    label->SetWordWrap(false);
    EXPECT_FALSE(text.GetWordWrap());
    EXPECT_EQ(layouts + 2, text.GetLayoutCount());
    label->SetTextColor(CRGBA(1, 2, 3, 255));
    EXPECT_EQ(layouts + 2, text.GetLayoutCount());
    EXPECT_FALSE(SameColor(CRGBA(1, 2, 3, 255), text.GetColor()));
    label->DrawSelf();
    EXPECT_TRUE(SameColor(CRGBA(1, 2, 3, 255), text.GetColor()));
}

// The button's look by state: (may change the material, enabled, pressed, hovered) gives the material drawn
// next and the colour of the text.
TEST_F(GUIControls, AButtonsMaterialAndTextColourByState)
{
    // An animation of its own keeps playing; with change_material_when_animation off the look may change
    // only while the game clock is paused.
    const std::string xml =
        "<BUTTON change_material_when_animation=\"0\" text_color=\"255;255;0;0\" "
        "text_color_disabled=\"255;0;255;0\" text_color_pressed=\"255;0;0;255\" %s>"
        "<ANIMATIONS><FLOAT_PROPERTY name=\"turn\" property=\"angle\" duration=\"100\" start_playing=\"1\">"
        "<KEYS><KEY time=\"0\" value=\"0\"/><KEY time=\"100\" "
        "value=\"1\"/></KEYS></FLOAT_PROPERTY></ANIMATIONS>"
        "</BUTTON>";
    const CRGBA red(255, 0, 0, 255), green(0, 255, 0, 255), blue(0, 0, 255, 255);
    struct TCase
    {
        bool mCanChange, mEnabled, mPressed, mHovered;
        ELook mLook;
        CRGBA mColor;
    };
    const TCase cases[] = {
        {false, true, false, false, Default, red},    {false, true, true, true, Default, red},
        {false, false, true, true, Default, red},     {false, false, false, false, Default, red},
        {true, true, false, false, Default, red},     {true, true, false, true, Hover, red},
        {true, true, true, false, Pressed, blue},     {true, true, true, true, Pressed, blue},
        {true, false, false, false, Disabled, green}, {true, false, true, true, Disabled, green},
        {true, false, false, true, Disabled, green},  {true, false, true, false, Disabled, green},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.mCanChange << c.mEnabled << c.mPressed << c.mHovered);
        char buffer[512];
        std::snprintf(buffer, sizeof(buffer), xml.c_str(), c.mEnabled ? "" : "enabled=\"0\"");
        std::unique_ptr<CGUIButton> button = LoadAs<CGUIButton>(buffer);
        ASSERT_EQ(1u, button->GetAttachedAnimations().GetCount());
        PauseGame(c.mCanChange);
        EXPECT_EQ(c.mCanChange, button->CanChangeMaterial());
        if (c.mHovered)
            button->OnMouseEnter();
        if (c.mPressed)
            button->OnMouseDown(INPUT_BUTTON_LEFT);
        // The first draw shows the look chosen before; the state shows from the next one on.
        EXPECT_EQ(&button->GetDefaultMaterialProperty(), button->GetCurrentMaterialProperty());
        button->DrawSelf();
        EXPECT_TRUE(SameColor(c.mColor, button->GetTextObject().GetColor()));
        EXPECT_EQ(LookOf(*button, c.mLook), button->GetCurrentMaterialProperty());
    }
    PauseGame(false);
}

TEST_F(GUIControls, OnlyTheLeftButtonPressesAndLeavingReleases)
{
    CHandlerLog handlers;
    std::unique_ptr<CGUIButton> button =
        LoadAs<CGUIButton>("<BUTTON on_mouse_down=\"down()\" on_mouse_up=\"up()\"/>");
    for (int other : {INPUT_BUTTON_RIGHT, INPUT_BUTTON_MIDDLE})
    {
        button->OnMouseDown(other);
        EXPECT_FALSE(button->IsPressed()) << other;
    }
    EXPECT_TRUE(button->OnMouseDown(INPUT_BUTTON_LEFT));
    EXPECT_TRUE(button->IsPressed());
    button->OnMouseUp(INPUT_BUTTON_RIGHT);
    EXPECT_TRUE(button->IsPressed());
    EXPECT_TRUE(button->OnMouseUp(INPUT_BUTTON_LEFT));
    EXPECT_FALSE(button->IsPressed());
    EXPECT_EQ((std::vector<std::string>{"down()", "up()"}), handlers.Texts());

    // Pressed, dragged out: the look is back to normal from the leave on.
    button->OnMouseEnter();
    button->OnMouseDown(INPUT_BUTTON_LEFT);
    button->DrawSelf();
    EXPECT_EQ(&button->GetPressedMaterialProperty(), button->GetCurrentMaterialProperty());
    button->OnMouseLeave();
    EXPECT_FALSE(button->IsPressed());
    EXPECT_FALSE(button->IsHovered());
    button->DrawSelf();
    EXPECT_EQ(&button->GetDefaultMaterialProperty(), button->GetCurrentMaterialProperty());
}

TEST_F(GUIControls, HoverComesFromTheCursorManagersActiveObject)
{
    CHandlerLog handlers;
    std::unique_ptr<CGUIButton> a =
        LoadAs<CGUIButton>("<BUTTON on_mouse_enter=\"enterA()\" on_mouse_leave=\"leaveA()\"/>");
    std::unique_ptr<CGUIButton> b =
        LoadAs<CGUIButton>("<BUTTON on_mouse_enter=\"enterB()\" on_mouse_leave=\"leaveB()\"/>");
    CCursorMan cursors;
    cursors.SetActiveObject(a.get());
    EXPECT_TRUE(a->IsHovered());
    a->DrawSelf();
    EXPECT_EQ(&a->GetHoverMaterialProperty(), a->GetCurrentMaterialProperty());
    cursors.SetActiveObject(a.get()); // no change, no event
    cursors.SetActiveObject(b.get());
    EXPECT_FALSE(a->IsHovered());
    EXPECT_TRUE(b->IsHovered());
    a->DrawSelf();
    EXPECT_EQ(&a->GetDefaultMaterialProperty(), a->GetCurrentMaterialProperty());
    // The active object destroyed under the mouse still gets its leave, and is forgotten.
    b.reset();
    EXPECT_EQ(nullptr, cursors.GetActiveObject());
    EXPECT_EQ((std::vector<std::string>{"enterA()", "leaveA()", "enterB()", "leaveB()"}), handlers.Texts());
    cursors.SetActiveObject(a.get());
    a.reset();
    EXPECT_EQ(nullptr, cursors.GetActiveObject());
}

TEST_F(GUIControls, ACheckBoxShowsItsCheckedStateAsPressed)
{
    const CRGBA blue(0, 0, 255, 255);
    // Loaded as checked: the pressed look from the first frame.
    std::unique_ptr<CGUICheckBox> loaded =
        LoadAs<CGUICheckBox>("<CHECKBOX checked=\"1\" text_color_pressed=\"255;0;0;255\"/>");
    EXPECT_EQ(&loaded->GetPressedMaterialProperty(), loaded->GetCurrentMaterialProperty());
    loaded->DrawSelf();
    EXPECT_TRUE(SameColor(blue, loaded->GetTextObject().GetColor()));

    // A saved game brings the look back with the value.
    CMemoryStream stream;
    ASSERT_TRUE(loaded->Serialize(stream));
    stream.Seek(0, CStream::SeekSet);
    std::unique_ptr<CGameObject> copy(CreateGameObject(GameObjectTypeCheckBox, ""));
    ASSERT_TRUE(copy->Deserialize(stream));
    auto* restored = dynamic_cast<CGUICheckBox*>(copy.get());
    EXPECT_TRUE(restored->IsChecked());
    EXPECT_EQ(&restored->GetPressedMaterialProperty(), restored->GetCurrentMaterialProperty());
    EXPECT_TRUE(SameColor(blue, restored->GetTextColorPressed()));
}

// The look of a box through the mouse's comings and goings, checked or not: a checked box keeps the pressed
// look (material and text colour) whatever the mouse does; an unchecked one looks as a button.
TEST_F(GUIControls, ACheckedBoxKeepsItsLookUnderTheMouseAndAfterItsClick)
{
    const CRGBA red(255, 0, 0, 255), blue(0, 0, 255, 255), green(0, 255, 0, 255);
    struct TCase
    {
        const char* mName;
        std::function<void(CGUICheckBox&)> mSteps;
        ELook mLook;
        CRGBA mColor;
    };
    const TCase cases[] = {
        {"checked by a script", [](CGUICheckBox& b) { b.SetChecked(true); }, Pressed, blue},
        {"checked, the mouse over it",
         [](CGUICheckBox& b)
         {
             b.SetChecked(true);
             b.OnMouseEnter();
         },
         Pressed, blue},
        {"checked, the mouse over and off",
         [](CGUICheckBox& b)
         {
             b.SetChecked(true);
             b.OnMouseEnter();
             b.OnMouseLeave();
         },
         Pressed, blue},
        // A click's handler runs while the button is down; the release clears the pressed flag.
        {"checked by its click, the mouse still over it",
         [](CGUICheckBox& b)
         {
             b.OnMouseEnter();
             b.OnMouseDown(INPUT_BUTTON_LEFT);
             b.SetChecked(true);
             b.OnMouseUp(INPUT_BUTTON_LEFT);
         },
         Pressed, blue},
        {"unchecked by its click, the mouse still over it",
         [](CGUICheckBox& b)
         {
             b.SetChecked(true);
             b.OnMouseEnter();
             b.OnMouseDown(INPUT_BUTTON_LEFT);
             b.SetChecked(false);
             b.OnMouseUp(INPUT_BUTTON_LEFT);
         },
         Hover, red},
        {"unchecked, held down", [](CGUICheckBox& b) { b.OnMouseDown(INPUT_BUTTON_LEFT); }, Pressed, blue},
        {"unchecked, idle", [](CGUICheckBox&) {}, Default, red},
        {"checked and disabled",
         [](CGUICheckBox& b)
         {
             b.SetChecked(true);
             b.SetEnabled(false);
         },
         Disabled, green},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.mName);
        std::unique_ptr<CGUICheckBox> box =
            LoadAs<CGUICheckBox>("<CHECKBOX text_color=\"255;255;0;0\" text_color_pressed=\"255;0;0;255\" "
                                 "text_color_disabled=\"255;0;255;0\"/>");
        c.mSteps(*box);
        box->DrawSelf();
        EXPECT_TRUE(SameColor(c.mColor, box->GetTextObject().GetColor()));
        EXPECT_EQ(LookOf(*box, c.mLook), box->GetCurrentMaterialProperty());
    }
}

TEST_F(GUIControls, StateMaterialsLoadFromTheirAttributes)
{
    std::unique_ptr<CGUIButton> button = LoadAs<CGUIButton>(
        "<BUTTON default_color=\"255;1;1;1\" disabled_color=\"255;2;2;2\" hover_color=\"255;3;3;3\" "
        "pressed_color=\"255;4;4;4\"/>");
    for (int state = 0; state < 4; ++state)
        EXPECT_TRUE(SameColor(CRGBA(uint8_t(state + 1), uint8_t(state + 1), uint8_t(state + 1), 255),
                              ColorOf(button->GetMaterialProperty(state))))
            << state;
}

TEST_F(GUIControls, ADesktopResolvesItsHintFontOnlyThroughAFontManager)
{
    std::unique_ptr<CGUIDesktop> desktop = LoadAs<CGUIDesktop>(
        "<DESKTOP hint_font_id=\"hint\" mouse_transparent=\"1\" hint_back_color=\"128;1;2;3\"/>");
    // No font manager here: the handle stays null, the ID stays.
    EXPECT_FALSE(desktop->GetHintFont());
    EXPECT_EQ("hint", desktop->GetHintFontId());
    EXPECT_TRUE(desktop->IsMouseTransparent());
    EXPECT_TRUE(SameColor(CRGBA(1, 2, 3, 128), desktop->GetHintBackColor()));
    EXPECT_TRUE(SameColor(CRGBA(0, 0, 0, 255), desktop->GetHintTextColor()));
}

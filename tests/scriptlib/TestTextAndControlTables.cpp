// The text-control tables ("textControl" over the GUI, "text" over the locations, and the text entries of
// "layoutWindow.gui") and the "control" and "checkBox" tables: texts and locale IDs, fonts, colours, the
// alignment grid, wrapping and styles; enabling and checking with booleans only.

#include "app/FontLookup.h"
#include "core/Registry.h"
#include "render/FontMan.h"
#include "scene/GameObjectTypes.h"
#include "tests/scriptlib/GUITableTest.h"
#include "tests/support/ImageEncoder.h"
#include "tools/fontwriter/FontFileWriter.h"
#include "ui/GUICheckBox.h"
#include "ui/GUITextControl.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
// Fonts are opt-in: only a test that calls StartFonts gets a font manager, while TearDown runs the
// same clean-up after each test.
class TextAndControlTables : public CGUITableTest
{
protected:
    void TearDown() override
    {
        // The controls holding fonts go before the font manager.
        mWorld.mGUIMan->CloseAll();
        mWorld.mLevelMan->Unload();
        mWorld.PostUpdate();
        // The installed pointer is cleared before the manager it refers to is destroyed, so no
        // lookup can go through a dangling pointer. Without a StartFonts call mFonts is already
        // null here.
        InstallFontMan(nullptr);
        mFonts.reset();
    }

    CGUITextControl* Label() { return dynamic_cast<CGUITextControl*>(Panel("label")); }

    // A font manager over fonts.xml naming the bitmap font "hint" ('H' and 'i'), with a renderer.
    void StartFonts()
    {
        mWorld.StartRenderer();
        TBitmapFontData font;
        font.mHeader.mLineHeight = 8;
        // The two cells fill the 8 by 8 image exactly: 'H' takes 6 pixels from x = 0 and 'i' the 2
        // left from x = 6. A changed width has to be carried over to the glyph rectangles and the
        // image.
        font.mHeader.mCells = {TFontCellRecord{'H', 6, 8, 1}, TFontCellRecord{'i', 2, 8, 1}};
        font.mGlyphs = {TBitmapGlyphEntry{'H', 0, 0, 6, 8}, TBitmapGlyphEntry{'i', 6, 0, 2, 8}};
        TPngSpec image;
        image.mWidth = 8;
        image.mHeight = 8;
        image.mRows.assign(8 * 8 * 4, 255);
        const std::vector<uint8_t> png = EncodePng(image);
        font.mImage.assign(png.begin(), png.end());
        // Both files are written before the manager is made, so that Init and later font lookups
        // find them.
        mWorld.WriteAsset("fonts.xml", "<FONTS><FONT ID=\"hint\" path=\"Fonts/hint.fnt\"/></FONTS>");
        mWorld.WriteAsset("Fonts/hint.fnt", WriteBitmapFont(font));
        mFonts = std::make_unique<CFontMan>();
        InstallFontMan(mFonts.get());
        ASSERT_TRUE(mFonts->Init());
    }

    std::unique_ptr<CFontMan> mFonts;
};
} // namespace

TEST_F(TextAndControlTables, AlignmentReadsAndWritesTheGridsMiddleRow)
{
    // From the XML: 1024 (bottom right) and 0 (outside the grid).
    EXPECT_EQ("1,1", Value("textControl.getAligment(label)"));
    EXPECT_EQ("0,0", Value("textControl.getAligment(flat)"));
    struct TCase
    {
        const char* mValue;
        int mCode;
        const char* mRead;
    };
    // One number picks the column: 16 is left, 32 centre, 64 right. -7 lands in the same column as
    // -1, and a non-number reads as 0. The label starts at the bottom right, so a row of 0 read
    // back shows that the write drops the old row.
    const TCase cases[] = {
        {"1", 64, "1,0"}, {"-1", 16, "-1,0"}, {"0", 32, "0,0"}, {"-7", 16, "-1,0"}, {"'x'", 32, "0,0"}};
    for (const TCase& c : cases)
    {
        ASSERT_EQ("ok", Try(std::string("textControl.setAligment, label, ") + c.mValue)) << c.mValue;
        EXPECT_EQ(c.mCode, Label()->GetAlignment()) << c.mValue;
        EXPECT_EQ(c.mCode, Label()->GetTextObject().GetAlignment()) << c.mValue;
        EXPECT_EQ(c.mRead, Value("textControl.getAligment(label)")) << c.mValue;
    }
    EXPECT_EQ("textControl.setAligment: Invalid number of arguments",
              Try("textControl.setAligment, label, 1, 1"));
    // The refused call leaves the 32 of the last case in place.
    EXPECT_EQ(32, Label()->GetAlignment());
}

TEST_F(TextAndControlTables, TextAndTextIDEmptyEachOther)
{
    mWorld.WriteAsset("Locale/localeTable.xml",
                      "<Workbook><Worksheet><Table><Row><Cell><Data>greet</Data></Cell>"
                      "<Cell><Data>Hello there</Data></Cell></Row></Table></Worksheet>"
                      "</Workbook>");
    mWorld.ReloadTexts();
    EXPECT_EQ("Hello", Value("textControl.getText(label)"));
    ASSERT_EQ("ok", Try("textControl.setTextID, label, 'greet'"));
    // The brackets make an empty text visible in the joined result. The label's own text is gone,
    // and the current text comes from the second cell of the "greet" row.
    EXPECT_EQ("[],greet,Hello there",
              Value("'[' .. textControl.getText(label) .. ']', textControl.getTextID(label), "
                    "textControl.getCurrentText(label)"));
    ASSERT_EQ("ok", Try("textControl.setText, label, 'abc'"));
    EXPECT_EQ("abc,[],abc", Value("textControl.getText(label), '[' .. textControl.getTextID(label) .. ']', "
                                  "textControl.getCurrentText(label)"));
    // UTF-8 both ways, and a number in its text form.
    ASSERT_EQ("ok", Try("textControl.setText, label, 'Caf\xc3\xa9'"));
    // The two bytes C3 A9 become the single wide character U+00E9 in the control and turn back
    // into the same bytes for Lua.
    EXPECT_EQ(L"Caf\u00e9", Label()->GetText());
    EXPECT_EQ("Caf\xc3\xa9", Value("textControl.getText(label)"));
    ASSERT_EQ("ok", Try("textControl.setText, label, 12"));
    EXPECT_EQ("12", Value("textControl.getCurrentText(label)"));
}

TEST_F(TextAndControlTables, TextColoursAreClampedAndOpaque)
{
    for (const char* which : {"TextColor", "TextColorDisabled"})
    {
        SCOPED_TRACE(which);
        const std::string get = std::string("textControl.get") + which + "(label)";
        ASSERT_EQ("ok", Try(std::string("textControl.set") + which + ", label, 300, -5, 10"));
        EXPECT_EQ("255,0,10", Value(get));
    }
    // The script passes and reads back three channels only, so the alpha has to be checked on the
    // control itself.
    EXPECT_EQ(255, Label()->GetTextColor().alpha);
    EXPECT_EQ(255, Label()->GetTextColorDisabled().alpha);
}

TEST_F(TextAndControlTables, WrapTakesOnlyABoolean)
{
    EXPECT_EQ("true", Value("textControl.getWrap(label)"));
    // Wrapping is on at this point, so false afterwards shows that 1 is written as false and not
    // ignored.
    ASSERT_EQ("ok", Try("textControl.setWrap, label, 1"));
    EXPECT_EQ("false", Value("textControl.getWrap(label)"));
    EXPECT_FALSE(Label()->GetTextObject().GetWordWrap());
    ASSERT_EQ("ok", Try("textControl.setWrap, label, true"));
    EXPECT_EQ("true", Value("textControl.getWrap(label)"));
}

TEST_F(TextAndControlTables, StylesAndFonts)
{
    StartFonts();
    mWorld.WriteAsset("Text/TextStyles.xml", "<STYLES><STYLE name=\"heading\" font=\"hint\" "
                                             "color=\"255;255;230;150\"/></STYLES>");
    mWorld.ReloadTexts();
    // The label names no font: its text object holds none and getFont returns nothing.
    EXPECT_EQ("0", Value("select('#', textControl.getFont(label))"));
    // An unknown style changes nothing and is no error.
    ASSERT_EQ("ok", Try("textControl.applyStyle, label, 'nope'"));
    EXPECT_EQ("0,0,0", Value("textControl.getTextColor(label)"));
    ASSERT_EQ("ok", Try("textControl.applyStyle, label, 'heading'"));
    // The style's four colour numbers start with alpha: 255;255;230;150 reaches the script as 255,
    // 230, 150. The font comes from the style too.
    EXPECT_EQ("255,230,150,hint", Values({"textControl.getTextColor(label)", "textControl.getFont(label)"}));
    EXPECT_EQ("hint", Label()->GetFontId());

    // setFont changes the text object's font only.
    ASSERT_EQ("ok", Try("textControl.setFont, flat, 'hint'"));
    EXPECT_EQ("hint", Value("textControl.getFont(flat)"));
    EXPECT_EQ("", dynamic_cast<CGUITextControl*>(Panel("flat"))->GetFontId());
    ASSERT_EQ("ok", Try("textControl.setFont, flat, 'nope'"));
    // select('#') counts the results, so 0 means nothing was returned, not even nil. Unlike an
    // unknown style, an unknown font is not passed over: it takes "hint" away from the text
    // object.
    EXPECT_EQ("0", Value("select('#', textControl.getFont(flat))"));
}

TEST_F(TextAndControlTables, TheTextTableLooksInTheLocations)
{
    EXPECT_EQ("Sign", Value("text.getText(sign)"));
    ASSERT_EQ("ok", Try("text.setText, sign, 'Exit'"));
    EXPECT_EQ("Exit,Exit", Value("text.getText(sign), text.getCurrentText(sign)"));
    // The GUI label's ID names no text control of the level registry.
    const int32_t label = mWorld.GUIId("Panel/label");
    auto* sameId = dynamic_cast<CGameObject*>(SLevelObjectRegistry()->Get(label));
    // The GUI and the level use separate registries, so the same number may belong to some level
    // object. That object, if there is one, must not be a text control, or the lookup below would
    // rightly succeed.
    ASSERT_TRUE(!sameId || (sameId->GetClassFlags() & GameObjectClassTextControl) == 0);
    EXPECT_EQ("text.getText failed: text control not found", Try("text.getText, label"));
}

TEST_F(TextAndControlTables, TheTextEntriesOfLayoutItemsReadTheirValuesAfterTheItem)
{
    // addItem puts a copy of the label into inv. The entries below name that copy by the window
    // and the label's ID, with the new values last.
    ASSERT_EQ("ok", Try("layoutWindow.addItem, inv, label"));
    ASSERT_EQ("ok", Try("layoutWindow.gui.setAligment, inv, label, -1"));
    ASSERT_EQ("ok", Try("layoutWindow.gui.setText, inv, label, 'copy'"));
    ASSERT_EQ("ok", Try("layoutWindow.gui.setTextColor, inv, label, 1, 2, 300"));
    EXPECT_EQ("-1,0,copy,1,2,255",
              Values({"layoutWindow.gui.getAligment(inv, label)", "layoutWindow.gui.getText(inv, label)",
                      "layoutWindow.gui.getTextColor(inv, label)"}));
    // The source keeps its own.
    EXPECT_EQ("1,1,Hello,0,0,0", Values({"textControl.getAligment(label)", "textControl.getText(label)",
                                         "textControl.getTextColor(label)"}));
    // The field is only read, not called: this table has no such entry, so it is nil.
    EXPECT_EQ("nil", Value("layoutWindow.gui.getCurrentText"));
}

TEST_F(TextAndControlTables, ControlsAndCheckBoxesTakeOnlyBooleans)
{
    for (const char* control : {"btn", "check", "label", "name", "inv", "scroller", "image"})
        EXPECT_EQ("true", Value(std::string("control.getEnabled(") + control + ")")) << control;
    struct TCase
    {
        const char* mValue;
        const char* mRead;
    };
    // The true cases in between switch the button on again, so each false is a real change and
    // cannot be left over from the case before.
    const TCase cases[] = {{"true", "true"}, {"1", "false"}, {"true", "true"}, {"'yes'", "false"}};
    for (const TCase& c : cases)
    {
        ASSERT_EQ("ok", Try(std::string("control.setEnabled, btn, ") + c.mValue));
        EXPECT_EQ(c.mRead, Value("control.getEnabled(btn)")) << c.mValue;
    }
    EXPECT_EQ("control.setEnabled: Invalid number of arguments", Try("control.setEnabled, btn, true, 1"));

    auto* check = dynamic_cast<CGUICheckBox*>(Panel("check"));
    ASSERT_NE(nullptr, check);
    EXPECT_EQ("false", Value("checkBox.getChecked(check)"));
    ASSERT_EQ("ok", Try("checkBox.setChecked, check, true"));
    EXPECT_EQ("true", Value("checkBox.getChecked(check)"));
    EXPECT_TRUE(check->IsPressed()) << "a checked box shows its pressed look";
    ASSERT_EQ("ok", Try("checkBox.setChecked, check, 1"));
    EXPECT_EQ("false", Value("checkBox.getChecked(check)"));
    EXPECT_FALSE(check->IsPressed());
    // The button is accepted by the "control" entries above but is not a check box, so it is
    // refused here.
    EXPECT_EQ("checkBox.getChecked failed: Checkbox not found", Try("checkBox.getChecked, btn"));
}

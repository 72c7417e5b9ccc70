// The input field: editing by keys and characters (surrogate pairs as one character, the length limit, no
// font), the text ID giving way to the edited text, the caret's place and its blink on the real clock.

#include "core/MemoryStream.h"
#include "core/Stream.h"
#include "scene/GameObjectFactory.h"
#include "scene/GameObjectTypes.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/GUIInput.h"
#include "ui/TextMan.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int kBackspace = 8, kEnter = 13, kLeft = 37, kRight = 39, kDelete = 46;

// The control classes with the bitmap font "hint" ('H' 6 and 'i' 2 wide, 8 high) loaded.
class GUIInput : public UiTest
{
protected:
    GUIInput()
    {
        mWorld.WriteHintFont();
        mWorld.StartRecordingRenderer();
        mWorld.StartFontMan();
    }
    std::unique_ptr<CGUIInput> Make(const std::string& iAttributes)
    {
        return LoadAs<CGUIInput>("<INPUT size=\"100;20\" " + iAttributes + "/>");
    }

    CAssetWorld mWorld;
};

// One step of typing: a key (iKey) or the characters of iUnits, then the text, the caret and the answer of
// the last call.
struct TStep
{
    int mKey;
    std::wstring mUnits;
    std::wstring mText;
    int mCaret;
    bool mAnswer;
};

void Play(CGUIInput& ioInput, const std::vector<TStep>& iSteps)
{
    for (size_t i = 0; i < iSteps.size(); ++i)
    {
        const TStep& step = iSteps[i];
        SCOPED_TRACE(testing::Message() << "step " << i);
        bool answer = false;
        if (step.mKey != 0)
            answer = ioInput.OnKeyDown(step.mKey);
        for (wchar_t unit : step.mUnits)
            answer = ioInput.OnChar(unit);
        EXPECT_EQ(step.mAnswer, answer);
        // Compared as text: the units may be no valid UTF-16.
        EXPECT_TRUE(step.mText == ioInput.GetTextObject().GetText());
        EXPECT_EQ(step.mText.size(), ioInput.GetTextObject().GetText().size());
        EXPECT_EQ(step.mCaret, ioInput.GetCaretIndex());
    }
}

const std::wstring kSmile = {wchar_t(0xD83D), wchar_t(0xDE00)}; // U+1F600
} // namespace

TEST_F(GUIInput, TypingStopsAtMaxLengthAndBackspaceFreesOnePlace)
{
    std::unique_ptr<CGUIInput> input = Make("font=\"hint\" maxlength=\"3\"");
    Play(*input, {
                     {0, L"abc", L"abc", 3, true},
                     {0, L"d", L"abc", 3, false},
                     {kBackspace, L"", L"ab", 2, true},
                     {0, L"d", L"abd", 3, true},
                     {kLeft, L"", L"abd", 2, true},
                     {kLeft, L"", L"abd", 1, true},
                     {kDelete, L"", L"ad", 1, true},
                     {0, L"X", L"aXd", 2, true},
                     {kRight, L"", L"aXd", 3, true},
                     {kRight, L"", L"aXd", 3, true},
                     {kDelete, L"", L"aXd", 3, true},
                 });
}

TEST_F(GUIInput, ControlCodesAreRefusedOtherCharactersGoInAndAPairGoesInWhole)
{
    std::unique_ptr<CGUIInput> input = Make("font=\"hint\" maxlength=\"4\"");
    Play(*input, {
                     {0, L"\t", L"", 0, false},
                     {0, std::wstring(1, wchar_t(31)), L"", 0, false},
                     {0, L" ", L" ", 1, true},
                     {0, L"\u00e9", L" \u00e9", 2, true},
                     // The high half waits; the pair goes in as one character.
                     {0, std::wstring(1, kSmile[0]), L" \u00e9", 2, false},
                     {0, std::wstring(1, kSmile[1]), L" \u00e9" + kSmile, 4, true},
                     // A low half alone, and a high half followed by another character, leave no half.
                     {0, std::wstring(1, kSmile[1]), L" \u00e9" + kSmile, 4, false},
                     {0, std::wstring(1, kSmile[0]) + L"z", L" \u00e9" + kSmile + L"z", 5, true},
                     // Four characters: a pair does not fit, not even its first half.
                     {kBackspace, L"", L" \u00e9" + kSmile, 4, true},
                     {0, L"", L" \u00e9" + kSmile, 4, false},
                 });
    // Left, Right, Backspace and Delete pass over both halves.
    Play(*input, {
                     {kLeft, L"", L" \u00e9" + kSmile, 2, true},
                     {kRight, L"", L" \u00e9" + kSmile, 4, true},
                     {kLeft, L"", L" \u00e9" + kSmile, 2, true},
                     {kDelete, L"", L" \u00e9", 2, true},
                     {0, kSmile, L" \u00e9" + kSmile, 4, true},
                     {0, kSmile, L" \u00e9" + kSmile + kSmile, 6, true},
                     {0, kSmile, L" \u00e9" + kSmile + kSmile, 6, false},
                     {kBackspace, L"", L" \u00e9" + kSmile, 4, true},
                 });
}

TEST_F(GUIInput, WithoutAFontTypingIsRefusedButTheKeysStillWork)
{
    std::unique_ptr<CGUIInput> input = Make("text=\"abc\" font=\"nosuchfont\" maxlength=\"50\"");
    Play(*input, {
                     {0, L"x", L"abc", 0, false},
                     {kRight, L"", L"abc", 1, true},
                     {kDelete, L"", L"ac", 1, true},
                     {kBackspace, L"", L"c", 0, true},
                     {kEnter, L"", L"c", 0, true},
                 });
    EXPECT_FLOAT_EQ(0, input->GetCaret().mHeight);
}

TEST_F(GUIInput, EnterBreaksTheLineOnlyInAMultiLineInputWithRoomLeft)
{
    std::unique_ptr<CGUIInput> single = Make("font=\"hint\" text=\"ab\" maxlength=\"50\"");
    Play(*single, {{kRight, L"", L"ab", 1, true}, {kEnter, L"", L"ab", 1, true}});
    std::unique_ptr<CGUIInput> multi = Make("font=\"hint\" text=\"ab\" multiline=\"1\" maxlength=\"3\"");
    Play(*multi, {
                     {kRight, L"", L"ab", 1, true},
                     {kEnter, L"", L"a\nb", 2, true},
                     {kEnter, L"", L"a\nb", 2, true},
                 });
    // Keys up are taken and change nothing.
    EXPECT_TRUE(multi->OnKeyUp(kEnter));
    EXPECT_EQ(L"a\nb", multi->GetText());
}

TEST_F(GUIInput, EditingALocalisedTextStoresItAsTextAndAScriptsTextPutsTheCaretFirst)
{
    CTextMan texts;
    CMemoryStream sheet;
    const std::string rows = Spreadsheet({{"name", "Ann"}});
    sheet.Write(rows.data(), uint32_t(rows.size()));
    sheet.Seek(0, CStream::SeekSet);
    ASSERT_TRUE(texts.GetLocaleTable().Load(&sheet));
    SetTextMan(&texts);
    std::unique_ptr<CGUIInput> input = Make("font=\"hint\" text_id=\"name\"");
    EXPECT_EQ(0, input->GetCaretIndex());
    Play(*input, {{kRight, L"", L"Ann", 1, true}});
    EXPECT_EQ("name", input->GetTextId());
    Play(*input, {{0, L"e", L"Aenn", 2, true}});
    EXPECT_EQ("", input->GetTextId());
    EXPECT_EQ(L"Aenn", input->GetText());
    // A change from outside (a script) puts the caret at the start; so does a text ID.
    input->SetText(L"Bob");
    EXPECT_EQ(0, input->GetCaretIndex());
    Play(*input, {{kRight, L"", L"Bob", 1, true}, {kRight, L"", L"Bob", 2, true}});
    input->SetTextId("name");
    EXPECT_EQ(0, input->GetCaretIndex());
    SetTextMan(nullptr);
}

TEST_F(GUIInput, TheCaretStandsAtTheCharacterOrRightOfTheLastGlyph)
{
    // The box spans -50..50 and -10..10; the line of 8 is centred: glyphs from y -4 to 4.
    std::unique_ptr<CGUIInput> input = Make("font=\"hint\" text=\"Hi\" multiline=\"1\"");
    const CTextDX& text = input->GetTextObject();
    const CRectF first = text.GetCharRect(0);
    const CRectF second = text.GetCharRect(1);
    ASSERT_GT(second.right, 0);
    const TCaret& caret = input->GetCaret();
    EXPECT_FLOAT_EQ(first.left, caret.mX);
    EXPECT_FLOAT_EQ(-4, caret.mY);
    EXPECT_FLOAT_EQ(8, caret.mHeight);
    input->OnKeyDown(kRight);
    EXPECT_FLOAT_EQ(second.left, caret.mX);
    // After the last character: right of the last glyph, one line high.
    input->OnKeyDown(kRight);
    EXPECT_FLOAT_EQ(second.left + second.right, caret.mX);
    EXPECT_FLOAT_EQ(-4, caret.mY);
    EXPECT_FLOAT_EQ(8, caret.mHeight);
    // After a line feed: the next line's start, one line below the glyphs (now two lines centred).
    input->OnKeyDown(kEnter);
    const CRectF moved = text.GetCharRect(0);
    const float glyphBottom = -10.0f + 20.0f - (moved.top + 10.0f) - moved.bottom;
    EXPECT_FLOAT_EQ(0, glyphBottom);
    EXPECT_FLOAT_EQ(-50, caret.mX);
    EXPECT_FLOAT_EQ(glyphBottom - 8, caret.mY);
    // An empty text: the box's lower-left corner, one line high.
    input->SetText(L"");
    EXPECT_FLOAT_EQ(-50, caret.mX);
    EXPECT_FLOAT_EQ(-10, caret.mY);
    EXPECT_FLOAT_EQ(8, caret.mHeight);
}

TEST_F(GUIInput, TheCaretBlinksOnTheRealClockWhileFocusedAlsoWithTheGamePaused)
{
    std::unique_ptr<CGUIInput> input = Make("font=\"hint\" text_color=\"255;10;20;30\"");
    PauseGame(true);
    // Without the focus nothing changes.
    for (int i = 0; i < 3; ++i)
    {
        mTicks += 300;
        mTimeMan->Update();
        input->Update();
    }
    EXPECT_TRUE(input->GetCaret().mVisible);
    input->SetFocused(true);
    // The text takes its colour at the draw; the caret takes the text's.
    input->DrawSelf();
    std::vector<bool> seen;
    for (int i = 0; i < 4; ++i)
    {
        mTicks += 260;
        mTimeMan->Update();
        input->Update();
        seen.push_back(input->GetCaret().mVisible);
    }
    EXPECT_EQ((std::vector<bool>{false, true, false, true}), seen);
    EXPECT_EQ(CRGBA(10, 20, 30, 255), input->GetCaret().mColor);
    // A step within the period keeps the state; losing the focus keeps it too.
    mTicks += 100;
    mTimeMan->Update();
    input->Update();
    EXPECT_TRUE(input->GetCaret().mVisible);
    input->SetFocused(false);
    mTicks += 1000;
    mTimeMan->Update();
    input->Update();
    EXPECT_TRUE(input->GetCaret().mVisible);
    PauseGame(false);
}

TEST_F(GUIInput, MaxLengthIsNeverNegativeAndAnEmptyLimitTakesNothing)
{
    std::unique_ptr<CGUIInput> input = Make("font=\"hint\"");
    input->SetMaxLength(-4);
    EXPECT_EQ(0, input->GetMaxLength());
    Play(*input, {{0, L"a", L"", 0, false}});
    EXPECT_EQ(50, Make("")->GetMaxLength());
}

TEST_F(GUIInput, AnInputComesBackFromItsBinaryFormWithTheCaretAtTheStart)
{
    std::unique_ptr<CGUIInput> input = Make("font=\"hint\" maxlength=\"7\" multiline=\"1\"");
    Play(*input, {{0, L"Hi", L"Hi", 2, true}});
    CMemoryStream stream;
    ASSERT_TRUE(input->Serialize(stream));
    stream.Seek(0, CStream::SeekSet);
    std::unique_ptr<CGameObject> object(CreateGameObject(GameObjectTypeInput, ""));
    ASSERT_TRUE(object->Deserialize(stream));
    auto* copy = dynamic_cast<CGUIInput*>(object.get());
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(L"Hi", copy->GetText());
    EXPECT_EQ(7, copy->GetMaxLength());
    EXPECT_TRUE(copy->IsMultiline());
    EXPECT_EQ(0, copy->GetCaretIndex());
    Play(*copy, {{kRight, L"", L"Hi", 1, true}, {0, L"o", L"Hoi", 2, true}});
}

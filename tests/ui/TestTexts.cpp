// The text manager's files: the locale table, the window title, the text styles and the credits with the
// labels they make.

#include "core/MemoryStream.h"
#include "core/Stream.h"
#include "render/Material.h"
#include "render/RenderWindow.h"
#include "scene/GameObjectFactory.h"
#include "scene/GameObjectTypes.h"
#include "scene/SceneServices.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/CreditsMan.h"
#include "ui/GUILabel.h"
#include "ui/LocaleTable.h"
#include "ui/TextMan.h"
#include "ui/TextStyle.h"
#include "ui/TextStyles.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// A stream holding the text.
std::unique_ptr<CMemoryStream> StreamOf(const std::string& iText)
{
    // The length comes from the string itself, so an empty text gives a stream of zero bytes,
    // which the style tests use as a document that does not parse.
    return std::make_unique<CMemoryStream>(iText.data(), uint32_t(iText.size()));
}

// Converts each wide character to one char, so it is only good for plain ASCII such as "Title" and
// "Name".
std::string Narrow(const std::wstring& iText)
{
    return std::string(iText.begin(), iText.end());
}

// Keeps what it is handed, as the GUI manager's queue does until its post-update.
class CKeepingDeleter : public IObjectDeleter
{
public:
    // Installs itself as the global deleter for exactly its own lifetime. The destructor body runs
    // before mKept is destroyed, so the kept objects are deleted when this deleter is already
    // uninstalled.
    CKeepingDeleter() { SetObjectDeleter(this); }
    ~CKeepingDeleter() override { SetObjectDeleter(nullptr); }
    // Takes ownership of the raw pointer, so the same object must not be handed over twice.
    void DeleteLater(CGameObject* iObject) override { mKept.emplace_back(iObject); }

    // In the order of handing over, so mKept[0] is the object that was given up first.
    std::vector<std::unique_ptr<CGameObject>> mKept;
};

class Texts : public UiTest
{
protected:
    CMessageRecorder mMessages;
};
} // namespace

TEST_F(Texts, TheFirstRowOfAnIdWinsAndTheLaterOnesAreListedInOnePanic)
{
    CLocaleTable table;
    // The wide text is UTF-8: C3 BC becomes U+00FC and C3 9F becomes U+00DF. The literal is split
    // before the "e" because a hex escape would otherwise swallow it as a further digit.
    auto sheet = StreamOf(Spreadsheet({{"id", "text"},
                                       {"hello", "Hi"},
                                       {"hello", "Hey"},
                                       {"lonely"},
                                       {"blank", ""},
                                       {"", "no id"},
                                       {"wide", "Gr\xC3\xBC\xC3\x9F"
                                                "e"},
                                       {"id", "again"}}));
    ASSERT_TRUE(table.Load(sheet.get()));
    EXPECT_EQ(L"Hi", table.GetText("hello"));
    EXPECT_EQ(L"text", table.GetText("id")) << "the header row is an entry like any other";
    EXPECT_EQ(std::wstring(L"Gr\u00FC\u00DFe"), table.GetText("wide"));
    // A row with only an ID, or with an empty text or ID, is no entry.
    EXPECT_EQ(L"", table.GetText("lonely"));
    EXPECT_EQ(L"", table.GetText("blank"));
    EXPECT_EQ(L"", table.GetText(""));
    EXPECT_EQ(L"", table.GetText("unknown"));
    // The entries are "id", "hello" and "wide"; the five other rows are either repeats or
    // incomplete.
    EXPECT_EQ(3u, table.GetCount());
    const std::vector<TMessage> messages = mMessages.GetMessages();
    ASSERT_EQ(1u, messages.size());
    // Rows are counted from zero and skipped rows count too: the header is row 0, the second
    // "hello" is row 2 and the last "id" is row 7. Both repeats are gathered into one message with
    // a line for each.
    EXPECT_EQ("Dublicate id in locale table (row 2): hello\nDublicate id in locale table (row 7): id\n",
              messages[0].mText);
    EXPECT_EQ("LocaleTable", messages[0].mFile);
    EXPECT_EQ(63, messages[0].mLine);
}

TEST_F(Texts, SheetsThatDoNotReadAreReportedWithTheReadersReason)
{
    CLocaleTable table;
    // A null stream fails without a message, unlike a stream whose content cannot be read.
    EXPECT_FALSE(table.Load(nullptr));
    EXPECT_EQ(0u, mMessages.GetCount());
    struct TCase
    {
        const char* mText;
        const char* mReason;
    };
    // After the unclosed document, each case gets one level deeper into the sheet, and the reason
    // names the first level that is absent.
    const TCase cases[] = {
        {"<Workbook><Worksheet>", "Error parsing xml"},
        {"<Book/>", "<Workbook> not found"},
        {"<Workbook/>", "<WorkSheet> not found"},
        {"<Workbook><Worksheet/></Workbook>", "<Table> not found"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.mText);
        // Cleared for each case, so that the count of two below covers just the locale table's
        // message and then the credits table's.
        mMessages.Clear();
        auto sheet = StreamOf(c.mText);
        EXPECT_FALSE(table.Load(sheet.get()));
        // The locale table has already read the first stream, so the credits table gets a fresh
        // one with the same text.
        auto again = StreamOf(c.mText);
        CCreditsTable credits;
        EXPECT_FALSE(credits.Load(again.get()));
        const std::vector<TMessage> messages = mMessages.GetMessages();
        ASSERT_EQ(2u, messages.size());
        EXPECT_EQ(std::string("Error loading locale table, ") + c.mReason, messages[0].mText);
        EXPECT_EQ("LocaleTable", messages[0].mFile);
        EXPECT_EQ(33, messages[0].mLine);
        EXPECT_EQ(std::string("Error loading credits table, ") + c.mReason, messages[1].mText);
        EXPECT_EQ("CreditsMan", messages[1].mFile);
        EXPECT_EQ(29, messages[1].mLine);
    }
}

TEST_F(Texts, TheTitleComesFromTitleIdWhenSetElseFromTitle)
{
    struct TCase
    {
        const char* mConfig;
        bool mLocaleFile;
        std::wstring mTitle;
    };
    // Once title_id is set, title is no longer a fallback: an unknown ID or an absent locale table
    // gives an empty title, not "Plain".
    const TCase cases[] = {
        {"title=\"Plain\"", true, L"Plain"},
        {"title=\"Plain\" title_id=\"name\"", true, L"The Hall"},
        {"title=\"Plain\" title_id=\"nope\"", true, L""},
        {"title=\"Plain\" title_id=\"name\"", false, L""},
        {"", true, L""},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.mConfig);
        CAssetWorld world(c.mConfig);
        if (c.mLocaleFile)
            world.WriteAsset("Locale/localeTable.xml", Spreadsheet({{"name", "The Hall"}}));
        // The locale file and the window must both exist before the text manager is made, because
        // its construction is all that runs before the title is checked in both places.
        world.StartRecordingRenderer();
        CTextMan texts;
        EXPECT_EQ(c.mTitle, texts.GetTitle());
        EXPECT_EQ(c.mTitle, world.mRenderer->GetWindow()->GetTitle());
        // Missing files are silent.
        EXPECT_EQ(0u, world.mMessages.GetCount());
    }
}

TEST_F(Texts, TheTextManagerServesTheLocaleTextsOfHints)
{
    CAssetWorld world;
    world.WriteAsset("Locale/localeTable.xml", Spreadsheet({{"lamp", "A lamp"}}));
    world.WriteAsset("Locale/credits.xml", Spreadsheet({{"big", "Made by us"}}));
    CTextMan texts;
    // From here on the locale lookup used by game objects leads to this manager, so it has to be
    // set before an object with a hint_text_id is loaded.
    SetTextMan(&texts);
    EXPECT_EQ(&texts, SLocaleTexts());
    std::unique_ptr<CGameObject> lamp = Load("<OBJECT hint_text_id=\"lamp\"/>");
    EXPECT_EQ(L"A lamp", lamp->GetHintText());
    EXPECT_EQ(1u, texts.GetCredits().GetEntries().size());
    // The manager is a local object, so the global pointer is cleared before it goes out of scope.
    SetTextMan(nullptr);
    EXPECT_EQ(nullptr, SLocaleTexts());
}

class TextStyles : public Texts
{
protected:
    void SetUp() override
    {
        // The font files are written first, so that they are in place when StartFontMan
        // initialises the font manager. "hint" is the one font these tests can resolve.
        mWorld.WriteHintFont();
        mWorld.StartRecordingRenderer();
        mWorld.StartFontMan();
    }

    // The world has a message recorder of its own, and the style tests check that one instead of
    // the fixture's mMessages.
    CAssetWorld mWorld;
};

TEST_F(TextStyles, TheFirstStyleOfANameWinsAndUnknownFontsAreEmpty)
{
    CTextStyles styles;
    // Five elements leave three styles: the second "big" is dropped, and so is the second nameless
    // one, since an absent name and an empty name are the same key. The element's tag does not
    // matter, as S and STYLE are both read.
    auto file = StreamOf("<STYLES><S name=\"big\" font=\"hint\" color=\"255;255;255;255\"/>"
                         "<S name=\"big\" font=\"other\"/><STYLE name=\"odd\" font=\"missing\"/>"
                         "<S font=\"hint\"/><S name=\"\" color=\"255;1;2;3\"/></STYLES>");
    ASSERT_TRUE(styles.Load(file.get()));
    EXPECT_EQ(3u, styles.GetCount());
    const CTextStyle* big = styles.Find("big");
    ASSERT_NE(nullptr, big);
    EXPECT_EQ("hint", big->GetFontId());
    EXPECT_TRUE(big->GetFont());
    EXPECT_TRUE(CRGBA(255, 255, 255, 255) == big->GetColor());
    const CTextStyle* odd = styles.Find("odd");
    ASSERT_NE(nullptr, odd);
    // An ID that resolves to no font is not kept: it reads back as empty instead of "missing".
    EXPECT_EQ("", odd->GetFontId());
    EXPECT_FALSE(odd->GetFont());
    EXPECT_TRUE(CRGBA(0, 0, 0, 255) == odd->GetColor()) << "the default colour";
    // A style without a name is found by the empty name; the first such wins.
    const CTextStyle* nameless = styles.Find("");
    ASSERT_NE(nullptr, nameless);
    EXPECT_EQ("hint", nameless->GetFontId());
    // Names are compared with regard to case.
    EXPECT_EQ(nullptr, styles.Find("Big"));
    EXPECT_EQ(0u, mWorld.mMessages.GetCount());
}

TEST_F(TextStyles, TheNameIsReadOnlyAndTheFontFollowsItsId)
{
    CTextStyles styles;
    auto file = StreamOf("<R><S name=\"big\"/></R>");
    ASSERT_TRUE(styles.Load(file.get()));
    CTextStyle* big = styles.Find("big");
    ASSERT_NE(nullptr, big);
    auto* name = dynamic_cast<CSimpleProperty<std::string>*>(big->GetProperties().FindByName("name"));
    ASSERT_NE(nullptr, name);
    // Setting the name through its property leaves it as it was and reports one message; the name
    // given in the file still stands.
    name->Set("small");
    EXPECT_EQ("big", big->GetName());
    const std::vector<TMessage> messages = mWorld.mMessages.GetMessages();
    ASSERT_EQ(1u, messages.size());
    EXPECT_EQ("Name is read-only", messages[0].mText);
    EXPECT_EQ("TextStyle", messages[0].mFile);
    EXPECT_EQ(48, messages[0].mLine);
    auto* font = dynamic_cast<CSimpleProperty<std::string>*>(big->GetProperties().FindByName("font"));
    // Setting the ID looks the font up at once, and an unknown ID then clears both the ID and the
    // font found before.
    font->Set("hint");
    EXPECT_TRUE(big->GetFont());
    font->Set("missing");
    EXPECT_EQ("", big->GetFontId());
    EXPECT_FALSE(big->GetFont());
}

TEST_F(TextStyles, DocumentsThatDoNotParseLeaveNoStyles)
{
    CTextStyles styles;
    auto good = StreamOf("<R><S name=\"a\"/></R>");
    ASSERT_TRUE(styles.Load(good.get()));
    // A mismatched tag, an empty text and a document without a root element. The first of them
    // shows that a failed load also drops the style loaded before it.
    for (const char* text : {"<R><S name=\"a\"></R>", "", "<!-- nothing -->"})
    {
        auto file = StreamOf(text);
        EXPECT_FALSE(styles.Load(file.get())) << text;
        EXPECT_EQ(0u, styles.GetCount());
    }
    EXPECT_FALSE(styles.Load(nullptr));
    EXPECT_EQ(0u, mWorld.mMessages.GetCount());

    // The text manager names an unparsable styles file on the console, once.
    mWorld.WriteAsset("Text/TextStyles.xml", "<R><S></R>");
    testing::internal::CaptureStdout();
    {
        // The manager lives in its own block, so whatever it prints while being made or destroyed
        // falls within the capture.
        CTextMan texts;
        EXPECT_EQ(0u, texts.GetStyles().GetCount());
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("Text/TextStyles.xml")) << out;
}

TEST_F(TextStyles, ApplyingAStyleSetsFontAndColourThroughTheSetters)
{
    CTextStyles styles;
    auto file = StreamOf("<R><S name=\"big\" font=\"hint\" color=\"255;0;128;0\"/><S name=\"bare\" "
                         "font=\"missing\"/></R>");
    ASSERT_TRUE(styles.Load(file.get()));
    std::unique_ptr<CGUILabel> label = LoadAs<CGUILabel>("<LABEL font=\"x\" text_color=\"255;9;9;9\"/>");
    // A null style changes nothing. The label also keeps the ID "x" as loaded, although no such
    // font exists.
    label->ApplyStyle(nullptr);
    EXPECT_EQ("x", label->GetFontId());
    label->ApplyStyle(styles.Find("big"));
    EXPECT_EQ("hint", label->GetFontId());
    EXPECT_TRUE(label->GetTextObject().GetFont() != nullptr) << "the font was resolved through the setter";
    // The file gives alpha first and CRGBA takes it last, so "255;0;128;0" becomes (0, 128, 0,
    // 255).
    EXPECT_TRUE(CRGBA(0, 128, 0, 255) == label->GetTextColor());
    // A style whose font is unknown empties the control's font.
    label->ApplyStyle(styles.Find("bare"));
    // The style already emptied its own ID when it was loaded, and that empty ID is what the label
    // receives.
    EXPECT_EQ("", label->GetFontId());
    EXPECT_EQ(nullptr, label->GetTextObject().GetFont());
}

TEST_F(Texts, CreditsKeepEveryRowWithAStyleNameInFileOrder)
{
    CCreditsTable credits;
    EXPECT_FALSE(credits.Load(nullptr));
    // Only the style name decides whether a row counts. "normal" with an empty text and "small"
    // with no text cell are kept, unlike in the locale table; the row with an empty name and the
    // row without cells are skipped.
    auto file = StreamOf(Spreadsheet({{"big", "Credits"}, {"normal", ""}, {"", "Ignored"}, {"small"}, {}}));
    ASSERT_TRUE(credits.Load(file.get()));
    const std::vector<CCreditsEntry>& entries = credits.GetEntries();
    ASSERT_EQ(3u, entries.size());
    EXPECT_EQ("big", entries[0].mStyleName);
    EXPECT_EQ(L"Credits", entries[0].mText);
    EXPECT_EQ("normal", entries[1].mStyleName);
    EXPECT_EQ(L"", entries[1].mText);
    EXPECT_EQ("small", entries[2].mStyleName);
    EXPECT_EQ(L"", entries[2].mText);
    // Loading appends.
    auto more = StreamOf(Spreadsheet({{"big", "More"}}));
    ASSERT_TRUE(credits.Load(more.get()));
    // Three entries from the first file and one from the second.
    EXPECT_EQ(4u, credits.GetEntries().size());
}

class CreditsLabels : public TextStyles
{
protected:
    void SetUp() override
    {
        TextStyles::SetUp();
        // Both files must be written before the text manager is made below. The second credits row
        // names no existing style and the third has an empty text, yet each is to get a label.
        mWorld.WriteAsset("Text/TextStyles.xml",
                          "<R><S name=\"big\" font=\"hint\" color=\"255;200;100;50\"/></R>");
        mWorld.WriteAsset("Locale/credits.xml",
                          Spreadsheet({{"big", "Title"}, {"unknown", "Name"}, {"big", ""}}));
        mTexts = std::make_unique<CTextMan>();
        SetTextMan(mTexts.get());
    }
    void TearDown() override
    {
        // The global pointer is cleared before the manager is destroyed, and both happen while
        // mWorld's fonts, renderer and store are still alive.
        SetTextMan(nullptr);
        mTexts.reset();
    }

    std::unique_ptr<CTextMan> mTexts;
};

TEST_F(CreditsLabels, AColumnOfLabelsThatTheControlFitsExactly)
{
    CKeepingDeleter deleter;
    // The old child has the name that the first new label will take, which shows that the old one
    // is out of the way by then.
    std::unique_ptr<CGameObject> control =
        Load("<CONTROL size=\"300;100\"><LABEL name=\"label_0\"/></CONTROL>");
    // Still valid after the rebuild only because the deleter keeps the object.
    CGameObject* old = control->GetChildren().GetFirst();
    CreateCreditsLabels(mTexts->GetCredits(), control.get());
    // The old child is detached at once and handed to the deleter; its name is free again.
    ASSERT_EQ(1u, deleter.mKept.size());
    EXPECT_EQ(old, deleter.mKept[0].get());
    EXPECT_EQ(nullptr, old->GetParent());

    ASSERT_EQ(3u, control->GetChildren().GetCount());
    int i = 0;
    for (CGameObject* child : control->GetChildren())
    {
        SCOPED_TRACE(i);
        auto* label = dynamic_cast<CGUILabel*>(child);
        ASSERT_NE(nullptr, label);
        EXPECT_EQ("label_" + std::to_string(i), label->GetName());
        // Labels are 25 high with a gap of 10, so each one starts 35 below the one before: 0, -35,
        // -70.
        EXPECT_EQ(CVector2(0, -35.0f * float(i)), label->GetPosition());
        EXPECT_EQ(CVector2(300, 25), label->GetSize());
        // Half the width to the left and half the height up: -300 / 2 and 25 / 2.
        EXPECT_EQ(CVector2(-150, 12.5f), label->GetPivot());
        EXPECT_EQ(32, label->GetAlignment());
        EXPECT_FALSE(label->GetTexelToPixel());
        EXPECT_TRUE(CRGBA(0, 0, 0, 0) == label->GetDefaultMaterialProperty().GetMaterial()->GetColor());
        ++i;
    }
    auto* title = dynamic_cast<CGUILabel*>(control->FindByPath("label_0"));
    EXPECT_EQ("Title", Narrow(title->GetTextObject().GetText()));
    EXPECT_EQ("hint", title->GetFontId());
    EXPECT_TRUE(CRGBA(200, 100, 50, 255) == title->GetTextColor()) << "the style's colour (a;r;g;b)";
    // No style of that name: the label's own font and colour.
    auto* name = dynamic_cast<CGUILabel*>(control->FindByPath("label_1"));
    EXPECT_EQ("Name", Narrow(name->GetText()));
    EXPECT_EQ("", name->GetFontId());
    EXPECT_TRUE(CRGBA(0, 0, 0, 255) == name->GetTextColor());
    // Three steps of 35 without the last gap: 3 * 35 - 10 = 95. The width stays at 300, while the
    // loaded height of 100 is replaced.
    EXPECT_EQ(CVector2(300, 95), control->GetSize());
    EXPECT_EQ(CVector2(-150, 47.5f), control->GetPivot());

    // Again: the labels are replaced.
    CreateCreditsLabels(mTexts->GetCredits(), control.get());
    // The first old child and the three labels of the first run. The size does not grow, as it is
    // worked out anew from the number of entries.
    EXPECT_EQ(4u, deleter.mKept.size());
    EXPECT_EQ(3u, control->GetChildren().GetCount());
    EXPECT_EQ(CVector2(300, 95), control->GetSize());
}

TEST_F(CreditsLabels, NoCreditsLeaveAnEmptyControlOfHeightZero)
{
    std::unique_ptr<CGameObject> control =
        Load("<CONTROL size=\"300;100\"><LABEL name=\"a\"/><IMAGE/></CONTROL>");
    // Without a deleter the old children go at once.
    CreateCreditsLabels(CCreditsTable(), control.get());
    EXPECT_EQ(0u, control->GetChildren().GetCount());
    // With no entries the formula for a filled column would give 0 * 35 - 10 = -10, so this pins
    // the height at zero.
    EXPECT_EQ(CVector2(300, 0), control->GetSize());
    EXPECT_EQ(CVector2(-150, 0), control->GetPivot());
    // A null control is accepted and nothing is built.
    CreateCreditsLabels(CCreditsTable(), nullptr);
}

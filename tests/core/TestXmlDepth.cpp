// The nesting limit of XML documents: the scan that measures the depth before the parser runs, and the
// refusal of deeper documents wherever they are read from.
#include "core/FileSystemSource.h"
#include "core/StringUtils.h"
#include "core/XmlDepth.h"
#include "core/XmlHelpers.h"
#include "core/ZipSource.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZipWriter.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>

namespace
{
// iDepth elements nested in each other.
std::string NestedDocument(size_t iDepth)
{
    std::string text;
    // Each level takes 7 characters, 3 to open and 4 to close, so the text is built without
    // growing again.
    text.reserve(iDepth * 7);
    for (size_t i = 0; i < iDepth; ++i)
        text += "<a>";
    for (size_t i = 0; i < iDepth; ++i)
        text += "</a>";
    return text;
}

// The element nesting of a parsed (or partly parsed) tree: the parser links every element it starts.
size_t TreeDepth(const TiXmlNode* iNode)
{
    // The node passed in does not count itself: a document holding "<r><a/></r>" gives 2. It calls
    // itself once per level, so it suits only trees of modest depth.
    size_t deepest = 0;
    for (const TiXmlNode* child = iNode->FirstChild(); child; child = child->NextSibling())
    {
        // Comments, text and declarations are nodes too but add no level.
        if (child->ToElement())
            deepest = std::max(deepest, 1 + TreeDepth(child));
    }
    return deepest;
}

// The depth the parser itself reaches in the bytes; only for shallow texts, and always on a padded copy.
size_t ParserDepth(const std::string& iBytes)
{
    // The parser may step over a multi-byte sequence cut off at the end; four zero bytes keep such
    // a step inside the buffer.
    const std::string padded = iBytes + std::string(4, '\0');
    TiXmlDocument document;
    // The result is not checked: a text that fails midway still leaves the elements begun so far,
    // and their depth is what the scan must cover.
    document.Parse(padded.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    return TreeDepth(&document);
}

} // namespace

// Tries the limit itself, one level more and a depth far beyond it, so an error of one in the
// comparison shows.
TEST(XmlDepth, DocumentsDeeperThanTheLimitAreRefusedBeforeTheParserRuns)
{
    const struct
    {
        size_t mDepth;
        bool mAccepted;
    } cases[] = {{1, true}, {kMaxXmlDepth, true}, {kMaxXmlDepth + 1, false}, {100000, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mDepth);
        // The declaration has its own line, so the elements begin at row 2, column 1.
        const std::string text = "<?xml version=\"1.0\"?>\n" + NestedDocument(c.mDepth);
        TiXmlDocument document;
        std::string error;
        EXPECT_EQ(c.mAccepted, ParseXmlBytes(document, text.data(), text.size(), &error));
        // The document must carry an error exactly when it was refused.
        EXPECT_EQ(!c.mAccepted, document.Error());
        if (c.mAccepted)
        {
            EXPECT_EQ(c.mDepth, TreeDepth(&document));
            continue;
        }
        // Nothing was parsed; the message places the first element beyond the limit.
        EXPECT_EQ(nullptr, document.FirstChild());
        // Each opening tag is 3 characters wide, so the 257th starts at column 256 * 3 + 1 = 769.
        // The text with 100000 levels gives the same place, since the message names the first
        // element too deep, not the deepest.
        EXPECT_EQ("Elements nested deeper than 256 levels. (row 2, column 769)", error);
    }
}

TEST(XmlDepth, AFolderOrArchiveDocumentTooDeepLoadsAsNothing)
{
    CTempDir temp;
    // One level over the limit checks the boundary; the far deeper text would make a recursive
    // parser use a great deal of stack if it got that far.
    const std::string deep = NestedDocument(kMaxXmlDepth + 1);
    const std::string deepest = NestedDocument(100000);
    const std::string fine = NestedDocument(kMaxXmlDepth);
    temp.WriteFile("Assets/deep.xml", deep);
    temp.WriteFile("Assets/deepest.xml", deepest);
    temp.WriteFile("Assets/fine.xml", fine);
    // The archive holds the same three texts as the folder, so both sources must give the same
    // answers.
    const std::string archive =
        BuildZipArchive({{"deep.xml", deep}, {"deepest.xml", deepest}, {"fine.xml", fine}}).mBytes;
    const std::string archivePath = temp.WriteFile("Assets.zip", archive);

    CFileSystemSource folder(Utf8ToWide(temp.GetPath() + "Assets"));
    CZipSource zip(Utf8ToWide(archivePath));
    ASSERT_TRUE(folder.IsValid());
    ASSERT_TRUE(zip.IsValid());
    // The casts give both entries one type, which the braced list needs.
    for (CSource* source : {static_cast<CSource*>(&folder), static_cast<CSource*>(&zip)})
    {
        SCOPED_TRACE(source->GetKind());
        EXPECT_EQ(nullptr, LoadXmlDocument(*source, L"deep.xml"));
        EXPECT_EQ(nullptr, LoadXmlDocument(*source, L"deepest.xml"));
        // The loaded document belongs to the caller, so it is held by an owning pointer.
        std::unique_ptr<TiXmlDocument> document(LoadXmlDocument(*source, L"fine.xml"));
        ASSERT_NE(nullptr, document);
        EXPECT_EQ(kMaxXmlDepth, TreeDepth(document.get()));
    }
}

// Texts where the parser's reading differs from a plain look for "<" and ">": the scan must never measure
// less than the parser builds.
TEST(XmlDepth, TheScanFollowsTheParsersReadingOfTrickyText)
{
    // Markup inside comments, CDATA, quoted values and declarations, character references that run
    // on to a later semicolon, lead bytes that swallow what follows, and tags that do not match.
    // The text with zero bytes is given its length, 24, or it would end at the first of them.
    const std::string cases[] = {
        "<r><!-- <a><a> --><a/></r>",
        "<r><![CDATA[<a><a>]]><a><a/></a></r>",
        "<r x='<a><a>'><a/></r>",
        "<r x=\"/>\"><a><a/></a></r>",
        "<r>&#x<!--x;<a><a><a/></a></a></r>-->",
        "<r>&#1<!--#;<a><a><a/></a></a></r>-->",
        "<r k='&#x'x;'><a><a/></a></r>",
        "<r k=\"&#1\"#;\"><a><a/></a></r>",
        "\xEF\xBB\xBF<r>\xE2<a><a><a/></a></a></r>",
        "\xEF\xBB\xBF<r x='\xF0'/><a><a><a/></a></a>'></r>",
        "<?xml version='1.0' encoding='UTF-8'?><r>\xC3<a><a/></a></r>",
        "<?xml version='1.0' encoding='latin1'?><r>\xC3<a><a/></a></r>",
        "<?xml encoding='\xC3'?><a><a/></a>'?><r><a><a/></a></r>",
        "<?xml version='>' <!-- ?><r><a><a/></a></r>-->",
        "<?foo '> <r><a><a/></a></r> '?>",
        "<!DOCTYPE r [ <a> ]><r><a><a/></a></r>",
        "\xEF\xBB\xBF<\xEF\xBB\xBFr><a><a/></a></r>",
        "<r x=1/><a><a/></a></r>",
        "<r><a></a ><a></ab></a></r>",
        "<r>\xF0",
        "\xEF\xBB\xBF<r>\xF0",
        "\xEF\xBB\xBF<r x='\xF0",
        std::string("\xEF\xBB\xBF<r>\xF0\0\0<a><a/></a></r>", 24),
        "</r><r><a/></r>",
        "<r><1><a><a/></a></r>",
    };
    for (const std::string& text : cases)
    {
        SCOPED_TRACE(text);
        // Measuring too much merely refuses a document; measuring too little would let one that is
        // too deep reach the parser. So the scan may be above the parser here but not below it.
        EXPECT_GE(MeasureXmlDepth(text.data(), text.size(), 1000), ParserDepth(text));
    }
}

// Random texts from pieces that change the parser's reading, whole and cut anywhere: the scan is never
// below the parser, and on well-formed documents it is exact.
TEST(XmlDepth, TheScanNeverMeasuresLessThanTheParserOnRandomText)
{
    // Whole tags are mixed with halves of tags, quotes, references and lone lead bytes, so that
    // joining them at random opens constructs that are closed late or not at all.
    const std::string pieces[] = {"<a>",
                                  "</a>",
                                  "<b x='1'>",
                                  "</b>",
                                  "<c/>",
                                  "<a ",
                                  ">",
                                  "/>",
                                  "/",
                                  "'",
                                  "\"",
                                  "<!--",
                                  "-->",
                                  "<![CDATA[",
                                  "]]>",
                                  "<?xml version='1.0' encoding='UTF-8'?>",
                                  "<?xml ",
                                  "?>",
                                  "<!DOCTYPE",
                                  "<!",
                                  "&#x",
                                  "&#",
                                  ";",
                                  "x",
                                  "#",
                                  "x;",
                                  "#;",
                                  "1",
                                  "&amp;",
                                  "\xEF\xBB\xBF",
                                  "\xC3",
                                  "\xE2",
                                  "\xF0",
                                  "\xC3\xA9",
                                  " ",
                                  "\n",
                                  "=",
                                  "y=2",
                                  "<",
                                  "</",
                                  "text",
                                  std::string(1, '\0'),
                                  "_",
                                  "<_x>",
                                  "</_x>",
                                  "<\xC3\xA9>",
                                  "encoding='latin1'",
                                  "<?XML encoding=\"utf8\" ?>",
                                  "</a >",
                                  "\xEF\xBF\xBE"};
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    std::mt19937 random(20240611u);
    for (int round = 0; round < 4000; ++round)
    {
        std::string text;
        // Between 1 and 40 pieces.
        const int count = 1 + static_cast<int>(random() % 40);
        for (int i = 0; i < count; ++i)
            text += pieces[random() % (sizeof(pieces) / sizeof(pieces[0]))];
        const size_t measured = MeasureXmlDepth(text.data(), text.size(), 1000);
        // Stops at the first failing text and prints it with its unprintable bytes escaped, so it
        // can be copied into the list of cases above.
        ASSERT_GE(measured, ParserDepth(text)) << ::testing::PrintToString(text);
    }
    for (int round = 0; round < 500; ++round)
    {
        // A well-formed tree with comments, CDATA, references and UTF-8 text between the elements.
        std::string text = round % 2 ? "\xEF\xBB\xBF" : "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        // None of these may disturb the count: the tags in the comment and the CDATA section are
        // plain text, and so is the escaped one in the attribute. The empty element does add one
        // level where it stands.
        const char* const fillers[] = {"",
                                       " ",
                                       "t\xC3\xA9xt &amp; &#x41; &#66;",
                                       "<!-- <a> -->",
                                       "<![CDATA[</a>]]>",
                                       "<empty k=\"&lt;/a&gt;\" j='\xE2\x82\xAC'/>"};
        // The number of "e" elements still open, not counting the root.
        int open = 0;
        text += "<root>";
        for (int i = 0; i < 60; ++i)
        {
            text += fillers[random() % 6];
            // Opens an element two times in three, and whenever none is open, so a closing tag
            // always has a partner and the root is not closed early.
            if (random() % 3 != 0 || open == 0)
            {
                text += "<e n=\"" + std::to_string(i) + "\">";
                ++open;
            }
            else
            {
                text += "</e>";
                --open;
            }
        }
        // Closes what is left open; without it the text would not be well-formed and the exact
        // comparison below would not be justified.
        for (; open > 0; --open)
            text += "</e>";
        text += "</root>";
        // Equality this time: measuring too much on ordinary documents would refuse valid ones
        // near the limit.
        ASSERT_EQ(MeasureXmlDepth(text.data(), text.size(), 1000), ParserDepth(text)) << text;
    }
}

TEST(XmlDepth, AUtf8LeadByteAtTheEndStaysInsideTheText)
{
    // The parser steps over a whole sequence before it looks for the end; the address checker of the test
    // build catches a read past the text.
    const std::string texts[] = {"\xEF\xBB\xBF<a>\xF0", "\xEF\xBB\xBF<a x='\xF0",
                                 "<?xml encoding='UTF-8'?><a>\xE2"};
    for (const std::string& text : texts)
    {
        TiXmlDocument document;
        // Unlike ParserDepth, this hands over the bytes without padding, so staying inside them is
        // up to ParseXmlBytes. It must return false because each text leaves its element
        // unfinished.
        EXPECT_FALSE(ParseXmlBytes(document, text.data(), text.size()));
    }
}

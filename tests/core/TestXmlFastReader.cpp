// The quick reader of plain XML against TinyXML's own parser: for every document either the very tree the
// parser builds, or nothing at all (the parser then reads it, errors included).
#include "core/XmlDepth.h"
#include "core/XmlFastReader.h"
#include "core/XmlHelpers.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// TinyXML reads up to the first zero byte, so the parser's copy gets kXmlTextPadding zeros behind
// it and any look-ahead near the end meets zeros. A zero inside the bytes ends the document there:
// "<a/>\0<" is parsed as "<a/>".
std::string Padded(const std::string& iBytes)
{
    return iBytes + std::string(kXmlTextPadding, '\0');
}

// The first difference between two trees, with the path to it; empty when they are the same.
std::string TreeDifference(const TiXmlNode* iLeft, const TiXmlNode* iRight, const std::string& iPath)
{
    // The path grows from the left tree alone: an element b below "/a" gives "/a/b". The walk goes
    // parent first, so the reported difference is the topmost one on its branch.
    const std::string path = iPath + "/" + iLeft->ValueStr();
    // This check has to come first: the ToText, ToDeclaration and ToElement casts on the right
    // node return null for another type, and the code below uses them without a test.
    if (iLeft->Type() != iRight->Type())
        return path + ": node types differ";
    if (iLeft->ValueStr() != iRight->ValueStr())
        return path + ": values differ ('" + iLeft->ValueStr() + "' against '" + iRight->ValueStr() + "')";
    // Whether a text came from a CDATA section is a flag beside the value, so two texts with equal
    // values can still print differently.
    if (const TiXmlText* text = iLeft->ToText())
    {
        if (text->CDATA() != iRight->ToText()->CDATA())
            return path + ": CDATA differs";
    }
    if (const TiXmlDeclaration* declaration = iLeft->ToDeclaration())
    {
        const TiXmlDeclaration* other = iRight->ToDeclaration();
        // The left side is wrapped in std::string so that characters are compared; two bare C
        // strings would compare by address and always seem to differ.
        if (std::string(declaration->Version()) != other->Version() ||
            std::string(declaration->Encoding()) != other->Encoding() ||
            std::string(declaration->Standalone()) != other->Standalone())
            return path + ": declarations differ";
    }
    if (const TiXmlElement* element = iLeft->ToElement())
    {
        const TiXmlAttribute* left = element->FirstAttribute();
        const TiXmlAttribute* right = iRight->ToElement()->FirstAttribute();
        // Attributes are paired by position, so the same attributes in another order count as a
        // difference. The loop ends with the shorter list; with "x y" against "x", left still
        // points at y afterwards and the counts are reported as different.
        for (; left && right; left = left->Next(), right = right->Next())
        {
            if (left->NameTStr() != right->NameTStr() || left->ValueStr() != right->ValueStr())
                return path + ": attribute " + left->NameTStr() + " differs from " + right->NameTStr();
        }
        if (left || right)
            return path + ": attribute counts differ";
    }
    const TiXmlNode* left = iLeft->FirstChild();
    const TiXmlNode* right = iRight->FirstChild();
    // The recursion goes as deep as the tree. ExpectSameAsParser keeps that bounded by returning
    // before any comparison when a document is nested deeper than kMaxXmlDepth.
    for (; left && right; left = left->NextSibling(), right = right->NextSibling())
    {
        const std::string difference = TreeDifference(left, right, path);
        if (!difference.empty())
            return difference;
    }
    if (left || right)
        return path + ": child counts differ";
    return std::string();
}

// A second view of a tree, independent of the node walk: the text it would be saved as. It also
// shows differences in state that TreeDifference does not look at.
std::string Printed(const TiXmlDocument& iDocument)
{
    TiXmlPrinter printer;
    iDocument.Accept(&printer);
    return printer.Str();
}

// Compares the reader with the parser on one document and answers whether the reader took it. Every
// failure names the document.
bool ExpectSameAsParser(const std::string& iBytes, const std::string& iName)
{
    SCOPED_TRACE(iName);
    const std::string padded = Padded(iBytes);
    // A copy of exactly the bytes, so that a read past them shows under the address sanitizer.
    std::unique_ptr<char[]> exact(new char[iBytes.size()]);
    // std::string keeps a zero after its last character, which would hide a read one byte too far;
    // this array ends with the last byte. For an empty document it has length zero, and new still
    // gives a valid pointer.
    std::copy(iBytes.begin(), iBytes.end(), exact.get());
    TiXmlDocument quick;
    const bool took = ReadPlainXml(quick, exact.get(), iBytes.size());
    // The depth is measured on the raw bytes, before any parser runs, because TinyXML calls itself
    // for each nested element and a very deep text could exhaust the stack.
    const size_t depth = MeasureXmlDepth(iBytes.data(), iBytes.size(), kMaxXmlDepth);
    if (!took)
    {
        // Nothing left behind for the parser to add to.
        EXPECT_EQ(nullptr, quick.FirstChild());
        // A refusal must not look like an error on the document either, since the parser is the
        // one that reports errors.
        EXPECT_FALSE(quick.Error());
    }
    else
    {
        // The quick reader must keep the same depth limit as ParseXmlBytes; otherwise a document
        // would be accepted or refused depending on which of the two saw it.
        EXPECT_LE(depth, kMaxXmlDepth);
    }
    if (depth > kMaxXmlDepth)
    {
        // Too deep for the parser's stack: only the refusal can be compared.
        TiXmlDocument document;
        std::string error;
        EXPECT_FALSE(ParseXmlBytes(document, iBytes.data(), iBytes.size(), &error));
        // find gives 0 only when the message begins with these words; a message without them gives
        // npos and fails, printing the message.
        EXPECT_EQ(0u, error.find("Elements nested deeper than")) << error;
        return took;
    }
    TiXmlDocument reference;
    // The reference is TinyXML called directly, with neither the quick reader nor the depth check
    // in front, so it is what both other readings are measured against.
    reference.Parse(padded.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    if (took)
    {
        // Taking a text that the parser rejects would hide an error from the user, so an accepted
        // document must parse without one.
        EXPECT_FALSE(reference.Error()) << reference.ErrorDesc();
        EXPECT_EQ("", TreeDifference(&reference, &quick, ""));
        // The two texts are compared inside EXPECT_TRUE, so a failure does not print both whole
        // documents; the tree difference above already says where they part.
        EXPECT_TRUE(Printed(reference) == Printed(quick));
    }
    // The whole reading as the engine does it: the same answer, error and tree as the parser alone.
    TiXmlDocument document;
    std::string error;
    const bool accepted = ParseXmlBytes(document, iBytes.data(), iBytes.size(), &error);
    EXPECT_EQ(!reference.Error(), accepted);
    EXPECT_EQ(reference.Error(), document.Error());
    EXPECT_EQ(reference.ErrorId(), document.ErrorId());
    EXPECT_EQ(reference.ErrorRow(), document.ErrorRow());
    EXPECT_EQ(reference.ErrorCol(), document.ErrorCol());
    EXPECT_STREQ(reference.ErrorDesc(), document.ErrorDesc());
    // This comparison runs for failed documents as well: the partial tree that the parser leaves
    // behind at an error has to be the same through ParseXmlBytes.
    EXPECT_EQ("", TreeDifference(&reference, &document, ""));
    EXPECT_TRUE(Printed(reference) == Printed(document));
    return took;
}

std::string ReadFile(const std::filesystem::path& iPath)
{
    // Binary mode keeps "\r\n" as two bytes on every platform. A file that can't be opened gives
    // an empty string instead of an error, so callers that depend on the content check its size.
    std::ifstream file(iPath, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// Every XML file of the sample game and of the test fixtures.
std::vector<std::filesystem::path> RepositoryXmlFiles()
{
    std::vector<std::filesystem::path> files;
    for (const char* folder : {"samples", "tests/fixtures"})
    {
        const std::filesystem::path root = std::filesystem::path(VELLOMIRE_SOURCE_DIR) / folder;
        // The iterator throws when a folder does not exist, so a wrong source directory fails the
        // test. The order of the files is unspecified, and no test relies on it.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        {
            if (entry.is_regular_file() && entry.path().extension() == ".xml")
                files.push_back(entry.path());
        }
    }
    return files;
}

// Nested(2) gives "<a x='1'><a x='1'>t</a></a>": exactly iDepth elements inside each other with
// one text in the innermost, so that the depth limit can be hit to the element.
std::string Nested(size_t iDepth)
{
    std::string text;
    for (size_t i = 0; i < iDepth; ++i)
        text += "<a x='1'>";
    text += "t";
    for (size_t i = 0; i < iDepth; ++i)
        text += "</a>";
    return text;
}
} // namespace

TEST(XmlFastReader, EveryRepositoryFileReadsToTheParsersTree)
{
    const std::vector<std::filesystem::path> files = RepositoryXmlFiles();
    // Without a lower bound, an empty list would let the loop below pass without having compared
    // anything.
    ASSERT_GE(files.size(), 20u);
    for (const auto& file : files)
    {
        // The game's files are plain: the quick reader takes every one of them.
        EXPECT_TRUE(ExpectSameAsParser(ReadFile(file), file.string())) << file;
    }
}

TEST(XmlFastReader, TrickyDocumentsReadAsTheParserReadsThem)
{
    // Several cases sit on two sides of one rule, such as nesting at kMaxXmlDepth and one level
    // more. Numeric references come with and without a declaration because TinyXML writes them as
    // UTF-8 only once it knows the document is UTF-8. In "lead eats a quote" the lead byte
    // announces three bytes but only two are there, so skipping by the announced length would
    // swallow the closing quote.
    const struct
    {
        const char* mName;
        // A std::string, since two cases hold a zero byte and give their length: "<a>x\0y</a>" is
        // 10 bytes, of which a C string would show only the first 4.
        std::string mText;
        // False does not mean broken: CDATA, a DOCTYPE and a byte order mark are valid but left to
        // the parser. The answer is fixed in both directions, so a reader that starts refusing
        // plain documents fails too.
        bool mQuick; // whether the quick reader takes it, or leaves it to the parser
    } cases[] = {
        {"empty", "", false},
        {"only spaces", " \n\t ", false},
        {"one element", "<a/>", true},
        {"declaration", "<?xml version=\"1.0\"?><a/>", true},
        {"declaration utf-8", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<a/>", true},
        {"declaration lower-case utf8", "<?xml version='1.0' encoding='utf8' ?><a/>", true},
        {"declaration latin-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>&#233;</a>", false},
        {"declaration upper case", "<?XML version=\"1.0\"?><a/>", false},
        {"declaration unknown field", "<?xml version=\"1.0\" foo=\"1\"?><a/>", false},
        {"declaration not first", "<a/><?xml version=\"1.0\"?>", false},
        {"declaration in element", "<a><?xml version=\"1.0\"?></a>", false},
        {"stylesheet instruction", "<?xml-stylesheet href=\"a\"?><a/>", false},
        {"processing instruction", "<?php echo 1; ?><a/>", false},
        {"doctype", "<!DOCTYPE a><a/>", false},
        {"cdata", "<a><![CDATA[x<y]]></a>", false},
        {"byte order mark", "\xEF\xBB\xBF<a/>", false},
        {"marks in text", "<?xml version=\"1.0\"?><a>\xEF\xBB\xBFx</a>", false},
        {"five entities", "<a v=\"&amp;&lt;&gt;&quot;&apos;\">&amp;&lt;&gt;&quot;&apos;</a>", true},
        {"unknown entity", "<a>&nbsp;</a>", false},
        {"bare ampersand", "<a>a & b</a>", false},
        {"decimal references", "<a v='&#65;&#233;&#8364;&#128512;'>&#65;&#233;</a>", true},
        {"decimal references utf-8", "<?xml version=\"1.0\"?><a v='&#65;&#233;&#8364;&#128512;'>&#233;</a>",
         true},
        {"hex references", "<a v='&#x41;&#xE9;&#x20AC;&#x1F600;'>&#xe9;</a>", true},
        {"hex references utf-8", "<?xml version='1.0'?><a v='&#x41;&#xE9;&#x20AC;&#x1F600;'>&#xe9;</a>",
         true},
        {"upper-case x", "<a>&#X41;</a>", false},
        {"empty reference", "<a>&#;</a>", false},
        {"reference zero", "<a>&#0;</a>", false},
        {"reference too large", "<?xml version='1.0'?><a>&#x110000;</a>", false},
        {"reference unterminated", "<a>&#65</a>", false},
        {"reference as text of spaces", "<a>&#32;</a><b>&#10;&#9;</b>", true},
        {"reference space inside text", "<a> x&#32;&#32;y </a>", true},
        {"text condensed", "<a>  one \n\r\t two\f\vthree  </a>", true},
        {"text between children", "<a> x <b/> y <c>z</c>\n w </a>", true},
        {"spaces only", "<a>   \n  </a>", true},
        {"comments", "<!-- top --><a><!-- in - a --><b/><!----></a><!--x--->", true},
        {"comment with markup", "<a><!-- <b> & </c> --></a>", true},
        {"comment unterminated", "<a><!-- x </a>", false},
        {"comment unterminated at top", "<a/><!-- x", false},
        {"empty elements", "<a><b/><c /><d\n/><e></e></a>", true},
        {"quotes", "<a s='x\"y' d=\"x'y\" e='' f=\"\"/>", true},
        {"spaces around equals", "<a b = \"1\"\n c\t=\t'2'/>", true},
        {"attributes without space", "<a b=\"1\"c=\"2\"/>", true},
        {"attribute markup in value", "<a b=\"<x>\" c='a>b'/>", true},
        {"attribute newlines kept", "<a b=\"x\n  y\r\n\tz\"/>", true},
        {"duplicate attribute", "<a b=\"1\" b=\"2\"/>", false},
        {"unquoted attribute", "<a b=1/>", false},
        {"attribute without value", "<a b/>", false},
        {"names", "<_a.b-c:d e_f.g-h:i='1'/>", true},
        {"name with high byte", "<a\xC3\xA9/>", false},
        {"utf-8 text and values", "<a v='\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80'>\xC3\xA9 \xE2\x82\xAC</a>",
         true},
        {"stray continuation", "<a>\x80</a>", false},
        {"sequence cut short", "<a v='\xC3'/>", false},
        {"lead eats a quote", "<a v='\xE2\x82'/>", false},
        {"crlf", "<?xml version=\"1.0\"?>\r\n<a>\r\n  <b c=\"1\"/>\r\n</a>\r\n", true},
        {"end tag with spaces", "<a></a  >", true},
        {"end tag longer", "<a></ab>", false},
        {"end tag other", "<a><b></a></b>", false},
        {"end tag missing", "<a><b/>", false},
        {"open tag cut", "<a b='1'", false},
        {"slash without close", "<a/ >", false},
        {"two roots", "<a/><b>x</b>", true},
        {"text after root", "<a/>tail", false},
        {"text before root", "head<a/>", false},
        {"less-than space", "< a/>", false},
        {"nul inside", std::string("<a>x\0y</a>", 10), false},
        {"nul after root", std::string("<a/>\0<", 6), true},
        {"deep at limit", Nested(kMaxXmlDepth), true},
        {"deep over limit", Nested(kMaxXmlDepth + 1), false},
        {"deep far over limit", Nested(5000), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.mQuick, ExpectSameAsParser(c.mText, c.mName)) << c.mName;
}

TEST(XmlFastReader, ALeftDocumentKeepsWhatItHeld)
{
    TiXmlDocument document;
    // The document owns the linked element and deletes it, so the test must not.
    document.LinkEndChild(new TiXmlElement("kept"));
    // The mismatch shows only at "</a>", when a and b are already open. A reader that linked nodes
    // into the document as it went would leave them behind here.
    const std::string broken = "<a><b></a>";
    EXPECT_FALSE(ReadPlainXml(document, broken.data(), broken.size()));
    ASSERT_NE(nullptr, document.FirstChild());
    EXPECT_EQ(std::string("kept"), document.FirstChild()->Value());
    EXPECT_EQ(nullptr, document.FirstChild()->NextSibling());
}

// A sample location cut short and damaged at seeded places: broken texts must come out exactly as the
// parser has them, and the damage the reader still reads must give the parser's tree.
TEST(XmlFastReader, DamagedLocationsReadAsTheParserReadsThem)
{
    const std::string location =
        ReadFile(std::filesystem::path(VELLOMIRE_SOURCE_DIR) / "samples/Assets/Locations/Hall/location.xml");
    // The size is used as a divisor below, so an unreadable file, which reads as empty, has to
    // stop the test here. Three erasures remove at most 24 bytes, so the text can't run empty
    // later either.
    ASSERT_GT(location.size(), 1000u);
    // An array and not a pointer, so that sizeof counts the zero byte in the middle and everything
    // after it; only the closing terminator is subtracted where it is used.
    const char kBytes[] = "<>/=\"'&;#x!-? \n\t\r\0aZ9_\xC3\xA9\xEF\xBB\xBF\x80";
    const char* kSnippets[] = {"&amp;",
                               "&#65;",
                               "&#x20AC;",
                               "&#0;",
                               "&nbsp;",
                               "<!--",
                               "-->",
                               "<![CDATA[x]]>",
                               "<?xml version='1.0'?>",
                               "<!DOCTYPE a>",
                               "<b/>",
                               "</b>",
                               "\xEF\xBB\xBF",
                               " a='1'",
                               "&#32;",
                               "<b>",
                               "\"",
                               "'",
                               "<",
                               ">"};
    // The sequence of std::mt19937 is fixed by the standard, while that of the standard
    // distributions is not. A plain modulo therefore gives the same variants on every platform,
    // and a variant number is enough to find a failure again.
    std::mt19937 random(29);
    size_t quick = 0;
    size_t left = 0;
    const int kVariants = 3000;
    for (int i = 0; i < kVariants; ++i)
    {
        std::string text = location;
        // Four kinds of damage, 750 variants each: 0 cuts the text short, 1 overwrites single
        // bytes, 2 inserts a snippet and 3 erases one to eight bytes.
        const int kind = i % 4;
        if (kind == 0)
        {
            // The new length is at most one less than the old, so something is always cut off; a
            // length of 0 is possible and tests the empty text.
            text.resize(random() % text.size());
        }
        else
        {
            const int changes = 1 + static_cast<int>(random() % 3);
            for (int n = 0; n < changes; ++n)
            {
                // The place is drawn anew for every change because insertions and erasures move
                // the end of the text.
                const size_t at = random() % text.size();
                if (kind == 1)
                    text[at] = kBytes[random() % (sizeof(kBytes) - 1)];
                else if (kind == 2)
                    text.insert(at, kSnippets[random() % (sizeof(kSnippets) / sizeof(kSnippets[0]))]);
                else
                    text.erase(at, 1 + random() % 8);
            }
        }
        const bool took = ExpectSameAsParser(text, "variant " + std::to_string(i));
        (took ? quick : left)++;
        // HasFailure looks at the whole test so far, so the run stops at the first bad variant and
        // prints one text instead of thousands.
        if (::testing::Test::HasFailure())
        {
            ADD_FAILURE() << "variant " << i << ":\n" << text;
            break;
        }
    }
    // Both ways were compared many times.
    RecordProperty("quick", static_cast<int>(quick));
    RecordProperty("left", static_cast<int>(left));
    // The floors keep the comparison meaningful: a reader that refused everything would pass all
    // checks above without one tree of its own being compared.
    EXPECT_GT(quick, 300u);
    EXPECT_GT(left, 300u);
}

// Short texts put together from the pieces plain documents are made of, right and wrong: whatever comes out,
// the reader either builds the parser's tree or leaves the text to it.
TEST(XmlFastReader, RandomPiecesReadAsTheParserReadsThem)
{
    const char* kPieces[] = {"<a",
                             "<b",
                             ">",
                             "/>",
                             "</a>",
                             "</b>",
                             "</a >",
                             " x='1'",
                             " y=\"2\"",
                             " x = '&lt;'",
                             "=",
                             "'",
                             "\"",
                             "&amp;",
                             "&#65;",
                             "&#x3c;",
                             "&#32;",
                             "&#10;",
                             "&bad;",
                             "&",
                             " ",
                             "\n",
                             "\r\n",
                             "\t",
                             "text",
                             "\xC3\xA9",
                             "\xE2\x82",
                             "<!--",
                             "-->",
                             "<!-- c -->",
                             "<?xml version='1.0'?>",
                             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
                             "<![CDATA[z]]>",
                             "<!DOCTYPE a>",
                             "<?pi?>",
                             "<_c:d.e-f",
                             "<1"};
    const size_t kCount = sizeof(kPieces) / sizeof(kPieces[0]);
    std::mt19937 random(2929);
    size_t quick = 0;
    for (int i = 0; i < 4000; ++i)
    {
        std::string text;
        // Most texts start as a document would, so that the reader gets past the first node often.
        if (i % 3 == 0)
            text = "<?xml version=\"1.0\"?>";
        // Together with the declaration this gives a cycle of six: i = 0 gets both, 2 and 4 only
        // the element, 3 only the declaration, 1 and 5 neither. The even ones are closed again
        // below, so harmless pieces in between give a complete document.
        if (i % 2 == 0)
            text += "<a>";
        const size_t pieces = 1 + random() % 12;
        for (size_t n = 0; n < pieces; ++n)
            text += kPieces[random() % kCount];
        if (i % 2 == 0)
            text += "</a>";
        quick += ExpectSameAsParser(text, "pieces " + std::to_string(i)) ? 1 : 0;
        if (::testing::Test::HasFailure())
        {
            ADD_FAILURE() << "pieces " << i << ":\n" << text;
            break;
        }
    }
    RecordProperty("quick", static_cast<int>(quick));
    // Random pieces easily make broken texts, so only the number of documents taken needs a floor.
    EXPECT_GT(quick, 200u);
}

/*
 * Checks the readers and writers of XML attributes, the document loaders and the script hook
 * against exact texts and values. A reader test puts one text under the attribute "v", scans it
 * into a target that starts with a recognisable value, and so sees both the result and what a
 * failed scan left untouched. The loader tests take their bytes from an in-memory source or a
 * memory stream. The script tests share one global list of the texts that were run, which their
 * fixture empties before each test. One test switches the numeric locale of the whole process and
 * has to put it back before the next test runs.
 */
#include "core/MemoryStream.h"
#include "core/ScriptRunner.h"
#include "core/Source.h"
#include "core/StringUtils.h"
#include "core/XmlHelpers.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
// A source holding files in memory; Open hands out a new stream of a file's bytes.
class CFakeSource : public CSource
{
public:
    void AddFile(const std::wstring& iPath, const std::string& iBytes) { mFiles[iPath] = iBytes; }

    CMemoryStream* Open(const std::wstring& iPath) override
    {
        // Paths must match exactly, letter case included. A missing file gives null, and a stream
        // that is returned belongs to the caller.
        auto found = mFiles.find(iPath);
        if (found == mFiles.end())
            return nullptr;
        // The size is passed along, so zero bytes inside a file are content and not its end.
        return new CMemoryStream(found->second.data(), static_cast<uint32_t>(found->second.size()));
    }

private:
    std::map<std::wstring, std::string> mFiles;
};

// An element holding one attribute "v" with the given text.
std::unique_ptr<TiXmlElement> Element(const char* iText)
{
    auto element = std::make_unique<TiXmlElement>("e");
    element->SetAttribute("v", iText);
    return element;
}

std::string AttributeOf(const TiXmlElement& iElement)
{
    const char* text = iElement.Attribute("v");
    // A missing attribute gets a text of its own, so that it can't be mistaken for one that is
    // present but empty.
    return text ? text : "<absent>";
}

// Comparing rectangles as text lets a failure show all four numbers at once, including how far a
// broken scan got.
std::string RectText(const CRect& iRect)
{
    return FormatString("%d,%d,%d,%d", iRect.left, iRect.top, iRect.right, iRect.bottom);
}

// "%g" drops trailing zeros, so 10.0f shows as "10". The decimal sign follows the process locale,
// so this form suits tests that run under "C".
std::string RectFText(const CRectF& iRect)
{
    return FormatString("%g,%g,%g,%g", iRect.left, iRect.top, iRect.right, iRect.bottom);
}

// The channels are labelled because their order differs: the attribute text puts alpha first,
// while the CRGBA constructor takes it last.
std::string ColorText(const CRGBA& iColor)
{
    return FormatString("r%d g%d b%d a%d", iColor.red, iColor.green, iColor.blue, iColor.alpha);
}
} // namespace

// ---- readers ---------------------------------------------------------------------------------------------

TEST(XmlReaders, IntAndBoolScanDecimalWithTrailingTextIgnored)
{
    struct TCase
    {
        const char* text;
        bool ok;
        int value;
    };
    // Numbers beyond the range of int stop at its ends instead of wrapping around: 99999999999
    // reads as INT_MAX and still counts as success.
    const TCase cases[] = {
        {"42", true, 42},
        {"  -7", true, -7},
        {"+5", true, 5},
        {"12abc", true, 12},
        {"010", true, 10}, // "%d" is decimal only
        {"0x1F", true, 0}, // the scan stops at the "x"
        {"99999999999", true, INT_MAX},
        {"-99999999999", true, INT_MIN},
        {"yes", false, 0},
        {"", false, 0},
        {"-", false, 0},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        auto element = Element(c.text);
        // 1234 is not the result of any row, so finding it afterwards proves that the reader did
        // not write.
        int value = 1234;
        EXPECT_EQ(c.ok, ReadXmlInt(element.get(), "v", value));
        EXPECT_EQ(c.ok ? c.value : 1234, value); // untouched on failure

        bool flag = false;
        // The bool reader accepts exactly what the int reader accepts, and any value but zero is
        // true: "  -7" gives true, while "0x1F" succeeds with false because only its "0" is
        // scanned.
        EXPECT_EQ(c.ok, ReadXmlBool(element.get(), "v", flag));
        EXPECT_EQ(c.ok && c.value != 0, flag);
    }

    auto seven = Element("7");
    bool flag = false;
    EXPECT_TRUE(ReadXmlBool(seven.get(), "v", flag));
    EXPECT_TRUE(flag);
    auto yes = Element("yes");
    // In the table the flag starts as false, which would hide a failed read that writes false.
    // Starting from true closes that gap.
    flag = true;
    EXPECT_FALSE(ReadXmlBool(yes.get(), "v", flag));
    EXPECT_TRUE(flag);
}

TEST(XmlReaders, FloatScansAnyCFloatSyntax)
{
    struct TCase
    {
        const char* text;
        bool ok;
        float value;
    };
    // The scan takes the longest valid start: "1.5abc" gives 1.5, and "1,5" gives 1 because the
    // comma ends the number. "0x1p3" is hexadecimal with a binary exponent, 1 * 2^3 = 8. All
    // values are exact in binary, so they can be compared with ==.
    const TCase cases[] = {
        {"0.25", true, 0.25f}, {" -2.5", true, -2.5f}, {"1e3", true, 1000.0f}, {"1.5abc", true, 1.5f},
        {".5", true, 0.5f},    {"0x1p3", true, 8.0f},  {"7", true, 7.0f},      {"1,5", true, 1.0f},
        {"abc", false, 0.0f},  {"", false, 0.0f},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        auto element = Element(c.text);
        float value = 99.0f;
        EXPECT_EQ(c.ok, ReadXmlFloat(element.get(), "v", value));
        EXPECT_EQ(c.ok ? c.value : 99.0f, value);
    }
}

// Plain decimals are the common form in data files and are read without the C scan: every one must read to
// the very bits the C scan gives (the vector reads floats, the float reader a double rounded to float), at
// the limits of the plain form too (24 and 53 bits of digits, 10 and 22 decimals) and on either side of
// them.
TEST(XmlReaders, PlainDecimalsReadToTheBitsOfTheCScan)
{
    // 16777217 is 2^24 + 1, the first whole number a float can't hold, and 9007199254740993 is
    // 2^53 + 1, the same for a double. The zeros with a minus test the sign bit, and the exponent
    // forms lie outside plain decimals, so they must agree with the C scan as well.
    std::vector<std::string> texts = {"16777216",
                                      "16777217",
                                      "-16777217.5",
                                      "0.1",
                                      "0.0000000001",
                                      "0.00000000001",
                                      "1.0000000000",
                                      "9007199254740993",
                                      "-0",
                                      "-0.0",
                                      "+.5",
                                      "5.",
                                      "1.2.3",
                                      "0012.50",
                                      "3.4028235e38",
                                      "1e-50",
                                      "4.9406564584124654e-324",
                                      "123456789012345678901234567890"};
    uint32_t state = 12345;
    // A linear congruential generator whose uint32_t arithmetic wraps by definition, so the same
    // 20000 texts come out on every machine.
    auto next = [&state] { return state = state * 1664525u + 1013904223u; };
    for (int i = 0; i < 20000; ++i)
    {
        std::string text = next() % 4 == 0 ? "-" : "";
        // The whole part gets whole + 1 digits, 1 to 7. A fraction of 0 means no point, 1 a bare
        // point as in "5.", and more gives fraction - 1 decimals, up to 11. With whole = 2 and
        // fraction = 3 the text looks like "123.45".
        const uint32_t whole = next() % 7, fraction = next() % 13;
        for (uint32_t d = 0; d < whole + 1; ++d)
            text += char('0' + next() % 10);
        if (fraction)
            text += '.';
        for (uint32_t d = 0; d + 1 < fraction; ++d)
            text += char('0' + next() % 10);
        texts.push_back(text);
    }
    for (const std::string& text : texts)
    {
        SCOPED_TRACE(text);
        char* end = nullptr;
        const float asFloat = std::strtof(text.c_str(), &end);
        // What the C scan left unread: for "1.2.3" it is ".3". Cutting it off makes the pair
        // "1.2;1.2.3", whose first number ends right at the separator, while the second keeps its
        // trailing text.
        const std::string rest(end);
        // Rounding to double first and then to float can differ in the last bit from rounding to
        // float at once, so each reader is compared with its own reference.
        const float asDouble = static_cast<float>(std::strtod(text.c_str(), nullptr));
        auto single = Element(text.c_str());
        float value = 0.0f;
        ASSERT_TRUE(ReadXmlFloat(single.get(), "v", value));
        // The bytes are compared because == treats 0.0 and -0.0 as equal and would miss a lost
        // sign.
        EXPECT_EQ(0, std::memcmp(&asDouble, &value, sizeof value)) << value << " against " << asDouble;
        // The vector's separator must follow exactly where the C scan stopped.
        auto pair = Element((text.substr(0, text.size() - rest.size()) + ";" + text).c_str());
        CVector2 vector;
        ASSERT_TRUE(ReadXmlVector2(pair.get(), "v", vector));
        EXPECT_EQ(0, std::memcmp(&asFloat, &vector.x, sizeof(float))) << vector.x << " against " << asFloat;
        EXPECT_EQ(0, std::memcmp(&asFloat, &vector.y, sizeof(float))) << vector.y << " against " << asFloat;
    }
}

TEST(XmlReaders, RectScansFourIntegersInDecimalHexOrOctal)
{
    struct TCase
    {
        const char* text;
        bool ok;
        const char* value; // left,top,right,bottom after the scan (also on failure: scanned straight in)
    };
    // Unlike the int reader, this one honours C prefixes: 010 is octal 8, 0x1F is 31 and -0x10 is
    // -16, where ReadXmlInt gives 10 for "010" and 0 for "0x1F".
    const TCase cases[] = {
        {"1;2;3;4", true, "1,2,3,4"},
        {"1;2;3;4;5", true, "1,2,3,4"},
        {" 010;0x1F;-0x10; 7", true, "8,31,-16,7"},
        {"1;2;3", false, "1,2,3,9"},
        {"1;2;x;4", false, "1,2,9,9"},
        {"1 ;2;3;4", false, "1,9,9,9"}, // the separator is exactly ";"
        {"", false, "9,9,9,9"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        auto element = Element(c.text);
        // The nines mark the fields that were not reached: "1;2;x;4" writes 1 and 2, stops at the
        // x and never gets to the 4, so "1,2,9,9" remains.
        CRect rect(9, 9, 9, 9);
        EXPECT_EQ(c.ok, ReadXmlRect(element.get(), "v", rect));
        EXPECT_EQ(c.value, RectText(rect));
    }
}

TEST(XmlReaders, VectorAndRectFScanFloatsSeparatedBySemicolons)
{
    struct TCase
    {
        const char* text;
        bool ok;
        // Expected after a failed scan too, since the numbers are written one by one: "1,5;2"
        // stores 1 in x, finds a comma where ";" must be and leaves y at 9.
        CVector2 value;
    };
    const TCase vectors[] = {
        {"1.5;-2", true, CVector2(1.5f, -2.0f)}, {" 3;  4e1;junk", true, CVector2(3.0f, 40.0f)},
        {"1.5", false, CVector2(1.5f, 9.0f)},    {"1.5 ;2", false, CVector2(1.5f, 9.0f)},
        {"1,5;2", false, CVector2(1.0f, 9.0f)},
    };
    for (const TCase& c : vectors)
    {
        SCOPED_TRACE(c.text);
        auto element = Element(c.text);
        CVector2 value(9.0f, 9.0f);
        EXPECT_EQ(c.ok, ReadXmlVector2(element.get(), "v", value));
        EXPECT_EQ(c.value, value);
    }

    auto good = Element("0.5;1e1;-2;3.25");
    CRectF rect;
    EXPECT_TRUE(ReadXmlRectF(good.get(), "v", rect));
    EXPECT_EQ("0.5,10,-2,3.25", RectFText(rect));
    auto shortRect = Element("1;2;3");
    // The rectangle still holds the values of the successful read, so it is reset to make the
    // untouched last field visible.
    rect = CRectF(9, 9, 9, 9);
    EXPECT_FALSE(ReadXmlRectF(shortRect.get(), "v", rect));
    EXPECT_EQ("1,2,3,9", RectFText(rect));
}

TEST(XmlReaders, ColorIsAlphaRedGreenBlueClampedToBytes)
{
    struct TCase
    {
        const char* text;
        bool ok;
        const char* value;
    };
    // In "-5;300;0x10;010" alpha -5 is raised to 0, red 300 is lowered to 255, green is
    // hexadecimal 16 and blue octal 8. Unlike a rectangle, a colour is written only when all four
    // numbers were found, so "1;2;3" leaves the old one whole.
    const TCase cases[] = {
        {"255;0;128;256", true, "r0 g128 b255 a255"},
        {"-5;300;0x10;010", true, "r255 g16 b8 a0"},
        {"40;10;20;30;99", true, "r10 g20 b30 a40"},
        {"1;2;3", false, "r1 g2 b3 a4"}, // untouched on failure
        {"a;b;c;d", false, "r1 g2 b3 a4"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        auto element = Element(c.text);
        CRGBA color(1, 2, 3, 4);
        EXPECT_EQ(c.ok, ReadXmlColor(element.get(), "v", color));
        EXPECT_EQ(c.value, ColorText(color));
    }
}

TEST(XmlReaders, StringsNeedOnlyThePresentAttribute)
{
    auto empty = Element("");
    std::string text = "old";
    EXPECT_TRUE(ReadXmlString(empty.get(), "v", text));
    EXPECT_EQ("", text);

    // The literal is split before the "e" because a hex escape takes every hex digit that follows;
    // written in one piece, "\x9Fe" would be a single escape too large for a char.
    auto utf8 = Element("Gr\xC3\xBC\xC3\x9F"
                        "e \xE2\x82\xAC \xF0\x9F\x98\x80");
    std::wstring wide;
    EXPECT_TRUE(ReadXmlWString(utf8.get(), "v", wide));
    // The last character, U+1F600, is expected as the surrogate pair D83D DE00: the wide text
    // holds UTF-16 units even where wchar_t is 32 bits wide.
    EXPECT_EQ((std::wstring{L'G', L'r', 0xFC, 0xDF, L'e', L' ', 0x20AC, L' ', 0xD83D, 0xDE00}), wide);

    // Missing attribute, missing element: false and nothing touched.
    text = "old";
    wide = L"old";
    EXPECT_FALSE(ReadXmlString(empty.get(), "other", text));
    EXPECT_FALSE(ReadXmlWString(empty.get(), "other", wide));
    EXPECT_FALSE(ReadXmlString(nullptr, "v", text));
    EXPECT_EQ("old", text);
    EXPECT_EQ(L"old", wide);
    int number = 3;
    // An element pointer that is null counts as a missing attribute, so callers can pass the
    // result of a failed child lookup straight on.
    EXPECT_FALSE(ReadXmlInt(nullptr, "v", number));
    EXPECT_EQ(3, number);
}

TEST(XmlReaders, GetXmlAttributeGivesWholeValueOrWholeDefault)
{
    TiXmlElement element("e");
    element.SetAttribute("rect", "1;2;3;4");
    element.SetAttribute("shortRect", "1;2;3");
    element.SetAttribute("vector", "5;6");
    element.SetAttribute("shortVector", "5");
    element.SetAttribute("color", "255;0;128;256");
    element.SetAttribute("int", "12");
    element.SetAttribute("float", "0.5");
    element.SetAttribute("bool", "0");
    element.SetAttribute("text", "hi");
    element.SetAttribute("wide", "\xC3\xA9");

    EXPECT_EQ(CRect(1, 2, 3, 4), GetXmlAttribute(&element, "rect", CRect(7, 7, 7, 7)));
    // ReadXmlRect would leave 1, 2, 3 in its target for this text. Here the half-read value is
    // dropped and the default comes back whole.
    EXPECT_EQ(CRect(7, 7, 7, 7), GetXmlAttribute(&element, "shortRect", CRect(7, 7, 7, 7)));
    EXPECT_EQ(CRectF(7, 7, 7, 7), GetXmlAttribute(&element, "shortRect", CRectF(7, 7, 7, 7)));
    EXPECT_EQ(CVector2(5, 6), GetXmlAttribute(&element, "vector", CVector2(7, 7)));
    EXPECT_EQ(CVector2(7, 7), GetXmlAttribute(&element, "shortVector", CVector2(7, 7)));
    // The text is alpha, red, green, blue: 255;0;128;256 becomes red 0, green 128, blue 256
    // clamped to 255, and alpha 255.
    EXPECT_EQ(CRGBA(0, 128, 255, 255), GetXmlAttribute(&element, "color", CRGBA(1, 1, 1, 1)));
    EXPECT_EQ(CRGBA(1, 1, 1, 1), GetXmlAttribute(&element, "missing", CRGBA(1, 1, 1, 1)));
    EXPECT_EQ(12, GetXmlAttribute(&element, "int", 5));
    // A present attribute that does not scan as a number is treated like a missing one.
    EXPECT_EQ(5, GetXmlAttribute(&element, "text", 5));
    EXPECT_EQ(0.5f, GetXmlAttribute(&element, "float", 2.0f));
    EXPECT_EQ(2.0f, GetXmlAttribute(&element, "missing", 2.0f));
    EXPECT_FALSE(GetXmlAttribute(&element, "bool", true));
    EXPECT_TRUE(GetXmlAttribute(&element, "missing", true));
    // The type of the default picks the form that is called. A bare literal converts to bool more
    // readily than to std::string, so the string is spelled out.
    EXPECT_EQ("hi", GetXmlAttribute(&element, "text", std::string("def")));
    EXPECT_EQ("def", GetXmlAttribute(&element, "missing", std::string("def")));
    EXPECT_EQ(L"\u00e9", GetXmlAttribute(&element, "wide", std::wstring(L"def")));
    EXPECT_EQ(L"def", GetXmlAttribute(nullptr, "wide", std::wstring(L"def")));
    EXPECT_EQ(L"\u00e9", ReadXmlWStringDefault(&element, "wide", L"def"));
    EXPECT_EQ(L"def", ReadXmlWStringDefault(&element, "missing", L"def"));

    std::string text = "old";
    GetXmlAttribute(&element, "text", text, "def");
    EXPECT_EQ("hi", text);
    // This form always writes its target: a missing attribute replaces "old" by the default,
    // whereas ReadXmlString would leave it alone.
    GetXmlAttribute(&element, "missing", text, "def");
    EXPECT_EQ("def", text);
    std::wstring wide = L"old";
    GetXmlAttribute(&element, "wide", wide, L"def");
    EXPECT_EQ(L"\u00e9", wide);
    GetXmlAttribute(&element, "missing", wide, L"def");
    EXPECT_EQ(L"def", wide);
}

// ---- writers ---------------------------------------------------------------------------------------------

TEST(XmlWriters, WriteTheCanonicalForms)
{
    struct TCase
    {
        // A plain function pointer is enough, since a lambda without captures converts to one.
        void (*write)(TiXmlElement&);
        const char* expected;
    };
    // A single float is written with six significant digits, so 1.0f / 3.0f gives "0.333333" and
    // 1.5e10f turns to an exponent. Vectors and float rectangles use six fixed decimals instead.
    // The "&" stays as it is, because TinyXML escapes attribute values only when it prints them.
    const TCase cases[] = {
        {[](TiXmlElement& e) { WriteXmlBool(&e, "v", true); }, "1"},
        {[](TiXmlElement& e) { WriteXmlBool(&e, "v", false); }, "0"},
        {[](TiXmlElement& e) { WriteXmlInt(&e, "v", -42); }, "-42"},
        {[](TiXmlElement& e) { WriteXmlFloat(&e, "v", 0.25f); }, "0.25"},
        {[](TiXmlElement& e) { WriteXmlFloat(&e, "v", 1024.0f); }, "1024"},
        {[](TiXmlElement& e) { WriteXmlFloat(&e, "v", 1.0f / 3.0f); }, "0.333333"},
        {[](TiXmlElement& e) { WriteXmlFloat(&e, "v", 1.5e10f); }, "1.5e+10"},
        {[](TiXmlElement& e) { WriteXmlString(&e, "v", "a b&c"); }, "a b&c"},
        {[](TiXmlElement& e) { WriteXmlWString(&e, "v", L"\u00e9\u20ac"); }, "\xC3\xA9\xE2\x82\xAC"},
        {[](TiXmlElement& e) { WriteXmlVector2(&e, "v", CVector2(1.5f, -2.0f)); }, "1.500000;-2.000000"},
        {[](TiXmlElement& e) { WriteXmlRectF(&e, "v", CRectF(0.5f, 1, -2, 3.25f)); },
         "0.500000;1.000000;-2.000000;3.250000"},
        {[](TiXmlElement& e) { WriteXmlRect(&e, "v", CRect(1, -2, 3, 4)); }, "1;-2;3;4"},
        {[](TiXmlElement& e) { WriteXmlColor(&e, "v", CRGBA(10, 20, 30, 40)); }, "40;10;20;30"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.expected);
        TiXmlElement element("e");
        // The attribute exists beforehand, so the writer has to replace a value and not merely add
        // one.
        element.SetAttribute("v", "previous");
        c.write(element);
        EXPECT_EQ(c.expected, AttributeOf(element));
        // Replaced, not added.
        ASSERT_NE(nullptr, element.FirstAttribute());
        EXPECT_EQ(nullptr, element.FirstAttribute()->Next());
    }
}

TEST(XmlWriters, WrittenFormsReadBackToTheSameValues)
{
    TiXmlElement element("e");
    // The numbers were picked to survive the trip: each is exact in binary and needs no more than
    // the digits written, as -0.125 does in "-0.125000". A value like 1/3 would come back changed.
    WriteXmlVector2(&element, "vector", CVector2(-0.125f, 3e5f));
    WriteXmlRectF(&element, "rectf", CRectF(1.75f, -4, 8, 0));
    // The extremes of int show that neither the sign nor the last digit is lost on the way out or
    // back.
    WriteXmlRect(&element, "rect", CRect(INT_MIN, -1, 0, INT_MAX));
    WriteXmlColor(&element, "color", CRGBA(1, 2, 3, 255));
    WriteXmlFloat(&element, "float", -0.0625f);
    WriteXmlBool(&element, "bool", true);

    EXPECT_EQ(CVector2(-0.125f, 3e5f), GetXmlAttribute(&element, "vector", CVector2()));
    EXPECT_EQ(CRectF(1.75f, -4, 8, 0), GetXmlAttribute(&element, "rectf", CRectF()));
    EXPECT_EQ(CRect(INT_MIN, -1, 0, INT_MAX), GetXmlAttribute(&element, "rect", CRect()));
    EXPECT_EQ(CRGBA(1, 2, 3, 255), GetXmlAttribute(&element, "color", CRGBA()));
    EXPECT_EQ(-0.0625f, GetXmlAttribute(&element, "float", 1.0f));
    EXPECT_TRUE(GetXmlAttribute(&element, "bool", false));
}

namespace
{
// Switches the process's numeric locale to one that writes "1,5", building on the comma-decimal locale the
// test build compiles (the machine may have none installed). Restores "C" and LOCPATH when destroyed.
class CCommaLocale
{
public:
    CCommaLocale()
    {
        const char* path = std::getenv("LOCPATH");
        // A separate flag, because LOCPATH may be set but empty, and the destructor has to tell
        // that from not being set at all.
        mHadLocPath = path != nullptr;
        // The text is copied, since the pointer from getenv may become invalid once setenv changes
        // the variable.
        if (path)
            mLocPath = path;
        // Installed locales are tried first; if one fits, the constructor returns without having
        // changed LOCPATH.
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
            if (TrySet(name))
                return;
#ifdef VELLOMIRE_TEST_LOCALE_DIR
        // The C library looks up LOCPATH when setlocale loads a locale, so the variable must be
        // set before the next attempt.
        setenv("LOCPATH", VELLOMIRE_TEST_LOCALE_DIR, 1);
        TrySet("de_DE.UTF-8");
#endif
    }
    ~CCommaLocale()
    {
        // The locale goes back to "C" and not to whatever was set before, so the class expects the
        // process to use "C" for numbers when it is created.
        std::setlocale(LC_NUMERIC, "C");
        if (mHadLocPath)
            setenv("LOCPATH", mLocPath.c_str(), 1);
        else
            unsetenv("LOCPATH");
    }

    bool IsActive() const
    {
        return mActive;
    }

private:
    bool TrySet(const char* iName)
    {
        // setlocale returns null for an unknown name, and the && then skips the second test. The
        // decimal sign is checked as well, since a locale that loads need not use a comma. Each
        // attempt overwrites mActive, so it tells about the last one.
        mActive = std::setlocale(LC_NUMERIC, iName) && std::localeconv()->decimal_point[0] == ',';
        return mActive;
    }

    bool mActive = false;
    bool mHadLocPath = false;
    std::string mLocPath;
};
} // namespace

TEST(XmlWriters, NumbersUseThePointWhateverTheProcessLocale)
{
    // A local object, so the locale is restored when the test is skipped or a fatal assertion
    // leaves it early, and later tests see the point again.
    CCommaLocale locale;
    if (!locale.IsActive())
        GTEST_SKIP() << "no comma-decimal locale could be installed or built";
    // The locale really is in effect for plain C formatting.
    ASSERT_EQ("0,5", FormatString("%g", 0.5));

    TiXmlElement element("e");
    WriteXmlFloat(&element, "float", 0.25f);
    WriteXmlVector2(&element, "vector", CVector2(1.5f, -2.0f));
    WriteXmlRectF(&element, "rectf", CRectF(0.5f, 1, 2, 3));
    EXPECT_STREQ("0.25", element.Attribute("float"));
    EXPECT_STREQ("1.500000;-2.000000", element.Attribute("vector"));
    EXPECT_STREQ("0.500000;1.000000;2.000000;3.000000", element.Attribute("rectf"));

    EXPECT_EQ(0.25f, GetXmlAttribute(&element, "float", 0.0f));
    EXPECT_EQ(CVector2(1.5f, -2.0f), GetXmlAttribute(&element, "vector", CVector2()));
    EXPECT_EQ(CRectF(0.5f, 1, 2, 3), GetXmlAttribute(&element, "rectf", CRectF()));
    // Even now the comma ends the number and 1 is read, although a locale-aware scan would take
    // "1,5" as one and a half here.
    element.SetAttribute("comma", "1,5");
    EXPECT_EQ(1.0f, GetXmlAttribute(&element, "comma", 0.0f));
    // The process locale is left as it was.
    EXPECT_EQ("0,5", FormatString("%g", 0.5));
}

// ---- documents -------------------------------------------------------------------------------------------

TEST(XmlDocuments, LoadFromSourceParsesOrGivesNull)
{
    CFakeSource source;
    source.AddFile(L"good.xml", "<?xml version=\"1.0\"?>\n<ROOT a=\"1\"><CHILD/></ROOT>");
    source.AddFile(L"bom.xml", "\xEF\xBB\xBF<ROOT name=\"\xC3\xA9t\xC3\xA9\"/>");
    // CHILD is still open when "</ROOT>" comes, which is an error and not merely an incomplete
    // tree.
    source.AddFile(L"broken.xml", "<ROOT><CHILD></ROOT>");
    source.AddFile(L"empty.xml", "");

    // The loader hands over a raw pointer that the caller must delete, so it goes straight into a
    // unique_ptr, which also frees it if an assertion ends the test.
    std::unique_ptr<TiXmlDocument> good(LoadXmlDocument(source, L"good.xml"));
    ASSERT_NE(nullptr, good);
    ASSERT_NE(nullptr, good->RootElement());
    EXPECT_STREQ("ROOT", good->RootElement()->Value());
    EXPECT_EQ(1, GetXmlAttribute(good->RootElement(), "a", 0));
    EXPECT_NE(nullptr, good->RootElement()->FirstChildElement("CHILD"));

    std::unique_ptr<TiXmlDocument> bom(LoadXmlDocument(source, L"bom.xml"));
    ASSERT_NE(nullptr, bom);
    EXPECT_EQ(L"\u00e9t\u00e9", ReadXmlWStringDefault(bom->RootElement(), "name", L""));

    // The leak checker of the test build catches a document or stream left behind.
    EXPECT_EQ(nullptr, LoadXmlDocument(source, L"broken.xml"));
    // Broken, empty and missing files all give null, so a caller can't tell them apart by the
    // result.
    EXPECT_EQ(nullptr, LoadXmlDocument(source, L"empty.xml"));
    EXPECT_EQ(nullptr, LoadXmlDocument(source, L"missing.xml"));
}

TEST(XmlDocuments, LoadFromStreamLeavesTheStreamAlone)
{
    EXPECT_EQ(nullptr, LoadXmlDocument(nullptr));

    const std::string text = "<SETTINGS xres=\"800\"/>";
    CMemoryStream stream(text.data(), static_cast<uint32_t>(text.size()));
    // The position is moved off the start so that a loader reading from the current place would
    // miss "<SETT" and fail.
    stream.Seek(5, CStream::SeekSet);
    std::unique_ptr<TiXmlDocument> document(LoadXmlDocument(&stream));
    ASSERT_NE(nullptr, document);
    EXPECT_EQ(800, GetXmlAttribute(document->RootElement(), "xres", 0));
    // The whole content is parsed whatever the position, which stays.
    EXPECT_EQ(5u, stream.GetPosition());
    EXPECT_EQ(text.size(), stream.GetSize());

    CMemoryStream broken("<a>", 3);
    EXPECT_EQ(nullptr, LoadXmlDocument(&broken));
    CMemoryStream empty;
    EXPECT_EQ(nullptr, LoadXmlDocument(&empty));
}

TEST(XmlDocuments, ParsesExactlyTheStreamsOwnBytes)
{
    // The bytes after the content would break the document if the parser read them.
    char buffer[] = "<a v=\"1\"/><b x=>";
    // The stream covers only the first 10 bytes, which are exactly "<a v=\"1\"/>"; the rest of the
    // buffer follows directly, without a zero in between.
    CBindableMemoryStream stream(buffer, 10);
    std::unique_ptr<TiXmlDocument> document(LoadXmlDocument(&stream));
    ASSERT_NE(nullptr, document);
    EXPECT_EQ(1, GetXmlAttribute(document->RootElement(), "v", 0));

    TiXmlDocument whole;
    // Counter-check: with the tail included the same buffer does not parse, so the success above
    // really depended on stopping in time. The 1 taken off is the terminator of the literal.
    EXPECT_FALSE(ParseXmlBytes(whole, buffer, sizeof(buffer) - 1));
}

TEST(XmlDocuments, ParseErrorsTellWhereTheParserStopped)
{
    const std::string text = "<a>\n  <b></c>\n</a>";
    TiXmlDocument document;
    std::string error;
    EXPECT_FALSE(ParseXmlBytes(document, text.data(), text.size(), &error));
    // Rows and columns count from 1. In the second line two spaces and "<b>" fill columns 1 to 5,
    // so column 6 is the "<" of the wrong end tag.
    EXPECT_EQ("Error reading end tag. (row 2, column 6)", error);
    const std::string good = "<a/>";
    error = "untouched";
    // The same document is used again after a failure, so the earlier error must not make the good
    // text fail. On success the error text is not written, not even cleared.
    EXPECT_TRUE(ParseXmlBytes(document, good.data(), good.size(), &error));
    EXPECT_EQ("untouched", error);
}

TEST(XmlDocuments, ReadFileToStringKeepsEveryByte)
{
    CFakeSource source;
    // The length is given because a string built from the bare literal would end at the zero after
    // "a". The 7 bytes include a zero, a byte that is not valid UTF-8 and a line end that must not
    // be converted.
    const std::string bytes("a\0b\xFF\r\nc", 7);
    source.AddFile(L"script.lua", bytes);
    source.AddFile(L"empty.lua", "");

    std::string text = "old";
    EXPECT_TRUE(ReadFileToString(source, L"script.lua", text));
    EXPECT_EQ(bytes, text);
    // An empty file is a success with an empty text; only the result tells it from a missing file,
    // which also clears the target.
    EXPECT_TRUE(ReadFileToString(source, L"empty.lua", text));
    EXPECT_EQ("", text);
    text = "old";
    EXPECT_FALSE(ReadFileToString(source, L"missing.lua", text));
    EXPECT_EQ("", text);
}

// ---- script hook -----------------------------------------------------------------------------------------

namespace
{
// A global, because the runner is registered as a plain function and has no object to keep its
// results in.
std::vector<std::string> sRanTexts;

bool RecordText(const std::string& iCode)
{
    sRanTexts.push_back(iCode);
    return true;
}

class ScriptHook : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The list outlives each test, so texts from the one before would otherwise show up in the
        // comparison.
        sRanTexts.clear();
        SetScriptRunner(&RecordText);
    }
    // The runner is process-wide, so it is removed to keep later tests from recording into this
    // list.
    void TearDown() override { SetScriptRunner(nullptr); }
};
} // namespace

TEST_F(ScriptHook, ReplacesOnlyTheFirstMarkerWithTheId)
{
    RunScriptHook("print({0}) print({0})", 12);
    RunScriptHook("onClick({0})", -1);
    RunScriptHook("noMarker()", 5);
    RunScriptHook("{0", 5);
    RunScriptHook("", 5);
    // Five calls but four entries: an empty code is not passed on at all. A text without a
    // complete marker, such as "{0", runs unchanged, and a negative id is written with its sign.
    EXPECT_EQ((std::vector<std::string>{"print(12) print({0})", "onClick(-1)", "noMarker()", "{0"}),
              sRanTexts);
}

TEST_F(ScriptHook, WithoutRunnerNothingRuns)
{
    // The fixture has already registered RecordText, so it is taken away again first. The call
    // below must then return quietly instead of calling through a null pointer.
    SetScriptRunner(nullptr);
    RunScriptHook("print({0})", 1);
    EXPECT_TRUE(sRanTexts.empty());
}

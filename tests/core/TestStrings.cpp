/*
 * Checks text formatting, conversion between UTF-8 and wide text, splitting, trimming and path
 * normalizing. The conversion, splitting, trimming and path tests walk through tables of inputs
 * and expected results, and a failure names the case or shows its input. Whether a formatted
 * argument is rejected depends on the locale, which the whole process shares, so CCLocale sets it
 * for one scope and then puts it back. Units builds wide strings from plain numbers, which lets a
 * test give lone surrogates and values that a literal cannot express.
 */
#include "core/StringUtils.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Runs a test body in the "C" character locale the engine keeps, restoring the previous one.
class CCLocale
{
public:
    // Called with null, setlocale only reports the current name. It is copied first because the
    // next call may overwrite the text behind the returned pointer.
    CCLocale() : mPrevious(std::setlocale(LC_ALL, nullptr)) { std::setlocale(LC_ALL, "C"); }
    ~CCLocale() { std::setlocale(LC_ALL, mPrevious.c_str()); }

private:
    std::string mPrevious;
};

std::wstring Units(std::initializer_list<unsigned> iUnits)
{
    std::wstring result;
    // One number becomes one element, without any pairing, so a value above 0xFFFF needs a 32-bit
    // wchar_t.
    for (unsigned unit : iUnits)
        result.push_back(static_cast<wchar_t>(unit));
    return result;
}

// Keeps a runtime format away from the compiler's format checks.
const char* Runtime(const char* iFormat)
{
    return iFormat;
}
} // namespace

TEST(FormatString, FormatsToTheExactLength)
{
    EXPECT_EQ("", FormatString("%s", ""));
    EXPECT_EQ("7-ab-2.50", FormatString("%d-%s-%.2f", 7, "ab", 2.5));
    EXPECT_EQ("Panic. File: Registry line: 117", FormatString("Panic. File: %s line: %i", "Registry", 117));

    const std::string big(5000, 'x');
    const std::string result = FormatString("<%s>", big.c_str());
    EXPECT_EQ("<" + big + ">", result);
    // Equal lengths show that the terminator is not counted as part of the string.
    EXPECT_EQ(std::strlen(result.c_str()), result.size());
}

TEST(FormatString, RejectedFormatGivesEmptyString)
{
    CCLocale locale;
    // A non-ASCII wide argument cannot be narrowed in the "C" locale.
    EXPECT_EQ("", FormatString(Runtime("a%lsb"), L"\u00e9"));
    EXPECT_EQ("", FormatString(Runtime("%ls"), L"\u00e9"));
}

TEST(FormatWString, FormatsWideText)
{
    CCLocale locale;
    EXPECT_EQ(L"", FormatWString(L"%ls", L""));
    EXPECT_EQ(L"Gr\u00fc\u00dfe 3", FormatWString(L"%ls %d", L"Gr\u00fc\u00dfe", 3));
    EXPECT_EQ(L"ascii", FormatWString(L"%s", "ascii")); // %s takes a narrow string

    // Surrogate units pass through %ls untouched.
    const std::wstring pair = Units({0xD83D, 0xDE00});
    EXPECT_EQ(L"[" + pair + L"]", FormatWString(L"[%ls]", pair.c_str()));

    // Far beyond the first buffer, so the buffer has to grow.
    const std::wstring big(100000, L'\u00e9');
    const std::wstring result = FormatWString(L"<%ls>", big.c_str());
    EXPECT_EQ(L"<" + big + L">", result);
}

TEST(FormatWString, RejectedOrOversizedFormatGivesEmptyString)
{
    CCLocale locale;
    // A non-ASCII narrow argument cannot be widened in the "C" locale.
    EXPECT_EQ(L"", FormatWString(L"%s", "\xc3\xa9"));
    // 20 M characters lie beyond the 16 MiB cap.
    EXPECT_EQ(L"", FormatWString(L"%*d", 20 * 1024 * 1024, 1));
}

TEST(Utf8ToWide, DecodesToUtf16Units)
{
    // A character above U+FFFF is split after subtracting 0x10000: 0x1F600 leaves 0xF600, whose
    // upper ten bits 0x3D give 0xD83D and whose lower ten bits 0x200 give 0xDE00. Invalid input
    // turns into U+FFFD and decoding goes on. A sequence cut short gives one mark for all its
    // bytes, and the byte that broke it is still decoded, as the 'z' shows. Overlong forms,
    // encoded surrogates and values above U+10FFFF give one mark per byte.
    const struct
    {
        const char* name;
        const char* utf8;
        std::wstring units;
    } cases[] = {
        {"empty", "", Units({})},
        {"ascii", "abc", L"abc"},
        {"two bytes", "\xc3\xa9", Units({0xE9})},
        {"three bytes", "\xe2\x82\xac", Units({0x20AC})},
        {"beyond U+FFFF as a surrogate pair", "a\xf0\x9f\x98\x80z", Units({'a', 0xD83D, 0xDE00, 'z'})},
        {"highest code point", "\xf4\x8f\xbf\xbf", Units({0xDBFF, 0xDFFF})},
        {"stray continuation", "a\x80z", Units({'a', 0xFFFD, 'z'})},
        {"invalid byte", "a\xffz", Units({'a', 0xFFFD, 'z'})},
        {"truncated at the end", "a\xe2\x82", Units({'a', 0xFFFD})},
        {"truncated before ascii", "\xe2\x82z", Units({0xFFFD, 'z'})},
        {"overlong", "\xc0\xaf", Units({0xFFFD, 0xFFFD})},
        {"overlong three bytes", "\xe0\x80\xaf", Units({0xFFFD, 0xFFFD, 0xFFFD})},
        {"encoded surrogate", "\xed\xa0\x80", Units({0xFFFD, 0xFFFD, 0xFFFD})},
        {"above U+10FFFF", "\xf4\x90\x80\x80", Units({0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD})},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.units, Utf8ToWide(c.utf8)) << c.name;
        EXPECT_EQ(c.units, Utf8ToWide(std::string(c.utf8))) << c.name;
    }
    // Null gives empty text. The cast is needed because a plain nullptr does not select one
    // overload clearly.
    EXPECT_EQ(L"", Utf8ToWide(static_cast<const char*>(nullptr)));
}

TEST(WideToUtf8, EncodesUtf16Units)
{
    // A surrogate without its partner becomes U+FFFD, which is EF BF BD in UTF-8, and the unit
    // after it is kept. A swapped pair therefore gives two marks. An element that already holds a
    // whole code point encodes to the same four bytes as its pair.
    const struct
    {
        const char* name;
        std::wstring units;
        std::string utf8;
    } cases[] = {
        {"empty", Units({}), ""},
        {"ascii", L"abc", "abc"},
        {"two bytes", Units({0xE9}), "\xc3\xa9"},
        {"three bytes", Units({0x20AC}), "\xe2\x82\xac"},
        {"surrogate pair", Units({'a', 0xD83D, 0xDE00, 'z'}), "a\xf0\x9f\x98\x80z"},
        {"lone high surrogate", Units({'a', 0xD83D, 'z'}), "a\xef\xbf\xbdz"},
        {"high surrogate at the end", Units({0xD83D}), "\xef\xbf\xbd"},
        {"lone low surrogate", Units({0xDE00, 'z'}), "\xef\xbf\xbdz"},
        {"swapped pair", Units({0xDE00, 0xD83D}), "\xef\xbf\xbd\xef\xbf\xbd"},
        {"whole code point in one element", Units({0x1F600}), "\xf0\x9f\x98\x80"},
        {"beyond Unicode", Units({0x110000}), "\xef\xbf\xbd"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.utf8, WideToUtf8(c.units)) << c.name;
        EXPECT_EQ(c.utf8, WideToUtf8(c.units.c_str())) << c.name;
    }
    EXPECT_EQ("", WideToUtf8(static_cast<const wchar_t*>(nullptr)));
}

TEST(Utf, RoundTripsAndCutsAtNul)
{
    // The third text is split before its "e" because that letter is a hex digit and would be taken
    // into the escape \x9f.
    const char* texts[] = {"", "plain",
                           "Gr\xc3\xbc\xc3\x9f"
                           "e \xe2\x82\xac",
                           "\xf0\x9f\x98\x80\xf0\x90\x8d\x88", "\xe4\xb8\xad\xe6\x96\x87"};
    for (const char* text : texts)
        EXPECT_EQ(text, WideToUtf8(Utf8ToWide(text)));

    // U+FFFD is also a valid character of its own and must survive both ways.
    const std::wstring wide = Units({'x', 0xE9, 0xD83D, 0xDE00, 0xFFFD});
    EXPECT_EQ(wide, Utf8ToWide(WideToUtf8(wide)));
    EXPECT_EQ(2u, Utf8ToWide("\xf0\x9f\x98\x80").size());

    // The explicit length puts the zero into the string; the conversion still ends there and drops
    // "cd".
    EXPECT_EQ(L"ab", Utf8ToWide(std::string("ab\0cd", 5)));
    EXPECT_EQ("ab", WideToUtf8(std::wstring(L"ab\0cd", 5)));
}

TEST(SplitString, KeepsOnlyNonEmptyPieces)
{
    // Separators at the ends or next to each other give no empty pieces. Spaces around a piece are
    // kept unless the space is the separator.
    const struct
    {
        std::string text;
        char separator;
        std::vector<std::string> pieces;
    } cases[] = {
        {";;a;;b;", ';', {"a", "b"}},
        {"", ';', {}},
        {";;;", ';', {}},
        {"abc", ';', {"abc"}},
        {"a;b", ';', {"a", "b"}},
        {" a ; b", ';', {" a ", " b"}},
        {"one two  three", ' ', {"one", "two", "three"}},
    };
    for (const auto& c : cases)
    {
        // The old entry shows that the result replaces what the vector held, even when there are
        // no pieces.
        std::vector<std::string> pieces = {"left over"};
        SplitString(c.text, c.separator, pieces);
        EXPECT_EQ(c.pieces, pieces) << '"' << c.text << '"';
    }
}

TEST(TrimSpaces, RemovesOnlyOuterSpaces)
{
    // Only the space character is removed. A tab stops the trimming, so " \tx\t " loses one space
    // at each end and keeps its tabs.
    const struct
    {
        std::string text;
        std::string trimmed;
    } cases[] = {
        {"  a b  ", "a b"},   {"a", "a"},           {"   ", ""},  {"", ""},
        {"\ta \t", "\ta \t"}, {" \tx\t ", "\tx\t"}, {"x  ", "x"}, {"  x", "x"},
    };
    for (const auto& c : cases)
    {
        // Trimming works in place, so it needs a copy that can be changed.
        std::string text = c.text;
        TrimSpaces(text);
        EXPECT_EQ(c.trimmed, text) << '"' << c.text << '"';
    }
}

TEST(NormalizePath, SlashesAndTrailingSeparator)
{
    // Backslashes become slashes, and the flag then decides about the end: a missing slash is
    // added, or one present is removed. An empty path stays empty even with the flag, since adding
    // a slash would turn it into the root. Without the flag the root itself becomes empty.
    const struct
    {
        std::wstring path;
        bool trailingSlash;
        std::wstring normalized;
    } cases[] = {
        {L"a\\b\\", false, L"a/b"}, {L"a", true, L"a/"},
        {L"a", false, L"a"},        {L"", true, L""},
        {L"", false, L""},          {L"a/b/", true, L"a/b/"},
        {L"a\\b\\", true, L"a/b/"}, {L"a//", false, L"a/"}, // only one separator is removed
        {L"/", false, L""},         {L"Assets\\Sounds\\x.ogg", false, L"Assets/Sounds/x.ogg"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.normalized, NormalizePath(c.path, c.trailingSlash))
            << WideToUtf8(c.path) << (c.trailingSlash ? " with" : " without") << " trailing slash";
}

/*
 * Formats text, converts between UTF-8 and UTF-16, and does small edits on strings and paths. Both
 * conversions go through a code point: one loop decodes a character from the input, then an append
 * helper encodes it in the other form. Malformed input never stops a conversion; it turns into a
 * replacement character and decoding goes on. The functions keep no state between calls, and the
 * conversions rely on a terminating NUL to end their loops.
 */
#include "core/StringUtils.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <new>

namespace
{
// Wide results are formatted into a growing buffer; this caps it.
constexpr size_t kMaxWideFormatBytes = 16u * 1024u * 1024u;
// Counted in wchar_t elements, while the cap above is in bytes; the capacity doubles from here
// until its byte size would pass the cap.
constexpr size_t kFirstWideFormatLength = 256;

constexpr char32_t kReplacement = 0xFFFD;

// Code points from 0x10000 up are split into two 10-bit halves. For U+1F600 the offset is 0xF600,
// giving 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
void AppendUtf16(std::wstring& ioText, char32_t iCodePoint)
{
    if (iCodePoint < 0x10000)
    {
        ioText.push_back(static_cast<wchar_t>(iCodePoint));
        return;
    }
    char32_t offset = iCodePoint - 0x10000;
    ioText.push_back(static_cast<wchar_t>(0xD800 + (offset >> 10)));
    ioText.push_back(static_cast<wchar_t>(0xDC00 + (offset & 0x3FF)));
}

// The lead byte carries the length mark and the top bits, and each following byte carries six
// more. U+20AC takes the three-byte branch and becomes E2 82 AC. Callers must pass at most
// 0x10FFFF.
void AppendUtf8(std::string& ioText, char32_t iCodePoint)
{
    if (iCodePoint < 0x80)
    {
        ioText.push_back(static_cast<char>(iCodePoint));
    }
    else if (iCodePoint < 0x800)
    {
        ioText.push_back(static_cast<char>(0xC0 | (iCodePoint >> 6)));
        ioText.push_back(static_cast<char>(0x80 | (iCodePoint & 0x3F)));
    }
    else if (iCodePoint < 0x10000)
    {
        ioText.push_back(static_cast<char>(0xE0 | (iCodePoint >> 12)));
        ioText.push_back(static_cast<char>(0x80 | ((iCodePoint >> 6) & 0x3F)));
        ioText.push_back(static_cast<char>(0x80 | (iCodePoint & 0x3F)));
    }
    else
    {
        ioText.push_back(static_cast<char>(0xF0 | (iCodePoint >> 18)));
        ioText.push_back(static_cast<char>(0x80 | ((iCodePoint >> 12) & 0x3F)));
        ioText.push_back(static_cast<char>(0x80 | ((iCodePoint >> 6) & 0x3F)));
        ioText.push_back(static_cast<char>(0x80 | (iCodePoint & 0x3F)));
    }
}

bool IsHighSurrogate(uint32_t iUnit)
{
    return iUnit >= 0xD800 && iUnit <= 0xDBFF;
}

bool IsLowSurrogate(uint32_t iUnit)
{
    return iUnit >= 0xDC00 && iUnit <= 0xDFFF;
}
} // namespace

std::string FormatString(const char* iFormat, ...)
{
    if (!iFormat)
        return std::string();
    va_list args;
    va_start(args, iFormat);
    // Measuring uses up an argument list, so it runs on a copy and leaves args fresh for the real
    // formatting pass.
    va_list counting;
    va_copy(counting, args);
    int length = std::vsnprintf(nullptr, 0, iFormat, counting);
    va_end(counting);
    std::string result;
    // A negative length means the format was rejected; it leaves the result empty, just as a zero
    // length does.
    if (length > 0)
    {
        result.resize(static_cast<size_t>(length));
        // The terminating NUL lands on the string's own terminator slot.
        if (std::vsnprintf(&result[0], result.size() + 1, iFormat, args) != length)
            result.clear();
    }
    va_end(args);
    return result;
}

std::wstring FormatWString(const wchar_t* iFormat, ...)
{
    if (!iFormat)
        return std::wstring();
    va_list args;
    va_start(args, iFormat);
    std::wstring result;
    // vswprintf gives -1 both for a buffer that is too small and for a rejected format, so grow and retry;
    // an encoding or format error ends the loop at once.
    for (size_t capacity = kFirstWideFormatLength; capacity * sizeof(wchar_t) <= kMaxWideFormatBytes;
         capacity *= 2)
    {
        std::unique_ptr<wchar_t[]> buffer(new (std::nothrow) wchar_t[capacity]);
        if (!buffer)
            break;
        va_list attempt;
        // Each attempt consumes its list, so every retry needs a new copy of args.
        va_copy(attempt, args);
        // Cleared so that an old EILSEQ or EINVAL from an earlier call cannot pass for this
        // attempt's error and end the growth too soon.
        errno = 0;
        int length = std::vswprintf(buffer.get(), capacity, iFormat, attempt);
        int error = errno;
        va_end(attempt);
        if (length >= 0)
        {
            result.assign(buffer.get(), static_cast<size_t>(length));
            break;
        }
        if (error == EILSEQ || error == EINVAL)
            break;
    }
    va_end(args);
    return result;
}

std::wstring Utf8ToWide(const char* iText)
{
    std::wstring result;
    if (!iText)
        return result;
    const auto* bytes = reinterpret_cast<const unsigned char*>(iText);
    size_t i = 0;
    while (bytes[i] != 0)
    {
        unsigned char lead = bytes[i];
        if (lead < 0x80)
        {
            result.push_back(static_cast<wchar_t>(lead));
            ++i;
            continue;
        }
        // Number of continuation bytes and the allowed range of the first one (which excludes overlong
        // forms, surrogates and code points above U+10FFFF).
        int count = 0;
        // Only the first continuation byte gets a narrower range. E0 80 80 would be an overlong
        // form of NUL, and it is refused because 80 lies below A0.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        char32_t codePoint = 0;
        if (lead >= 0xC2 && lead <= 0xDF)
        {
            count = 1;
            codePoint = lead & 0x1F;
        }
        else if (lead >= 0xE0 && lead <= 0xEF)
        {
            count = 2;
            codePoint = lead & 0x0F;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        }
        else if (lead >= 0xF0 && lead <= 0xF4)
        {
            count = 3;
            codePoint = lead & 0x07;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        }
        else
        {
            // A stray continuation byte or an impossible lead such as C0 or FF is replaced on its
            // own, and decoding resumes at the very next byte.
            result.push_back(static_cast<wchar_t>(kReplacement));
            ++i;
            continue;
        }
        ++i;
        bool complete = true;
        for (int k = 0; k < count; ++k)
        {
            // The terminating NUL is below every value of low, so a sequence cut off by the end of
            // the text fails here and the loop never reads past the terminator.
            unsigned char next = bytes[i];
            if (next < low || next > high)
            {
                // The bad byte (possibly the terminating NUL) starts the next character.
                complete = false;
                break;
            }
            // Each step makes room for six more bits: E2 82 AC starts as 0x2, becomes 0x82, then
            // 0x20AC.
            codePoint = (codePoint << 6) | (next & 0x3F);
            low = 0x80;
            high = 0xBF;
            ++i;
        }
        // A broken sequence adds a single replacement however many of its bytes were accepted: E2
        // 82 41 gives U+FFFD and then "A".
        AppendUtf16(result, complete ? codePoint : kReplacement);
    }
    return result;
}

std::wstring Utf8ToWide(const std::string& iText)
{
    return Utf8ToWide(iText.c_str());
}

std::string WideToUtf8(const wchar_t* iText)
{
    std::string result;
    if (!iText)
        return result;
    for (size_t i = 0; iText[i] != 0; ++i)
    {
        uint32_t unit = static_cast<uint32_t>(iText[i]);
        char32_t codePoint = unit;
        // Looking one element ahead stays in bounds, since the current one is not NUL; at worst
        // the next is the terminator, which is no low surrogate.
        if (IsHighSurrogate(unit) && IsLowSurrogate(static_cast<uint32_t>(iText[i + 1])))
        {
            // Reverses the split in AppendUtf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600.
            codePoint = 0x10000 + ((unit - 0xD800) << 10) + (static_cast<uint32_t>(iText[i + 1]) - 0xDC00);
            ++i;
        }
        else if (IsHighSurrogate(unit) || IsLowSurrogate(unit) || unit > 0x10FFFF)
        {
            codePoint = kReplacement;
        }
        AppendUtf8(result, codePoint);
    }
    return result;
}

std::string WideToUtf8(const std::wstring& iText)
{
    return WideToUtf8(iText.c_str());
}

void SplitString(const std::string& iText, char iSeparator, std::vector<std::string>& oPieces)
{
    oPieces.clear();
    size_t start = 0;
    for (size_t i = 0; i < iText.size(); ++i)
    {
        if (iText[i] != iSeparator)
            continue;
        // Equal positions mean an empty piece, which is dropped: "a,,b," split at "," gives "a"
        // and "b".
        if (i > start)
            oPieces.push_back(iText.substr(start, i - start));
        start = i + 1;
    }
    if (start < iText.size())
        oPieces.push_back(iText.substr(start));
}

void TrimSpaces(std::string& ioText)
{
    size_t first = ioText.find_first_not_of(' ');
    if (first == std::string::npos)
    {
        ioText.clear();
        return;
    }
    size_t last = ioText.find_last_not_of(' ');
    // The tail goes first because erasing the front would shift last. For "  ab " first is 2 and
    // last is 3, so erasing from 4 and then the first two leaves "ab".
    ioText.erase(last + 1);
    ioText.erase(0, first);
}

std::wstring NormalizePath(const std::wstring& iPath, bool iTrailingSlash)
{
    std::wstring result = iPath;
    for (wchar_t& c : result)
    {
        if (c == L'\\')
            c = L'/';
    }
    // back() needs a non-empty string, and adding a slash to an empty path would turn it into the
    // root folder.
    if (result.empty())
        return result;
    bool endsInSlash = result.back() == L'/';
    if (iTrailingSlash && !endsInSlash)
        result.push_back(L'/');
    else if (!iTrailingSlash && endsInSlash)
        result.pop_back();
    return result;
}

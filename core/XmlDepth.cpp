#include "core/XmlDepth.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace
{
// The parser's reading of a text that ends in kXmlTextPadding NULs, building nothing: which bytes start and
// end elements, and which it passes over as comments, CDATA, declarations, other "<!" and "<?" nodes, quoted
// values, character references and UTF-8 sequences. Wherever the parser reports an error and stops, the
// scan stops too; nothing after that point can nest deeper. The parser keeps the "C" character classes.
class CXmlDepthScan
{
public:
    CXmlDepthScan(const char* iText, size_t iLimit) : mText(iText), mLimit(iLimit) {}

    // The deepest nesting reached, at most the limit plus one.
    size_t Run()
    {
        const unsigned char* text = reinterpret_cast<const unsigned char*>(mText);
        const bool bom = text[0] == 0xEF && text[1] == 0xBB && text[2] == 0xBF;
        ScanDocument(mText, bom ? Utf8 : Unknown);
        return mDeepest;
    }
    // Where the element that went beyond the limit starts.
    size_t GetOverflowOffset() const { return mOverflow; }

private:
    // Unknown reads like Legacy until the first declaration at the top tells the encoding.
    enum EMode
    {
        Unknown,
        Legacy,
        Utf8
    };
    struct TOpenElement
    {
        const char* mName;
        size_t mLength;
    };

    static bool IsSpace(char iChar) { return iChar == ' ' || (iChar >= '\t' && iChar <= '\r'); }
    static bool IsLetter(char iChar)
    {
        const unsigned char c = static_cast<unsigned char>(iChar);
        return c >= 127 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }
    static bool IsDigit(char iChar) { return iChar >= '0' && iChar <= '9'; }
    static bool IsHexDigit(char iChar)
    {
        return IsDigit(iChar) || (iChar >= 'a' && iChar <= 'f') || (iChar >= 'A' && iChar <= 'F');
    }
    static bool IsNameStart(char iChar) { return IsLetter(iChar) || iChar == '_'; }
    static bool IsNameChar(char iChar)
    {
        return IsLetter(iChar) || IsDigit(iChar) || iChar == '_' || iChar == '-' || iChar == '.' ||
               iChar == ':';
    }
    static char Lower(char iChar) { return iChar >= 'A' && iChar <= 'Z' ? char(iChar - 'A' + 'a') : iChar; }

    static bool StartsWith(const char* iText, const char* iTag, bool iIgnoreCase = false)
    {
        for (; *iTag; ++iText, ++iTag)
        {
            if (!*iText || (iIgnoreCase ? Lower(*iText) != Lower(*iTag) : *iText != *iTag))
                return false;
        }
        return true;
    }

    const char* SkipSpace(const char* iText) const
    {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(iText);
        for (;;)
        {
            // In UTF-8 the byte-order mark and two non-characters count as white space.
            if (mMode == Utf8 && p[0] == 0xEF &&
                ((p[1] == 0xBB && p[2] == 0xBF) || (p[1] == 0xBF && p[2] >= 0xBE)))
                p += 3;
            else if (IsSpace(static_cast<char>(*p)))
                ++p;
            else
                return reinterpret_cast<const char*>(p);
        }
    }

    static const char* ReadName(const char* iText)
    {
        if (!IsNameStart(*iText))
            return nullptr;
        while (IsNameChar(*iText))
            ++iText;
        return iText;
    }

    // A character reference "&#...;" or "&#x...;" may run to the next ";" when what lies between reads as
    // digits back to the "#" or "x"; anything else steps one byte.
    static const char* SkipReference(const char* iText)
    {
        if (iText[1] != '#' || !iText[2])
            return iText + 1;
        const bool hex = iText[2] == 'x';
        if (hex && !iText[3])
            return nullptr;
        const char* end = iText + (hex ? 3 : 2);
        while (*end && *end != ';')
            ++end;
        if (!*end)
            return nullptr;
        for (const char* digit = end - 1; *digit != (hex ? 'x' : '#'); --digit)
        {
            if (!(hex ? IsHexDigit(*digit) : IsDigit(*digit)))
                return nullptr;
        }
        return end + 1;
    }

    // One character of text or of a quoted value; in UTF-8 a lead byte takes its whole sequence, whatever
    // bytes follow it.
    const char* SkipChar(const char* iText) const
    {
        const int length = mMode == Utf8 ? TiXmlBase::utf8ByteTable[static_cast<unsigned char>(*iText)] : 1;
        if (length == 1)
            return *iText == '&' ? SkipReference(iText) : iText + 1;
        return length > 1 ? iText + length : nullptr;
    }

    // name = 'value', name = "value" or name = value; null where the parser fails.
    const char* SkipAttribute(const char* iText) const
    {
        const char* p = ReadName(SkipSpace(iText));
        if (!p || !*p)
            return nullptr;
        p = SkipSpace(p);
        if (*p != '=')
            return nullptr;
        p = SkipSpace(p + 1);
        if (*p == '\'' || *p == '"')
        {
            const char quote = *p++;
            while (p && *p && *p != quote)
            {
                // Plain ASCII other than a reference is one character in every encoding.
                while (*p && *p != quote && *p != '&' && static_cast<unsigned char>(*p) < 0x80)
                    ++p;
                if (*p && *p != quote)
                    p = SkipChar(p);
            }
            if (!p || !*p || !p[1])
                return nullptr;
            return p + 1;
        }
        if (!*p)
            return nullptr;
        for (; *p && !IsSpace(*p) && *p != '/' && *p != '>'; ++p)
        {
            if (*p == '\'' || *p == '"')
                return nullptr;
        }
        return p;
    }

    // The text up to the next "<", which must have something after it.
    const char* SkipText(const char* iText) const
    {
        const char* p = SkipSpace(iText);
        while (p && *p && *p != '<')
            p = IsSpace(*p) ? p + 1 : SkipChar(p);
        return p && *p && p[1] ? p : nullptr;
    }

    // "<?xml" up to its ">"; only version, encoding and standalone are read as attributes.
    const char* SkipDeclaration(const char* iText) const
    {
        const char* p = iText + 5;
        while (p && *p)
        {
            if (*p == '>')
                return p + 1;
            p = SkipSpace(p);
            if (StartsWith(p, "version", true) || StartsWith(p, "encoding", true) ||
                StartsWith(p, "standalone", true))
                p = SkipAttribute(p);
            else
                while (*p && *p != '>' && !IsSpace(*p))
                    ++p;
        }
        return nullptr;
    }

    static const char* SkipPast(const char* iText, const char* iEnd)
    {
        while (*iText && !StartsWith(iText, iEnd))
            ++iText;
        return *iText ? iText + std::strlen(iEnd) : iText;
    }

    enum ENode
    {
        Declaration,
        Comment,
        CData,
        Other,
        Element
    };
    static ENode Identify(const char* iText)
    {
        if (StartsWith(iText, "<?xml", true))
            return Declaration;
        if (StartsWith(iText, "<!--"))
            return Comment;
        if (StartsWith(iText, "<![CDATA["))
            return CData;
        if (StartsWith(iText, "<!"))
            return Other;
        return IsNameStart(iText[1]) ? Element : Other;
    }

    // A node that is not an element: past its end, or null where the parser stops.
    const char* SkipLeaf(ENode iNode, const char* iText) const
    {
        switch (iNode)
        {
        case Declaration:
            return SkipDeclaration(iText);
        case Comment:
            return SkipPast(iText + 4, "-->");
        case CData:
        {
            const char* p = SkipPast(iText + 9, "]]>");
            return *p ? p : nullptr;
        }
        default:
        {
            const char* p = iText + 1;
            while (*p && *p != '>')
                ++p;
            return *p ? p + 1 : p;
        }
        }
    }

    // The top level: nodes until text, the end, or an error. The first declaration while the encoding is
    // unknown may name either encoding; both readings of the rest are scanned.
    void ScanDocument(const char* iText, EMode iMode)
    {
        mMode = iMode;
        const char* p = SkipSpace(iText);
        while (*p == '<' && !Exceeded())
        {
            const ENode node = Identify(p);
            p = node == Element ? SkipElement(p) : SkipLeaf(node, p);
            if (!p)
                return;
            if (node == Declaration && mMode == Unknown)
            {
                ScanDocument(p, Utf8);
                ScanDocument(p, Legacy);
                return;
            }
            p = SkipSpace(p);
        }
    }

    bool Exceeded() const { return mDeepest > mLimit; }

    // An element with everything in it, without recursion; null where the parser stops.
    const char* SkipElement(const char* iText)
    {
        mOpen.clear();
        const char* p = iText;
        for (;;)
        {
            // p starts an element: it counts as soon as the parser makes it.
            mDeepest = std::max(mDeepest, mOpen.size() + 1);
            if (Exceeded())
            {
                mOverflow = static_cast<size_t>(p - mText);
                return nullptr;
            }
            const char* name = SkipSpace(p + 1);
            p = ReadName(name);
            if (!p || !*p)
                return nullptr;
            const size_t length = static_cast<size_t>(p - name);
            bool empty = false;
            for (;;)
            {
                p = SkipSpace(p);
                if (*p == '/')
                {
                    if (p[1] != '>')
                        return nullptr;
                    p += 2;
                    empty = true;
                    break;
                }
                if (*p == '>')
                {
                    ++p;
                    break;
                }
                p = SkipAttribute(p);
                if (!p || !*p)
                    return nullptr;
            }
            if (!empty)
                mOpen.push_back(TOpenElement{name, length});
            // The content of the innermost open element, up to a child element or its end tag.
            bool child = false;
            while (!child && !mOpen.empty())
            {
                p = SkipSpace(p);
                while (*p && !child)
                {
                    if (*p != '<')
                        p = SkipText(p);
                    else if (p[1] == '/')
                        break;
                    else if (Identify(p) == Element)
                        child = true;
                    else
                        p = SkipLeaf(Identify(p), p);
                    if (!p)
                        return nullptr;
                    if (!child)
                        p = SkipSpace(p);
                }
                if (child)
                    break;
                if (!*p)
                    return nullptr;
                const TOpenElement& open = mOpen.back();
                if (std::strncmp(p + 2, open.mName, open.mLength) != 0)
                    return nullptr;
                p = SkipSpace(p + 2 + open.mLength);
                if (*p != '>')
                    return nullptr;
                ++p;
                mOpen.pop_back();
            }
            if (!child)
                return p;
        }
    }

    const char* mText;
    size_t mLimit;
    EMode mMode = Unknown;
    size_t mDeepest = 0;
    size_t mOverflow = 0;
    std::vector<TOpenElement> mOpen;
};

} // namespace

std::unique_ptr<char[]> CopyXmlText(const void* iData, size_t iSize)
{
    if (iSize > SIZE_MAX - kXmlTextPadding)
        return nullptr;
    std::unique_ptr<char[]> text(new (std::nothrow) char[iSize + kXmlTextPadding]);
    if (!text)
        return nullptr;
    if (iSize > 0)
        std::memcpy(text.get(), iData, iSize);
    std::memset(text.get() + iSize, 0, kXmlTextPadding);
    return text;
}

size_t MeasurePaddedXmlDepth(const char* iText, size_t iLimit, size_t* oOffset)
{
    CXmlDepthScan scan(iText, iLimit);
    const size_t depth = scan.Run();
    if (oOffset)
        *oOffset = scan.GetOverflowOffset();
    return depth;
}

size_t MeasureXmlDepth(const void* iData, size_t iSize, size_t iLimit, size_t* oOffset)
{
    std::unique_ptr<char[]> text = CopyXmlText(iData, iSize);
    return text ? MeasurePaddedXmlDepth(text.get(), iLimit, oOffset) : 0;
}

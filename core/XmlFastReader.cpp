#include "core/XmlFastReader.h"

#include "core/XmlDepth.h"

#include <tinyxml.h>

#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace
{
// One pass over the text that links the nodes into the document as it reads them. Every method answers
// false as soon as the text leaves the plain subset; the caller then removes what was linked. Where the
// parser's reading depends on the encoding (numeric references, multi-byte sequences), the reader follows
// the mode the parser is in: unknown until a declaration names UTF-8 or none, UTF-8 after.
class CPlainXmlReader
{
public:
    // The text ends at iSize bytes or at its first NUL, where the parser stops.
    CPlainXmlReader(TiXmlDocument& ioDocument, const char* iText, size_t iSize)
        : mDocument(ioDocument), mText(iText), mEnd(EndOf(iText, iSize))
    {
    }

    bool Run()
    {
        // A byte order mark switches the parser to UTF-8 and marks the document for saving.
        if (LooksAt("\xEF\xBB\xBF", 3))
            return false;
        bool any = false;
        for (;;)
        {
            SkipSpace();
            if (Peek() == 0)
                return any;
            if (Peek() != '<')
                return false;
            if (LooksAt("<?xml", 5))
            {
                if (any || !ReadDeclaration())
                    return false;
            }
            else if (IsCommentStart())
            {
                if (!ReadComment(&mDocument))
                    return false;
            }
            else if (IsNameStart(Peek(1)))
            {
                if (!ReadElement(&mDocument))
                    return false;
            }
            else
            {
                return false;
            }
            any = true;
        }
    }

private:
    struct TOpenElement
    {
        TiXmlElement* mElement;
        const char* mName;
        size_t mLength;
    };
    struct TName
    {
        const char* mStart;
        size_t mLength;
    };

    // The parser's character classes in the "C" locale; bytes from 127 up, which it takes as letters, are
    // left to the parser.
    static bool IsSpace(char iChar) { return iChar == ' ' || (iChar >= '\t' && iChar <= '\r'); }
    static bool IsLetter(char iChar)
    {
        return (iChar >= 'a' && iChar <= 'z') || (iChar >= 'A' && iChar <= 'Z');
    }
    static bool IsDigit(char iChar) { return iChar >= '0' && iChar <= '9'; }
    static bool IsNameStart(char iChar) { return IsLetter(iChar) || iChar == '_'; }
    static bool IsNameChar(char iChar)
    {
        return IsLetter(iChar) || IsDigit(iChar) || iChar == '_' || iChar == '-' || iChar == '.' ||
               iChar == ':';
    }
    static bool IsHigh(char iChar) { return static_cast<unsigned char>(iChar) >= 0x80; }

    static const char* EndOf(const char* iText, size_t iSize)
    {
        const void* nul = std::memchr(iText, 0, iSize);
        return nul ? static_cast<const char*>(nul) : iText + iSize;
    }
    // The byte iAhead bytes on, or NUL past the end.
    char Peek(size_t iAhead = 0) const
    {
        return iAhead < static_cast<size_t>(mEnd - mText) ? mText[iAhead] : 0;
    }
    unsigned char Byte(size_t iAhead) const { return static_cast<unsigned char>(Peek(iAhead)); }
    bool LooksAt(const char* iText, size_t iLength) const
    {
        return static_cast<size_t>(mEnd - mText) >= iLength && std::memcmp(mText, iText, iLength) == 0;
    }

    void SkipSpace()
    {
        while (IsSpace(Peek()))
            ++mText;
    }
    bool IsCommentStart() const { return Peek(1) == '!' && Peek(2) == '-' && Peek(3) == '-'; }

    bool ReadName(TName& oName)
    {
        if (!IsNameStart(Peek()))
            return false;
        const char* start = mText;
        while (IsNameChar(Peek()))
            ++mText;
        oName = {start, static_cast<size_t>(mText - start)};
        // The parser's names go on through bytes from 127 up.
        return static_cast<unsigned char>(Peek()) < 127;
    }

    // A name, '=' and a quoted value, spaces allowed around the '='.
    bool ReadAttribute(TName& oName, std::string& oValue)
    {
        if (!ReadName(oName))
            return false;
        SkipSpace();
        if (Peek() != '=')
            return false;
        ++mText;
        SkipSpace();
        const char quote = Peek();
        if (quote != '"' && quote != '\'')
            return false;
        ++mText;
        return ReadQuotedValue(quote, oValue);
    }

    // The value up to the closing quote, which is passed; references replaced, nothing else changed.
    bool ReadQuotedValue(char iQuote, std::string& oValue)
    {
        oValue.clear();
        for (;;)
        {
            const char* run = mText;
            while (Peek() != iQuote && Peek() != '&' && Peek() != 0 && !IsHigh(Peek()))
                ++mText;
            oValue.append(run, mText - run);
            const char c = Peek();
            if (c == iQuote)
            {
                ++mText;
                return true;
            }
            if (c == 0)
                return false;
            if (!(c == '&' ? AppendReference(oValue) : AppendSequence(oValue)))
                return false;
        }
    }

    // At '&': one of the five named entities or a numeric reference the parser reads the same way.
    bool AppendReference(std::string& ioText)
    {
        if (Peek(1) == '#')
            return AppendNumericReference(ioText);
        static const struct
        {
            const char* mName;
            size_t mLength;
            char mChar;
        } kEntities[] = {
            {"&amp;", 5, '&'}, {"&lt;", 4, '<'}, {"&gt;", 4, '>'}, {"&quot;", 6, '"'}, {"&apos;", 6, '\''}};
        for (const auto& entity : kEntities)
        {
            if (LooksAt(entity.mName, entity.mLength))
            {
                ioText += entity.mChar;
                mText += entity.mLength;
                return true;
            }
        }
        return false;
    }

    bool AppendNumericReference(std::string& ioText)
    {
        const bool hex = Peek(2) == 'x';
        const char* digit = mText + (hex ? 3 : 2);
        unsigned long code = 0;
        size_t count = 0;
        for (; digit < mEnd && *digit != ';'; ++digit, ++count)
        {
            int value = -1;
            const char c = *digit;
            if (IsDigit(c))
                value = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                value = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                value = c - 'A' + 10;
            if (value < 0 || count == 7)
                return false;
            code = code * (hex ? 16 : 10) + static_cast<unsigned long>(value);
        }
        if (digit == mEnd || count == 0 || code == 0 || code > 0x10FFFF)
            return false;
        if (mUtf8)
            AppendUtf8(code, ioText);
        else
            ioText += static_cast<char>(code); // the parser keeps the low byte outside UTF-8
        mText = digit + 1;
        return true;
    }

    static void AppendUtf8(unsigned long iCode, std::string& ioText)
    {
        if (iCode < 0x80)
        {
            ioText += static_cast<char>(iCode);
            return;
        }
        const int length = iCode < 0x800 ? 2 : iCode < 0x10000 ? 3 : 4;
        static const unsigned char kLeadMark[5] = {0, 0, 0xC0, 0xE0, 0xF0};
        char bytes[4];
        for (int i = length - 1; i > 0; --i)
        {
            bytes[i] = static_cast<char>(0x80 | (iCode & 0x3F));
            iCode >>= 6;
        }
        bytes[0] = static_cast<char>(kLeadMark[length] | iCode);
        ioText.append(bytes, length);
    }

    // At a byte from 0x80 up: a whole UTF-8 sequence, read alike in every mode of the parser. Stray bytes
    // and the marks the parser skips as space in UTF-8 are left to it.
    bool AppendSequence(std::string& ioText)
    {
        const unsigned char lead = Byte(0);
        size_t length = 0;
        if (lead >= 0xC2 && lead <= 0xDF)
            length = 2;
        else if (lead >= 0xE0 && lead <= 0xEF)
            length = 3;
        else if (lead >= 0xF0 && lead <= 0xF4)
            length = 4;
        else
            return false;
        for (size_t i = 1; i < length; ++i)
        {
            if ((Byte(i) & 0xC0) != 0x80)
                return false;
        }
        if (lead == 0xEF && ((Byte(1) == 0xBB && Byte(2) == 0xBF) || (Byte(1) == 0xBF && Byte(2) >= 0xBE)))
            return false;
        ioText.append(mText, length);
        mText += length;
        return true;
    }

    // At "<?xml": version, encoding and standalone in any order, then "?>".
    bool ReadDeclaration()
    {
        mText += 5;
        if (!IsSpace(Peek()))
            return false;
        std::string version;
        std::string encoding;
        std::string standalone;
        for (;;)
        {
            SkipSpace();
            if (Peek(0) == '?' && Peek(1) == '>')
                break;
            TName name;
            if (!ReadAttribute(name, mValue))
                return false;
            if (IsName(name, "version"))
                version = mValue;
            else if (IsName(name, "encoding"))
                encoding = mValue;
            else if (IsName(name, "standalone"))
                standalone = mValue;
            else
                return false;
        }
        mText += 2;
        // The parser reads the rest as UTF-8 when the declaration names it or no encoding.
        if (!encoding.empty() && !IsUtf8Name(encoding))
            return false;
        mUtf8 = true;
        TiXmlDeclaration* declaration = new (std::nothrow) TiXmlDeclaration(version, encoding, standalone);
        if (!declaration)
            return false;
        mDocument.LinkEndChild(declaration);
        return true;
    }

    static bool IsUtf8Name(const std::string& iEncoding)
    {
        std::string upper = iEncoding;
        for (char& c : upper)
        {
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        }
        return upper == "UTF-8" || upper == "UTF8";
    }

    static bool IsName(const TName& iName, const char* iText)
    {
        return std::strlen(iText) == iName.mLength && std::memcmp(iName.mStart, iText, iName.mLength) == 0;
    }

    // At "<!--": the bytes up to the first "-->", as they stand.
    bool ReadComment(TiXmlNode* iParent)
    {
        const char* start = mText + 4;
        const size_t length = std::string_view(start, mEnd - start).find("-->");
        if (length == std::string_view::npos)
            return false;
        const char* end = start + length;
        TiXmlComment* comment = new (std::nothrow) TiXmlComment();
        if (!comment)
            return false;
        comment->SetValue(std::string(start, end - start));
        iParent->LinkEndChild(comment);
        mText = end + 3;
        return true;
    }

    // At '<' and a name: the element and everything in it, without recursion.
    bool ReadElement(TiXmlNode* iParent)
    {
        mOpen.clear();
        if (!ReadStartTag(iParent))
            return false;
        while (!mOpen.empty())
        {
            if (!ReadContent())
                return false;
        }
        return true;
    }

    // The start tag and its attributes; an element with content is left open.
    bool ReadStartTag(TiXmlNode* iParent)
    {
        // The new element is one level below the open ones.
        if (mOpen.size() >= kMaxXmlDepth)
            return false;
        ++mText;
        TName name;
        if (!ReadName(name))
            return false;
        mName.assign(name.mStart, name.mLength);
        TiXmlElement* element = new (std::nothrow) TiXmlElement(mName);
        if (!element)
            return false;
        iParent->LinkEndChild(element);
        mAttributeNames.clear();
        for (;;)
        {
            SkipSpace();
            if (Peek() == '/')
            {
                if (Peek(1) != '>')
                    return false;
                mText += 2;
                return true;
            }
            if (Peek() == '>')
            {
                ++mText;
                mOpen.push_back({element, name.mStart, name.mLength});
                return true;
            }
            TName attribute;
            if (!ReadAttribute(attribute, mValue))
                return false;
            // The parser refuses a repeated name.
            for (const TName& other : mAttributeNames)
            {
                if (other.mLength == attribute.mLength &&
                    std::memcmp(other.mStart, attribute.mStart, attribute.mLength) == 0)
                    return false;
            }
            mAttributeNames.push_back(attribute);
            mName.assign(attribute.mStart, attribute.mLength);
            element->SetAttribute(mName, mValue);
        }
    }

    // The next node in the innermost open element, or its end tag.
    bool ReadContent()
    {
        TiXmlElement* element = mOpen.back().mElement;
        SkipSpace();
        if (Peek() == 0)
            return false;
        if (Peek() != '<')
            return ReadText(element);
        if (Peek(1) == '/')
            return ReadEndTag();
        if (IsCommentStart())
            return ReadComment(element);
        if (IsNameStart(Peek(1)))
            return ReadStartTag(element);
        return false;
    }

    // At "</": the innermost open element's name, spaces, '>'.
    bool ReadEndTag()
    {
        const TOpenElement& open = mOpen.back();
        if (static_cast<size_t>(mEnd - mText) < 2 + open.mLength ||
            std::memcmp(mText + 2, open.mName, open.mLength) != 0)
            return false;
        mText += 2 + open.mLength;
        SkipSpace();
        if (Peek() != '>')
            return false;
        ++mText;
        mOpen.pop_back();
        return true;
    }

    // Text up to the next '<', condensed as the parser condenses it: every run of spaces becomes one space,
    // none at the ends. Text that is only spaces (from references) the parser drops.
    bool ReadText(TiXmlElement* iParent)
    {
        mValue.clear();
        bool space = false;
        for (;;)
        {
            const char c = Peek();
            if (c == '<')
                break;
            if (c == 0)
                return false;
            if (IsSpace(c))
            {
                space = true;
                ++mText;
                continue;
            }
            if (space)
            {
                mValue += ' ';
                space = false;
            }
            if (c == '&' || IsHigh(c))
            {
                if (!(c == '&' ? AppendReference(mValue) : AppendSequence(mValue)))
                    return false;
                continue;
            }
            const char* run = mText;
            while (Peek() != '<' && Peek() != '&' && Peek() != 0 && !IsHigh(Peek()) && !IsSpace(Peek()))
                ++mText;
            mValue.append(run, mText - run);
        }
        for (const char c : mValue)
        {
            if (!IsSpace(c))
            {
                TiXmlText* text = new (std::nothrow) TiXmlText(mValue);
                if (!text)
                    return false;
                iParent->LinkEndChild(text);
                return true;
            }
        }
        return true;
    }

    TiXmlDocument& mDocument;
    const char* mText;
    const char* const mEnd;
    bool mUtf8 = false;
    std::vector<TOpenElement> mOpen;
    std::vector<TName> mAttributeNames;
    std::string mName;
    std::string mValue;
};
} // namespace

bool ReadPlainXml(TiXmlDocument& ioDocument, const char* iText, size_t iSize)
{
    // The parser keeps spaces in text when condensing is off; that reading is left to it.
    if (!iText || !TiXmlBase::IsWhiteSpaceCondensed())
        return false;
    TiXmlNode* const last = ioDocument.LastChild();
    CPlainXmlReader reader(ioDocument, iText, iSize);
    if (reader.Run())
    {
        ioDocument.ClearError();
        return true;
    }
    while (ioDocument.LastChild() != last)
        ioDocument.RemoveChild(ioDocument.LastChild());
    return false;
}

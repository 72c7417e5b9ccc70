#include "core/XmlHelpers.h"

#include "core/MathUtils.h"
#include "core/MemoryStream.h"
#include "core/ScriptRunner.h"
#include "core/Source.h"
#include "core/StringUtils.h"
#include "core/XmlFastReader.h"

#include <tinyxml.h>

#include <climits>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace
{
// Data files always carry numbers in the "C" forms ("1.5", never "1,5"). The process keeps LC_NUMERIC "C",
// but a library or a host may change it; while one of these lives, the calling thread formats and scans in
// the "C" locale whatever the process locale is. Per thread, so loader threads do not disturb each other.
class CClassicNumbers
{
public:
    CClassicNumbers()
    {
        static const locale_t sClassic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
        if (sClassic)
            mPrevious = uselocale(sClassic);
    }
    ~CClassicNumbers()
    {
        if (mPrevious)
            uselocale(mPrevious);
    }
    CClassicNumbers(const CClassicNumbers&) = delete;
    CClassicNumbers& operator=(const CClassicNumbers&) = delete;

private:
    locale_t mPrevious = static_cast<locale_t>(0);
};

const char* AttributeText(const TiXmlElement* iElement, const char* iName)
{
    if (!iElement || !iName)
        return nullptr;
    return iElement->Attribute(iName);
}

// The scanners read one value the way the C "%d"/"%i", "%f" and "%lf" scans do: leading white space is
// skipped, the value is read and ioText moves past it; false (ioText unchanged) when no value starts there.
// An integer beyond the int range is clamped to it (the C scan leaves that undefined).
bool ScanInt(const char*& ioText, int iBase, int& oValue)
{
    char* end = nullptr;
    const long long value = std::strtoll(ioText, &end, iBase);
    if (end == ioText)
        return false;
    oValue = value < INT_MIN ? INT_MIN : value > INT_MAX ? INT_MAX : static_cast<int>(value);
    ioText = end;
    return true;
}

// The common plain form [sign]digits[.digits] read exactly as the C scan reads it, without its cost: the
// digits m (below iMaxDigits) over 10^k (k at most iMaxPower) is one correctly rounded division. For floats
// both are exact floats, so the division in double rounded to float is the correctly rounded float as well.
// False (nothing read) for any other form, which the C scan then reads.
bool ScanPlainDecimal(const char*& ioText, uint64_t iMaxDigits, int iMaxPower, double& oValue)
{
    static const double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                     1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const char* p = ioText;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    uint64_t digits = 0;
    int power = 0, count = 0;
    bool point = false;
    for (;; ++p)
    {
        if (*p == '.' && !point)
        {
            point = true;
            continue;
        }
        if (*p < '0' || *p > '9')
            break;
        digits = digits * 10 + static_cast<uint64_t>(*p - '0');
        ++count;
        power += point ? 1 : 0;
        if (digits > iMaxDigits || power > iMaxPower)
            return false;
    }
    // An exponent or a hexadecimal form goes on where the plain form ends.
    if (count == 0 || *p == 'e' || *p == 'E' || *p == 'x' || *p == 'X')
        return false;
    const double value = static_cast<double>(digits) / kPowers[power];
    oValue = negative ? -value : value;
    ioText = p;
    return true;
}

bool ScanFloat(const char*& ioText, float& oValue)
{
    double plain = 0.0;
    if (ScanPlainDecimal(ioText, uint64_t(1) << 24, 10, plain))
    {
        oValue = static_cast<float>(plain);
        return true;
    }
    char* end = nullptr;
    const float value = std::strtof(ioText, &end);
    if (end == ioText)
        return false;
    oValue = value;
    ioText = end;
    return true;
}

bool ScanDouble(const char*& ioText, double& oValue)
{
    if (ScanPlainDecimal(ioText, uint64_t(1) << 53, 22, oValue))
        return true;
    char* end = nullptr;
    const double value = std::strtod(ioText, &end);
    if (end == ioText)
        return false;
    oValue = value;
    ioText = end;
    return true;
}

// The separator of the compound forms: exactly ";", no white space before it.
bool Expect(const char*& ioText, char iSeparator)
{
    if (*ioText != iSeparator)
        return false;
    ++ioText;
    return true;
}

void SetAttributeText(TiXmlElement* iElement, const char* iName, const std::string& iText)
{
    if (!iElement || !iName)
        return;
    iElement->SetAttribute(std::string(iName), iText);
}
} // namespace

bool ReadXmlBool(const TiXmlElement* iElement, const char* iName, bool& oValue)
{
    const char* text = AttributeText(iElement, iName);
    int value = 0;
    if (!text || !ScanInt(text, 10, value))
        return false;
    oValue = value != 0;
    return true;
}

bool ReadXmlInt(const TiXmlElement* iElement, const char* iName, int& oValue)
{
    const char* text = AttributeText(iElement, iName);
    int value = 0;
    if (!text || !ScanInt(text, 10, value))
        return false;
    oValue = value;
    return true;
}

bool ReadXmlFloat(const TiXmlElement* iElement, const char* iName, float& oValue)
{
    const char* text = AttributeText(iElement, iName);
    if (!text)
        return false;
    CClassicNumbers classic;
    double value = 0.0;
    if (!ScanDouble(text, value))
        return false;
    oValue = static_cast<float>(value);
    return true;
}

bool ReadXmlString(const TiXmlElement* iElement, const char* iName, std::string& oValue)
{
    const char* text = AttributeText(iElement, iName);
    if (!text)
        return false;
    oValue = text;
    return true;
}

bool ReadXmlWString(const TiXmlElement* iElement, const char* iName, std::wstring& oValue)
{
    std::string text;
    if (!ReadXmlString(iElement, iName, text))
        return false;
    oValue = Utf8ToWide(text);
    return true;
}

bool ReadXmlVector2(const TiXmlElement* iElement, const char* iName, CVector2& oValue)
{
    const char* text = AttributeText(iElement, iName);
    if (!text)
        return false;
    CClassicNumbers classic;
    return ScanFloat(text, oValue.x) && Expect(text, ';') && ScanFloat(text, oValue.y);
}

bool ReadXmlRectF(const TiXmlElement* iElement, const char* iName, CRectF& oValue)
{
    const char* text = AttributeText(iElement, iName);
    if (!text)
        return false;
    CClassicNumbers classic;
    return ScanFloat(text, oValue.left) && Expect(text, ';') && ScanFloat(text, oValue.top) &&
           Expect(text, ';') && ScanFloat(text, oValue.right) && Expect(text, ';') &&
           ScanFloat(text, oValue.bottom);
}

bool ReadXmlRect(const TiXmlElement* iElement, const char* iName, CRect& oValue)
{
    const char* text = AttributeText(iElement, iName);
    if (!text)
        return false;
    return ScanInt(text, 0, oValue.left) && Expect(text, ';') && ScanInt(text, 0, oValue.top) &&
           Expect(text, ';') && ScanInt(text, 0, oValue.right) && Expect(text, ';') &&
           ScanInt(text, 0, oValue.bottom);
}

bool ReadXmlColor(const TiXmlElement* iElement, const char* iName, CRGBA& oValue)
{
    const char* text = AttributeText(iElement, iName);
    if (!text)
        return false;
    int a = 0, r = 0, g = 0, b = 0;
    if (!(ScanInt(text, 0, a) && Expect(text, ';') && ScanInt(text, 0, r) && Expect(text, ';') &&
          ScanInt(text, 0, g) && Expect(text, ';') && ScanInt(text, 0, b)))
        return false;
    oValue = CRGBA(static_cast<uint8_t>(Clamp(r, 0, 255)), static_cast<uint8_t>(Clamp(g, 0, 255)),
                   static_cast<uint8_t>(Clamp(b, 0, 255)), static_cast<uint8_t>(Clamp(a, 0, 255)));
    return true;
}

namespace
{
// The reader's value, read into a zeroed temporary, or the whole default.
template <class T, class TReader>
T ValueOrDefault(TReader iReader, const TiXmlElement* iElement, const char* iName, const T& iDefault)
{
    T value{};
    return iReader(iElement, iName, value) ? value : iDefault;
}
} // namespace

bool GetXmlAttribute(const TiXmlElement* iElement, const char* iName, bool iDefault)
{
    return ValueOrDefault(ReadXmlBool, iElement, iName, iDefault);
}

int GetXmlAttribute(const TiXmlElement* iElement, const char* iName, int iDefault)
{
    return ValueOrDefault(ReadXmlInt, iElement, iName, iDefault);
}

float GetXmlAttribute(const TiXmlElement* iElement, const char* iName, float iDefault)
{
    return ValueOrDefault(ReadXmlFloat, iElement, iName, iDefault);
}

std::string GetXmlAttribute(const TiXmlElement* iElement, const char* iName, const std::string& iDefault)
{
    return ValueOrDefault(ReadXmlString, iElement, iName, iDefault);
}

std::wstring GetXmlAttribute(const TiXmlElement* iElement, const char* iName, const std::wstring& iDefault)
{
    return ValueOrDefault(ReadXmlWString, iElement, iName, iDefault);
}

CVector2 GetXmlAttribute(const TiXmlElement* iElement, const char* iName, const CVector2& iDefault)
{
    return ValueOrDefault(ReadXmlVector2, iElement, iName, iDefault);
}

CRectF GetXmlAttribute(const TiXmlElement* iElement, const char* iName, const CRectF& iDefault)
{
    return ValueOrDefault(ReadXmlRectF, iElement, iName, iDefault);
}

CRect GetXmlAttribute(const TiXmlElement* iElement, const char* iName, const CRect& iDefault)
{
    return ValueOrDefault(ReadXmlRect, iElement, iName, iDefault);
}

CRGBA GetXmlAttribute(const TiXmlElement* iElement, const char* iName, const CRGBA& iDefault)
{
    return ValueOrDefault(ReadXmlColor, iElement, iName, iDefault);
}

void GetXmlAttribute(const TiXmlElement* iElement, const char* iName, std::string& oValue,
                     const std::string& iDefault)
{
    if (!ReadXmlString(iElement, iName, oValue))
        oValue = iDefault;
}

void GetXmlAttribute(const TiXmlElement* iElement, const char* iName, std::wstring& oValue,
                     const std::wstring& iDefault)
{
    if (!ReadXmlWString(iElement, iName, oValue))
        oValue = iDefault;
}

std::wstring ReadXmlWStringDefault(const TiXmlElement* iElement, const char* iName,
                                   const std::wstring& iDefault)
{
    return ValueOrDefault(ReadXmlWString, iElement, iName, iDefault);
}

void WriteXmlBool(TiXmlElement* iElement, const char* iName, bool iValue)
{
    SetAttributeText(iElement, iName, iValue ? "1" : "0");
}

void WriteXmlInt(TiXmlElement* iElement, const char* iName, int iValue)
{
    SetAttributeText(iElement, iName, FormatString("%d", iValue));
}

void WriteXmlFloat(TiXmlElement* iElement, const char* iName, float iValue)
{
    CClassicNumbers classic;
    SetAttributeText(iElement, iName, FormatString("%g", static_cast<double>(iValue)));
}

void WriteXmlString(TiXmlElement* iElement, const char* iName, const std::string& iValue)
{
    SetAttributeText(iElement, iName, iValue);
}

void WriteXmlWString(TiXmlElement* iElement, const char* iName, const std::wstring& iValue)
{
    SetAttributeText(iElement, iName, WideToUtf8(iValue));
}

void WriteXmlVector2(TiXmlElement* iElement, const char* iName, const CVector2& iValue)
{
    CClassicNumbers classic;
    SetAttributeText(iElement, iName,
                     FormatString("%f;%f", static_cast<double>(iValue.x), static_cast<double>(iValue.y)));
}

void WriteXmlRectF(TiXmlElement* iElement, const char* iName, const CRectF& iValue)
{
    CClassicNumbers classic;
    SetAttributeText(iElement, iName,
                     FormatString("%f;%f;%f;%f", static_cast<double>(iValue.left),
                                  static_cast<double>(iValue.top), static_cast<double>(iValue.right),
                                  static_cast<double>(iValue.bottom)));
}

void WriteXmlRect(TiXmlElement* iElement, const char* iName, const CRect& iValue)
{
    SetAttributeText(iElement, iName,
                     FormatString("%i;%i;%i;%i", iValue.left, iValue.top, iValue.right, iValue.bottom));
}

void WriteXmlColor(TiXmlElement* iElement, const char* iName, const CRGBA& iValue)
{
    SetAttributeText(iElement, iName,
                     FormatString("%i;%i;%i;%i", iValue.alpha, iValue.red, iValue.green, iValue.blue));
}

namespace
{
// Row and column (from 1) of a byte of the text.
void LocateOffset(const char* iText, size_t iOffset, int& oRow, int& oColumn)
{
    oRow = 1;
    oColumn = 1;
    for (size_t i = 0; i < iOffset; ++i)
    {
        if (iText[i] == '\n')
        {
            ++oRow;
            oColumn = 1;
        }
        else
        {
            ++oColumn;
        }
    }
}
} // namespace

bool ParseXmlBytes(TiXmlDocument& ioDocument, const void* iData, size_t iSize, std::string* oError)
{
    // Plain documents are read without the parser; it still reads everything else, with its own errors.
    if (ReadPlainXml(ioDocument, static_cast<const char*>(iData), iSize))
        return true;
    // The parser needs a terminated text; the content itself need not be.
    std::unique_ptr<char[]> text = CopyXmlText(iData, iSize);
    if (!text)
    {
        if (oError)
            *oError = "Insufficient available memory";
        return false;
    }
    // A deeper document would run the parser out of stack: refused like any the parser refuses.
    size_t overflow = 0;
    if (MeasurePaddedXmlDepth(text.get(), kMaxXmlDepth, &overflow) > kMaxXmlDepth)
    {
        ioDocument.ClearError();
        ioDocument.SetError(TiXmlBase::TIXML_ERROR_PARSING_ELEMENT, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
        if (oError)
        {
            int row = 0;
            int column = 0;
            LocateOffset(text.get(), overflow, row, column);
            *oError = FormatString("Elements nested deeper than %u levels. (row %d, column %d)",
                                   static_cast<unsigned>(kMaxXmlDepth), row, column);
        }
        return false;
    }
    ioDocument.Parse(text.get(), nullptr, TIXML_DEFAULT_ENCODING);
    if (!ioDocument.Error())
        return true;
    if (oError)
    {
        // The parser knows no place for some errors (an empty document, a text cut short).
        *oError = ioDocument.ErrorDesc();
        if (ioDocument.ErrorRow() > 0 && ioDocument.ErrorCol() > 0)
            *oError += FormatString(" (row %d, column %d)", ioDocument.ErrorRow(), ioDocument.ErrorCol());
    }
    return false;
}

namespace
{
TiXmlDocument* ParseNewDocument(const CMemoryStream& iStream)
{
    std::unique_ptr<TiXmlDocument> document(new (std::nothrow) TiXmlDocument());
    if (!document || !ParseXmlBytes(*document, iStream.GetData(), iStream.GetSize()))
        return nullptr;
    return document.release();
}
} // namespace

TiXmlDocument* LoadXmlDocument(CSource& iSource, const std::wstring& iPath)
{
    std::unique_ptr<CMemoryStream> stream(iSource.Open(iPath));
    if (!stream)
        return nullptr;
    return ParseNewDocument(*stream);
}

TiXmlDocument* LoadXmlDocument(CMemoryStream* iStream)
{
    if (!iStream)
        return nullptr;
    return ParseNewDocument(*iStream);
}

bool ReadFileToString(CSource& iSource, const std::wstring& iPath, std::string& oText)
{
    oText.clear();
    std::unique_ptr<CMemoryStream> stream(iSource.Open(iPath));
    if (!stream)
        return false;
    const uint8_t* data = stream->GetData();
    const uint32_t size = stream->GetSize();
    if (data && size > 0)
    {
        // The stream already holds the file; only a copy as large as it may fail here.
        try
        {
            oText.assign(reinterpret_cast<const char*>(data), size);
        }
        catch (const std::bad_alloc&)
        {
            oText.clear();
            return false;
        }
    }
    return true;
}

void RunScriptHook(const std::string& iText, int32_t iId)
{
    if (iText.empty())
        return;
    std::string code = iText;
    const size_t marker = code.find("{0}");
    if (marker != std::string::npos)
        code.replace(marker, 3, FormatString("%i", static_cast<int>(iId)));
    // The runner reports its own errors; nothing is left to do with the result here.
    if (ScriptRunner runner = GetScriptRunner())
        runner(code);
}

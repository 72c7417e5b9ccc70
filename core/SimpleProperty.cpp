/*
 * Turns simple properties into binary data and XML attributes and back. The class methods pass the
 * value to WriteBinary, ReadBinary or WriteXml, where overload resolution on the value type picks
 * the form. Binary saving always writes the value, while XML saving skips one equal to its
 * default.
 */
#include "core/SimpleProperty.h"

#include "core/Stream.h"
#include "core/XmlHelpers.h"

#include <cstdint>

namespace
{
// Binary forms: plain values raw, int as int32, strings with their count.
template <class T> bool WriteBinary(CStream& iStream, const T& iValue)
{
    return iStream.WriteValue(iValue);
}
// A non-template overload wins over the template for an exact match, which pins int to 32 bits in
// the stream.
bool WriteBinary(CStream& iStream, const int& iValue)
{
    return iStream.WriteValue(int32_t(iValue));
}
bool WriteBinary(CStream& iStream, const std::string& iValue)
{
    return iStream.WriteString(iValue);
}
bool WriteBinary(CStream& iStream, const std::wstring& iValue)
{
    return iStream.WriteWString(iValue);
}

// Each reader leaves oValue unchanged when the stream runs short.
template <class T> bool ReadBinary(CStream& iStream, T& oValue)
{
    // Read into a temporary, so a failed read cannot leave oValue half written.
    T value;
    if (!iStream.ReadValue(value))
        return false;
    oValue = value;
    return true;
}
bool ReadBinary(CStream& iStream, int& oValue)
{
    int32_t value = 0;
    if (!iStream.ReadValue(value))
        return false;
    oValue = value;
    return true;
}
bool ReadBinary(CStream& iStream, std::string& oValue)
{
    return iStream.ReadString(oValue);
}
bool ReadBinary(CStream& iStream, std::wstring& oValue)
{
    return iStream.ReadWString(oValue);
}

void WriteXml(TiXmlElement* iElement, const char* iName, bool iValue)
{
    WriteXmlBool(iElement, iName, iValue);
}
void WriteXml(TiXmlElement* iElement, const char* iName, int iValue)
{
    WriteXmlInt(iElement, iName, iValue);
}
void WriteXml(TiXmlElement* iElement, const char* iName, float iValue)
{
    WriteXmlFloat(iElement, iName, iValue);
}
void WriteXml(TiXmlElement* iElement, const char* iName, const std::string& iValue)
{
    WriteXmlString(iElement, iName, iValue);
}
void WriteXml(TiXmlElement* iElement, const char* iName, const std::wstring& iValue)
{
    WriteXmlWString(iElement, iName, iValue);
}
void WriteXml(TiXmlElement* iElement, const char* iName, const CVector2& iValue)
{
    WriteXmlVector2(iElement, iName, iValue);
}
void WriteXml(TiXmlElement* iElement, const char* iName, const CRectF& iValue)
{
    WriteXmlRectF(iElement, iName, iValue);
}
void WriteXml(TiXmlElement* iElement, const char* iName, const CRect& iValue)
{
    WriteXmlRect(iElement, iName, iValue);
}
void WriteXml(TiXmlElement* iElement, const char* iName, const CRGBA& iValue)
{
    WriteXmlColor(iElement, iName, iValue);
}
} // namespace

template <class T> bool CSimpleProperty<T>::Save(CStream& iStream)
{
    return WriteBinary(iStream, mValue);
}

template <class T> bool CSimpleProperty<T>::Load(CStream& iStream)
{
    // This reads straight into mValue, bypassing StoreValue, so the mirror has to be updated by
    // hand. After a failed read it just repeats the old value.
    const bool read = ReadBinary(iStream, mValue);
    this->Mirror(mValue);
    return read;
}

template <class T> void CSimpleProperty<T>::LoadFromXml(const TiXmlElement* iElement)
{
    if (iElement == nullptr)
    {
        StoreValue(mDefault);
        return;
    }
    // A missing attribute overwrites the current value: with default 1024 and current value 1280,
    // the property becomes 1024.
    StoreValue(GetXmlAttribute(iElement, GetFullName().c_str(), mDefault));
}

template <class T> void CSimpleProperty<T>::SaveToXml(TiXmlElement* iElement)
{
    // An attribute of this name already on the element is not removed when the value equals the
    // default.
    if (iElement != nullptr && IsModified())
        WriteXml(iElement, GetFullName().c_str(), mValue);
}

// The header declares these instantiations extern, so each needs its definition here or its users
// fail to link. A new value type needs an entry in both lists and a TPropertyTypeOf
// specialisation.
template class CSimpleProperty<bool>;
template class CSimpleProperty<int>;
template class CSimpleProperty<float>;
template class CSimpleProperty<std::string>;
template class CSimpleProperty<std::wstring>;
template class CSimpleProperty<CVector2>;
template class CSimpleProperty<CRectF>;
template class CSimpleProperty<CRect>;
template class CSimpleProperty<CRGBA>;

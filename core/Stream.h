#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "saved data is written little-endian as it lies in memory");

// Base of every stream: an open flag, a size and a position. Reads and writes are all-or-nothing.
class CStream
{
public:
    enum ESeekOrigin
    {
        SeekSet = 0,
        SeekCur = 1,
        SeekEnd = 2 // offset counted backward from the end: new position = size - offset
    };

    virtual ~CStream() = default;

    // Moves the position; does nothing on a closed stream.
    virtual void Seek(int32_t iOffset, int32_t iOrigin) = 0;
    // Reads exactly iLength bytes and advances, or reads nothing and returns false.
    virtual bool Read(void* oBuffer, uint32_t iLength) = 0;
    // Writes iLength bytes at the position and advances.
    virtual bool Write(const void* iData, uint32_t iLength) = 0;

    bool IsOpen() const { return mOpen; }
    uint32_t GetSize() const { return mSize; }
    uint32_t GetPosition() const { return mPosition; }
    // Bytes between the position and the end; 0 when the position lies beyond the end.
    uint32_t GetRemaining() const { return mSize > mPosition ? mSize - mPosition : 0; }

    // int32 byte count, then the bytes.
    bool WriteString(const std::string& iText);
    // Reads a count and that many bytes; the text is cut at its first NUL. On failure oText is unchanged.
    bool ReadString(std::string& oText);
    // int32 count of UTF-16 units, then the units (2 bytes each).
    bool WriteWString(const std::wstring& iText);
    bool ReadWString(std::wstring& oText);

    // Raw little-endian form of a plain value (bool, int32, float, double, CVector2, CRectF, CRect, CRGBA).
    template <class T> bool WriteValue(const T& iValue)
    {
        static_assert(std::is_trivially_copyable<T>::value, "raw form needs a plain value");
        return Write(&iValue, sizeof(T));
    }
    template <class T> bool ReadValue(T& oValue)
    {
        static_assert(std::is_trivially_copyable<T>::value, "raw form needs a plain value");
        return Read(&oValue, sizeof(T));
    }

protected:
    bool mOpen = false;
    uint32_t mSize = 0;
    uint32_t mPosition = 0;
};

// Booleans are one byte, 0 or 1, whatever the stored byte's other bits.
template <> inline bool CStream::WriteValue<bool>(const bool& iValue)
{
    uint8_t byte = iValue ? 1 : 0;
    return Write(&byte, 1);
}
template <> inline bool CStream::ReadValue<bool>(bool& oValue)
{
    uint8_t byte = 0;
    if (!Read(&byte, 1))
        return false;
    oValue = byte != 0;
    return true;
}

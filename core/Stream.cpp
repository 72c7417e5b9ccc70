/*
 * Stores text as an int32 count followed by its payload, on top of the raw value and byte calls
 * that a derived stream supplies. Reading takes the same two steps in the same order, so it must
 * start exactly where a write started. Text is built in a local and swapped into the output last,
 * which keeps the caller's string intact on failure.
 */
#include "core/Stream.h"

#include <cstring>
#include <memory>
#include <new>

bool CStream::WriteString(const std::string& iText)
{
    if (iText.size() > INT32_MAX)
        return false;
    int32_t count = static_cast<int32_t>(iText.size());
    return WriteValue(count) && Write(iText.data(), static_cast<uint32_t>(count));
}

bool CStream::ReadString(std::string& oText)
{
    int32_t count = 0;
    if (!ReadValue(count))
        return false;
    // A damaged count must not drive the allocation: it has to fit in what the stream still holds.
    if (count < 0 || static_cast<uint32_t>(count) > GetRemaining())
        return false;
    std::string text(static_cast<size_t>(count), '\0');
    if (!Read(&text[0], static_cast<uint32_t>(count)))
        return false;
    // All count bytes are already consumed here, so cutting the text does not shift where the next
    // read starts.
    text.resize(std::strlen(text.c_str()));
    oText.swap(text);
    return true;
}

bool CStream::WriteWString(const std::wstring& iText)
{
    if (iText.size() > INT32_MAX)
        return false;
    int32_t count = static_cast<int32_t>(iText.size());
    if (!WriteValue(count))
        return false;
    if (count == 0)
        return Write(nullptr, 0);
    std::unique_ptr<uint16_t[]> units(new (std::nothrow) uint16_t[static_cast<size_t>(count)]);
    if (!units)
        return false;
    // wchar_t can be wider than the stored unit, so each element is narrowed to its low 16 bits.
    for (int32_t i = 0; i < count; ++i)
        units[i] = static_cast<uint16_t>(iText[i]);
    // Doubling cannot overflow: INT32_MAX * 2 = 4294967294 still fits uint32_t.
    return Write(units.get(), static_cast<uint32_t>(count) * 2);
}

bool CStream::ReadWString(std::wstring& oText)
{
    int32_t count = 0;
    if (!ReadValue(count))
        return false;
    // Compared with half the remaining bytes: twice the count could overflow.
    if (count < 0 || static_cast<uint32_t>(count) > GetRemaining() / 2)
        return false;
    std::unique_ptr<uint16_t[]> units(new (std::nothrow) uint16_t[static_cast<size_t>(count) + 1]);
    if (!units || !Read(units.get(), static_cast<uint32_t>(count) * 2))
        return false;
    std::wstring text;
    text.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count && units[i] != 0; ++i)
        text += static_cast<wchar_t>(units[i]);
    oText.swap(text);
    return true;
}

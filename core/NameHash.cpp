#include "core/NameHash.h"

#include <array>
#include <vector>

namespace
{
// Tables for eight bytes at a time ("slicing by 8"): table k gives the CRC of a byte followed by k zero
// bytes, so that eight lookups that do not wait on each other replace eight that do. Saves are checked whole
// by it.
using TCrcTables = std::array<std::array<uint32_t, 256>, 8>;

TCrcTables MakeTables()
{
    TCrcTables tables{};
    for (uint32_t i = 0; i < 256; ++i)
    {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        tables[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i)
    {
        for (size_t k = 1; k < tables.size(); ++k)
            tables[k][i] = tables[0][tables[k - 1][i] & 0xFF] ^ (tables[k - 1][i] >> 8);
    }
    return tables;
}

uint32_t LittleEndian32(const uint8_t* iBytes)
{
    return uint32_t(iBytes[0]) | uint32_t(iBytes[1]) << 8 | uint32_t(iBytes[2]) << 16 |
           uint32_t(iBytes[3]) << 24;
}
} // namespace

uint32_t Crc32(const void* iData, uint32_t iLength)
{
    return iData ? Crc32Continue(0, iData, iLength) : 0;
}

uint32_t Crc32Continue(uint32_t iCrc, const void* iData, uint32_t iLength)
{
    static const TCrcTables sTables = MakeTables();
    const auto* bytes = static_cast<const uint8_t*>(iData);
    uint32_t crc = ~iCrc;
    for (; iLength >= 8; iLength -= 8, bytes += 8)
    {
        const uint32_t low = crc ^ LittleEndian32(bytes);
        const uint32_t high = LittleEndian32(bytes + 4);
        crc = sTables[7][low & 0xFF] ^ sTables[6][(low >> 8) & 0xFF] ^ sTables[5][(low >> 16) & 0xFF] ^
              sTables[4][low >> 24] ^ sTables[3][high & 0xFF] ^ sTables[2][(high >> 8) & 0xFF] ^
              sTables[1][(high >> 16) & 0xFF] ^ sTables[0][high >> 24];
    }
    for (; iLength > 0; --iLength, ++bytes)
        crc = sTables[0][(crc ^ *bytes) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

CNameHash::CNameHash(const std::string& iName)
    : mValue(Crc32(iName.data(), static_cast<uint32_t>(iName.size())))
{
}

CNameHash::CNameHash(const std::wstring& iName)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(iName.size() * 2);
    for (wchar_t unit : iName)
    {
        bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<uint8_t>((unit >> 8) & 0xFF));
    }
    mValue = Crc32(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

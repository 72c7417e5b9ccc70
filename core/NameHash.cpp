#include "core/NameHash.h"

#include <array>
#include <vector>

namespace
{
std::array<uint32_t, 256> MakeTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i)
    {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}
} // namespace

uint32_t Crc32(const void* iData, uint32_t iLength)
{
    return iData ? Crc32Continue(0, iData, iLength) : 0;
}

uint32_t Crc32Continue(uint32_t iCrc, const void* iData, uint32_t iLength)
{
    static const std::array<uint32_t, 256> sTable = MakeTable();
    const auto* bytes = static_cast<const uint8_t*>(iData);
    uint32_t crc = ~iCrc;
    for (uint32_t i = 0; i < iLength; ++i)
        crc = sTable[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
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

#pragma once

#include <cstdint>
#include <string>

// Standard reflected CRC-32 (polynomial 0xEDB88320) of the bytes; a null pointer gives 0.
uint32_t Crc32(const void* iData, uint32_t iLength);
// The CRC-32 of the bytes that gave iCrc followed by these: Crc32Continue(Crc32(a), b) == Crc32(a + b), and
// Crc32Continue(0, ...) == Crc32(...). Lets a key be built from pieces without joining them.
uint32_t Crc32Continue(uint32_t iCrc, const void* iData, uint32_t iLength);

// The 32-bit key of every name-keyed map: the CRC-32 of a name's bytes. Names compare case-sensitively,
// and two names with the same CRC-32 are the same key.
class CNameHash
{
public:
    CNameHash() = default;
    explicit CNameHash(uint32_t iValue) : mValue(iValue) {}
    explicit CNameHash(const std::string& iName);
    // Hashes the UTF-16 code units as little-endian bytes, two bytes per unit.
    explicit CNameHash(const std::wstring& iName);

    uint32_t GetValue() const { return mValue; }
    operator uint32_t() const { return mValue; }
    bool operator==(const CNameHash& iOther) const { return mValue == iOther.mValue; }
    bool operator!=(const CNameHash& iOther) const { return mValue != iOther.mValue; }
    bool operator<(const CNameHash& iOther) const { return mValue < iOther.mValue; }

private:
    uint32_t mValue = 0;
};

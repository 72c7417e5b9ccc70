#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A minimal ZIP writer for tests: archives built in memory, with the fields the reader checks under the
// tests' control.

// Appends a little-endian 16-bit or 32-bit value.
void PutLe16(std::string& oBytes, uint32_t iValue);
void PutLe32(std::string& oBytes, uint32_t iValue);
// Overwrites 4 bytes at iOffset with a little-endian 32-bit value.
void PatchLe32(std::string& ioBytes, size_t iOffset, uint32_t iValue);

struct TZipEntry
{
    std::string mName;
    std::string mData;
    uint16_t mMethod = 0;     // 0 stored, 8 deflated (the data is then taken as already compressed)
    bool mDescriptor = false; // sizes and CRC after the data instead of in the local header
};

struct TZipArchive
{
    std::string mBytes;
    std::vector<uint32_t> mLocalOffsets;
    uint32_t mCentralOffset = 0;
};

// Local headers with their data (each with a 4-byte extra field), the central directory (each header with a
// 2-byte extra field and a 3-byte comment), the end record and the archive comment. iStart is the offset at
// which the archive's bytes will be placed in the file (a lead-in the caller writes).
TZipArchive BuildZipArchive(const std::vector<TZipEntry>& iEntries,
                            const std::string& iComment = std::string(), uint64_t iStart = 0);

// Offset of an entry's central header in an archive built at offset 0.
size_t ZipCentralHeaderOffset(const TZipArchive& iArchive, const std::vector<TZipEntry>& iEntries,
                              size_t iIndex);

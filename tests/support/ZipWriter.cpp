/*
 * Assembles a ZIP archive in one string: local headers with their data, then the central
 * directory, then the end record. The string's length serves as the running position, so each
 * offset is noted just before the record it points to is appended. The central directory repeats
 * the entries in the same order and takes its offsets from the first pass. The Put helpers append;
 * PatchLe32 lets a test change a field afterwards.
 */
#include "tests/support/ZipWriter.h"

#include "core/NameHash.h"

// Bits above the low 16 are dropped.
void PutLe16(std::string& oBytes, uint32_t iValue)
{
    oBytes.push_back(static_cast<char>(iValue & 0xFF));
    oBytes.push_back(static_cast<char>((iValue >> 8) & 0xFF));
}

void PutLe32(std::string& oBytes, uint32_t iValue)
{
    PutLe16(oBytes, iValue & 0xFFFF);
    PutLe16(oBytes, iValue >> 16);
}

// The four bytes must already exist: with fewer left the string grows, and an iOffset past the end
// throws std::out_of_range.
void PatchLe32(std::string& ioBytes, size_t iOffset, uint32_t iValue)
{
    std::string value;
    PutLe32(value, iValue);
    ioBytes.replace(iOffset, 4, value);
}

TZipArchive BuildZipArchive(const std::vector<TZipEntry>& iEntries, const std::string& iComment,
                            uint64_t iStart)
{
    TZipArchive archive;
    std::string& out = archive.mBytes;
    for (const TZipEntry& entry : iEntries)
    {
        // Counted from the start of the file: with iStart 100 the first entry is at 100, though
        // its bytes begin at 0 in mBytes.
        archive.mLocalOffsets.push_back(static_cast<uint32_t>(iStart + out.size()));
        uint32_t crc = Crc32(entry.mData.data(), static_cast<uint32_t>(entry.mData.size()));
        uint32_t size = static_cast<uint32_t>(entry.mData.size());
        PutLe32(out, 0x04034b50);
        PutLe16(out, 20);
        // Flag bit 3 announces a data descriptor; the CRC and both sizes are then zero here and
        // follow the data.
        PutLe16(out, entry.mDescriptor ? 0x0008 : 0);
        PutLe16(out, entry.mMethod);
        PutLe16(out, 0);
        // The DOS form of 1 January 1980; a fixed date keeps the archive's bytes the same on each
        // run.
        PutLe16(out, 0x21);
        PutLe32(out, entry.mDescriptor ? 0 : crc);
        PutLe32(out, entry.mDescriptor ? 0 : size);
        PutLe32(out, entry.mDescriptor ? 0 : size);
        PutLe16(out, static_cast<uint32_t>(entry.mName.size()));
        // Must match the length of the extra field written after the name, or the reader looks for
        // the data in the wrong place.
        PutLe16(out, 4);
        out += entry.mName;
        PutLe32(out, 0xCAFE0000); // an extra field the reader must skip
        out += entry.mData;
        if (entry.mDescriptor)
        {
            PutLe32(out, 0x08074b50);
            PutLe32(out, crc);
            PutLe32(out, size);
            PutLe32(out, size);
        }
    }
    archive.mCentralOffset = static_cast<uint32_t>(iStart + out.size());
    for (size_t i = 0; i < iEntries.size(); ++i)
    {
        const TZipEntry& entry = iEntries[i];
        uint32_t size = static_cast<uint32_t>(entry.mData.size());
        PutLe32(out, 0x02014b50);
        PutLe16(out, 20);
        PutLe16(out, 20);
        PutLe16(out, entry.mDescriptor ? 0x0008 : 0);
        PutLe16(out, entry.mMethod);
        PutLe16(out, 0);
        PutLe16(out, 0x21);
        // The central header holds the real CRC and sizes even for an entry with a descriptor.
        PutLe32(out, Crc32(entry.mData.data(), size));
        PutLe32(out, size);
        PutLe32(out, size);
        PutLe16(out, static_cast<uint32_t>(entry.mName.size()));
        PutLe16(out, 2); // extra field
        PutLe16(out, 3); // comment
        PutLe16(out, 0);
        PutLe16(out, 0);
        PutLe32(out, 0);
        PutLe32(out, archive.mLocalOffsets[i]);
        out += entry.mName;
        out += "xx"; // extra field
        out += "cmt";
    }
    // iStart is also part of mCentralOffset, so it cancels out and leaves the directory's length
    // alone.
    uint32_t centralSize = static_cast<uint32_t>(iStart + out.size() - archive.mCentralOffset);
    PutLe32(out, 0x06054b50);
    PutLe16(out, 0);
    PutLe16(out, 0);
    PutLe16(out, static_cast<uint32_t>(iEntries.size()));
    PutLe16(out, static_cast<uint32_t>(iEntries.size()));
    PutLe32(out, centralSize);
    PutLe32(out, archive.mCentralOffset);
    PutLe16(out, static_cast<uint32_t>(iComment.size() & 0xFFFF));
    out += iComment;
    return archive;
}

size_t ZipCentralHeaderOffset(const TZipArchive& iArchive, const std::vector<TZipEntry>& iEntries,
                              size_t iIndex)
{
    // A central header has 46 fixed bytes, then the name, 2 extra bytes and a 3-byte comment.
    // After a first entry named "a" the second header lies 52 bytes further on. An iIndex equal to
    // the number of entries gives the end record's offset.
    size_t offset = iArchive.mCentralOffset;
    for (size_t i = 0; i < iIndex; ++i)
        offset += 46 + iEntries[i].mName.size() + 2 + 3;
    return offset;
}

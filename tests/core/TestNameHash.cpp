/*
 * Checks Crc32, Crc32Continue and CNameHash against fixed CRC-32 values and against each other,
 * for narrow and wide names. A running value starts at 0 and is handed from piece to piece, so a
 * key can be built without joining the name first. A plain bit-by-bit loop serves as the reference
 * for longer inputs.
 */
#include "core/NameHash.h"

#include <gtest/gtest.h>

TEST(NameHash, CrcAnchors)
{
    EXPECT_EQ(0xCBF43926u, Crc32("123456789", 9));
    // Null data gives 0 even with a length of 5: nothing is read, and the result equals that of an
    // empty name.
    EXPECT_EQ(0u, Crc32(nullptr, 5));
    EXPECT_EQ(0u, CNameHash(std::string()).GetValue());
    EXPECT_EQ(0u, CNameHash(std::wstring()).GetValue());
    EXPECT_EQ(0xE8B7BE43u, CNameHash(std::string("a")).GetValue());
}

TEST(NameHash, WideNamesHashTheirUtf16LittleEndianBytes)
{
    EXPECT_EQ(0xA8BB6CBBu, CNameHash(std::wstring(L"A")).GetValue());
    const unsigned char bytes[] = {0x41, 0x00, 0x3D, 0xD8, 0x00, 0xDE}; // "A" and U+1F600 as a surrogate pair
    // One wchar_t for each 16-bit unit, so the text has the same units whether wchar_t is two or
    // four bytes wide. Two bytes of each are hashed, six in all.
    std::wstring text = {L'A', wchar_t(0xD83D), wchar_t(0xDE00)};
    EXPECT_EQ(Crc32(bytes, sizeof(bytes)), CNameHash(text).GetValue());
}

TEST(NameHash, NamesCompareCaseSensitively)
{
    EXPECT_NE(CNameHash(std::string("Door")), CNameHash(std::string("door")));
    EXPECT_EQ(CNameHash(std::string("door")), CNameHash(std::string("door")));
}

TEST(NameHash, AKeyBuiltFromPiecesIsTheKeyOfTheJoinedName)
{
    const std::string pieces[] = {"", "root", "/", "layer", "/", "", "/", "obj"};
    uint32_t crc = 0;
    std::string joined;
    for (const std::string& piece : pieces)
    {
        // An empty piece must leave the running value as it is.
        crc = Crc32Continue(crc, piece.data(), static_cast<uint32_t>(piece.size()));
        joined += piece;
        EXPECT_EQ(CNameHash(joined).GetValue(), crc) << joined;
    }
    EXPECT_EQ(0xCBF43926u, Crc32Continue(Crc32("1234", 4), "56789", 5));
}

// Long inputs at every alignment and length around the eight bytes taken at a time give the CRC of the
// bit-by-bit definition, whole or in pieces.
TEST(NameHash, LongInputsGiveTheCrcOfTheDefinition)
{
    const auto definition = [](const uint8_t* iBytes, size_t iLength)
    {
        uint32_t crc = 0xFFFFFFFFu;
        for (size_t i = 0; i < iLength; ++i)
        {
            crc ^= iBytes[i];
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
        }
        return ~crc;
    };
    uint8_t bytes[300];
    for (size_t i = 0; i < sizeof(bytes); ++i)
        bytes[i] = static_cast<uint8_t>(i * 131 + (i >> 3) * 7);
    for (size_t start : {0, 1, 3, 7})
    {
        for (size_t length : {8, 9, 15, 16, 17, 63, 64, 255, 293})
        {
            if (start + length > sizeof(bytes))
                continue;
            const uint32_t expected = definition(bytes + start, length);
            EXPECT_EQ(expected, Crc32(bytes + start, static_cast<uint32_t>(length)))
                << start << "+" << length;
            // Length 8 splits into 5 and 3 bytes, so the second call resumes in the middle of a
            // group of eight.
            const uint32_t half = static_cast<uint32_t>(length / 2 + 1);
            EXPECT_EQ(expected, Crc32Continue(Crc32(bytes + start, half), bytes + start + half,
                                              static_cast<uint32_t>(length) - half))
                << start << "+" << length << " in two";
        }
    }
}

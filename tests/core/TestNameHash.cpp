#include "core/NameHash.h"

#include <gtest/gtest.h>

TEST(NameHash, CrcAnchors)
{
    EXPECT_EQ(0xCBF43926u, Crc32("123456789", 9));
    EXPECT_EQ(0u, Crc32(nullptr, 5));
    EXPECT_EQ(0u, CNameHash(std::string()).GetValue());
    EXPECT_EQ(0u, CNameHash(std::wstring()).GetValue());
    EXPECT_EQ(0xE8B7BE43u, CNameHash(std::string("a")).GetValue());
}

TEST(NameHash, WideNamesHashTheirUtf16LittleEndianBytes)
{
    EXPECT_EQ(0xA8BB6CBBu, CNameHash(std::wstring(L"A")).GetValue());
    const unsigned char bytes[] = {0x41, 0x00, 0x3D, 0xD8, 0x00, 0xDE}; // "A" and U+1F600 as a surrogate pair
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
        crc = Crc32Continue(crc, piece.data(), static_cast<uint32_t>(piece.size()));
        joined += piece;
        EXPECT_EQ(CNameHash(joined).GetValue(), crc) << joined;
    }
    EXPECT_EQ(0xCBF43926u, Crc32Continue(Crc32("1234", 4), "56789", 5));
}

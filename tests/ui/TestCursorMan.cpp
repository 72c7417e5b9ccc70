// The cursor manager's record in saved games, while it has no cursors of its own.

#include "core/MemoryStream.h"
#include "core/Stream.h"
#include "ui/CursorMan.h"

#include <gtest/gtest.h>

#include <vector>

TEST(CursorManRecord, WithoutCursorsItIsACountOfZeroTheSlotBytesAndTwoEmptyNames)
{
    CCursorMan cursors;
    CMemoryStream stream;
    ASSERT_TRUE(cursors.Serialize(stream));
    const std::vector<uint8_t> expected = {0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(expected.size(), stream.GetSize());
    EXPECT_EQ(expected, std::vector<uint8_t>(stream.GetData(), stream.GetData() + stream.GetSize()));
    stream.Seek(0, CStream::SeekSet);
    EXPECT_TRUE(cursors.Deserialize(stream));
    EXPECT_EQ(0u, stream.GetRemaining());
}

TEST(CursorManRecord, DamagedRecordsAreRefused)
{
    CCursorMan cursors;
    const std::vector<std::vector<uint8_t>> damaged = {
        {},                                            // nothing
        {0, 0, 0, 0, 1, 0},                            // slot bytes cut short
        {0, 0, 0, 0, 1, 0, 1, 5, 0, 0, 0, 'a'},        // a name longer than the data
        {0xFF, 0xFF, 0xFF, 0x7F, 1, 0, 1, 0, 0, 0, 0}, // more cursors than the data can hold
        {0xFF, 0xFF, 0xFF, 0xFF},                      // a negative count
        {1, 0, 0, 0, 99, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, // a type no factory makes
    };
    for (const std::vector<uint8_t>& bytes : damaged)
    {
        CMemoryStream stream(bytes.data(), uint32_t(bytes.size()));
        EXPECT_FALSE(cursors.Load(stream)) << bytes.size();
    }
}

// The decoded-sound holder of sound data, as far as it goes before the decoders: formats by their first
// bytes, the valid flag and the readers.

#include "audio/SoundDataSource.h"
#include "core/MemoryStream.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
TEST(SoundDataSource, FormatsByTheirFirstBytes)
{
    const struct
    {
        std::string mBytes;
        int32_t mFormat;
    } cases[] = {
        {"OggS", SoundFormatOgg},        {"RIFF", SoundFormatWave}, {"ID3", SoundFormatMp3},
        {"ID3\4\0rest", SoundFormatMp3}, {"OggX", SoundFormatNone}, {"RIF", SoundFormatNone},
        {"", SoundFormatNone},           {"riff", SoundFormatNone},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(CSoundDataSource::DetectFormat(reinterpret_cast<const uint8_t*>(c.mBytes.data()),
                                                 c.mBytes.size()),
                  c.mFormat)
            << c.mBytes;
        CSoundDataSource source;
        CMemoryStream stream(c.mBytes.data(), uint32_t(c.mBytes.size()));
        EXPECT_EQ(source.Load(&stream), c.mFormat != SoundFormatNone) << c.mBytes;
        EXPECT_EQ(source.IsValid(), c.mFormat != SoundFormatNone) << c.mBytes;
        EXPECT_EQ(source.GetDataSize(), c.mFormat != SoundFormatNone ? c.mBytes.size() : 0u) << c.mBytes;
        EXPECT_EQ(source.GetChannels(), 0);
    }
    EXPECT_EQ(CSoundDataSource::DetectFormat(nullptr, 4), SoundFormatNone);
    CSoundDataSource source;
    EXPECT_FALSE(source.Load(nullptr));
}

TEST(SoundDataSource, AFailedLoadClearsWhatWasHeld)
{
    CSoundDataSource source;
    const std::string ogg = "OggS and more";
    CMemoryStream good(ogg.data(), uint32_t(ogg.size()));
    ASSERT_TRUE(source.Load(&good));
    const std::string text = "plain text";
    CMemoryStream bad(text.data(), uint32_t(text.size()));
    EXPECT_FALSE(source.Load(&bad));
    EXPECT_FALSE(source.IsValid());
    EXPECT_EQ(source.GetFormat(), SoundFormatNone);
    EXPECT_TRUE(source.GetData().empty());
}
} // namespace

// Damaged sound files: thousands of cut and bit-flipped copies of valid WAVE and Ogg Vorbis files load, read
// and seek without a fault (the test build runs them under AddressSanitizer and UndefinedBehaviorSanitizer);
// whatever loads keeps the source's invariants.

#include "audio/SoundDataSource.h"
#include "audio/SoundDataSourceReader.h"
#include "tests/audio/AudioTestSupport.h"
#include "tests/support/OggEncoder.h"
#include "tests/support/WaveFile.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace
{
using TBytes = std::vector<uint8_t>;

// Loads a damaged file and, when it loads, reads it all, seeks about and reads again.
void Exercise(const TBytes& iFile, std::mt19937& ioRandom)
{
    auto source = LoadSource(iFile);
    if (!source->IsValid())
    {
        EXPECT_EQ(source->GetPcmLength(), 0u);
        EXPECT_EQ(source->CreateReader(), nullptr);
        return;
    }
    const uint32_t length = source->GetPcmLength();
    const int32_t block = source->GetBlockAlign();
    ASSERT_GT(block, 0);
    ASSERT_EQ(length % static_cast<uint32_t>(block), 0u);
    ASSERT_TRUE(source->GetBitsPerSample() == 8 || source->GetBitsPerSample() == 16);
    ASSERT_TRUE(source->GetChannels() == 1 || source->GetChannels() == 2);
    std::unique_ptr<CSoundDataSourceReader> reader(source->CreateReader());
    ASSERT_NE(reader, nullptr);
    TBytes buffer(4096);
    uint64_t total = 0;
    // A decoder may deliver less than the length promised, never more; the loop is bounded either way.
    for (int reads = 0; reads < 1000; ++reads)
    {
        const uint32_t read = reader->Read(buffer.data(), static_cast<uint32_t>(buffer.size()));
        if (read == 0)
            break;
        total += read;
    }
    EXPECT_LE(total, length + buffer.size());
    for (int i = 0; i < 4; ++i)
    {
        reader->Seek(static_cast<int32_t>(ioRandom() % (length + 100)), static_cast<int32_t>(ioRandom() % 3));
        EXPECT_LE(reader->GetPosition(), reader->GetSize());
        reader->Read(buffer.data(), static_cast<uint32_t>(ioRandom() % buffer.size()));
    }
    source->SecondsToBytes(static_cast<float>(ioRandom() % 1000) / 100.0f);
}

// Cuts at every length up to a limit, then at random ones; then flips bytes in fresh copies.
void Mutate(const TBytes& iValid, int iCuts, int iFlips, std::mt19937& ioRandom)
{
    for (int i = 0; i < iCuts; ++i)
    {
        const size_t length = i < 200 ? static_cast<size_t>(i) : ioRandom() % iValid.size();
        Exercise(TBytes(iValid.begin(), iValid.begin() + static_cast<std::ptrdiff_t>(length)), ioRandom);
    }
    for (int i = 0; i < iFlips; ++i)
    {
        TBytes copy = iValid;
        const int changes = 1 + static_cast<int>(ioRandom() % 8);
        for (int change = 0; change < changes; ++change)
        {
            // Mostly the headers, where the sizes are.
            const size_t range = ioRandom() % 2 ? std::min<size_t>(copy.size(), 160) : copy.size();
            copy[ioRandom() % range] = static_cast<uint8_t>(ioRandom());
        }
        Exercise(copy, ioRandom);
    }
}

TEST(SoundDataMutation, DamagedWaveFilesNeverFault)
{
    std::mt19937 random(20240611u); // a fixed sequence, so a failure repeats
    TBytes file = BuildWave(2, 22050, 16, SampleBytes(MakeTone(0.05, 22050, 500.0, 9000, 2)));
    Mutate(file, 600, 2000, random);
    TBytes mono = BuildWave(1, 8000, 8, Ramp(999));
    Mutate(mono, 300, 1000, random);
}

TEST(SoundDataMutation, DamagedOggFilesNeverFault)
{
    std::mt19937 random(77u);
    const TBytes file = EncodeOggVorbis(MakeTone(0.1, 22050, 440.0, 9000), 1, 22050, 0.3f);
    ASSERT_FALSE(file.empty());
    Mutate(file, 500, 1500, random);
}
} // namespace

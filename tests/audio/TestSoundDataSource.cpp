// Sound data sources: the formats by their first bytes, WAVE files chunk by chunk, Ogg Vorbis through the
// decoder, seconds and bytes, and the readers each voice plays through.

#include "audio/SoundDataSource.h"
#include "audio/SoundDataSourceOgg.h"
#include "audio/SoundDataSourceReader.h"
#include "core/MemoryStream.h"
#include "tests/audio/AudioTestSupport.h"
#include "tests/support/LargestAllocation.h"
#include "tests/support/OggEncoder.h"
#include "tests/support/WaveFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace
{
using TBytes = std::vector<uint8_t>;

// Copies the value's bytes as they lie in memory. WAVE fields are little-endian, so the numbers
// come out right on a little-endian machine.
void Append(TBytes& ioBytes, const void* iData, size_t iSize)
{
    const uint8_t* data = static_cast<const uint8_t*>(iData);
    ioBytes.insert(ioBytes.end(), data, data + iSize);
}

void Append32(TBytes& ioBytes, uint32_t iValue)
{
    Append(ioBytes, &iValue, 4);
}

// One RIFF chunk: id, size (the given one, or the body's), body, and the fill byte of an odd body.
TBytes Chunk(const char* iId, const TBytes& iBody, int64_t iDeclaredSize = -1)
{
    TBytes bytes;
    Append(bytes, iId, 4);
    // The declared size is 64 bits wide, so that -1 can mean "use the real size" while values up
    // to 0xFFFFFFFF can still be given.
    Append32(bytes,
             iDeclaredSize >= 0 ? static_cast<uint32_t>(iDeclaredSize) : static_cast<uint32_t>(iBody.size()));
    Append(bytes, iBody.data(), iBody.size());
    // Chunks start at even offsets, so an odd body gets a fill byte that its size does not count.
    // With a declared size the body ends as given, for files that are cut short.
    if (iDeclaredSize < 0 && iBody.size() % 2)
        bytes.push_back(0);
    return bytes;
}

// A "fmt " body: tag, channels, rate, byte rate, block align, bits, and iExtra bytes more.
TBytes Fmt(int iTag, int iChannels, int iRate, int iBits, size_t iExtra = 0)
{
    TBytes body;
    const uint16_t tag = static_cast<uint16_t>(iTag);
    const uint16_t channels = static_cast<uint16_t>(iChannels);
    const uint32_t rate = static_cast<uint32_t>(iRate);
    // Bytes of one sample for all channels: 2 channels of 16 bits give 4, and at 44100 Hz a byte
    // rate of 176400. One channel of 4 bits gives 0 by the integer division.
    const uint16_t block = static_cast<uint16_t>(iChannels * iBits / 8);
    const uint32_t byteRate = rate * block;
    const uint16_t bits = static_cast<uint16_t>(iBits);
    Append(body, &tag, 2);
    Append(body, &channels, 2);
    Append(body, &rate, 4);
    Append(body, &byteRate, 4);
    Append(body, &block, 2);
    Append(body, &bits, 2);
    // The extra bytes are zero. With iExtra = 2 this makes the 18-byte form, whose added field is
    // an extension size of 0.
    body.resize(body.size() + iExtra, 0);
    return body;
}

// An extensible "fmt " body (format tag 0xFFFE, 40 bytes), as many tools write: the plain 16 bytes, the
// extension's size (22), the valid bits, a channel mask and the sub-format, whose first two bytes are the
// plain format tag (1 PCM, 3 float).
TBytes Extensible(int iChannels, int iRate, int iBits, int iSubFormat = 1)
{
    TBytes body = Fmt(0xFFFE, iChannels, iRate, iBits);
    const uint16_t extension = 22;
    const uint16_t validBits = static_cast<uint16_t>(iBits);
    // One bit per speaker: mono uses the front centre, 0x4; otherwise the lowest bits are set, 0x3
    // for two channels and 0xF for four.
    const uint32_t mask = iChannels == 1 ? 0x4u : (1u << iChannels) - 1;
    const uint16_t subFormat = static_cast<uint16_t>(iSubFormat);
    static const uint8_t kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                          0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    Append(body, &extension, 2);
    Append(body, &validBits, 2);
    Append(body, &mask, 4);
    // The sub-format is 16 bytes: these two and the 14 of the tail. Together with the fields
    // before it, that fills the extension's 22 bytes and the body's 40.
    Append(body, &subFormat, 2);
    Append(body, kGuidTail, sizeof(kGuidTail));
    return body;
}

// "RIFF", a size, "WAVE", then the chunks.
TBytes Riff(const std::vector<TBytes>& iChunks, const char* iForm = "WAVE")
{
    TBytes inner;
    Append(inner, iForm, 4);
    for (const TBytes& chunk : iChunks)
        Append(inner, chunk.data(), chunk.size());
    TBytes bytes;
    Append(bytes, "RIFF", 4);
    // The RIFF size counts the form name and the chunks, but not the first 8 bytes of the file.
    Append32(bytes, static_cast<uint32_t>(inner.size()));
    Append(bytes, inner.data(), inner.size());
    return bytes;
}

TBytes Cut(TBytes iBytes, size_t iSize)
{
    // The argument is a copy, so the caller's bytes stay whole. Chunk() then declares the
    // shortened size, which makes a consistent but too short chunk and not a truncated file.
    iBytes.resize(iSize);
    return iBytes;
}

TBytes Text(const std::string& iText)
{
    // Gives the characters alone, with no ending zero, so the result can be a chunk's body or a
    // bare piece of a chunk header.
    return TBytes(iText.begin(), iText.end());
}

// Everything a reader gives from its position on, in reads of iStep bytes.
TBytes ReadAll(CSoundDataSourceReader& ioReader, uint32_t iStep = 1000)
{
    TBytes all;
    TBytes part(iStep);
    for (;;)
    {
        // A read may give less than iStep, so only the bytes it reports are appended. The end is a
        // read of 0, not a short one.
        const uint32_t read = ioReader.Read(part.data(), iStep);
        if (read == 0)
            return all;
        Append(all, part.data(), read);
    }
}

std::vector<int16_t> Samples(const TBytes& iBytes)
{
    // An odd last byte is dropped. Copying the bytes avoids reading them through a pointer to a
    // type with stricter alignment.
    std::vector<int16_t> samples(iBytes.size() / 2);
    std::memcpy(samples.data(), iBytes.data(), samples.size() * 2);
    return samples;
}

TEST(SoundDataSource, FormatsAreProbedOnlyFromFourBytes)
{
    // Four bytes are needed even where three decide: "ID3" alone is unknown, "ID3x" is MP3. The
    // comparison is case-sensitive. Each row also gives the reason with which Load() then refuses
    // the data.
    const struct
    {
        std::string mBytes;
        int32_t mProbed;
        const char* mRefusal; // every one of these is refused
    } cases[] = {
        {"OggS", SoundFormatOgg, "the Ogg Vorbis decoder refuses the data"},
        {"ID3", SoundFormatNone, "not a known sound format"},
        {"ID3x", SoundFormatMp3, "MP3 data is not playable"},
        {std::string("ID3\4\0rest", 9), SoundFormatMp3, "MP3 data is not playable"},
        {"RIFF", SoundFormatWave, "not a RIFF/WAVE file"},
        {"RIFF1234AVI LIST", SoundFormatWave, "not a RIFF/WAVE file"},
        {"OggX", SoundFormatNone, "not a known sound format"},
        {"riff", SoundFormatNone, "not a known sound format"},
        {"", SoundFormatNone, "not a known sound format"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mBytes);
        CMemoryStream stream(c.mBytes.data(), static_cast<uint32_t>(c.mBytes.size()));
        EXPECT_EQ(ProbeSoundFormat(&stream), c.mProbed);
        CSoundDataSource source;
        // The same stream is probed and then loaded, and the refusal must fit the first bytes, so
        // probing may not use them up for Load().
        EXPECT_FALSE(source.Load(&stream));
        EXPECT_FALSE(source.IsValid());
        EXPECT_EQ(source.GetRefusal(), c.mRefusal);
        // The kind is set by a successful load, not by the probe: "OggS" is recognised, yet the
        // refused source has no format.
        EXPECT_EQ(source.GetKind(), SoundFormatNone);
        EXPECT_EQ(source.GetStreamSize(), 0u);
        EXPECT_EQ(source.CreateReader(), nullptr);
    }
    EXPECT_EQ(ProbeSoundFormat(nullptr), SoundFormatNone);
    CSoundDataSource source;
    EXPECT_FALSE(source.Load(nullptr));
}

TEST(SoundDataSource, WaveFilesChunkByChunk)
{
    // 400 bytes are whole blocks for each playable format below (block sizes 1, 2 and 4), so
    // nothing is cut off except in the row with the odd data.
    const TBytes pcm = Ramp(400);
    const TBytes odd = Ramp(7);
    // Rows with a refusal leave out the format fields, which are then zero and not compared. Where
    // several things are wrong, the expected text also fixes which check comes first: extensible
    // 24-bit data is refused for its bits, not for its header.
    const struct
    {
        const char* mName;
        TBytes mFile;
        const char* mRefusal; // null: loads
        int32_t mChannels, mRate, mBits;
        uint32_t mPcmLength;
    } cases[] = {
        {"plain", Riff({Chunk("fmt ", Fmt(1, 2, 44100, 16)), Chunk("data", pcm)}), nullptr, 2, 44100, 16,
         400},
        {"18-byte fmt", Riff({Chunk("fmt ", Fmt(1, 1, 22050, 8, 2)), Chunk("data", pcm)}), nullptr, 1, 22050,
         8, 400},
        {"another chunk first, odd-sized",
         Riff({Chunk("LIST", Text("INFOx")), Chunk("fmt ", Fmt(1, 1, 8000, 16)), Chunk("data", pcm)}),
         nullptr, 1, 8000, 16, 400},
        {"data before fmt", Riff({Chunk("data", pcm), Chunk("fmt ", Fmt(1, 2, 11025, 8))}), nullptr, 2, 11025,
         8, 400},
        {"data twice: the walk ends before fmt",
         Riff({Chunk("data", Ramp(100)), Chunk("data", pcm), Chunk("fmt ", Fmt(1, 1, 8000, 8))}),
         "two \"data\" chunks and no \"fmt \" chunk"},
        {"a part block is cut off", Riff({Chunk("fmt ", Fmt(1, 2, 44100, 16)), Chunk("data", odd)}), nullptr,
         2, 44100, 16, 4},
        {"two fmt before data",
         Riff({Chunk("fmt ", Fmt(1, 1, 8000, 8)), Chunk("fmt ", Fmt(1, 1, 8000, 8)), Chunk("data", pcm)}),
         "two \"fmt \" chunks and no \"data\" chunk"},
        {"fmt of 14 bytes", Riff({Chunk("fmt ", Cut(Fmt(1, 1, 8000, 8), 14)), Chunk("data", pcm)}),
         "the \"fmt \" chunk is shorter than 16 bytes"},
        {"fmt declared 16, cut by the end", Riff({Chunk("data", pcm), Chunk("fmt ", TBytes(10, 1), 16)}),
         "the \"fmt \" chunk is shorter than 16 bytes"},
        {"float data", Riff({Chunk("fmt ", Fmt(3, 1, 8000, 32)), Chunk("data", pcm)}), "the data is not PCM"},
        {"24 bits", Riff({Chunk("fmt ", Fmt(1, 1, 8000, 24)), Chunk("data", Ramp(300))}),
         "24 bits per sample; only 8 or 16 are playable"},
        {"4 bits", Riff({Chunk("fmt ", Fmt(1, 1, 8000, 4)), Chunk("data", pcm)}),
         "4 bits per sample; only 8 or 16 are playable"},
        {"3 channels", Riff({Chunk("fmt ", Fmt(1, 3, 8000, 8)), Chunk("data", pcm)}),
         "3 channels; only 1 or 2 are playable"},
        {"no channels", Riff({Chunk("fmt ", Fmt(1, 0, 8000, 8)), Chunk("data", pcm)}),
         "0 channels; only 1 or 2 are playable"},
        // The extensible header is refused, by the real reason where its format could not play anyway.
        {"extensible 16-bit stereo PCM", Riff({Chunk("fmt ", Extensible(2, 44100, 16)), Chunk("data", pcm)}),
         "an extensible \"fmt \" header (format tag 0xFFFE); only plain PCM (format tag 1) is read"},
        {"extensible, data first", Riff({Chunk("data", pcm), Chunk("fmt ", Extensible(1, 8000, 8))}),
         "an extensible \"fmt \" header (format tag 0xFFFE); only plain PCM (format tag 1) is read"},
        {"extensible 24 bits", Riff({Chunk("fmt ", Extensible(2, 48000, 24)), Chunk("data", Ramp(600))}),
         "24 bits per sample; only 8 or 16 are playable"},
        {"extensible 4 channels", Riff({Chunk("fmt ", Extensible(4, 44100, 16)), Chunk("data", pcm)}),
         "4 channels; only 1 or 2 are playable"},
        {"extensible float", Riff({Chunk("fmt ", Extensible(1, 8000, 32, 3)), Chunk("data", pcm)}),
         "the data is not PCM"},
        {"extensible cut to 16 bytes",
         Riff({Chunk("fmt ", Cut(Extensible(1, 8000, 16), 16)), Chunk("data", pcm)}),
         "an extensible \"fmt \" header (format tag 0xFFFE); only plain PCM (format tag 1) is read"},
        {"rate 0", Riff({Chunk("fmt ", Fmt(1, 1, 0, 8)), Chunk("data", pcm)}), "no sound data"},
        {"empty data", Riff({Chunk("fmt ", Fmt(1, 1, 8000, 8)), Chunk("data", TBytes())}), "no sound data"},
        {"data longer than the file", Riff({Chunk("fmt ", Fmt(1, 1, 8000, 8)), Chunk("data", pcm, 401)}),
         "the \"data\" chunk runs past the end of the file"},
        {"no fmt, file ends", Riff({Chunk("data", pcm)}), "the file ends inside a chunk header"},
        {"cut inside a header", Riff({Chunk("fmt ", Fmt(1, 1, 8000, 8)), Text("dat")}),
         "the file ends inside a chunk header"},
        {"an unknown chunk past the end",
         Riff({Chunk("fmt ", Fmt(1, 1, 8000, 8)), Chunk("junk", pcm, 0xFFFFFFF0u)}),
         "the file ends inside a chunk header"},
        {"not WAVE", Riff({Chunk("fmt ", Fmt(1, 1, 8000, 8)), Chunk("data", pcm)}, "AVI "),
         "not a RIFF/WAVE file"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mName);
        // The chunk walk ends once it has both "fmt " and "data", in either order. A second chunk
        // of one kind before the first of the other is an error, and so is running out of file,
        // since the walk then finds no further header.
        auto source = LoadSource(c.mFile);
        EXPECT_EQ(source->IsValid(), c.mRefusal == nullptr);
        if (c.mRefusal)
        {
            EXPECT_EQ(source->GetRefusal(), c.mRefusal);
            // A refused file leaves no half-read format behind: the values are zero even where a
            // valid "fmt " chunk had been read before the fault.
            EXPECT_EQ(source->GetPcmLength(), 0u);
            EXPECT_EQ(source->GetSampleRate(), 0);
            EXPECT_EQ(source->GetBlockAlign(), 0);
            continue;
        }
        EXPECT_EQ(source->GetRefusal(), "");
        EXPECT_EQ(source->GetKind(), SoundFormatWave);
        EXPECT_EQ(source->GetChannels(), c.mChannels);
        EXPECT_EQ(source->GetSampleRate(), c.mRate);
        EXPECT_EQ(source->GetBitsPerSample(), c.mBits);
        // For 16-bit stereo 16 / 8 * 2 = 4 bytes.
        EXPECT_EQ(source->GetBlockAlign(), c.mBits / 8 * c.mChannels);
        EXPECT_EQ(source->GetPcmLength(), c.mPcmLength);
        EXPECT_EQ(source->GetStreamSize(), c.mPcmLength) << "only the data chunk is held";
        TBytes held(c.mPcmLength);
        // Asks for far more than held can take. ReadAt() must limit the copy to the data there is,
        // or it would write past the vector.
        EXPECT_EQ(source->ReadAt(held.data(), 0, 100000), c.mPcmLength);
        // Only the row with the part block has 4 bytes: its 7 bytes hold one whole block of 4, and
        // the other 3 are dropped.
        const TBytes& expected = c.mPcmLength == 4 ? odd : pcm;
        EXPECT_TRUE(std::equal(held.begin(), held.end(), expected.begin()));
    }
}

TEST(SoundDataSource, AHugeDataSizeInASmallFileAllocatesNothingLarge)
{
    // The chunk claims 4 GiB less one byte, but holds 64. The size must be compared with what is
    // left of the stream before memory is reserved for it.
    const TBytes file = Riff({Chunk("fmt ", Fmt(1, 2, 44100, 16)), Chunk("data", Ramp(64), 0xFFFFFFFFu)});
    // Created after the test file is built, so that the file's own allocations do not count. Where
    // the largest allocation cannot be known, the limit is not checked.
    CLargestAllocation largest;
    auto source = LoadSource(file);
    EXPECT_FALSE(source->IsValid());
    EXPECT_EQ(source->GetRefusal(), "the \"data\" chunk runs past the end of the file");
    if (largest.IsKnown())
        EXPECT_LT(largest.Get(), 64u * 1024u);
}

TEST(SoundDataSource, SecondsAndBytes)
{
    // One byte per sample at 22050 Hz makes this sound exactly one second long, so seconds times
    // 22050 is the byte offset.
    auto mono8 = LoadSource(BuildWave(1, 22050, 8, Ramp(22050)));
    ASSERT_TRUE(mono8->IsValid());
    EXPECT_EQ(mono8->GetBlockAlign(), 1);
    auto stereo16 = LoadSource(BuildWave(2, 44100, 16, Ramp(4002)));
    ASSERT_TRUE(stereo16->IsValid());
    EXPECT_EQ(stereo16->GetPcmLength(), 4000u) << "cut to whole blocks";
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Results are limited to 0 and the PCM length and rounded down to whole blocks; NaN gives 0.
    // For the 16-bit stereo source, at 176400 bytes a second, 0.0113 s is byte 1993.3, which
    // becomes 1992 = 498 * 4. A time of 2.5 bytes is less than a block and gives 0.
    const struct
    {
        CSoundDataSource* mSource;
        float mSeconds;
        int32_t mBytes;
    } cases[] = {
        {mono8.get(), 0.5f, 11025},
        {mono8.get(), 0.0f, 0},
        {mono8.get(), -0.3f, 0},
        {mono8.get(), -1e30f, 0},
        {mono8.get(), 10.0f, 22050},
        {mono8.get(), 1e30f, 22050},
        {mono8.get(), nan, 0},
        {stereo16.get(), 0.01f, 1764},
        {stereo16.get(), 2.5f / 44100 / 4, 0},
        {stereo16.get(), 100.0f, 4000},
        {stereo16.get(), 0.0113f, 1992},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mSeconds);
        const int32_t bytes = c.mSource->SecondsToBytes(c.mSeconds);
        EXPECT_EQ(bytes, c.mBytes);
        // An offset inside a block would swap the channels or split a 16-bit sample, so the result
        // must be a multiple of the block.
        EXPECT_EQ(bytes % c.mSource->GetBlockAlign(), 0);
    }
    EXPECT_FLOAT_EQ(mono8->BytesToSeconds(11025), 0.5f);
    EXPECT_FLOAT_EQ(stereo16->BytesToSeconds(4000), 4000.0f / (44100 * 4));
    CSoundDataSource empty;
    // An empty source has a rate and a block size of 0, so both conversions have to answer 0
    // without dividing by them.
    EXPECT_EQ(empty.SecondsToBytes(1.0f), 0);
    EXPECT_EQ(empty.BytesToSeconds(1000), 0.0f);
    TBytes buffer(10);
    EXPECT_EQ(empty.ReadAt(buffer.data(), 0, 10), 0u);
    // Reading at the end gives 0 bytes, and reading 5 bytes before it gives just those 5.
    EXPECT_EQ(mono8->ReadAt(buffer.data(), 22050, 10), 0u);
    EXPECT_EQ(mono8->ReadAt(buffer.data(), 22045, 10), 5u);
}

TEST(SoundDataSource, WaveReadersSeekFromEachOriginAndStopAtTheEnd)
{
    const TBytes pcm = Ramp(1000);
    auto source = LoadSource(BuildWave(1, 8000, 8, pcm));
    // CreateReader() hands the reader over to the caller, who has to delete it.
    std::unique_ptr<CSoundDataSourceReader> reader(source->CreateReader());
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->GetSize(), 1000u);
    // The seeks run in order, so those from origin 1 (the current position) build on the row
    // before: 300 + 50 = 350, then 350 - 400 is held at 0. From origin 2 the offset counts back
    // from the end: 100 gives 900, and -5 would give 1005 and is held at 1000.
    const struct
    {
        int32_t mOffset, mOrigin;
        uint32_t mPosition;
    } seeks[] = {
        {300, 0, 300}, {50, 1, 350}, {-400, 1, 0}, {100, 2, 900}, {-5, 2, 1000}, {5000, 0, 1000}, {-1, 0, 0},
    };
    for (const auto& s : seeks)
    {
        // A seek whose target is held at an end still succeeds; the caller learns the real
        // position from GetPosition().
        EXPECT_TRUE(reader->Seek(s.mOffset, s.mOrigin));
        EXPECT_EQ(reader->GetPosition(), s.mPosition) << s.mOffset << " from " << s.mOrigin;
    }
    EXPECT_TRUE(reader->Seek(990, 0));
    TBytes buffer(100);
    // Only 10 bytes are left from 990, so the read is short. The next read gives 0, which marks
    // the end.
    EXPECT_EQ(reader->Read(buffer.data(), 100), 10u);
    EXPECT_EQ(buffer[0], pcm[990]);
    EXPECT_EQ(reader->GetPosition(), 1000u);
    EXPECT_EQ(reader->Read(buffer.data(), 100), 0u);
    EXPECT_TRUE(reader->SeekSeconds(0.1f));
    // 0.1 s at 8000 bytes a second.
    EXPECT_EQ(reader->GetPosition(), 800u);
    EXPECT_EQ(ReadAll(*reader), TBytes(pcm.begin() + 800, pcm.end()));
}

TEST(SoundDataSource, OggVorbisIsKnownWithoutDecodingAndDecodesToItsInput)
{
    const std::vector<int16_t> tone = MakeTone(0.5, 22050, 440.0, 12000);
    const TBytes file = EncodeOggVorbis(tone, 1, 22050, 0.6f);
    ASSERT_FALSE(file.empty());
    auto source = LoadSource(file);
    ASSERT_TRUE(source->IsValid()) << source->GetRefusal();
    EXPECT_EQ(source->GetKind(), SoundFormatOgg);
    EXPECT_EQ(source->GetChannels(), 1);
    EXPECT_EQ(source->GetSampleRate(), 22050);
    EXPECT_EQ(source->GetBitsPerSample(), 16);
    EXPECT_EQ(source->GetBlockAlign(), 2);
    // 11025 samples of 2 bytes. Vorbis itself has no sample width; the decoder delivers 16 bits,
    // so the PCM length is counted in those.
    EXPECT_EQ(source->GetPcmLength(), tone.size() * 2) << "the length, from the file's last page";
    EXPECT_EQ(source->GetStreamSize(), file.size()) << "the compressed file is held";
    EXPECT_FLOAT_EQ(source->BytesToSeconds(source->GetPcmLength()), 0.5f);

    std::unique_ptr<CSoundDataSourceReader> reader(source->CreateReader());
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->GetSize(), tone.size() * 2);
    const std::vector<int16_t> decoded = Samples(ReadAll(*reader, 4096));
    // Must hold before the loop below, which uses one index for both vectors.
    ASSERT_EQ(decoded.size(), tone.size());
    EXPECT_EQ(reader->GetPosition(), tone.size() * 2);
    double error = 0.0;
    for (size_t i = 0; i < tone.size(); ++i)
        error += std::abs(decoded[i] - tone[i]);
    // The coding is lossy, so the samples are compared by their mean distance and not one by one.
    // A shift in time or a wrong scale would exceed the limit.
    EXPECT_LT(error / tone.size(), 300.0) << "a lossy copy of the tone";
}

TEST(SoundDataSource, TwoOggReadersDecodeIndependently)
{
    const std::vector<int16_t> tone = MakeTone(0.4, 22050, 300.0, 10000, 2);
    auto source = LoadSource(EncodeOggVorbis(tone, 2, 22050));
    ASSERT_TRUE(source->IsValid());
    // Both readers share the source's compressed bytes, but each needs a decoder and a position of
    // its own, as each voice plays through its own reader.
    std::unique_ptr<CSoundDataSourceReader> first(source->CreateReader());
    std::unique_ptr<CSoundDataSourceReader> second(source->CreateReader());
    const TBytes whole = ReadAll(*first, 3000);
    ASSERT_EQ(whole.size(), source->GetPcmLength());

    ASSERT_TRUE(first->Seek(10001, 0));
    // A stereo block of 16-bit samples is 4 bytes, so 10001 is rounded down to 10000.
    EXPECT_EQ(first->GetPosition(), 10000u) << "on a whole block";
    TBytes part(400);
    ASSERT_EQ(second->Read(part.data(), 400), 400u);
    // Read after the first reader has gone to the end and back to 10000, so a shared decoder or
    // position would show here.
    EXPECT_TRUE(std::equal(part.begin(), part.end(), whole.begin())) << "the second reader starts at 0";
    EXPECT_EQ(first->GetPosition(), 10000u);
    ASSERT_EQ(first->Read(part.data(), 400), 400u);
    // The bytes after a seek equal those of the straight run through the file, so the seek is
    // exact to the sample.
    EXPECT_TRUE(std::equal(part.begin(), part.end(), whole.begin() + 10000));
    EXPECT_EQ(second->GetPosition(), 400u);
    EXPECT_TRUE(first->SeekSeconds(0.0f));
    EXPECT_EQ(ReadAll(*first, 5000), whole);
}

TEST(SoundDataSource, ChainedOggLinksMustAgree)
{
    const std::vector<int16_t> a = MakeTone(0.2, 22050, 440.0, 8000);
    const std::vector<int16_t> b = MakeTone(0.3, 22050, 660.0, 8000);
    TBytes same = EncodeOggVorbis(a, 1, 22050, 0.4f, 1);
    const TBytes second = EncodeOggVorbis(b, 1, 22050, 0.4f, 2);
    // Ogg allows whole streams to follow one another in one file. Their lengths add up: 4410 +
    // 6615 samples of 2 bytes are 22050 bytes.
    same.insert(same.end(), second.begin(), second.end());
    auto chained = LoadSource(same);
    ASSERT_TRUE(chained->IsValid()) << chained->GetRefusal();
    EXPECT_EQ(chained->GetPcmLength(), (a.size() + b.size()) * 2);

    TBytes mixed = EncodeOggVorbis(a, 1, 22050, 0.4f, 1);
    // The second link has twice the rate. One source has one format for its whole length, so such
    // a file is refused, although each link alone could be decoded.
    const TBytes other = EncodeOggVorbis(MakeTone(0.3, 44100, 660.0, 8000), 1, 44100, 0.4f, 2);
    mixed.insert(mixed.end(), other.begin(), other.end());
    auto refused = LoadSource(mixed);
    EXPECT_FALSE(refused->IsValid());
    EXPECT_EQ(refused->GetRefusal(), "the Ogg Vorbis links differ in channels or rate");
}

// Records what a listener is told.
class CListenerLog : public ISoundDataSourceListener
{
public:
    // Notes just the event. The source pointer is not used, which matters in OnDataDestroyed(),
    // where the source is on its way out.
    void OnDataLoaded(CSoundDataSource* iSource) override { mLog.push_back("loaded"); }
    void OnDataDestroyed(CSoundDataSource* iSource) override { mLog.push_back("destroyed"); }
    std::vector<std::string> mLog;
};

TEST(SoundDataSource, ReadersOfAReloadedSourceAreAtTheirEnd)
{
    auto source = LoadSource(EncodeOggVorbis(MakeTone(0.3, 22050, 440.0, 8000), 1, 22050));
    ASSERT_TRUE(source->IsValid());
    std::unique_ptr<CSoundDataSourceReader> ogg(source->CreateReader());
    TBytes part(100);
    // Reading before the reload makes sure that the decoder is open and the position is not 0, so
    // that both have something to lose.
    ASSERT_EQ(ogg->Read(part.data(), 100), 100u);
    CListenerLog log;
    source->AddListener(&log);
    // Added twice on purpose: a listener is kept once, so it is told once and a single
    // RemoveListener() is enough.
    source->AddListener(&log);

    const TBytes wave = BuildWave(1, 8000, 8, Ramp(500));
    CMemoryStream stream(wave.data(), static_cast<uint32_t>(wave.size()));
    ASSERT_TRUE(source->Load(&stream));
    EXPECT_EQ(log.mLog, std::vector<std::string>{"loaded"}) << "told once";
    // A reader belongs to the data it was created for. After a reload it reports size and position
    // 0, gives nothing more and has closed its decoder, while staying a valid object its owner can
    // still call.
    EXPECT_EQ(ogg->GetSize(), 0u);
    EXPECT_EQ(ogg->GetPosition(), 0u);
    EXPECT_EQ(ogg->Read(part.data(), 100), 0u);
    EXPECT_FALSE(static_cast<CSoundDataSourceReaderOgg*>(ogg.get())->IsDecoderOpen());

    std::unique_ptr<CSoundDataSourceReader> wav(source->CreateReader());
    ASSERT_TRUE(wav->Seek(100, 0));
    // The first stream has been read by Load(), so each reload gets a new one over the same bytes.
    CMemoryStream again(wave.data(), static_cast<uint32_t>(wave.size()));
    ASSERT_TRUE(source->Load(&again));
    // The new data is byte for byte the same as before, so the reader must notice the reload
    // itself and not a change of size or content.
    EXPECT_EQ(wav->GetSize(), 0u);
    EXPECT_EQ(wav->GetPosition(), 0u);
    EXPECT_EQ(wav->Read(part.data(), 100), 0u) << "the new data is not this reader's";
    std::unique_ptr<CSoundDataSourceReader> fresh(source->CreateReader());
    EXPECT_EQ(fresh->Read(part.data(), 100), 100u);

    // Also needed for the end of the test: log is declared after source and is destroyed before
    // it, so the source would otherwise tell a listener that no longer exists.
    source->RemoveListener(&log);
    CMemoryStream third(wave.data(), static_cast<uint32_t>(wave.size()));
    source->Load(&third);
    // One note for each of the first two reloads; the third comes after the removal.
    EXPECT_EQ(log.mLog.size(), 2u);
}

TEST(SoundDataSource, ReadersOfADestroyedSourceLetGo)
{
    auto source = LoadSource(BuildWave(1, 8000, 8, Ramp(500)));
    std::unique_ptr<CSoundDataSourceReader> reader(source->CreateReader());
    CListenerLog log;
    source->AddListener(&log);
    // The source goes first while a reader still exists. It has to clear the reader's pointer to
    // itself, or the calls below would use freed memory.
    source.reset();
    EXPECT_EQ(log.mLog, std::vector<std::string>{"destroyed"});
    EXPECT_EQ(reader->GetSource(), nullptr);
    TBytes part(10);
    EXPECT_EQ(reader->Read(part.data(), 10), 0u);
    // Seeking fails here, whereas on a live source even a target out of range succeeds. False
    // therefore means that there is no source.
    EXPECT_FALSE(reader->Seek(0, 0));
    EXPECT_FALSE(reader->SeekSeconds(0.0f));
    // The reader's destructor would normally take leave of its source, so it has to cope with a
    // null one.
    reader.reset(); // safe after its source is gone
}
} // namespace

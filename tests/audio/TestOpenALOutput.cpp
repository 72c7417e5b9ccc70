// What comes out: OpenAL Soft's wave writer (ALSOFT_DRIVERS=wave) records the mix as mono 16-bit samples at
// 22050 Hz into a file, which is read back once the device is closed. The writer runs in real time, so the
// sounds are short.

#include "audio/OpenALSoundDevice.h"
#include "audio/OpenALSoundSample.h"
#include "audio/SoundDataSourceReader.h"
#include "platform/audio/OpenAL.h"
#include "sound/SoundMan.h"
#include "tests/audio/AudioTestSupport.h"
#include "tests/audio/SoundTestSupport.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/OggEncoder.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaveFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace
{
const int kRate = 22050;

// The writer's configuration and its output file, set before OpenAL first reads its configuration.
class CWaveWriterSetup : public ::testing::Environment
{
public:
    void SetUp() override
    {
        mOutput = mFolder.GetPath() + "out.wav";
        const std::string config = mFolder.WriteFile(
            "alsoft.conf",
            "[general]\nchannels=mono\nsample-type=int16\nfrequency=22050\n[wave]\nfile=" + mOutput + "\n");
        setenv("ALSOFT_CONF", config.c_str(), 1);
    }
    CTempDir mFolder;
    std::string mOutput;
};

CWaveWriterSetup* gSetup =
    static_cast<CWaveWriterSetup*>(::testing::AddGlobalTestEnvironment(new CWaveWriterSetup));

// The samples the writer recorded between a device's opening and its closing.
std::vector<int16_t> Recorded()
{
    TWaveContent content;
    EXPECT_TRUE(ReadWaveFile(gSetup->mOutput, content));
    EXPECT_EQ(content.mChannels, 1);
    EXPECT_EQ(content.mRate, kRate);
    EXPECT_EQ(content.mBits, 16);
    return content.mSamples;
}

// The first and one past the last sample louder than iThreshold; {0, 0} for silence.
std::pair<size_t, size_t> Span(const std::vector<int16_t>& iSamples, int iThreshold)
{
    size_t first = iSamples.size();
    size_t last = 0;
    for (size_t i = 0; i < iSamples.size(); ++i)
        if (std::abs(iSamples[i]) > iThreshold)
        {
            first = std::min(first, i);
            last = i + 1;
        }
    return first < last ? std::make_pair(first, last) : std::make_pair(size_t(0), size_t(0));
}

int Peak(const std::vector<int16_t>& iSamples)
{
    int peak = 0;
    for (int16_t sample : iSamples)
        peak = std::max(peak, std::abs(static_cast<int>(sample)));
    return peak;
}

class OpenALOutputTest : public ::testing::Test
{
protected:
    // Plays iSource once on a fresh device (buffers of iBufferSize bytes) at source gain iGain and listener
    // gain iMaster; iPlaySeconds of real time when given, else until the source stops. The recording.
    std::vector<int16_t> PlayAndRecord(CSoundDataSource* iSource, float iGain = 1.0f, float iMaster = 1.0f,
                                       bool iLoop = false, double iPlaySeconds = 0.0,
                                       int32_t iBufferSize = 0x18000)
    {
        {
            COpenALSoundDevice device(2, iBufferSize);
            EXPECT_TRUE(device.Init());
            device.SetMasterVolume(iMaster);
            COpenALSoundSample* voice = static_cast<COpenALSoundSample*>(device.Acquire(4));
            voice->SetData(iSource);
            voice->SetVolume(iGain);
            voice->SetLoop(iLoop);
            device.Play(voice);
            if (iPlaySeconds > 0.0)
                WaitUntil([] { return false; }, iPlaySeconds);
            else
                EXPECT_TRUE(WaitUntil(
                    [&] { return AlGetSourcei(voice->GetSourceName(), AlSourceState) == AlStopped; }));
            // A few milliseconds more, so that the writer has written the end.
            WaitUntil([] { return false; }, 0.05);
            device.Release(voice);
        }
        EXPECT_EQ(mPanics.GetTexts(), std::vector<std::string>());
        return Recorded();
    }

    // Compares what was played with what was recorded: the same length within 10 ms, the same samples
    // within 2 after lining up the starts.
    void ExpectSame(const std::vector<int16_t>& iPlayed, const std::vector<int16_t>& iRecorded)
    {
        const auto span = Span(iRecorded, 2);
        ASSERT_LT(span.first, span.second) << "nothing was heard";
        const size_t length = span.second - span.first;
        EXPECT_NEAR(static_cast<double>(length), static_cast<double>(iPlayed.size()), kRate * 0.010);
        const size_t playedStart = Span(iPlayed, 2).first;
        const size_t count = std::min(iPlayed.size() - playedStart, iRecorded.size() - span.first);
        int worst = 0;
        for (size_t i = 0; i < count; ++i)
            worst = std::max(worst, std::abs(iRecorded[span.first + i] - iPlayed[playedStart + i]));
        EXPECT_LE(worst, 2);
    }

    CMessageRecorder mPanics;
};

TEST_F(OpenALOutputTest, AToneComesOutAsItWasWrittenAndAtHalfItsPeakAtHalfGain)
{
    const std::vector<int16_t> tone = MakeTone(0.3, kRate, 440.0, 16000);
    auto source = LoadSource(BuildWave(1, kRate, 16, SampleBytes(tone)));
    ASSERT_TRUE(source->IsValid());
    const std::vector<int16_t> full = PlayAndRecord(source.get());
    ExpectSame(tone, full);
    EXPECT_NEAR(Peak(full), 16000, 16);

    EXPECT_NEAR(Peak(PlayAndRecord(source.get(), 0.5f)), 8000, 80) << "the source's gain";
    EXPECT_NEAR(Peak(PlayAndRecord(source.get(), 1.0f, 0.5f)), 8000, 80) << "the listener's gain";
    EXPECT_LE(Peak(PlayAndRecord(source.get(), 0.0f)), 2) << "silence, but for the writer's dither";
}

TEST_F(OpenALOutputTest, AnOggFileComesOutAsItDecodes)
{
    auto source = LoadSource(EncodeOggVorbis(MakeTone(0.3, kRate, 330.0, 14000), 1, kRate, 0.5f));
    ASSERT_TRUE(source->IsValid());
    std::unique_ptr<CSoundDataSourceReader> reader(source->CreateReader());
    std::vector<int16_t> decoded(source->GetPcmLength() / 2);
    ASSERT_EQ(reader->Read(decoded.data(), source->GetPcmLength()), source->GetPcmLength());
    reader.reset();
    ExpectSame(decoded, PlayAndRecord(source.get()));
}

TEST_F(OpenALOutputTest, AStreamedSoundComesOutWholeAndALoopingOneWithoutGaps)
{
    // Two seconds of tone through buffers of 1.5 s each: streamed, refilled by the sound thread every 0.3 s
    // with a margin for a busy machine.
    const std::vector<int16_t> tone = MakeTone(2.0, kRate, 440.0, 12000);
    auto source = LoadSource(BuildWave(1, kRate, 16, SampleBytes(tone)));
    ExpectSame(tone, PlayAndRecord(source.get(), 1.0f, 1.0f, false, 0.0, 65536));

    const std::vector<int16_t> looped = PlayAndRecord(source.get(), 1.0f, 1.0f, true, 4.5, 65536);
    const auto span = Span(looped, 100);
    ASSERT_GT(span.second - span.first, static_cast<size_t>(4.0 * kRate)) << "it went on past its end";
    size_t quiet = 0;
    size_t longest = 0;
    for (size_t i = span.first; i < span.second; ++i)
    {
        quiet = std::abs(looped[i]) > 100 ? 0 : quiet + 1;
        longest = std::max(longest, quiet);
    }
    EXPECT_LT(longest, static_cast<size_t>(kRate * 0.005)) << "a gap of " << longest << " samples";
}

TEST_F(OpenALOutputTest, ASoundThatEndsByTheEnginesClockStillReachesTheOutputWhole)
{
    // The engine's clock runs ahead of the output (the mixer's latency, more on a busy machine): here it
    // reaches the click's end before the output has played any of it. The end must not cut the click.
    const std::vector<int16_t> click = ClickTone();
    {
        auto device = std::make_unique<COpenALSoundDevice>(2, 0x18000);
        ASSERT_TRUE(device->Init());
        CSoundWorld world(std::move(device));
        CSound* sound = world.PlayTemporary("click", 4);
        ASSERT_NE(sound->GetVoice(), nullptr);
        const TAlName source = static_cast<COpenALSoundSample*>(sound->GetVoice())->GetSourceName();
        world.Advance(0.3);
        EXPECT_TRUE(world.mSoundMan->GetPlayingList().Empty()) << "the sound has ended by its clock";
        EXPECT_TRUE(WaitUntil([&] { return AlGetSourcei(source, AlSourceState) != AlPlaying; }));
        WaitUntil([] { return false; }, 0.05);
        EXPECT_EQ(world.mMessages.GetTexts(), std::vector<std::string>());
    }
    ExpectSame(click, Recorded());

    // A stop on purpose ends the output at once.
    {
        auto device = std::make_unique<COpenALSoundDevice>(2, 0x18000);
        ASSERT_TRUE(device->Init());
        CSoundWorld world(std::move(device));
        CSound* sound = world.PlayTemporary("click", 4);
        const TAlName source = static_cast<COpenALSoundSample*>(sound->GetVoice())->GetSourceName();
        sound->Stop();
        EXPECT_EQ(AlGetSourcei(source, AlSourceState), AlStopped);
        // Long enough for the writer to record the click, had it gone on.
        WaitUntil([] { return false; }, 0.3);
    }
    EXPECT_LT(Span(Recorded(), 2).second, static_cast<size_t>(kRate * 0.1))
        << "the click went on after its stop";
}
} // namespace

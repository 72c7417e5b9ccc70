// Voices, their buffer queue and the device over OpenAL Soft's null driver (ALSOFT_DRIVERS=null): the
// sources mix in real time without sound, and their state is read back through the OpenAL layer.

#include "audio/OpenALError.h"
#include "audio/OpenALSoundDevice.h"
#include "audio/OpenALSoundSample.h"
#include "audio/SoundSamplePool.h"
#include "audio/SoundThread.h"
#include "core/MemoryStream.h"
#include "platform/audio/OpenAL.h"
#include "tests/audio/AudioTestSupport.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/WaveFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace
{
using TBytes = std::vector<uint8_t>;

// Update() prints this to stdout when it finds both stream buffers played out. The two underrun
// tests compare the captured output with it exactly, line break included.
const char* const kUnderrunLine = "-- 2 processed buffers.-----------------------------------\n";

// 8-bit mono: a byte is a sample; at 22050 Hz a 4096-byte buffer lasts 0.19 s, at 8000 Hz 0.51 s.
std::unique_ptr<CSoundDataSource> Mono8(size_t iBytes, int iRate = 22050)
{
    // With one channel of 8 bits a block is one byte, so iBytes is also the PCM length, and 4097
    // is one byte more than a 4096-byte buffer holds.
    return LoadSource(BuildWave(1, iRate, 8, Ramp(iBytes)));
}

class OpenALVoiceTest : public ::testing::Test
{
protected:
    // A device of two voices with stream buffers of iBufferSize bytes; the first voice is the one tested.
    void Open(int32_t iBufferSize = 4096)
    {
        mDevice = std::make_unique<COpenALSoundDevice>(2, iBufferSize);
        ASSERT_TRUE(mDevice->Init());
        // The voice belongs to the device; the test only borrows the pointer, so it must not be
        // used once mDevice is reset.
        mVoice = static_cast<COpenALSoundSample*>(mDevice->GetVoices()[0]);
    }
    void TearDown() override
    {
        // The device goes before the check, so panics raised while it shuts down count as well. A
        // test that provokes a panic has to call mPanics.Clear() before it ends.
        mDevice.reset();
        EXPECT_EQ(mPanics.GetTexts(), std::vector<std::string>());
    }
    // Asks the OpenAL source itself and not the voice's own flags, so a test can compare the two.
    // It needs Open() first, since mVoice is null until then.
    int32_t Query(EAlParam iParam) { return AlGetSourcei(mVoice->GetSourceName(), iParam); }
    int32_t State() { return Query(AlSourceState); }
    int32_t Processed() { return Query(AlBuffersProcessed); }

    CMessageRecorder mPanics; // outlives the device
    std::unique_ptr<COpenALSoundDevice> mDevice;
    COpenALSoundSample* mVoice = nullptr;
};

// Goes through the factory instead of Open(), so the fixture's mDevice and mVoice stay null here
// and the local device is gone before TearDown() runs.
TEST_F(OpenALVoiceTest, TheDeviceOpensAndSetsTheListenersGain)
{
    std::unique_ptr<CSoundDevice> device(CSoundDevice::Create(16, 0x18000));
    ASSERT_NE(device, nullptr);
    EXPECT_FALSE(device->IsSilent()) << "the default device stands in for \"Generic Software\"";
    EXPECT_EQ(device->GetVoices().size(), 16u);
    EXPECT_EQ(device->GetPool()->GetFreeCount(), 16u);
    device->SetMasterVolume(0.5f);
    EXPECT_FLOAT_EQ(AlGetListenerGain(), 0.5f);
}

TEST_F(OpenALVoiceTest, ASoundOfExactlyTheBufferSizeIsUploadedWholeAndOneByteMoreIsStreamed)
{
    Open(4096);
    auto exact = Mono8(4096);
    // 4096 bytes fit the 4096-byte buffer, so the sound becomes buffer 0, attached directly to the
    // source, with no queue.
    mVoice->SetData(exact.get());
    EXPECT_FALSE(mVoice->IsStreaming());
    EXPECT_EQ(mVoice->GetFormat(), AlFormatMono8);
    EXPECT_EQ(mVoice->GetFrequency(), 22050);
    EXPECT_EQ(static_cast<TAlName>(Query(AlBuffer)), mVoice->GetBuffer(0));
    EXPECT_EQ(AlGetBufferSize(mVoice->GetBuffer(0)), 4096);
    EXPECT_EQ(Query(AlByteOffset), 0);
    mVoice->Play();
    EXPECT_EQ(State(), AlPlaying);
    EXPECT_FALSE(mVoice->Update()) << "a voice that is not streamed leaves the thread's list";

    auto longer = Mono8(4097);
    mVoice->SetData(longer.get());
    EXPECT_FALSE(mVoice->IsPlaying()) << "binding stops the voice";
    EXPECT_TRUE(mVoice->IsStreaming());
    // OpenAL refuses to queue buffers on a source that still has a static one attached. Binding
    // streamed data must therefore detach buffer 0 of the previous sound before Play() queues
    // anything.
    EXPECT_EQ(Query(AlBuffer), 0);
    mVoice->Play();
    // Play() fills both buffers before the source starts: 4097 bytes split into 4096 for buffer 0
    // and the remaining 1 for buffer 1.
    EXPECT_EQ(mVoice->GetQueuedBuffers(), (std::vector<TAlName>{mVoice->GetBuffer(0), mVoice->GetBuffer(1)}));
    EXPECT_EQ(Query(AlBuffersQueued), 2);
    EXPECT_EQ(AlGetBufferSize(mVoice->GetBuffer(0)), 4096);
    EXPECT_EQ(AlGetBufferSize(mVoice->GetBuffer(1)), 1);
    // The reader has already given its last byte, but the queue has not played out, so the voice
    // must stay in the thread's list.
    EXPECT_TRUE(mVoice->Update());
    mVoice->Stop();
    EXPECT_EQ(Query(AlBuffersQueued), 0);
    EXPECT_TRUE(mVoice->GetQueuedBuffers().empty());
}

TEST_F(OpenALVoiceTest, ALoopingStreamWrapsToItsStartInsideAChunk)
{
    Open(4096);
    const TBytes pcm = Ramp(4096 + 100);
    auto source = LoadSource(BuildWave(1, 22050, 8, pcm));
    // The flag must be set before Play(), because Play() already fills the second buffer and the
    // wrap happens during that fill.
    mVoice->SetLoop(true);
    mVoice->SetData(source.get());
    mVoice->Play();
    EXPECT_EQ(AlGetBufferSize(mVoice->GetBuffer(1)), 4096);
    // The second chunk: the last 100 bytes, then the sound again from its start.
    TBytes expected(pcm.begin() + 4096, pcm.end());
    expected.insert(expected.end(), pcm.begin(), pcm.begin() + 3996);
    EXPECT_EQ(mVoice->GetLastChunk(), expected);
    EXPECT_EQ(mVoice->GetReaderPosition(), 3996u);
    // The voice loops a stream by refilling it from the reader. OpenAL's own looping would repeat
    // the queued buffers instead, so it stays off.
    EXPECT_EQ(Query(AlLooping), 0);
}

TEST_F(OpenALVoiceTest, TheTailIsQueuedAloneAfterAnUnderrunAndTheVoiceStopsAfterIt)
{
    Open(4096);
    // 12192 bytes at 8000 Hz: each full buffer lasts 0.512 s and the 4000-byte tail 0.5 s, long
    // enough to check the restarted source before it runs dry again.
    auto source = Mono8(2 * 4096 + 4000, 8000); // a tail of half a second
    mVoice->SetData(source.get());
    mVoice->Play();
    // The test starts the voice directly and calls Update() by hand. Both buffers can only count
    // as processed, after about 1.02 s, while nothing refills the queue.
    ASSERT_TRUE(WaitUntil([&] { return Processed() == 2; }));
    EXPECT_EQ(State(), AlStopped) << "the source ran dry";
    bool kept = false;
    // CaptureStdout() returns the printed text, so the result of Update() leaves the lambda
    // through the captured variable.
    const std::string output = CaptureStdout([&] { kept = mVoice->Update(); });
    EXPECT_TRUE(kept);
    EXPECT_EQ(output, kUnderrunLine);
    EXPECT_EQ(mVoice->GetLastProcessed(), 2);
    EXPECT_EQ(mVoice->GetQueuedBuffers(), std::vector<TAlName>{mVoice->GetBuffer(0)})
        << "only the filled one";
    EXPECT_EQ(AlGetBufferSize(mVoice->GetBuffer(0)), 4000);
    EXPECT_EQ(Query(AlBuffersQueued), 1);
    // OpenAL stops a source whose queue runs out, and queueing another buffer does not start it
    // again. Update() has to play it explicitly.
    EXPECT_NE(State(), AlStopped) << "started again";

    ASSERT_TRUE(WaitUntil([&] { return Processed() == 1; }));
    // With the tail played and the reader at its end, Update() clears the queue and the playing
    // flag and returns false.
    EXPECT_FALSE(mVoice->Update());
    EXPECT_FALSE(mVoice->IsPlaying());
    EXPECT_TRUE(mVoice->GetQueuedBuffers().empty());
    EXPECT_EQ(State(), AlStopped);
}

TEST_F(OpenALVoiceTest, APausedVoiceIsNotStartedAgainAfterAnUnderrunButResumes)
{
    Open(4096);
    auto source = Mono8(2 * 4096 + 4000, 8000);
    mVoice->SetData(source.get());
    mVoice->Play();
    ASSERT_TRUE(WaitUntil([&] { return Processed() == 2; }));
    // The source has already stopped by itself, and pausing a stopped source changes nothing in
    // OpenAL. That the voice is paused is known only to the voice, and Update() must heed it when
    // it refills the queue.
    mVoice->Pause();
    const std::string output = CaptureStdout([&] { EXPECT_TRUE(mVoice->Update()); });
    EXPECT_EQ(output, kUnderrunLine);
    EXPECT_EQ(State(), AlStopped) << "the paused voice stays silent";
    EXPECT_TRUE(mVoice->IsPlaying()) << "pausing keeps the playing flag";
    mVoice->Resume();
    EXPECT_NE(State(), AlStopped);
    // Update() had already read the tail while the voice was paused: 8192 + 4000 = 12192. Resume()
    // only starts what is queued.
    EXPECT_EQ(mVoice->GetReaderPosition(), 2u * 4096 + 4000) << "no refill on resume";
}

TEST_F(OpenALVoiceTest, OnlyAVoiceThatIsNotStreamedLoopsInOpenAL)
{
    Open(4096);
    auto streamed = Mono8(5000);
    mVoice->SetData(streamed.get());
    // 5000 bytes exceed the buffer, so the flag is kept in the voice and not passed to OpenAL.
    // Binding the 3000-byte sound later passes it on.
    mVoice->SetLoop(true);
    EXPECT_EQ(Query(AlLooping), 0);
    auto whole = Mono8(3000);
    mVoice->SetData(whole.get());
    EXPECT_EQ(Query(AlLooping), 1) << "the loop flag stays with the voice";
    mVoice->SetLoop(false);
    EXPECT_EQ(Query(AlLooping), 0);
}

TEST_F(OpenALVoiceTest, SeekingAStreamedVoiceGoesOnFromThereAlsoWhenPaused)
{
    Open(4096);
    // Three seconds at one byte per sample, 66150 bytes, so that even from 2 s (byte 44100) two
    // full buffers of 4096 remain to be read.
    auto source = Mono8(3 * 22050);
    mVoice->SetData(source.get());
    mVoice->Play();
    mVoice->Seek(1.0f);
    EXPECT_TRUE(mVoice->IsPlaying());
    EXPECT_EQ(State(), AlPlaying);
    EXPECT_EQ(mVoice->GetReaderPosition(), 22050u + 2 * 4096) << "both buffers filled from 1 s on";
    mVoice->Pause();
    EXPECT_EQ(State(), AlPaused);
    mVoice->Seek(2.0f);
    EXPECT_EQ(State(), AlPlaying) << "a paused voice plays again after a seek";
    EXPECT_EQ(mVoice->GetReaderPosition(), 44100u + 2 * 4096);
    mVoice->Stop();
    // On a stopped voice a seek moves just the reader, to 0.5 * 22050 = 11025, and fills no
    // buffers.
    mVoice->Seek(0.5f);
    EXPECT_FALSE(mVoice->IsPlaying());
    EXPECT_EQ(mVoice->GetReaderPosition(), 11025u);
}

TEST_F(OpenALVoiceTest, SeekingAVoiceThatIsNotStreamedStartsItAgainFromItsStart)
{
    Open(0x18000);
    auto source = Mono8(2 * 22050);
    mVoice->SetData(source.get());
    mVoice->Play();
    // Half a second must have played first. A restart from 0 then lies clearly below the old
    // offset, while the requested 1.5 s would be byte 33075, well above it.
    ASSERT_TRUE(WaitUntil([&] { return Query(AlByteOffset) > 11025; }));
    const int32_t before = Query(AlByteOffset);
    mVoice->Seek(1.5f);
    EXPECT_EQ(State(), AlPlaying);
    EXPECT_LT(Query(AlByteOffset), before);
}

TEST_F(OpenALVoiceTest, AResumedVoiceGoesOnWhereItWasPaused)
{
    Open(0x18000);
    // Two seconds of 16-bit mono are 88200 bytes, which fit the buffer of 0x18000 (98304) bytes,
    // so the byte offset counts within the whole sound. The 4410 bytes waited for are 0.1 s.
    auto source = LoadSource(BuildWave(1, 22050, 16, SampleBytes(MakeTone(2.0, 22050, 440.0, 8000))));
    mVoice->SetData(source.get());
    mDevice->Play(mVoice);
    ASSERT_TRUE(WaitUntil([&] { return Query(AlByteOffset) > 4410; }));
    mVoice->Pause();
    EXPECT_EQ(State(), AlPaused);
    const int32_t paused = Query(AlByteOffset);
    mDevice->Resume(mVoice);
    EXPECT_EQ(State(), AlPlaying);
    EXPECT_GE(Query(AlByteOffset), paused) << "not back at the start";
}

TEST_F(OpenALVoiceTest, GainsAreTheSourcesAndOpenALErrorsArePanicsThatGoOn)
{
    Open();
    mVoice->SetVolume(0.25f);
    EXPECT_FLOAT_EQ(AlGetSourcef(mVoice->GetSourceName(), AlGain), 0.25f);
    // OpenAL does not accept a negative gain and leaves the source at 0.25. The error is reported
    // as a panic, and the call returns normally.
    mVoice->SetVolume(-1.0f);
    const std::vector<TMessage> messages = mPanics.GetMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].mText, "Invalid Value");
    EXPECT_EQ(messages[0].mFile, "OpenALSoundSample");
    // Finding the prefix at position 0 means the caption starts with it; the line number after it
    // is left open.
    EXPECT_EQ(messages[0].mCaption.rfind("Panic. File: OpenALSoundSample line: ", 0), 0u);
    EXPECT_FLOAT_EQ(AlGetSourcef(mVoice->GetSourceName(), AlGain), 0.25f);
    mPanics.Clear();
}

TEST_F(OpenALVoiceTest, WithoutAContextAnErrorHasNoTextOfItsOwn)
{
    // No device was opened, so no context is current. The caption shows that the directory and the
    // extension are taken off the path.
    EXPECT_FALSE(CheckOpenALError("audio/OpenALSoundDevice.cpp", 12));
    const std::vector<TMessage> messages = mPanics.GetMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].mText, "Unknown OpenAL error");
    EXPECT_EQ(messages[0].mCaption, "Panic. File: OpenALSoundDevice line: 12");
    mPanics.Clear();
}

TEST_F(OpenALVoiceTest, TheSoundThreadKeepsALoopingStreamPlayingAndShutdownEndsPromptly)
{
    Open(4096);
    auto source = Mono8(5000);
    mVoice->SetLoop(true);
    mVoice->SetData(source.get());
    mDevice->Play(mVoice);
    CSoundThread* thread = mDevice->GetThread();
    // Counted after Play(), so the three further passes waited for all happen while the voice is
    // in the thread's list.
    const uint64_t passes = thread->GetPassCount();
    ASSERT_TRUE(WaitUntil([&] { return thread->GetPassCount() >= passes + 3; }));
    EXPECT_TRUE(thread->Contains(mVoice));
    EXPECT_TRUE(mVoice->IsPlaying());
    const auto start = std::chrono::steady_clock::now();
    // The device is destroyed with the voice still playing, so its destructor has to end the
    // running thread. TearDown() then resets an empty pointer.
    mDevice.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST_F(OpenALVoiceTest, AStreamOfDataDestroyedOrReloadedWhilePlayingStops)
{
    Open(4096);
    auto destroyed = Mono8(10 * 4096);
    mVoice->SetLoop(true);
    mVoice->SetData(destroyed.get());
    mDevice->Play(mVoice);
    ASSERT_TRUE(WaitUntil([&] { return mDevice->GetThread()->GetPassCount() >= 2; }));
    // Checked without waiting: when the source's destructor returns, the voice must already have
    // dropped the data, although the thread was serving it.
    destroyed.reset();
    EXPECT_EQ(mVoice->GetData(), nullptr);
    EXPECT_FALSE(mVoice->IsPlaying());

    auto reloaded = Mono8(10 * 4096);
    // Looping is turned off again so that a reader at its end also ends the voice.
    mVoice->SetLoop(false);
    mVoice->SetData(reloaded.get());
    mDevice->Play(mVoice);
    const TBytes other = BuildWave(1, 22050, 8, Ramp(100));
    CMemoryStream stream(other.data(), static_cast<uint32_t>(other.size()));
    ASSERT_TRUE(reloaded->Load(&stream));
    EXPECT_EQ(mVoice->GetData(), reloaded.get()) << "the voice keeps its old reader";
    // Buffers queued before the reload still have to play out, so the end is waited for. Leaving
    // the thread's list is a separate step and gets its own wait.
    ASSERT_TRUE(WaitUntil([&] { return !mVoice->IsPlaying(); })) << "which is at its end";
    ASSERT_TRUE(WaitUntil([&] { return !mDevice->GetThread()->Contains(mVoice); }));
}
} // namespace

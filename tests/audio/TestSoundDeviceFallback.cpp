// No output device (ALSOFT_DRIVERS names a driver that does not exist): the silent device takes over with
// one console line and no panic, and the sound manager starts on it.

#include "audio/SoundDevice.h"
#include "audio/SoundSample.h"
#include "audio/SoundThread.h"
#include "sound/SoundMan.h"
#include "tests/audio/AudioTestSupport.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/WaveFile.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Three tests cover opening the silent device, failing to open any, and running the sound manager
// on the silent one. Each puts a CMessageRecorder in place before the call under test, so that a
// panic raised there is counted. Standard output is captured around the steps whose console line
// matters. The end of the played voice and the first pass of the manager's thread are waited for,
// since both happen on the sound thread.
TEST(SoundDeviceFallback, TheSilentDeviceTakesOverWithoutAPanic)
{
    CMessageRecorder panics;
    std::unique_ptr<CSoundDevice> device;
    const std::string output = CaptureStdout([&] { device.reset(CSoundDevice::Create(16, 0x18000)); });
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(device->IsSilent());
    EXPECT_NE(output.find("No sound device could be opened: sound is off\n"), std::string::npos) << output;
    EXPECT_EQ(device->GetVoices().size(), 16u);
    EXPECT_EQ(panics.GetCount(), 0u);

    auto source = LoadSource(BuildWave(1, 22050, 16, SampleBytes(MakeTone(1.0, 22050, 440.0, 8000))));
    CSoundSample* voice = device->Acquire(0);
    voice->SetData(source.get());
    device->Play(voice);
    EXPECT_TRUE(voice->IsPlaying()) << "until the next pass of the sound thread";
    ASSERT_TRUE(WaitUntil([&] { return !voice->IsPlaying(); }));
    EXPECT_EQ(panics.GetCount(), 0u);
}

TEST(SoundDeviceFallback, NoDeviceAtAllIsAPanic)
{
    CMessageRecorder panics;
    // Asking for 0 voices reaches the failure of both devices without any special setup. Create
    // reports it in two ways, a null result and exactly one panic.
    EXPECT_EQ(CSoundDevice::Create(0, 0x18000), nullptr) << "neither device starts without voices";
    const std::vector<TMessage> messages = panics.GetMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].mText, "Cannot init sound device");
    EXPECT_EQ(messages[0].mFile, "SoundDevice");
}

TEST(SoundDeviceFallback, TheSoundManagerStartsOnTheSilentDeviceAndStopsItsThread)
{
    CMessageRecorder panics;
    auto soundMan = std::make_unique<CSoundMan>();
    // The constructor opens no device; Init does, with the same 16 voices and 0x18000 bytes that
    // the first test passes by hand.
    EXPECT_EQ(soundMan->GetDevice(), nullptr);
    ASSERT_TRUE(soundMan->Init());
    ASSERT_NE(soundMan->GetDevice(), nullptr);
    EXPECT_TRUE(soundMan->GetDevice()->IsSilent());
    EXPECT_EQ(soundMan->GetDevice()->GetVoices().size(), 16u);
    EXPECT_EQ(soundMan->GetDevice()->GetBufferSize(), 0x18000);
    CSoundThread* thread = soundMan->GetDevice()->GetThread();
    // One finished pass shows that the thread is running, so the line captured below comes from
    // stopping a live thread.
    ASSERT_TRUE(WaitUntil([&] { return thread->GetPassCount() >= 1; }));
    const std::string output = CaptureStdout([&] { soundMan.reset(); });
    EXPECT_EQ(output, "Sound thread stopped\n");
    EXPECT_EQ(panics.GetCount(), 0u);
}
} // namespace

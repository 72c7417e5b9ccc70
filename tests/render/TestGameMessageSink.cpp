/*
 * Checks where panics and messages go once the game's sink is installed: to stderr, and to a
 * message box where the environment allows one. Environment variables choose the route, stderr is
 * captured around the calls, and a fake box function notes what would be shown. A box for a panic
 * on another thread waits until the main thread pumps events. Sink and box function are global, so
 * the tests put them back at the end.
 */
#include "platform/window/EventPump.h"
#include "platform/window/MessageBox.h"
#include "render/GameMessageSink.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

TEST(GameMessageSink, InstalledSinkWritesPanicsToStderrWithoutABox)
{
    CEnvironmentVariable panic("VELLOMIRE_PANIC");
    panic.Set("stderr");
    CEnvironmentVariable display("DISPLAY");
    display.Set(":0"); // a box would be chosen but for VELLOMIRE_PANIC
    InstallGameMessageSink();
    ::testing::internal::CaptureStderr();
    // The percent signs must come out unchanged: used as a format, the text would read arguments
    // that nobody passed.
    Panic("Registry", 117, "100% %s %n");
    ShowMessage("Box caption", "plain text");
    std::string output = ::testing::internal::GetCapturedStderr();
    SetMessageSink(MessageSink());
    EXPECT_NE(output.find("[Panic. File: Registry line: 117] 100% %s %n"), std::string::npos) << output;
    EXPECT_NE(output.find("[Box caption] plain text"), std::string::npos) << output;
}

namespace
{
std::atomic<int> gBoxes{0};
std::atomic<bool> gBoxOnMainThread{false};
std::string gBoxText;

void FakeBox(const char* iCaption, const char* iText)
{
    gBoxText = iText;
    // Evaluated on the calling thread, so it tells which thread showed the box.
    gBoxOnMainThread = IsMainThread();
    ++gBoxes;
}

TEST(GameMessageSink, APanicOnAnotherThreadReturnsAtOnceAndItsBoxComesAtTheNextPump)
{
    CEnvironmentVariable panic("VELLOMIRE_PANIC");
    panic.Unset();
    CEnvironmentVariable display("DISPLAY");
    display.Set(":0");
    CEnvironmentVariable driver("SDL_VIDEODRIVER");
    driver.Set("x11"); // a box is chosen
    MessageBoxFunction previous = SetMessageBoxFunction(FakeBox);
    gBoxes = 0;
    InstallGameMessageSink();
    ::testing::internal::CaptureStderr();
    std::thread soundThread([] { Panic("OpenALSoundSample", 88, "Invalid Value"); });
    soundThread.join(); // returns: nothing waits for the player
    std::string output = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(output.find("[Panic. File: OpenALSoundSample line: 88] Invalid Value"), std::string::npos)
        << output;
    EXPECT_EQ(gBoxes.load(), 0);

    driver.Set("offscreen"); // the pump itself runs without a display
    {
        CEventPump pump;
        pump.Pump();
    }
    EXPECT_EQ(gBoxes.load(), 1);
    EXPECT_TRUE(gBoxOnMainThread.load());
    EXPECT_EQ(gBoxText, "Invalid Value");

    // The offscreen driver was for the pump only; a box needs this one again.
    driver.Set("x11");
    ::testing::internal::CaptureStderr();
    Panic("Registry", 5, "on the main thread");
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(gBoxes.load(), 2) << "the main thread shows its box at once";
    SetMessageSink(MessageSink());
    SetMessageBoxFunction(previous);
}
} // namespace

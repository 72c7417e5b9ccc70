#include "render/GameMessageSink.h"
#include "tests/support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <string>

TEST(GameMessageSink, InstalledSinkWritesPanicsToStderrWithoutABox)
{
    CEnvironmentVariable panic("VELLOMIRE_PANIC");
    panic.Set("stderr");
    CEnvironmentVariable display("DISPLAY");
    display.Set(":0"); // a box would be chosen but for VELLOMIRE_PANIC
    InstallGameMessageSink();
    ::testing::internal::CaptureStderr();
    Panic("Registry", 117, "100% %s %n");
    ShowMessage("Box caption", "plain text");
    std::string output = ::testing::internal::GetCapturedStderr();
    SetMessageSink(MessageSink());
    EXPECT_NE(output.find("[Panic. File: Registry line: 117] 100% %s %n"), std::string::npos) << output;
    EXPECT_NE(output.find("[Box caption] plain text"), std::string::npos) << output;
}

#include "platform/window/MessageBox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

namespace
{
TEST(MessageBoxSink, ChoiceFollowsTheEnvironment)
{
    using TEnv = std::map<std::string, std::string>;
    const struct
    {
        const char* mName;
        TEnv mEnv;
        EMessageSinkKind mKind;
    } cases[] = {
        {"X display", {{"DISPLAY", ":0"}}, EMessageSinkKind::Box},
        {"Wayland display", {{"WAYLAND_DISPLAY", "wayland-0"}}, EMessageSinkKind::Box},
        {"no display", {}, EMessageSinkKind::Stderr},
        {"empty display names", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, EMessageSinkKind::Stderr},
        {"asked for stderr", {{"DISPLAY", ":0"}, {"VELLOMIRE_PANIC", "stderr"}}, EMessageSinkKind::Stderr},
        {"other panic setting", {{"DISPLAY", ":0"}, {"VELLOMIRE_PANIC", "box"}}, EMessageSinkKind::Box},
        {"offscreen driver", {{"DISPLAY", ":0"}, {"SDL_VIDEODRIVER", "offscreen"}}, EMessageSinkKind::Stderr},
        {"dummy driver", {{"DISPLAY", ":0"}, {"SDL_VIDEODRIVER", "DUMMY"}}, EMessageSinkKind::Stderr},
        {"driver list led by offscreen",
         {{"DISPLAY", ":0"}, {"SDL_VIDEODRIVER", "offscreen,x11"}},
         EMessageSinkKind::Stderr},
        {"x11 driver", {{"DISPLAY", ":0"}, {"SDL_VIDEODRIVER", "x11"}}, EMessageSinkKind::Box},
        {"driver name only starting like one",
         {{"DISPLAY", ":0"}, {"SDL_VIDEODRIVER", "dummyx"}},
         EMessageSinkKind::Box},
    };
    for (const auto& c : cases)
    {
        const TEnv& env = c.mEnv;
        EnvironmentReader reader = [&env](const char* iName) -> const char*
        {
            auto found = env.find(iName);
            return found == env.end() ? nullptr : found->second.c_str();
        };
        EXPECT_EQ(ChooseMessageSinkKind(reader), c.mKind) << c.mName;
    }
}
} // namespace

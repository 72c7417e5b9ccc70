/*
 * Checks where messages go and on which thread boxes appear. The first test feeds made-up
 * environments to the choice between a box and stderr. The second replaces the function that shows
 * a box with a recorder, queues boxes from a worker thread and lets the main thread's event pump
 * show them.
 */
#include "platform/window/EventPump.h"
#include "platform/window/MessageBox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace
{
TEST(MessageBoxSink, ChoiceFollowsTheEnvironment)
{
    using TEnv = std::map<std::string, std::string>;
    // A box needs a non-empty display name, and two settings overrule it: VELLOMIRE_PANIC set to
    // stderr, or a driver list that starts with offscreen or dummy. Driver names match whole and
    // in any case, so DUMMY counts and dummyx does not.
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
        // Returns null for an unset name, like getenv, which keeps unset apart from empty. The
        // returned pointers belong to the case's map, which outlives the call.
        EnvironmentReader reader = [&env](const char* iName) -> const char*
        {
            auto found = env.find(iName);
            return found == env.end() ? nullptr : found->second.c_str();
        };
        EXPECT_EQ(ChooseMessageSinkKind(reader), c.mKind) << c.mName;
    }
}
} // namespace

namespace
{
// Stands in for SDL's box: records what would have been shown, and on which thread.
struct TShownBox
{
    std::string mCaption;
    std::string mText;
    bool mOnMainThread;
};
// Needs no lock: the worker only queues, and RecordBox runs on the main thread.
std::vector<TShownBox> gShown;

void RecordBox(const char* iCaption, const char* iText)
{
    gShown.push_back({iCaption, iText, IsMainThread()});
}

TEST(MessageBoxQueue, BoxesQueuedOnAnotherThreadAreShownAtTheMainThreadsNextPump)
{
    gShown.clear();
    MessageBoxFunction previous = SetMessageBoxFunction(RecordBox);
    EXPECT_TRUE(IsMainThread());
    bool workerIsMain = true;
    std::thread worker(
        [&]
        {
            workerIsMain = IsMainThread();
            QueueMessageBox("first caption", "first text");
            // The percent signs must arrive unchanged, which fails if the text is ever used as a
            // format string.
            QueueMessageBox("second caption", "100% %s");
        });
    // Joining first makes workerIsMain readable and ensures that both boxes are queued before the
    // pump runs.
    worker.join();
    EXPECT_FALSE(workerIsMain);
    EXPECT_TRUE(gShown.empty()) << "nothing is shown off the main thread";
    {
        CEventPump pump;
        pump.Pump();
    }
    ASSERT_EQ(gShown.size(), 2u);
    EXPECT_EQ(gShown[0].mCaption, "first caption");
    EXPECT_EQ(gShown[1].mText, "100% %s");
    EXPECT_TRUE(gShown[0].mOnMainThread);
    EXPECT_EQ(ShowQueuedMessageBoxes(), 0u) << "each box once";
    // On the main thread a box is shown at once, without a pump.
    ShowMessageBox("direct", "box");
    EXPECT_EQ(gShown.size(), 3u);
    SetMessageBoxFunction(previous);
}
} // namespace

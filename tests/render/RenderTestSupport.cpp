#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// Every window in these tests is made by SDL's offscreen driver: no display is needed or touched.
class COffscreenVideo : public ::testing::Environment
{
public:
    void SetUp() override { setenv("SDL_VIDEODRIVER", "offscreen", 1); }
};

::testing::Environment* const gOffscreenVideo = ::testing::AddGlobalTestEnvironment(new COffscreenVideo);
} // namespace

#include "platform/os/InstanceLock.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace
{
TEST(InstanceLock, LivesInTheRuntimeFolderElseInTheTemporaryFolderWithTheUserId)
{
    CTempDir temp;
    CEnvironmentVariable runtime("XDG_RUNTIME_DIR");
    CEnvironmentVariable temporary("TMPDIR");
    runtime.Set(temp.GetPath() + "run");
    temporary.Set(temp.GetPath());
    // A runtime folder that does not exist is no place for it.
    const std::string fallback = GetInstanceLockPath("Zavri_Pellorin");
    EXPECT_EQ(fallback.rfind(temp.GetPath() + "Zavri_Pellorin-", 0), 0u) << fallback;
    EXPECT_EQ(fallback.substr(fallback.size() - 5), ".lock");
    EXPECT_GT(fallback.size(), (temp.GetPath() + "Zavri_Pellorin-.lock").size());

    std::filesystem::create_directory(temp.GetPath() + "run");
    EXPECT_EQ(GetInstanceLockPath("Zavri_Pellorin"), temp.GetPath() + "run/Zavri_Pellorin.lock");
    runtime.Unset();
    temporary.Unset();
    EXPECT_EQ(GetInstanceLockPath("x").rfind("/tmp/x-", 0), 0u);
}

TEST(InstanceLock, IsHeldOnceTaken)
{
    CTempDir temp;
    const std::string path = temp.GetPath() + "game.lock";
    EXPECT_EQ(AcquireInstanceLock(path), EInstanceLock::Acquired);
    EXPECT_TRUE(std::filesystem::exists(path));
    // Every attempt opens the file anew, so even this process finds it held now.
    EXPECT_EQ(AcquireInstanceLock(path), EInstanceLock::Held);
    EXPECT_EQ(AcquireInstanceLock(temp.GetPath() + "other.lock"), EInstanceLock::Acquired);
}

TEST(InstanceLock, NeverFollowsALinkOrOpensWhereNothingCanBe)
{
    CTempDir temp;
    std::filesystem::create_symlink(temp.GetPath() + "target", temp.GetPath() + "link.lock");
    EXPECT_NE(AcquireInstanceLock(temp.GetPath() + "link.lock"), EInstanceLock::Acquired);
    EXPECT_FALSE(std::filesystem::exists(temp.GetPath() + "target"));
    EXPECT_EQ(AcquireInstanceLock(temp.GetPath() + "missing/game.lock"), EInstanceLock::Failed);
    EXPECT_EQ(AcquireInstanceLock(""), EInstanceLock::Failed);
}
} // namespace

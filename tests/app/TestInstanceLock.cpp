/*
 * Checks where the instance lock file is placed and what an attempt to take it answers: acquired,
 * held, denied or failed. Each test works in a fresh temporary folder, and the first also steers
 * the path through two environment variables. The lock tests rely on a lock staying taken after
 * the call that acquired it, so a second attempt on the same path in the same test meets it. The
 * permission test makes its attempt in a forked child and reads the outcome from the exit status.
 */
#include "platform/os/InstanceLock.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
    // The user id is not spelled out here: the prefix, the ending and a length above that of an
    // empty id together show that something stands between "-" and ".lock".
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
    // The link dangles on purpose: an open that followed it could create "target", which the check
    // below would notice.
    std::filesystem::create_symlink(temp.GetPath() + "target", temp.GetPath() + "link.lock");
    EXPECT_NE(AcquireInstanceLock(temp.GetPath() + "link.lock"), EInstanceLock::Acquired);
    EXPECT_FALSE(std::filesystem::exists(temp.GetPath() + "target"));
    EXPECT_EQ(AcquireInstanceLock(temp.GetPath() + "missing/game.lock"), EInstanceLock::Failed);
    EXPECT_EQ(AcquireInstanceLock(""), EInstanceLock::Failed);
}

TEST(InstanceLock, ALockThatCannotBeMadeTellsWhy)
{
    CTempDir temp;
    std::filesystem::create_symlink(temp.GetPath() + "target", temp.GetPath() + "link.lock");
    std::filesystem::create_directory(temp.GetPath() + "folder.lock");
    const struct
    {
        std::string mPath;
        std::string mReason;
    } cases[] = {
        {temp.GetPath() + "link.lock", "Too many levels of symbolic links"},
        {temp.GetPath() + "folder.lock", "Is a directory"},
        {temp.GetPath() + "missing/game.lock", "No such file or directory"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mPath);
        std::string reason;
        EXPECT_EQ(EInstanceLock::Failed, AcquireInstanceLock(c.mPath, &reason));
        EXPECT_EQ(c.mReason, reason);
    }
    // The start value shows that neither success nor a held lock writes a reason; only the
    // failures above fill it.
    std::string reason = "untouched";
    EXPECT_EQ(EInstanceLock::Acquired, AcquireInstanceLock(temp.GetPath() + "game.lock", &reason));
    EXPECT_EQ(EInstanceLock::Held, AcquireInstanceLock(temp.GetPath() + "game.lock", &reason));
    EXPECT_EQ("untouched", reason);
}

TEST(InstanceLock, AnotherUsersLockFileIsDeniedNotHeld)
{
    CTempDir temp;
    const std::string path = temp.WriteFile("game.lock", "");
    chmod(path.c_str(), 0);
    // The superuser opens any file: the attempt is made as the unprivileged user "nobody" instead, for whom
    // the folder and the file are someone else's.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // The group is given up first, because after setuid the process no longer has the right to
        // change it.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(3);
        std::string reason;
        const EInstanceLock result = AcquireInstanceLock(path, &reason);
        // _exit skips the destructors and exit handlers the child copied from the parent, so the
        // test's clean-up runs in the parent alone.
        _exit(result == EInstanceLock::Denied ? (reason == "Permission denied" ? 0 : 2) : 1);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status)) << "1: not denied, 2: another reason, 3: no unprivileged user";
}
} // namespace

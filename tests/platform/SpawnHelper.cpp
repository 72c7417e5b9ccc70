// The program the spawn tests start: it changes its own file as an update or a person would, then starts
// its running image again, and tells by its exit status whether that worked, and left no copy of the image
// behind, (0) or not (1, with the reason on stderr). Started with "--child" it is that image, and ends
// with 42. Started with "--end-with-waiter" it is a program a bounded run starts that ends with its waiter
// (EndWithWaiter): it says "ready" on its descriptor 3 and then sleeps until it is ended.
#include "platform/os/BoundedProcess.h"
#include "platform/os/Process.h"
#include "platform/os/Spawn.h"

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
constexpr int kChildStatus = 42;

// Puts another program (a shell script that ends with 7) in place of iPath, as an upgrade renames one over
// it.
bool Replace(const std::string& iPath)
{
    const std::string other = iPath + ".new";
    FILE* file = std::fopen(other.c_str(), "w");
    if (!file)
        return false;
    std::fputs("#!/bin/sh\nexit 7\n", file);
    std::fclose(file);
    return chmod(other.c_str(), 0755) == 0 && std::rename(other.c_str(), iPath.c_str()) == 0;
}

bool ChangeOwnFile(const std::string& iHow, const std::string& iPath)
{
    if (iHow == "deleted")
        return unlink(iPath.c_str()) == 0;
    if (iHow == "replaced")
        return Replace(iPath);
    if (iHow == "unexecutable")
        return chmod(iPath.c_str(), 0644) == 0;
    if (iHow == "unreadable")
        return chmod(iPath.c_str(), 0) == 0;
    return iHow == "unchanged";
}

// Whether this process holds a descriptor of a copy of its image (a file in memory named for it).
bool HoldsImageCopy()
{
    DIR* folder = opendir("/proc/self/fd");
    if (!folder)
        return false;
    bool holds = false;
    while (const dirent* entry = readdir(folder))
    {
        char link[256] = {};
        const std::string path = std::string("/proc/self/fd/") + entry->d_name;
        if (readlink(path.c_str(), link, sizeof(link) - 1) > 0 && std::strstr(link, "/memfd:vellomire-image"))
            holds = true;
    }
    closedir(folder);
    return holds;
}

int StartOwnImage()
{
    TSpawnRequest request;
    request.mArguments = {"spawn-helper", "--child"};
    request.mProgram = ESpawnProgram::RunningImage;
    std::string why;
    const int child = SpawnProcess(request, why);
    if (child < 0)
    {
        std::fprintf(stderr, "not started: %s\n", why.c_str());
        return 1;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
    {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != kChildStatus)
    {
        std::fprintf(stderr, "the image started ended with %d\n", status);
        return 1;
    }
    if (HoldsImageCopy())
    {
        std::fprintf(stderr, "a copy of the image is kept after its child ran it\n");
        return 1;
    }
    return 0;
}
} // namespace

int main(int iArgc, char** iArgv)
{
    PrepareProcess();
    const std::string what = iArgc > 1 ? iArgv[1] : "";
    if (what == "--child")
        return kChildStatus;
    if (what == "--end-with-waiter")
    {
        if (!EndWithWaiter() || !WriteBoundedOutput("ready", 5))
            return 1;
        for (;;)
            pause();
    }
    if (what == "--standard-descriptors")
    {
        // Whatever it opens next lands above 0, 1 and 2, however it was started.
        const int opened = open("/dev/null", O_RDONLY);
        return opened > 2 && fcntl(0, F_GETFD) >= 0 && fcntl(1, F_GETFD) >= 0 ? 0 : 1;
    }
    if (what == "--after" && iArgc == 3)
    {
        if (!ChangeOwnFile(iArgv[2], GetExecutablePath()))
        {
            std::perror("changing its own file");
            return 2;
        }
        return StartOwnImage();
    }
    return 3;
}

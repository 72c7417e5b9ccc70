#pragma once

#include <string>

// The lock that keeps a second copy of the game from starting: an exclusive flock on a per-user lock file.

// What AcquireInstanceLock found.
enum class EInstanceLock
{
    Acquired, // this process holds the lock now, until it ends
    Held,     // another process holds it
    Denied,   // the file may not be opened (another user's file, a folder we may not write): nothing is known
    Failed    // the lock cannot be made (a folder or a link in its place, no space, no folder): no protection
};

// Where the lock named iName lives: "$XDG_RUNTIME_DIR/<name>.lock" when that variable names a folder,
// else "<temporary folder>/<name>-<user id>.lock" (the temporary folder is $TMPDIR, else "/tmp").
std::string GetInstanceLockPath(const std::string& iName);

// Opens (creating, mode 0600, never through a symbolic link) the file and takes an exclusive lock on it
// without waiting. When acquired, the descriptor is never closed: the kernel drops the lock when the process
// ends, however it ends. Each call opens the file anew, so a second call in the same process finds it held.
// oReason, when given, receives the system's reason for Denied and Failed.
EInstanceLock AcquireInstanceLock(const std::string& iPath, std::string* oReason = nullptr);

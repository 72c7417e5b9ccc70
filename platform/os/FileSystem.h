#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Folder operations of the file system, so that engine code needs no system headers. Paths are UTF-8; a path
// that is empty or holds a NUL names nothing (every operation fails on it).

// What a path names. Symbolic links are followed by GetPathKind and not by GetLinkKind.
enum EPathKind
{
    PathKindNone = 0,   // nothing there (or it cannot be examined)
    PathKindFile = 1,   // a regular file
    PathKindFolder = 2, // a folder
    PathKindLink = 3,   // a symbolic link (GetLinkKind only)
    PathKindOther = 4   // a FIFO, socket or device
};

// The kind of the entry at iPath, following symbolic links (a dangling link is PathKindNone).
EPathKind GetPathKind(const std::string& iPath);
// The kind of the entry itself: a symbolic link is PathKindLink, whatever it points to, also when the path
// ends in "/".
EPathKind GetLinkKind(const std::string& iPath);
// The path without the "/" at its end ("/" itself stays).
std::string WithoutTrailingSlashes(const std::string& iPath);

struct TFolderEntry
{
    std::string mName;
    EPathKind mKind = PathKindNone; // links followed: a link to a folder is a folder
};

// Clears oEntries, then adds every entry of the folder except "." and "..", sorted by name (byte order).
// False when the folder cannot be read; oEntries may then hold part of the entries.
bool ListFolder(const std::string& iPath, std::vector<TFolderEntry>& oEntries);

// Creates the folder iPath (mode 0755 before the umask); its parent must exist. True when it was created or a
// folder (or a link to one) already stands there; false when anything else stands there or creation fails.
bool CreateFolder(const std::string& iPath);

// Creates the folder iPath and every missing folder above it; new folders get iMode (before the umask).
// True when iPath is a folder afterwards.
bool CreateFolders(const std::string& iPath, uint32_t iMode);

// Removes the folder iPath when it is empty; a symbolic link is never followed (nor removed). False when
// anything is in it or nothing was removed.
bool DeleteEmptyFolder(const std::string& iPath);

// Removes the entry at iPath when it is not a folder (a symbolic link is removed as a link). The file's own
// permissions do not matter, only those of its folder.
bool DeleteFileEntry(const std::string& iPath);

// Deletes the folder iRelative under the folder iRoot with everything in it. iRelative is a "/"-separated
// path inside iRoot, neither empty nor naming iRoot itself. No symbolic link below iRoot is ever followed:
// a link on the way to the folder fails the call, and a link inside the tree is removed as a link. Folders
// without owner permissions get them before they are emptied; folders on another file system are not
// descended into. True exactly when the folder itself was removed (any entry that could not be deleted
// leaves it, and the call fails).
bool DeleteFolderTree(const std::string& iRoot, const std::string& iRelative);

// Replaces the file iPath with iSize bytes from iData (iData may be null when iSize is 0) through a temporary
// file in the same folder (".vmtmp-" and six letters or digits, locked while it is written), synced and
// renamed over the target: on failure the old file stays as it was and no temporary file is left. A writer
// that is killed leaves its temporary file behind, for its caller to remove (RemoveStaleTemporaries). A new
// file gets mode 0644, a replaced one keeps its permissions. False when the target is a folder or another
// non-file, when it is read-only (no owner write permission, also for root), or when the temporary file
// cannot be written or renamed.
bool WriteFileAtomically(const std::string& iPath, const void* iData, uint32_t iSize);

// Whether the name is one of WriteFileAtomically's temporary files.
bool IsTemporaryFileName(const std::string& iName);
// Deletes the temporary files of WriteFileAtomically in the folder that no writer holds any more: regular
// files of that name pattern, not locked. Nothing else is touched; no symbolic link is followed, the folder
// itself included: a folder that is a link (its last step; a trailing "/" does not count) is left alone, as
// its files lie elsewhere. The names of the removed files are appended to oRemoved when it is given.
void RemoveStaleTemporaries(const std::string& iFolder, std::vector<std::string>* oRemoved = nullptr);

// The user's home folder without a trailing "/": $HOME when it is absolute, else the home folder the
// password database gives the user. Empty when neither gives an absolute path.
std::string GetHomeFolder();

// The user's application-data folder without a trailing "/": $XDG_DATA_HOME when it is set and absolute,
// else GetHomeFolder() + "/.local/share"; created when missing (new folders mode 0700). Empty when no home
// folder is known or the folder cannot be created.
std::string GetAppDataFolder();

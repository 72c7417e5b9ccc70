#pragma once

#include <string>

// Paths that come from data, scripts, saved games or the command line are relative to the root of the
// source that serves them and must stay inside it. These checks run before any such path reaches the file
// system.

// True when iPath is a "/"-separated relative path that cannot leave its root: it does not start with "/",
// holds no "\" and no NUL, and none of its segments is "." or "..". Empty segments ("a//b", a trailing "/"
// naming a folder) are allowed. The empty path (the root itself) passes only when iAllowEmpty is set.
bool IsSafeRelativePath(const std::wstring& iPath, bool iAllowEmpty);

// True when iName is a single file or folder name: not empty, not "." or "..", and holding no "/", "\" or
// NUL.
bool IsSafeFileName(const std::wstring& iName);

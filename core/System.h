#pragma once

#include <functional>
#include <string>
#include <vector>

// The folder of the running executable in UTF-16 units, ending in "/"; "./" when it cannot be found.
std::wstring GetExecutableFolder();

// The application's executable folder, ending in "/": where config.xml and the start-up logos are read and
// the default asset path. GetExecutableFolder() until the application (or a test) sets another.
std::wstring GetApplicationFolder();
// Replaces the application's executable folder; a trailing "/" is added when missing. An empty folder
// restores GetExecutableFolder().
void SetApplicationFolder(const std::wstring& iFolder);

// Whether OpenLink passes a target on: refused are empty targets, ones starting with "-" (they would be
// read as options) and ones holding NUL.
bool IsOpenableLinkTarget(const std::wstring& iTarget);

// Asks the desktop to open a document or a web address ("xdg-open <target>", no shell, no error dialog of
// our own), then sleeps 500 ms. A refused target returns at once. No result is reported.
void OpenLink(const std::wstring& iTarget);

// Starts a program from its argument vector (UTF-8); false when it could not be started.
using ProcessLauncher = std::function<bool(const std::vector<std::string>& iArguments)>;
// Replaces how OpenLink starts its program (tests record the call); an empty launcher restores the real
// spawn. Returns the previous launcher.
ProcessLauncher SetLinkLauncher(ProcessLauncher iLauncher);

#pragma once

#include <string>
#include <vector>

class CSource;

// One script of a script list: its file name (UTF-8; shown when the script fails) and its source text,
// empty until read.
struct TScriptFile
{
    std::string mName;
    std::string mText;
};

// Scripts in the order they run.
using TScriptList = std::vector<TScriptFile>;

// Reads the whole file iFolder + the script's name from iSource into its text (iFolder names a folder of the
// source, such as "Application/Scripts/", ending in "/"). A name that could leave the folder (absolute, with
// "\" or a ".." segment) is not read. False, with the text empty, when the file is not read.
bool ReadScriptFile(CSource& iSource, const std::wstring& iFolder, TScriptFile& ioScript);
// When iSource has the folder iFolder, reads every script of the list (ReadScriptFile); a script that cannot
// be read keeps an empty text and is no error. Without the folder nothing is read.
void ReadScriptFiles(CSource& iSource, const std::wstring& iFolder, TScriptList& ioScripts);

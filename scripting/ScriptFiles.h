#pragma once

#include <string>
#include <utility>
#include <vector>

class CSource;

// One script of a script list: its file name (UTF-8; shown when the script fails), its source text, empty
// until read, and the path it was read from, relative to the source's root ("Locations/Hall/Scripts/a.lua";
// Lua's messages name the script by it), empty until read.
struct TScriptFile
{
    TScriptFile(std::string iName = std::string(), std::string iText = std::string(),
                std::string iPath = std::string())
        : mName(std::move(iName)), mText(std::move(iText)), mPath(std::move(iPath))
    {
    }

    std::string mName;
    std::string mText;
    std::string mPath;
};

// Scripts in the order they run.
using TScriptList = std::vector<TScriptFile>;

// Reads the whole file iFolder + the script's name from iSource into its text, and sets its path (iFolder
// names a folder of the source, such as "Application/Scripts/", ending in "/"). A name that could leave the
// folder (absolute, with "\" or a ".." segment) is not read. False, with the text and the path empty, when
// the file is not read; oReason, when given, then receives why ("no such file", "it is a folder", ...).
bool ReadScriptFile(CSource& iSource, const std::wstring& iFolder, TScriptFile& ioScript,
                    std::string* oReason = nullptr);
// When iSource has the folder iFolder, reads every script of the list (ReadScriptFile); without the folder
// nothing is read. Each listed script that cannot be read keeps an empty text (without the folder, its text)
// and shows the panic of a failing script file with the reason ("Error in a.lua file: no such file"); the
// others are read all the same.
void ReadScriptFiles(CSource& iSource, const std::wstring& iFolder, TScriptList& ioScripts);

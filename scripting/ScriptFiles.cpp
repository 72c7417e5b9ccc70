/*
 * Fills a script list with source text from one folder of a CSource. ReadScriptFiles hands each
 * entry to ReadScriptFile, which checks the name before it opens anything, and a failure ends in
 * one panic for that script.
 */
#include "scripting/ScriptFiles.h"

#include "core/Panic.h"
#include "core/PathValidator.h"
#include "core/Source.h"
#include "core/StringUtils.h"
#include "core/XmlHelpers.h"

namespace
{
// The panic of a failing script file, with the reason.
void ReportUnreadScript(const TScriptFile& iScript, const std::string& iReason)
{
    Panic("LuaMan", 258,
          FormatString("Error in %s file: %s", MessageName(iScript.mName).c_str(), iReason.c_str()));
}
} // namespace

bool ReadScriptFile(CSource& iSource, const std::wstring& iFolder, TScriptFile& ioScript,
                    std::string* oReason)
{
    // Script names come from game data; they name files inside the folder only.
    const std::wstring name = Utf8ToWide(ioScript.mName);
    // Cleared before the checks, so a script that was read earlier does not keep its old path when
    // this read fails.
    ioScript.mPath.clear();
    if (ioScript.mName.find('\0') != std::string::npos || !IsSafeRelativePath(name, false))
    {
        ioScript.mText.clear();
        if (oReason)
            *oReason = "the name leaves the scripts folder";
        return false;
    }
    if (ReadFileToString(iSource, iFolder + name, ioScript.mText))
    {
        ioScript.mPath = WideToUtf8(iFolder + name);
        return true;
    }
    if (oReason)
        *oReason = DescribeOpenFailure(iSource, iFolder + name);
    return false;
}

void ReadScriptFiles(CSource& iSource, const std::wstring& iFolder, TScriptList& ioScripts)
{
    if (!iSource.DirExists(iFolder))
    {
        // An empty list reports nothing, even without the folder.
        for (const TScriptFile& script : ioScripts)
            ReportUnreadScript(script, "no scripts folder " + WideToUtf8(iFolder));
        return;
    }
    for (TScriptFile& script : ioScripts)
    {
        // A fresh string for each script, so one panic cannot carry the reason of another.
        std::string reason;
        if (!ReadScriptFile(iSource, iFolder, script, &reason))
            ReportUnreadScript(script, reason);
    }
}

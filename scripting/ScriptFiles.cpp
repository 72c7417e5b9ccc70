#include "scripting/ScriptFiles.h"

#include "core/PathValidator.h"
#include "core/Source.h"
#include "core/StringUtils.h"
#include "core/XmlHelpers.h"

bool ReadScriptFile(CSource& iSource, const std::wstring& iFolder, TScriptFile& ioScript)
{
    // Script names come from game data; they name files inside the folder only.
    const std::wstring name = Utf8ToWide(ioScript.mName);
    if (ioScript.mName.find('\0') != std::string::npos || !IsSafeRelativePath(name, false))
    {
        ioScript.mText.clear();
        return false;
    }
    return ReadFileToString(iSource, iFolder + name, ioScript.mText);
}

void ReadScriptFiles(CSource& iSource, const std::wstring& iFolder, TScriptList& ioScripts)
{
    if (!iSource.DirExists(iFolder))
        return;
    for (TScriptFile& script : ioScripts)
        ReadScriptFile(iSource, iFolder, script);
}

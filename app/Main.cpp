// The program's composition root: the application with the engine's script tables; or, started so, the
// process that checks a saved game's script state for it.
#include "app/GameMain.h"
#include "platform/os/Process.h"
#include "render/GameMessageSink.h"
#include "scripting/ScriptStateCheck.h"
#include "scriptlib/ScriptTables.h"

int main(int iArgc, char** iArgv)
{
    PrepareProcess();
    if (IsScriptStateCheckCall(iArgc, iArgv))
        return RunScriptStateCheck();
    InstallGameMessageSink();
    return GameMain(iArgc, iArgv, GetScriptTables());
}

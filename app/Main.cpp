// The program's composition root: the application with the engine's script tables.
#include "app/GameMain.h"
#include "render/GameMessageSink.h"
#include "scriptlib/ScriptTables.h"

int main(int iArgc, char** iArgv)
{
    InstallGameMessageSink();
    return GameMain(iArgc, iArgv, GetScriptTables());
}

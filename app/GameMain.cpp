#include "app/GameMain.h"

#include "app/Application.h"
#include "app/CrashHandler.h"
#include "core/Panic.h"
#include "platform/os/InstanceLock.h"
#include "platform/window/EventPump.h"

#include <string>
#include <vector>

int GameMain(int iArgc, char** iArgv, const std::vector<TScriptTable>& iScriptTables)
{
    // The crash box of a crashed copy: that copy still holds the lock.
    if (HandleCrashBoxArguments(iArgc, iArgv))
        return 0;
    // Held until the process ends, whatever way it ends.
    if (AcquireInstanceLock(GetInstanceLockPath(kInstanceLockName)) == EInstanceLock::Held)
    {
        ShowMessage(kGameCaption, kAlreadyRunningText);
        return 0;
    }
    std::vector<std::string> arguments;
    for (int i = 0; i < iArgc; ++i)
        arguments.emplace_back(iArgv[i] ? iArgv[i] : "");
    InstallCrashHandler();
    CEventPump::InstallQuitSignalHandlers();

    bool started = false;
    {
        CApplication application(arguments, iScriptTables);
        started = application.IsStarted();
        if (started)
            application.Run();
    }
    CEventPump::RemoveQuitSignalHandlers();
    return started ? 0 : 1;
}

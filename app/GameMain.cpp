#include "app/GameMain.h"

#include "app/Application.h"
#include "app/CrashHandler.h"
#include "core/Log.h"
#include "core/Panic.h"
#include "platform/os/InstanceLock.h"
#include "platform/os/Process.h"
#include "platform/window/CursorDevice.h"
#include "platform/window/EventPump.h"

#include <string>
#include <vector>

int GameMain(int iArgc, char** iArgv, const std::vector<TScriptTable>& iScriptTables)
{
    MakeConsoleLineBuffered();
    // A console that cannot be written to any more ends nothing: the game goes on and saves as usual.
    CatchBrokenPipes();
    // The crash box of a crashed copy: that copy still holds the lock.
    if (HandleCrashBoxArguments(iArgc, iArgv))
        return 0;
    // Held until the process ends, whatever way it ends.
    const std::string lockPath = GetInstanceLockPath(kInstanceLockName);
    std::string reason;
    switch (AcquireInstanceLock(lockPath, &reason))
    {
    case EInstanceLock::Held:
        ShowMessage(kGameCaption, kAlreadyRunningText);
        return 0;
    case EInstanceLock::Denied:
        ShowMessage(kGameCaption, "Cannot open the lock file " + lockPath + ": " + reason);
        return 1;
    case EInstanceLock::Failed:
        // The game runs all the same, but a second copy would not be stopped.
        WriteMessageToStderr(TMessage{kGameCaption,
                                      "No protection against a second copy: cannot make the lock file " +
                                          lockPath + ": " + reason,
                                      std::string(), 0});
        break;
    case EInstanceLock::Acquired:
        break;
    }
    std::vector<std::string> arguments;
    for (int i = 0; i < iArgc; ++i)
        arguments.emplace_back(iArgv[i] ? iArgv[i] : "");
    InstallCrashHandler();
    CEventPump::InstallQuitSignalHandlers();

    // The game's pointer images come from SDL, whose video the render window starts.
    SetCursorDevice(&GetSdlCursorDevice());
    bool started = false;
    {
        CApplication application(arguments, iScriptTables);
        started = application.IsStarted();
        if (started)
            application.Run();
    }
    SetCursorDevice(nullptr);
    CEventPump::RemoveQuitSignalHandlers();
    return started ? 0 : 1;
}

/*
 * Bridges the platform's crash signal handlers and the message box that shows their report.
 */
#include "app/CrashHandler.h"

#include "core/Panic.h"
#include "platform/os/CrashSignals.h"
#include "platform/window/MessageBox.h"

#include <cstring>

void InstallCrashHandler()
{
    InstallCrashSignalHandlers(ChooseMessageSinkKindNow() == EMessageSinkKind::Box);
}

bool HandleCrashBoxArguments(int iArgc, char** iArgv)
{
    if (iArgc < 2 || !iArgv || !iArgv[1] || std::strcmp(iArgv[1], kCrashBoxArgument) != 0)
        return false;
    // Without a report the box still appears, with empty text.
    ShowMessage(kCrashCaption, iArgc > 2 && iArgv[2] ? iArgv[2] : "");
    return true;
}

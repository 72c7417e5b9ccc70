#include "core/Log.h"
#include "platform/window/MessageBoxSink.h"

int main(int iArgc, char** iArgv)
{
    InstallGameMessageSink();
    Log("Vellomire engine: the application is not built yet");
    return 0;
}

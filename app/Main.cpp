#include "app/GameMain.h"
#include "platform/window/MessageBoxSink.h"

int main(int iArgc, char** iArgv)
{
    InstallGameMessageSink();
    return GameMain(iArgc, iArgv);
}

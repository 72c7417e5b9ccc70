#include "app/CrashHandler.h"

void InstallCrashHandler()
{
}

#include "core/Log.h"

int main(int iArgc, char** iArgv)
{
    Log("Vellomire engine: the application is not built yet");
    return 0;
}

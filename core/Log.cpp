#include "core/Log.h"

#include <cstdio>

void Log(const std::string& iLine)
{
    std::fputc('\n', stdout);
    std::fputs(iLine.c_str(), stdout);
    std::fflush(stdout);
}

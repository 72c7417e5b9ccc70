#include "core/Log.h"

#include <cstdio>

void Log(const std::string& iLine)
{
    // Each line ends with its line feed, so what a script prints next starts a line of its own.
    std::fputs(iLine.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void MakeConsoleLineBuffered()
{
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
}

#include "core/Log.h"

#include "core/Panic.h"

#include <cstdio>

void Log(const std::string& iLine)
{
    // Each line ends with its line feed, so what a script prints next starts a line of its own; a name in it
    // holding a control character stays on it. A console that takes no more (a closed pipe) is not an error
    // of the game's.
    const std::string line = MessageName(iLine) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

void MakeConsoleLineBuffered()
{
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
}

#pragma once

#include <string>

// Prints one diagnostic line to stdout, ended by a line feed, and flushes. The line is written whole, its
// control characters escaped as in MessageName, so that it stays one line. A failed write is ignored.
void Log(const std::string& iLine);

// Makes stdout line-buffered, as it is on a terminal, also when it is a file or a pipe: each line a script
// prints (Lua's print writes through the C library's stdout) reaches it when the line ends, and is not lost
// when the process is killed. Called once at the start, before anything is written.
void MakeConsoleLineBuffered();

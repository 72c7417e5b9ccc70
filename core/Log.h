#pragma once

#include <string>

// Prints one diagnostic line to stdout, preceded by a newline, and flushes.
void Log(const std::string& iLine);

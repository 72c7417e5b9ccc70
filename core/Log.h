#pragma once

#include <string>

// Prints one diagnostic line to stdout, ended by a line feed, and flushes.
void Log(const std::string& iLine);

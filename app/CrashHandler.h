#pragma once

// Makes the crash handler catch the program's fatal faults and write the crash report. For now nothing is
// installed.
void InstallCrashHandler();

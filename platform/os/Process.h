#pragma once

#include <string>
#include <vector>

// The running executable's full path with links resolved, in UTF-8; empty when it cannot be read.
std::string GetExecutablePath();

// CPU seconds the calling thread has used so far (its own, not the process's other threads').
double GetThreadCpuSeconds();

// Makes a write to a pipe or socket whose reader has gone fail (EPIPE) instead of ending the process: the
// console may be a pipe that its reader (a pager, "head") closed while the game runs. SIGPIPE is caught by a
// handler that does nothing, not ignored, so every program the process starts, by any way, begins with the
// default action.
void IgnoreBrokenPipes();

// Starts the program named by iArguments[0] (looked up on PATH) with iArguments as its whole argument
// vector and the current environment, never through a shell. The child is reaped in the background, so it
// leaves no zombie. False when nothing was started (no arguments, an argument holding NUL, spawn failure).
bool SpawnDetachedProcess(const std::vector<std::string>& iArguments);

#pragma once

#include <string>
#include <vector>

// Sets up what the process relies on, whatever started it; called first in main. Descriptors 0, 1 and 2 are
// open (on /dev/null where the starter closed them), so that nothing the process opens later lands there
// and is taken for its console; SIGCHLD takes its default action (a starter may leave it ignored, and the
// kernel would then reap our children before we can wait for them); no signal is blocked; and a descriptor of
// the program's own file is kept, from which a spawn of the running image can copy it however its file has
// changed since.
void PrepareProcess();

// The running executable's full path with links resolved, in UTF-8; empty when it cannot be read.
std::string GetExecutablePath();

// CPU seconds the calling thread has used so far (its own, not the process's other threads').
double GetThreadCpuSeconds();

// Makes a write to a pipe or socket whose reader has gone fail (EPIPE) instead of ending the process: the
// console may be a pipe that its reader (a pager, "head") closed while the game runs. SIGPIPE is caught by a
// handler that does nothing, not ignored, so every program the process starts, by any way, begins with the
// default action.
void CatchBrokenPipes();

// Starts the program named by iArguments[0] (looked up on PATH) with iArguments as its whole argument
// vector and the current environment, never through a shell (SpawnProcess). The child is reaped in the
// background, so it leaves no zombie. False when nothing was started (no arguments, an argument holding NUL,
// spawn failure).
bool SpawnDetachedProcess(const std::vector<std::string>& iArguments);

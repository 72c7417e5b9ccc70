#pragma once

#include <string>
#include <utility>
#include <vector>

class CWatchedChild;

// Where the program a spawn starts comes from.
enum class ESpawnProgram
{
    AtPath,       // the file at the path iArguments[0]
    OnSearchPath, // iArguments[0] looked up on PATH, as a shell does (a name with a "/" is a path)
    RunningImage, // the program this process runs, as the kernel keeps it while it runs: its file may since
                  // have been deleted, replaced or made not executable (a copy of what it loads is run then,
                  // by the dynamic loader where the system runs no program from memory); iArguments[0] is
                  // only its name
};

// What a spawn starts.
struct TSpawnRequest
{
    std::vector<std::string> mArguments; // the whole argument vector
    ESpawnProgram mProgram = ESpawnProgram::AtPath;
    // Descriptors of ours the child gets, each at the number given (its own numbering): 0 for its standard
    // input, 3 and up for others. Its standard output and error are ours; every other descriptor of ours is
    // closed in it, but for the sealed copy of the running image that the dynamic loader runs (RunningImage.h).
    std::vector<std::pair<int, int>> mDescriptors;
    // Seconds of the wall clock the child may go without progress before it has run the program (stopped,
    // traced or blocked there), counted as a bounded run counts a stall; it is then killed and nothing is
    // started. 0 for no limit. The thread that starts a child is held until it runs the program, so that the
    // start is made on a thread of its own while this one watches.
    double mStallSeconds = 10.0;
};

// Why a spawn started nothing.
enum class ESpawnFailure
{
    None,
    BadArguments, // "bad arguments"
    NoProcess,    // "no process can be made: <reason>"
    CannotRun,    // "the program cannot be run: <reason>"
    Stalled,      // "the program makes no progress as it starts (it is stopped or blocked)"
};

// Starts the program of the request with its arguments and our environment, never through a shell. The
// child begins with every signal's default action and none blocked, as a shell would start it, whatever this
// process catches, ignores or blocks. Its process id, for the caller to wait for; -1 when nothing was
// started, with oWhy saying why (and oFailure, when given, which failure): "no process can be made: <reason>"
// when the system makes none, "the program cannot be run: <reason>" when its file cannot be executed or
// found, "bad arguments" for none or one holding NUL, or the stall before it ran the program
// (TSpawnRequest::mStallSeconds). A process that ignores SIGCHLD has it take its default action again first:
// the kernel would otherwise reap the child before it can be waited for, and its id could be another's by the
// time it is signalled.
int SpawnProcess(const TSpawnRequest& iRequest, std::string& oWhy, ESpawnFailure* oFailure = nullptr);

// Starts as SpawnProcess does, the child then oChild's to watch, kill and reap (its stall counted on from
// the start). False when nothing was started, as SpawnProcess's -1.
bool SpawnWatched(const TSpawnRequest& iRequest, CWatchedChild& oChild, std::string& oWhy,
                  ESpawnFailure* oFailure = nullptr);

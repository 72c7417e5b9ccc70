#pragma once

#include <string>

// Core runs handler texts (RunScriptHook) but sits below the script manager, which links core. So core only
// keeps this hook: the script manager installs a runner when it becomes the shared instance (SetLuaMan) and
// removes it when the shared instance is cleared. Without a runner, handler texts are not run.

// Runs one code text; false when it could not be compiled or run (the runner reports the error itself).
using ScriptRunner = bool (*)(const std::string& iCode);

// Installs the runner; null removes it.
void SetScriptRunner(ScriptRunner iRunner);
// The installed runner, or null.
ScriptRunner GetScriptRunner();

#include "scriptlib/ScriptTables.h"

// The "progressBarLocation" table.
const CScriptEntry CProgressBarLocationLib::kEntries[] = {
    kEndOfTable,
};

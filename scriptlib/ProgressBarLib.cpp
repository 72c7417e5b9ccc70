#include "scriptlib/ScriptTables.h"

// The "progressBar" table.
const CScriptEntry CProgressBarLib::kEntries[] = {
    kEndOfTable,
};

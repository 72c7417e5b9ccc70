#include "scriptlib/ScriptTables.h"

// The "location" table.
const CScriptEntry CLocationLib::kEntries[] = {
    kEndOfTable,
};

#include "scriptlib/ScriptTables.h"

// The "layoutWindow.location" table.
const CScriptEntry CLayoutWindowLocationLib::kEntries[] = {
    kEndOfTable,
};

#include "scriptlib/ScriptTables.h"

// The "system" table.
const CScriptEntry CSystemLib::kEntries[] = {
    kEndOfTable,
};

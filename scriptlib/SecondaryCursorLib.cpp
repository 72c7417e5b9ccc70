#include "scriptlib/ScriptTables.h"

// The "cursor.secondary" table.
const CScriptEntry CSecondaryCursorLib::kEntries[] = {
    kEndOfTable,
};

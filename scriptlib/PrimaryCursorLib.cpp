#include "scriptlib/ScriptTables.h"

// The "cursor.primary" table.
const CScriptEntry CPrimaryCursorLib::kEntries[] = {
    kEndOfTable,
};

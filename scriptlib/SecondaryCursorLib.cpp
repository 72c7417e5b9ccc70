#include "scripting/ScriptTables.h"

// The "cursor.secondary" table.
const CScriptEntry CSecondaryCursorLib::kEntries[] = {
    kEndOfTable,
};

#include "scripting/ScriptTables.h"

// The "cursor.primary" table.
const CScriptEntry CPrimaryCursorLib::kEntries[] = {
    kEndOfTable,
};

#include "scriptlib/ScriptTables.h"

// The "cursor" table.
const CScriptEntry CCursorLib::kEntries[] = {
    kEndOfTable,
};

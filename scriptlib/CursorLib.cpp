#include "scripting/ScriptTables.h"

// The "cursor" table.
const CScriptEntry CCursorLib::kEntries[] = {
    kEndOfTable,
};

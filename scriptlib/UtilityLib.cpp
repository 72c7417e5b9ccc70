#include "scriptlib/ScriptTables.h"

// The "utility" table.
const CScriptEntry CUtilityLib::kEntries[] = {
    kEndOfTable,
};

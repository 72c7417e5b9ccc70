#include "scriptlib/ScriptTables.h"

// The "level" table.
const CScriptEntry CLevelLib::kEntries[] = {
    kEndOfTable,
};

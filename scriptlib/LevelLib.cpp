#include "scripting/ScriptTables.h"

// The "level" table.
const CScriptEntry CLevelLib::kEntries[] = {
    kEndOfTable,
};

#include "scripting/ScriptTables.h"

// The "object" table.
const CScriptEntry CObjectLib::kEntries[] = {
    kEndOfTable,
};

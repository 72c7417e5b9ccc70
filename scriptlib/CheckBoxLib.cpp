#include "scriptlib/ScriptTables.h"

// The "checkBox" table.
const CScriptEntry CCheckBoxLib::kEntries[] = {
    kEndOfTable,
};

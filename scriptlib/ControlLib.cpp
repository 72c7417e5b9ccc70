#include "scriptlib/ScriptTables.h"

// The "control" table.
const CScriptEntry CControlLib::kEntries[] = {
    kEndOfTable,
};

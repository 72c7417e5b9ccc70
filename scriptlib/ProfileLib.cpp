#include "scriptlib/ScriptTables.h"

// The "profile" table.
const CScriptEntry CProfileLib::kEntries[] = {
    kEndOfTable,
};

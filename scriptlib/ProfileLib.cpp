#include "scripting/ScriptTables.h"

// The "profile" table.
const CScriptEntry CProfileLib::kEntries[] = {
    kEndOfTable,
};

#include "scriptlib/ScriptTables.h"

// The "layoutWindow" table.
const CScriptEntry CLayoutWindowLib::kEntries[] = {
    kEndOfTable,
};

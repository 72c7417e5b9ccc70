#include "scriptlib/ScriptTables.h"

// The "scrollBar" table.
const CScriptEntry CScrollBarLib::kEntries[] = {
    kEndOfTable,
};

#include "scripting/ScriptTables.h"

// The "scrollBar" table.
const CScriptEntry CScrollBarLib::kEntries[] = {
    kEndOfTable,
};

#include "scriptlib/ScriptTables.h"

// The "scrollableWindow" table.
const CScriptEntry CScrollableWindowLib::kEntries[] = {
    kEndOfTable,
};

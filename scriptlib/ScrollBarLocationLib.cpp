#include "scriptlib/ScriptTables.h"

// The "scrollBarLocation" table.
const CScriptEntry CScrollBarLocationLib::kEntries[] = {
    kEndOfTable,
};

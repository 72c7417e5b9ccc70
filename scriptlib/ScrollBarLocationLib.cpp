#include "scripting/ScriptTables.h"

// The "scrollBarLocation" table.
const CScriptEntry CScrollBarLocationLib::kEntries[] = {
    kEndOfTable,
};

#include "scripting/ScriptTables.h"

// The "scrollableWindow" table.
const CScriptEntry CScrollableWindowLib::kEntries[] = {
    kEndOfTable,
};

#include "scriptlib/ScriptTables.h"

// The "listBox" table.
const CScriptEntry CListBoxLib::kEntries[] = {
    kEndOfTable,
};

#include "scripting/ScriptTables.h"

// The "listBox" table.
const CScriptEntry CListBoxLib::kEntries[] = {
    kEndOfTable,
};

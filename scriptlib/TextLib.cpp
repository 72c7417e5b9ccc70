#include "scriptlib/ScriptTables.h"

// The "text" table.
const CScriptEntry CTextLib::kEntries[] = {
    kEndOfTable,
};

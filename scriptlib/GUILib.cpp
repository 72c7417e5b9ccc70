#include "scriptlib/ScriptTables.h"

// The "gui" table.
const CScriptEntry CGUILib::kEntries[] = {
    kEndOfTable,
};

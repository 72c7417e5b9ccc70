#include "scriptlib/ScriptTables.h"

// The "textControl" table.
const CScriptEntry CTextControlLib::kEntries[] = {
    kEndOfTable,
};

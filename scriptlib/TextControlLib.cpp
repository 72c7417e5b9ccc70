#include "scripting/ScriptTables.h"

// The "textControl" table.
const CScriptEntry CTextControlLib::kEntries[] = {
    kEndOfTable,
};

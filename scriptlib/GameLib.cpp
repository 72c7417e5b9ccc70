#include "scriptlib/ScriptTables.h"

// The "game" table.
const CScriptEntry CGameLib::kEntries[] = {
    kEndOfTable,
};

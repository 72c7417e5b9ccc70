#include "scripting/ScriptTables.h"

// The "game" table.
const CScriptEntry CGameLib::kEntries[] = {
    kEndOfTable,
};

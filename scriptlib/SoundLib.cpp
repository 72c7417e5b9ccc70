#include "scriptlib/ScriptTables.h"

// The "sound" table.
const CScriptEntry CSoundLib::kEntries[] = {
    kEndOfTable,
};

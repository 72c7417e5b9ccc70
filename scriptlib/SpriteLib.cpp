#include "scriptlib/ScriptTables.h"

// The "sprite" table.
const CScriptEntry CSpriteLib::kEntries[] = {
    kEndOfTable,
};

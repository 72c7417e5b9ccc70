#include "scriptlib/ScriptTables.h"

// The "animation" table.
const CScriptEntry CAnimationLib::kEntries[] = {
    kEndOfTable,
};

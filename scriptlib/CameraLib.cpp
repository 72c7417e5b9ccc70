#include "scriptlib/ScriptTables.h"

// The "camera" table.
const CScriptEntry CCameraLib::kEntries[] = {
    kEndOfTable,
};

#include "scriptlib/ScriptTables.h"

// The "lightMask" table.
const CScriptEntry CLightMaskLib::kEntries[] = {
    kEndOfTable,
};

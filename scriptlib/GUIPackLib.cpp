#include "scriptlib/ScriptTables.h"

// The "guiPack" table.
const CScriptEntry CGUIPackLib::kEntries[] = {
    kEndOfTable,
};

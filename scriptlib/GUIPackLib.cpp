#include "scripting/ScriptTables.h"

// The "guiPack" table.
const CScriptEntry CGUIPackLib::kEntries[] = {
    kEndOfTable,
};

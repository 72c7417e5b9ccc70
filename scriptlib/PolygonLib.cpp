#include "scriptlib/ScriptTables.h"

// The "polygon" table.
const CScriptEntry CPolygonLib::kEntries[] = {
    kEndOfTable,
};

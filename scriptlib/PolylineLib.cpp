#include "scriptlib/ScriptTables.h"

// The "polyline" table.
const CScriptEntry CPolylineLib::kEntries[] = {
    kEndOfTable,
};

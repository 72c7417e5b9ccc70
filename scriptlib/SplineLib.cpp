#include "scriptlib/ScriptTables.h"

// The "spline" table.
const CScriptEntry CSplineLib::kEntries[] = {
    kEndOfTable,
};

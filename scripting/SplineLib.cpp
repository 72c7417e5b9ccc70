#include "scripting/ScriptTables.h"

// The "spline" table.
const CScriptEntry CSplineLib::kEntries[] = {
    kEndOfTable,
};

#include "scriptlib/ScriptTables.h"

// The "particleSystem" table.
const CScriptEntry CParticleSystemLib::kEntries[] = {
    kEndOfTable,
};

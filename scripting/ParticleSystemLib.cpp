#include "scripting/ScriptTables.h"

// The "particleSystem" table.
const CScriptEntry CParticleSystemLib::kEntries[] = {
    kEndOfTable,
};

#include "scripting/ScriptTables.h"

// The "layoutWindow.gui" table.
const CScriptEntry CLayoutWindowGUILib::kEntries[] = {
    kEndOfTable,
};

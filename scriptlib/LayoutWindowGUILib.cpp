#include "scriptlib/ScriptTables.h"

// The "layoutWindow.gui" table.
const CScriptEntry CLayoutWindowGUILib::kEntries[] = {
    kEndOfTable,
};

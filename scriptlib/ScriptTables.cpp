/*
 * Gathers the entry arrays of the script libraries into one ordered list, pairing each with the
 * name scripts know it by, and hands out a copy of that list as a vector.
 */
#include "scriptlib/ScriptTables.h"

#include <iterator>

// The order matters: "cursor" stands before "cursor.primary", and "layoutWindow" before its two
// children. The size comes from kScriptTableCount, so the two change together: one row too many
// does not compile, while one too few compiles and leaves an empty row at the end.
const TScriptTable kScriptTables[kScriptTableCount] = {
    {"object", CObjectLib::kEntries},
    {"sprite", CSpriteLib::kEntries},
    {"text", CTextLib::kEntries},
    {"polygon", CPolygonLib::kEntries},
    {"polyline", CPolylineLib::kEntries},
    {"spline", CSplineLib::kEntries},
    {"particleSystem", CParticleSystemLib::kEntries},
    {"camera", CCameraLib::kEntries},
    {"progressBarLocation", CProgressBarLocationLib::kEntries},
    {"utility", CUtilityLib::kEntries},
    {"gui", CGUILib::kEntries},
    {"cursor", CCursorLib::kEntries},
    {"cursor.primary", CPrimaryCursorLib::kEntries},
    {"cursor.secondary", CSecondaryCursorLib::kEntries},
    {"control", CControlLib::kEntries},
    {"textControl", CTextControlLib::kEntries},
    {"checkBox", CCheckBoxLib::kEntries},
    {"scrollBar", CScrollBarLib::kEntries},
    {"scrollBarLocation", CScrollBarLocationLib::kEntries},
    {"progressBar", CProgressBarLib::kEntries},
    {"listBox", CListBoxLib::kEntries},
    {"scrollableWindow", CScrollableWindowLib::kEntries},
    {"layoutWindow", CLayoutWindowLib::kEntries},
    {"layoutWindow.location", CLayoutWindowLocationLib::kEntries},
    {"layoutWindow.gui", CLayoutWindowGUILib::kEntries},
    {"level", CLevelLib::kEntries},
    {"location", CLocationLib::kEntries},
    {"guiPack", CGUIPackLib::kEntries},
    {"animation", CAnimationLib::kEntries},
    {"sound", CSoundLib::kEntries},
    {"system", CSystemLib::kEntries},
    {"game", CGameLib::kEntries},
    {"profile", CProfileLib::kEntries},
    {"lightMask", CLightMaskLib::kEntries},
};

// Returns a new vector on each call, so a caller may alter its list without touching
// kScriptTables.
std::vector<TScriptTable> GetScriptTables()
{
    return std::vector<TScriptTable>(std::begin(kScriptTables), std::end(kScriptTables));
}

#pragma once

#include "scripting/ScriptTable.h"

#include <cstddef>
#include <vector>

constexpr size_t kScriptTableCount = 34;

// The engine's script tables in registration order. A parent table comes before its dotted children. The
// program hands them to the script manager when it makes it.
extern const TScriptTable kScriptTables[kScriptTableCount];
// The same list as the script manager takes it.
std::vector<TScriptTable> GetScriptTables();

// The entries of each table. Each is defined in its table's own file (scriptlib/ObjectLib.cpp,
// scriptlib/GUILib.cpp, ...), next to the entry functions, so filling a table changes only that file.
namespace CObjectLib
{
extern const CScriptEntry kEntries[]; // "object"
}
namespace CSpriteLib
{
extern const CScriptEntry kEntries[]; // "sprite"
}
namespace CTextLib
{
extern const CScriptEntry kEntries[]; // "text"
}
namespace CPolygonLib
{
extern const CScriptEntry kEntries[]; // "polygon"
}
namespace CPolylineLib
{
extern const CScriptEntry kEntries[]; // "polyline"
}
namespace CSplineLib
{
extern const CScriptEntry kEntries[]; // "spline"
}
namespace CParticleSystemLib
{
extern const CScriptEntry kEntries[]; // "particleSystem"
}
namespace CCameraLib
{
extern const CScriptEntry kEntries[]; // "camera"
}
namespace CProgressBarLocationLib
{
extern const CScriptEntry kEntries[]; // "progressBarLocation"
}
namespace CUtilityLib
{
extern const CScriptEntry kEntries[]; // "utility"
}
namespace CGUILib
{
extern const CScriptEntry kEntries[]; // "gui"
}
namespace CCursorLib
{
extern const CScriptEntry kEntries[]; // "cursor"
}
namespace CPrimaryCursorLib
{
extern const CScriptEntry kEntries[]; // "cursor.primary"
}
namespace CSecondaryCursorLib
{
extern const CScriptEntry kEntries[]; // "cursor.secondary"
}
namespace CControlLib
{
extern const CScriptEntry kEntries[]; // "control"
}
namespace CTextControlLib
{
extern const CScriptEntry kEntries[]; // "textControl"
}
namespace CCheckBoxLib
{
extern const CScriptEntry kEntries[]; // "checkBox"
}
namespace CScrollBarLib
{
extern const CScriptEntry kEntries[]; // "scrollBar"
}
namespace CScrollBarLocationLib
{
extern const CScriptEntry kEntries[]; // "scrollBarLocation"
}
namespace CProgressBarLib
{
extern const CScriptEntry kEntries[]; // "progressBar"
}
namespace CListBoxLib
{
extern const CScriptEntry kEntries[]; // "listBox"
}
namespace CScrollableWindowLib
{
extern const CScriptEntry kEntries[]; // "scrollableWindow"
}
namespace CLayoutWindowLib
{
extern const CScriptEntry kEntries[]; // "layoutWindow"
}
namespace CLayoutWindowLocationLib
{
extern const CScriptEntry kEntries[]; // "layoutWindow.location"
}
namespace CLayoutWindowGUILib
{
extern const CScriptEntry kEntries[]; // "layoutWindow.gui"
}
namespace CLevelLib
{
extern const CScriptEntry kEntries[]; // "level"
}
namespace CLocationLib
{
extern const CScriptEntry kEntries[]; // "location"
}
namespace CGUIPackLib
{
extern const CScriptEntry kEntries[]; // "guiPack"
}
namespace CAnimationLib
{
extern const CScriptEntry kEntries[]; // "animation"
}
namespace CSoundLib
{
extern const CScriptEntry kEntries[]; // "sound"
}
namespace CSystemLib
{
extern const CScriptEntry kEntries[]; // "system"
}
namespace CGameLib
{
extern const CScriptEntry kEntries[]; // "game"
}
namespace CProfileLib
{
extern const CScriptEntry kEntries[]; // "profile"
}
namespace CLightMaskLib
{
extern const CScriptEntry kEntries[]; // "lightMask"
}

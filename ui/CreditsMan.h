#pragma once

#include <string>
#include <vector>

class CGameObject;
class CMemoryStream;

// One line of the credits: the name of its text style and its text (possibly empty: an empty line).
struct CCreditsEntry
{
    std::string mStyleName;
    std::wstring mText;
};

// The credits of the spreadsheet "Locale/credits.xml", in file order: each row with at least one cell whose
// cell 0 (the style name) is not empty is a line, its text cell 1 or empty.
class CCreditsTable
{
public:
    // Appends the sheet's lines. False, nothing shown and nothing changed, for null. A stream that is no
    // readable sheet shows the panic "Error loading credits table, <reason>" and gives false.
    bool Load(CMemoryStream* iStream);
    void Clear() { mEntries.clear(); }
    const std::vector<CCreditsEntry>& GetEntries() const { return mEntries; }

private:
    std::vector<CCreditsEntry> mEntries;
};

// Replaces the control's children by one label per credits line, as a column: labels "label_<i>", 25 high
// and as wide as the control, centred text, no visible background, the line's style applied (through the
// text manager's styles; a style of no known name applies nothing), 35 apart from y = 0 downwards. The
// control becomes as high as the column (n x 25 + (n - 1) x 10; 0 without lines) with its pivot at the
// column's centre. The old children go through the deferred deleter (SObjectDeleter): a running handler may
// still reach them. Nothing for a null control.
void CreateCreditsLabels(const CCreditsTable& iCredits, CGameObject* iControl);

/*
 * Builds a map from hashed text ID to text out of a sheet's first two columns and answers lookups
 * from it. Load empties the map before it looks at the stream, so a failed load keeps no old
 * texts. A found text is returned by reference into the map and must not be held across Load or
 * Clear.
 */
#include "ui/LocaleTable.h"

#include "core/Panic.h"
#include "core/StringUtils.h"
#include "core/XmlSheet.h"

CLocaleTable::~CLocaleTable()
{
    Clear();
}

bool CLocaleTable::Load(CMemoryStream* iStream)
{
    Clear();
    if (!iStream)
        return false;
    CXmlSheet sheet;
    if (!sheet.Load(iStream))
    {
        Panic("LocaleTable", 33,
              FormatString("Error loading locale table, %s", sheet.GetErrorText().c_str()));
        return false;
    }
    std::string duplicates;
    for (uint32_t row = 0; row < sheet.GetRowCount(); ++row)
    {
        if (sheet.GetCellCount(row) <= 1)
            continue;
        const std::string id = sheet.GetCell(0, row)->GetString(std::string());
        std::wstring text = sheet.GetCell(1, row)->GetWString(std::wstring());
        if (id.empty() || text.empty())
            continue;
        // emplace leaves an existing entry alone: if rows 0 and 3 share an ID, row 0's text stays
        // and row 3 is listed.
        if (!mTexts.emplace(CNameHash(id), std::move(text)).second)
            duplicates += FormatString("Dublicate id in locale table (row %u): %s\n", row, id.c_str());
    }
    if (!duplicates.empty())
        Panic("LocaleTable", 63, duplicates);
    return true;
}

void CLocaleTable::Clear()
{
    mTexts.clear();
}

const std::wstring& CLocaleTable::GetText(const std::string& iTextId) const
{
    auto found = mTexts.find(CNameHash(iTextId));
    return found == mTexts.end() ? mDefault : found->second;
}

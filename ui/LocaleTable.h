#pragma once

#include "core/NameHash.h"

#include <map>
#include <string>

class CMemoryStream;

// Every displayed text that the data names by a text ID, from the spreadsheet "Locale/localeTable.xml": each
// row with at least two cells whose cell 0 (the ID) and cell 1 (the text) are both non-empty is an entry,
// the first row included. IDs are keyed by their CRC-32, so two IDs of the same CRC-32 are one entry; the
// first of two rows with one ID wins.
class CLocaleTable
{
public:
    CLocaleTable() = default;
    ~CLocaleTable();
    CLocaleTable(const CLocaleTable&) = delete;
    CLocaleTable& operator=(const CLocaleTable&) = delete;

    // Clear, then the sheet's entries. False, nothing shown, for null. A stream that is no readable sheet
    // shows the panic "Error loading locale table, <reason>" and gives false. Later rows of an ID already
    // held are listed, each as "Dublicate id in locale table (row <0-based row>): <id>\n", in one panic;
    // true.
    bool Load(CMemoryStream* iStream);
    void Clear();
    // The text of the ID, or the table's empty default text for an unknown ID. Never fails.
    const std::wstring& GetText(const std::string& iTextId) const;
    size_t GetCount() const { return mTexts.size(); }

private:
    std::map<CNameHash, std::wstring> mTexts;
    std::wstring mDefault;
};

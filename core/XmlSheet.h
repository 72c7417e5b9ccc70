#pragma once

#include <tinyxml.h>

#include <cstdint>
#include <string>
#include <vector>

class CMemoryStream;

// One cell of a spreadsheet table: the text of its "Data" child.
class CXmlSheetCell
{
public:
    enum EType
    {
        TypeNone = 0,
        TypeNumber = 1,
        TypeString = 2
    };

    // Finds the cell's first "Data" child and its type ("ss:Type" exactly "String" or "Number"; else none).
    explicit CXmlSheetCell(TiXmlElement* iCell);

    // The data's text (its first child, when that is a text node), else the default.
    std::string GetString(const std::string& iDefault) const;
    // The same text converted from UTF-8, else the default.
    std::wstring GetWString(const std::wstring& iDefault) const;
    int32_t GetType() const { return mType; }

private:
    // The data's text, or null.
    const char* GetText() const;

    TiXmlElement* mCell = nullptr;
    TiXmlElement* mData = nullptr; // null when the cell has no "Data" child
    int32_t mType = TypeNone;
};

// A spreadsheet in the office suites' XML form (Workbook / Worksheet / Table / Row / Cell / Data), read
// from a stream. Only the first worksheet's first table is read; a cell's column is its position among its
// row's cells and a row's number its position among the rows (index attributes are not read).
class CXmlSheet : public TiXmlDocument
{
public:
    using TRow = std::vector<CXmlSheetCell*>;

    CXmlSheet() = default;
    ~CXmlSheet() override;
    CXmlSheet(const CXmlSheet&) = delete;
    CXmlSheet& operator=(const CXmlSheet&) = delete;

    // Forgets the parsed document, the table, every row and cell and the error text.
    void Clear();
    // Replaces what the sheet holds by the stream's content (the stream is not moved nor deleted). On
    // failure the sheet is cleared, the error text says why and the result is false.
    bool Load(CMemoryStream* iStream);

    // Empty, or why the last Load failed.
    const std::string& GetErrorText() const { return mErrorText; }
    uint32_t GetRowCount() const { return static_cast<uint32_t>(mRows.size()); }
    // The row, or null past the last one.
    const TRow* GetRow(uint32_t iRow) const;
    // The number of cells in the row; 0 for a row that does not exist.
    int32_t GetCellCount(uint32_t iRow) const;
    // The cell, or null when the row or the column does not exist.
    CXmlSheetCell* GetCell(uint32_t iColumn, uint32_t iRow) const;

private:
    TiXmlElement* mTable = nullptr;
    std::vector<TRow> mRows; // owns the cells
    std::string mErrorText;
};

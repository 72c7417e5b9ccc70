/*
 * Turns a spreadsheet's XML into a grid of cells looked up by column and row. Load parses the
 * stream into the sheet's own document, walks down to the table and wraps its cell elements in
 * heap objects kept row by row. Those cells point into the document's nodes rather than copying
 * text, so cell and row pointers handed out last only until the next Load, Clear or destruction.
 */
#include "core/XmlSheet.h"

#include "core/MemoryStream.h"
#include "core/StringUtils.h"
#include "core/XmlHelpers.h"

#include <cstring>
#include <new>

CXmlSheetCell::CXmlSheetCell(TiXmlElement* iCell) : mCell(iCell)
{
    mData = mCell ? mCell->FirstChildElement("Data") : nullptr;
    if (!mData)
        return;
    const char* type = mData->Attribute("ss:Type");
    if (!type)
        return;
    // Another type leaves TypeNone, yet the text stays readable because mData is already set.
    if (std::strcmp(type, "String") == 0)
        mType = TypeString;
    else if (std::strcmp(type, "Number") == 0)
        mType = TypeNumber;
}

const char* CXmlSheetCell::GetText() const
{
    if (!mData)
        return nullptr;
    // An empty "Data" element has no child, so the getters fall back to their default.
    const TiXmlNode* child = mData->FirstChild();
    const TiXmlText* text = child ? child->ToText() : nullptr;
    return text ? text->Value() : nullptr;
}

std::string CXmlSheetCell::GetString(const std::string& iDefault) const
{
    const char* text = GetText();
    return text ? std::string(text) : iDefault;
}

std::wstring CXmlSheetCell::GetWString(const std::wstring& iDefault) const
{
    const char* text = GetText();
    return text ? Utf8ToWide(text) : iDefault;
}

CXmlSheet::~CXmlSheet()
{
    Clear();
}

void CXmlSheet::Clear()
{
    // The rows hold plain pointers, so clearing the vectors alone would leak the cells.
    for (TRow& row : mRows)
        for (CXmlSheetCell* cell : row)
            delete cell;
    mRows.clear();
    mTable = nullptr;
    mErrorText.clear();
    // The parser adds to what a document holds; drop the previous file so that a new Load reads only its own.
    TiXmlDocument::Clear();
    ClearError();
}

bool CXmlSheet::Load(CMemoryStream* iStream)
{
    Clear();
    if (!iStream)
    {
        mErrorText = "Stream null";
        return false;
    }
    if (!ParseXmlBytes(*this, iStream->GetData(), iStream->GetSize()))
    {
        // Clear also empties mErrorText, so the message must be set after it, here and in the
        // failures below.
        Clear();
        mErrorText = "Error parsing xml";
        return false;
    }
    TiXmlElement* workbook = FirstChildElement("Workbook");
    if (!workbook)
    {
        Clear();
        mErrorText = "<Workbook> not found";
        return false;
    }
    TiXmlElement* worksheet = workbook->FirstChildElement("Worksheet");
    if (!worksheet)
    {
        Clear();
        mErrorText = "<WorkSheet> not found";
        return false;
    }
    TiXmlElement* table = worksheet->FirstChildElement("Table");
    if (!table)
    {
        Clear();
        mErrorText = "<Table> not found";
        return false;
    }
    mTable = table;
    for (TiXmlElement* rowElement = table->FirstChildElement("Row"); rowElement;
         rowElement = rowElement->NextSiblingElement("Row"))
    {
        // A row without cells still gets an entry, which keeps later row numbers in step with the
        // file.
        mRows.emplace_back();
        TRow& row = mRows.back();
        for (TiXmlElement* cellElement = rowElement->FirstChildElement("Cell"); cellElement;
             cellElement = cellElement->NextSiblingElement("Cell"))
        {
            CXmlSheetCell* cell = new (std::nothrow) CXmlSheetCell(cellElement);
            if (!cell)
            {
                // Cells built so far are already in mRows, so Clear frees them too.
                Clear();
                mErrorText = "Error parsing xml";
                return false;
            }
            row.push_back(cell);
        }
    }
    return true;
}

const CXmlSheet::TRow* CXmlSheet::GetRow(uint32_t iRow) const
{
    return iRow < mRows.size() ? &mRows[iRow] : nullptr;
}

int32_t CXmlSheet::GetCellCount(uint32_t iRow) const
{
    const TRow* row = GetRow(iRow);
    return row ? static_cast<int32_t>(row->size()) : 0;
}

CXmlSheetCell* CXmlSheet::GetCell(uint32_t iColumn, uint32_t iRow) const
{
    const TRow* row = GetRow(iRow);
    // Rows may differ in length: with rows of 3 and 1 cells, column 2 exists in row 0 but gives
    // null in row 1.
    return row && iColumn < row->size() ? (*row)[iColumn] : nullptr;
}

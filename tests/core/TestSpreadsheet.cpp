#include "core/MemoryStream.h"
#include "core/XmlSheet.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
CMemoryStream Stream(const std::string& iText)
{
    return CMemoryStream(iText.data(), static_cast<uint32_t>(iText.size()));
}

// A locale table as office suites save it: namespaces, column and style elements between the rows, a row
// without cells, a cell without data, an index attribute that skips a column, and a second worksheet.
const char* const kWorkbook = R"(<?xml version="1.0" encoding="UTF-8"?>
<?mso-application progid="Excel.Sheet"?>
<Workbook xmlns="urn:schemas-microsoft-com:office:spreadsheet"
 xmlns:ss="urn:schemas-microsoft-com:office:spreadsheet">
 <Styles><Style ss:ID="Default"/></Styles>
 <Worksheet ss:Name="Texts">
  <Table ss:ExpandedColumnCount="3">
   <Column ss:Width="120"/>
   <Row>
    <Cell><Data ss:Type="String">menu_start</Data></Cell>
    <Cell><Data ss:Type="String">D&#xE9;marrer &#x1F600;</Data></Cell>
   </Row>
   <Row ss:Index="5"/>
   <Row>
    <Cell ss:StyleID="Default"/>
    <Cell><Data ss:Type="Number">42</Data></Cell>
    <Cell><Data ss:Type="string">lower</Data></Cell>
   </Row>
   <Row>
    <Cell ss:Index="3"><Data ss:Type="String">skipped</Data></Cell>
    <Cell><Data ss:Type="Boolean">1</Data></Cell>
    <Cell><Data ss:Type="String"><B>bold</B></Data></Cell>
    <Cell><Data ss:Type="String"></Data></Cell>
   </Row>
  </Table>
  <Table><Row><Cell><Data ss:Type="String">second table</Data></Cell></Row></Table>
 </Worksheet>
 <Worksheet ss:Name="Other">
  <Table><Row><Cell><Data ss:Type="String">other sheet</Data></Cell></Row></Table>
 </Worksheet>
</Workbook>)";
} // namespace

TEST(Spreadsheet, ReadsTheFirstTableAsRowsOfCells)
{
    CXmlSheet sheet;
    CMemoryStream stream = Stream(kWorkbook);
    ASSERT_TRUE(sheet.Load(&stream));
    EXPECT_EQ("", sheet.GetErrorText());
    ASSERT_EQ(4u, sheet.GetRowCount());
    EXPECT_EQ(2, sheet.GetCellCount(0));
    EXPECT_EQ(0, sheet.GetCellCount(1));
    EXPECT_EQ(3, sheet.GetCellCount(2));
    EXPECT_EQ(4, sheet.GetCellCount(3));

    // Column 0 as UTF-8, column 1 as UTF-16, as the text tables read them.
    EXPECT_EQ("menu_start", sheet.GetCell(0, 0)->GetString("?"));
    EXPECT_EQ(CXmlSheetCell::TypeString, sheet.GetCell(0, 0)->GetType());
    EXPECT_EQ((std::wstring{L'D', 0xE9, L'm', L'a', L'r', L'r', L'e', L'r', L' ', 0xD83D, 0xDE00}),
              sheet.GetCell(1, 0)->GetWString(L"?"));

    // A row without cells.
    ASSERT_NE(nullptr, sheet.GetRow(1));
    EXPECT_TRUE(sheet.GetRow(1)->empty());
    EXPECT_EQ(nullptr, sheet.GetCell(0, 1));

    // A cell without data, a number, a type that is not exactly "String".
    const CXmlSheetCell* noData = sheet.GetCell(0, 2);
    ASSERT_NE(nullptr, noData);
    EXPECT_EQ("def", noData->GetString("def"));
    EXPECT_EQ(L"def", noData->GetWString(L"def"));
    EXPECT_EQ(CXmlSheetCell::TypeNone, noData->GetType());
    EXPECT_EQ("42", sheet.GetCell(1, 2)->GetString("def"));
    EXPECT_EQ(CXmlSheetCell::TypeNumber, sheet.GetCell(1, 2)->GetType());
    EXPECT_EQ("lower", sheet.GetCell(2, 2)->GetString("def"));
    EXPECT_EQ(CXmlSheetCell::TypeNone, sheet.GetCell(2, 2)->GetType());

    // Index attributes are not read: the cell takes the next position.
    EXPECT_EQ("skipped", sheet.GetCell(0, 3)->GetString("def"));
    EXPECT_EQ(CXmlSheetCell::TypeNone, sheet.GetCell(1, 3)->GetType());
    // Data whose first child is not text, and empty data, give the default.
    EXPECT_EQ("def", sheet.GetCell(2, 3)->GetString("def"));
    EXPECT_EQ(L"def", sheet.GetCell(3, 3)->GetWString(L"def"));

    // Past the end: null or 0, never a failure.
    EXPECT_EQ(nullptr, sheet.GetCell(4, 3));
    EXPECT_EQ(nullptr, sheet.GetCell(0, 4));
    EXPECT_EQ(nullptr, sheet.GetCell(0xFFFFFFFFu, 0xFFFFFFFFu));
    EXPECT_EQ(nullptr, sheet.GetRow(4));
    EXPECT_EQ(0, sheet.GetCellCount(4));
}

TEST(Spreadsheet, FailuresLeaveTheSheetClearedWithTheReason)
{
    struct TCase
    {
        const char* text;
        const char* error;
    };
    const TCase cases[] = {
        {"", "Error parsing xml"},
        {"<Workbook><Worksheet>", "Error parsing xml"},
        {"<Book/>", "<Workbook> not found"},
        {"<Workbook><WorkSheet/></Workbook>", "<WorkSheet> not found"}, // names match case-sensitively
        {"<Workbook><Worksheet><table/></Worksheet></Workbook>", "<Table> not found"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        // Each failure follows a good load, which it must not leave behind.
        CXmlSheet sheet;
        CMemoryStream good = Stream(kWorkbook);
        ASSERT_TRUE(sheet.Load(&good));
        CMemoryStream stream = Stream(c.text);
        EXPECT_FALSE(sheet.Load(&stream));
        EXPECT_EQ(c.error, sheet.GetErrorText());
        EXPECT_EQ(0u, sheet.GetRowCount());
        EXPECT_EQ(nullptr, sheet.GetCell(0, 0));
        EXPECT_EQ(nullptr, sheet.FirstChild()); // the earlier file is gone too
    }

    CXmlSheet sheet;
    EXPECT_FALSE(sheet.Load(nullptr));
    EXPECT_EQ("Stream null", sheet.GetErrorText());
}

TEST(Spreadsheet, SecondLoadReadsTheNewFile)
{
    CXmlSheet sheet;
    CMemoryStream first = Stream(kWorkbook);
    ASSERT_TRUE(sheet.Load(&first));
    CMemoryStream second = Stream("<Workbook><Worksheet><Table><Row><Cell><Data>credits</Data></Cell>"
                                  "</Row></Table></Worksheet></Workbook>");
    ASSERT_TRUE(sheet.Load(&second));
    ASSERT_EQ(1u, sheet.GetRowCount());
    EXPECT_EQ("credits", sheet.GetCell(0, 0)->GetString(""));

    sheet.Clear();
    EXPECT_EQ(0u, sheet.GetRowCount());
    EXPECT_EQ(nullptr, sheet.FirstChild());
}

TEST(Spreadsheet, ParsesExactlyTheStreamsOwnBytes)
{
    // The bytes after the content would break the document if the parser read them.
    char buffer[] = "<Workbook><Worksheet><Table><Row/></Table></Worksheet></Workbook><b x=>";
    const uint32_t contentSize = static_cast<uint32_t>(std::string(buffer).find("<b x"));
    CBindableMemoryStream stream(buffer, contentSize);
    CXmlSheet sheet;
    ASSERT_TRUE(sheet.Load(&stream));
    EXPECT_EQ(1u, sheet.GetRowCount());

    CBindableMemoryStream whole(buffer, sizeof(buffer) - 1);
    EXPECT_FALSE(sheet.Load(&whole));
    EXPECT_EQ("Error parsing xml", sheet.GetErrorText());
}

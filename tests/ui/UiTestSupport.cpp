/*
 * Gives the UI tests their surroundings: a log of handler code, a clock moved by hand, objects and
 * spreadsheets made from text, and a temporary application folder with its managers. The log, the
 * clock and the managers are reached through global pointers, which the destructors clear, so two
 * of the same kind must not overlap. In an asset world the files come first, then the renderer and
 * the managers that use them.
 */
#include "tests/ui/UiTestSupport.h"

#include "core/ScriptRunner.h"
#include "scene/GameObjectFactory.h"
#include "tests/support/ImageEncoder.h"
#include "tools/fontwriter/FontFileWriter.h"
#include "ui/GUIControls.h"

#include <tinyxml.h>

#include <filesystem>

namespace
{
// The script runner is a plain function without an object to write to, so the log has to be static
// and is shared by all CHandlerLog objects.
std::vector<std::string>& LoggedTexts()
{
    static std::vector<std::string> sTexts;
    return sTexts;
}

// Runs nothing: it records the code and reports success.
bool LogText(const std::string& iCode)
{
    LoggedTexts().push_back(iCode);
    return true;
}
} // namespace

CHandlerLog::CHandlerLog()
{
    LoggedTexts().clear();
    SetScriptRunner(&LogText);
}

CHandlerLog::~CHandlerLog()
{
    SetScriptRunner(nullptr);
    LoggedTexts().clear();
}

std::vector<std::string> CHandlerLog::Texts() const
{
    return LoggedTexts();
}

void CHandlerLog::Clear()
{
    LoggedTexts().clear();
}

// The clock reads mTicks through the captured this, so a test moves time by changing mTicks and
// updating the manager.
UiTest::UiTest() : mTimeMan(new CTimeMan([this] { return mTicks; }, 1000))
{
    RegisterGUIControlClasses();
    mTimeMan->SetGamePaused(false);
    mTimeMan->Update();
    SetTimeMan(mTimeMan.get());
}

UiTest::~UiTest()
{
    SetTimeMan(nullptr);
}

// The root's tag picks the class to create. The checks are EXPECT with a return, because gtest's
// ASSERT macros need a function returning void. An object that fails to load is still linked and
// returned.
std::unique_ptr<CGameObject> UiTest::Load(const std::string& iXml)
{
    TiXmlDocument document;
    document.Parse(iXml.c_str());
    const TiXmlElement* root = document.RootElement();
    EXPECT_NE(nullptr, root) << iXml;
    if (!root)
        return nullptr;
    std::unique_ptr<CGameObject> object(CreateGameObjectByName(root->ValueStr(), std::string()));
    EXPECT_NE(nullptr, object) << iXml;
    if (!object)
        return nullptr;
    EXPECT_TRUE(object->LoadFromXml(root)) << iXml;
    object->Link();
    return object;
}

// Cells are inserted unescaped, so they must be valid XML text. An empty string becomes a cell
// without data, and an empty row a Row without cells.
std::string Spreadsheet(const std::vector<std::vector<std::string>>& iRows)
{
    std::string text = "<?xml version=\"1.0\"?><Workbook xmlns:ss=\"urn:schemas-microsoft-com:office:"
                       "spreadsheet\"><Worksheet ss:Name=\"Sheet1\"><Table>";
    for (const std::vector<std::string>& row : iRows)
    {
        text += "<Row>";
        for (const std::string& cell : row)
            text += cell.empty() ? "<Cell/>" : "<Cell><Data ss:Type=\"String\">" + cell + "</Data></Cell>";
        text += "</Row>";
    }
    return text + "</Table></Worksheet></Workbook>";
}

CAssetWorld::CAssetWorld(const std::string& iConfigAttributes)
    : mApplicationFolder(mTemp.GetPath() + "app/"), mDataHome("XDG_DATA_HOME")
{
    // Set before the config manager and the store are made, so that they already see the temporary
    // data folder.
    mDataHome.Set(mTemp.GetPath() + "data");
    std::filesystem::create_directories(mTemp.GetPath() + "data");
    std::filesystem::create_directories(mTemp.GetPath() + "app/Assets");
    mTemp.WriteFile("app/config.xml", "<ROOT><CONFIG personal_folder_name=\"UiTest\" " + iConfigAttributes +
                                          "/><SETTINGS fullscreen=\"0\"/></ROOT>");
    mConfig = std::make_unique<CConfigMan>();
    SetConfigMan(mConfig.get());
    mStore = std::make_unique<CStore>();
    SetStore(mStore.get());
    EXPECT_TRUE(mStore->Init());
}

// Takes down in reverse order of setup, clearing each global pointer before its object goes. Fonts
// and renderer are optional.
CAssetWorld::~CAssetWorld()
{
    if (mFonts)
    {
        SetFontMan(nullptr);
        mFonts.reset();
    }
    if (mRenderer)
    {
        SetRenderer(nullptr);
        mRenderer.reset();
    }
    SetStore(nullptr);
    mStore.reset();
    SetConfigMan(nullptr);
    mConfig.reset();
}

void CAssetWorld::WriteAsset(const std::string& iPath, const std::string& iContent)
{
    mTemp.WriteFile("app/Assets/" + iPath, iContent);
}

void CAssetWorld::WriteHintFont()
{
    TBitmapFontData font;
    font.mHeader.mLineHeight = 8;
    font.mHeader.mCells = {TFontCellRecord{'H', 6, 8, 1}, TFontCellRecord{'i', 2, 8, 1}};
    font.mGlyphs = {TBitmapGlyphEntry{'H', 0, 0, 6, 8}, TBitmapGlyphEntry{'i', 6, 0, 2, 8}};
    TPngSpec image;
    image.mWidth = 8;
    image.mHeight = 8;
    // White in the top four rows, clear below.
    image.mRows.assign(8 * 8 * 4, 255);
    // Clears only the alpha byte: row 4, column 0 is at (4 * 8 + 0) * 4 + 3 = 131.
    for (size_t row = 4; row < 8; ++row)
        for (size_t column = 0; column < 8; ++column)
            image.mRows[(row * 8 + column) * 4 + 3] = 0;
    const std::vector<uint8_t> png = EncodePng(image);
    font.mImage.assign(png.begin(), png.end());
    WriteAsset("fonts.xml", "<FONTS><FONT ID=\"hint\" path=\"Fonts/hint.fnt\"/></FONTS>");
    WriteAsset("Fonts/hint.fnt", WriteBitmapFont(font));
}

void CAssetWorld::StartRecordingRenderer()
{
    mRenderer = std::make_unique<CRenderer>(EGfxBackend::Recording);
    // The leading :: is needed because this method hides the free function of the same name.
    ASSERT_NE(nullptr, ::StartRecordingRenderer(*mRenderer, *mConfig, mDisplay));
}

void CAssetWorld::StartFontMan()
{
    mFonts = std::make_unique<CFontMan>();
    SetFontMan(mFonts.get());
    EXPECT_TRUE(mFonts->Init());
}

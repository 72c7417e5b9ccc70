#pragma once

#include "core/ConfigMan.h"
#include "core/Store.h"
#include "core/TimeMan.h"
#include "render/FontMan.h"
#include "render/Renderer.h"
#include "scene/GameObject.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/RecordingRenderer.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TiXmlDocument;

// Records every handler text run while it lives, in place of the script manager.
class CHandlerLog
{
public:
    CHandlerLog();
    ~CHandlerLog();
    CHandlerLog(const CHandlerLog&) = delete;
    CHandlerLog& operator=(const CHandlerLog&) = delete;

    // The texts run, in order.
    std::vector<std::string> Texts() const;
    void Clear();
};

// A game clock on mTicks (1000 a second), installed while it lives; the control classes are registered.
class UiTest : public ::testing::Test
{
protected:
    UiTest();
    ~UiTest() override;

    // The object of the text's root element, made by the factory from the element's name and loaded from it
    // (its children too); fails the test when it cannot be made or loaded.
    std::unique_ptr<CGameObject> Load(const std::string& iXml);
    // The same, stepped to its class.
    template <class T> std::unique_ptr<T> LoadAs(const std::string& iXml)
    {
        std::unique_ptr<CGameObject> object = Load(iXml);
        T* typed = dynamic_cast<T*>(object.get());
        EXPECT_NE(nullptr, typed) << iXml;
        if (typed)
            object.release();
        return std::unique_ptr<T>(typed);
    }
    void PauseGame(bool iPaused) { mTimeMan->SetGamePaused(iPaused); }

    int64_t mTicks = 0;
    std::unique_ptr<CTimeMan> mTimeMan;
};

// The XML spreadsheet (Workbook / Worksheet / Table / Row / Cell / Data) of the rows; an empty cell text
// gives a cell without Data.
std::string Spreadsheet(const std::vector<std::vector<std::string>>& iRows);

// A game folder in a temporary folder ("app/config.xml" with the given CONFIG attributes and windowed
// settings, "app/Assets/"), with the configuration and the store installed while it lives. Panics are
// recorded.
class CAssetWorld
{
public:
    explicit CAssetWorld(const std::string& iConfigAttributes = std::string());
    ~CAssetWorld();
    CAssetWorld(const CAssetWorld&) = delete;
    CAssetWorld& operator=(const CAssetWorld&) = delete;

    void WriteAsset(const std::string& iPath, const std::string& iContent);
    // "fonts.xml" naming the bitmap font "hint": 'H' 6 and 'i' 2 pixels wide, 8 high, their top four rows
    // white, the others clear.
    void WriteHintFont();
    // A renderer over the recording device (windowed 1024 x 768, the world's y up from the viewport's
    // bottom), installed.
    void StartRecordingRenderer();
    // The font manager over the store, installed; fonts are found only while a renderer is installed.
    void StartFontMan();

    CMessageRecorder mMessages;
    CTempDir mTemp;
    CScopedApplicationFolder mApplicationFolder;
    CEnvironmentVariable mDataHome;
    std::unique_ptr<CConfigMan> mConfig;
    std::unique_ptr<CStore> mStore;
    CFixedDisplay mDisplay;
    std::unique_ptr<CRenderer> mRenderer;
    std::unique_ptr<CFontMan> mFonts;
};

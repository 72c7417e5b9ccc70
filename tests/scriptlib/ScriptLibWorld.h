#pragma once

#include "app/FrameSteps.h"
#include "render/DisplayModes.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CApplication;
class CRecordingDevice;
class CRecordingSystem;

// A 4:3 desktop of 1024 x 768 (32 bits, also the work area) that lists 640 x 480, 800 x 600 and 1024 x 768.
class CFourThreeDisplay : public IDisplayQuery
{
public:
    bool GetDesktopMode(TDisplayMode& oMode) override;
    bool GetCurrentMode(TDisplayMode& oMode) override { return GetDesktopMode(oMode); }
    bool GetWorkArea(TScreenRect& oArea) override;
    std::vector<TDisplayMode> EnumerateModes() override;
};

// Frame steps that do nothing but note a posted quit.
class CQuietSteps : public IFrameSteps
{
public:
    void UpdateTime() override {}
    void UpdateCursor() override {}
    bool IsForeground() override { return true; }
    bool PumpMessages() override { return !mQuitPosted; }
    void UpdateGame() override {}
    void UpdateCamera() override {}
    void ProcessCommands() override {}
    void UpdateSound() override {}
    void PostUpdate() override {}
    void UpdateAutorelease() override {}
    void ProcessSaveRequest() override {}
    void DeliverLoadedResources() override {}
    void Draw() override {}
    void DrawLogo(CGameObject* iLogo) override {}
    void Sleep(int iMilliseconds) override {}
    void PostQuit() override { mQuitPosted = true; }

    bool mQuitPosted = false;
};

// The running application of a game in a temporary folder (config.xml and an empty application in "app/",
// the personal folder "Scripts" under "data/"), over the services the profile and system tables reach:
// configuration, clock, store, profiles, a renderer over the recording device (optional) on the display
// above, sound volumes, the script manager with the engine's tables, and the GUI manager with its cursors.
// Panics are recorded.
class CScriptLibWorld
{
public:
    // iSettings: the SETTINGS element of config.xml (empty for none); iApplication: the attributes of the
    // APPLICATION element (its handlers).
    explicit CScriptLibWorld(const std::string& iSettings = std::string(), bool iWithRenderer = false,
                             const std::string& iApplication = std::string());
    ~CScriptLibWorld();

    bool IsStarted() const;

    // Runs Lua in the script manager; whether it ran without error.
    bool Run(const std::string& iCode);
    // "ok", or the error of the call text ("profile.create, 'x'") without its position.
    std::string Try(const std::string& iCall);
    // The expression's value(s) through tostring, joined by " ".
    std::string Value(const std::string& iExpression);

    // A path under the personal folder.
    std::string Personal(const std::string& iPath) const { return mTemp.GetPath() + "data/Scripts/" + iPath; }
    // The last device the renderer made (null without a renderer).
    CRecordingDevice* Device() const;

    CMessageRecorder mMessages;
    CTempDir mTemp;
    CScopedApplicationFolder mApplicationFolder;
    CEnvironmentVariable mDataHome;
    CEnvironmentVariable mVideoDriver;
    CFourThreeDisplay mDisplay;
    CRecordingSystem* mSystem = nullptr; // owned by the renderer
    CQuietSteps mSteps;
    std::unique_ptr<CApplication> mApplication;
};

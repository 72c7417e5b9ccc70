#pragma once

#include "app/Application.h"
#include "app/FrameSteps.h"
#include "app/SingletonHolder.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The counter of the time manager the test services make: 1000 counts per second, moved by the tests.
extern int64_t gTestTicks;

// Records the frame's steps by name; the window's answers are set by the test.
class CRecordingSteps : public IFrameSteps
{
public:
    void UpdateTime() override;
    void UpdateCursor() override { Record("cursor"); }
    bool IsForeground() override { return mForeground; }
    // Runs OnPump (a test's window events) first; false once a quit was posted.
    bool PumpMessages() override;
    void UpdateGame() override { Record("game"); }
    void UpdateCamera() override { Record("camera"); }
    void ProcessCommands() override { Record("commands"); }
    void UpdateSound() override { Record("sound"); }
    void PostUpdate() override { Record("post"); }
    void UpdateAutorelease() override { Record("autorelease"); }
    void ProcessSaveRequest() override { Record("save"); }
    void DeliverLoadedResources() override { Record("deliver"); }
    void Draw() override { Record("draw"); }
    // Records "logo <alpha of its colour>" (or "logo none").
    void DrawLogo(CGameObject* iLogo) override;
    void Sleep(int iMilliseconds) override { Record("sleep" + std::to_string(iMilliseconds)); }
    void PostQuit() override { mQuitPosted = true; }

    void Record(const std::string& iStep) { mSteps.push_back(iStep); }

    std::vector<std::string> mSteps;
    bool mForeground = true;
    bool mQuitPosted = false;
    std::function<void()> mOnPump;
};

// A game in a temporary folder: "app/config.xml" and "app/Assets/" with an application file and a cursor
// file without cursors, the application folder pointed at "app/", the personal folder under "data/". The
// services are the engine's own that stand without a window (configuration, clock, store, input, sound,
// scripts, GUI, levels, game, saves); the time manager runs on gTestTicks.
class CTestGame
{
public:
    CTestGame();
    ~CTestGame();

    // Writes the application file from its root attributes and inner XML.
    void WriteApplication(const std::string& iRootAttributes, const std::string& iInner = std::string());
    // Writes the application file as given; null removes it.
    void WriteRawApplication(const char* iContent);
    void WriteScript(const std::string& iName, const std::string& iText);
    // Writes a file under "app/Assets/".
    void WriteAsset(const std::string& iPath, const std::string& iContent);
    // Writes app/config.xml with these CONFIG attributes.
    void WriteConfig(const std::string& iConfigAttributes);
    // Removes the asset folder.
    void RemoveAssets();

    // Starts an application over the test services and mSteps (the arguments start with "prog").
    std::unique_ptr<CApplication> Start(const std::vector<std::string>& iArguments = {"prog"});

    // The global's value as text ("nil" when unset) in the running script manager.
    static std::string Global(const char* iName);

    // A file in the temporary folder (for scripts that write with io.open).
    std::string PathOf(const std::string& iName) const { return mTemp.GetPath() + iName; }
    static std::string ReadFile(const std::string& iPath);

    static std::vector<TServiceSpec> Services();

    CMessageRecorder mMessages;
    CRecordingSteps mSteps;

private:
    CTempDir mTemp;
    CScopedApplicationFolder mApplicationFolder;
    CEnvironmentVariable mDataHome;
};

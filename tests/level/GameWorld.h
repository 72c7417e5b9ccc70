#pragma once

#include "app/Application.h"
#include "app/EngineFrameSteps.h"
#include "core/SimpleProperty.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/RecordingRenderer.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CGUIProgressBar;
class CRecordingDevice;
class CRecordingSystem;

// The engine's own frame steps without the window: no events (a posted quit ends the loop), always in the
// foreground, no sleeping.
class CWindowlessSteps : public CEngineFrameSteps
{
public:
    bool IsForeground() override { return true; }
    bool PumpMessages() override { return !mQuitPosted; }
    void Sleep(int iMilliseconds) override {}
    void PostQuit() override { mQuitPosted = true; }

    bool mQuitPosted = false;
};

// A whole game in a temporary folder, run by the engine's own application over the engine's services: the
// renderer on the recording device (1024 x 768), the clocks on a counter the test moves, sound through
// OpenAL Soft's silent output with the master fade on a clock of its own (no real waiting), the personal
// folder under "data/". The asset folder "app/Assets/" starts with an empty animation file and a cursor file
// without cursors; the test writes the rest before Start. Panics are recorded. Lua helpers once started:
// try(f, ...) gives "ok" or the error without its position; show(...) gives its arguments as text, joined by
// ",".
class CGameWorld
{
public:
    // In a temporary folder of its own.
    CGameWorld();
    // In the folder iRoot (ending in "/"), which outlives the world: another world, or another process, may
    // take the same game up again.
    explicit CGameWorld(const std::string& iRoot);
    ~CGameWorld();
    CGameWorld(const CGameWorld&) = delete;
    CGameWorld& operator=(const CGameWorld&) = delete;

    // A file under "app/" (the executable's folder), or under "app/Assets/".
    void WriteFile(const std::string& iPath, const std::string& iContent);
    void WriteAsset(const std::string& iPath, const std::string& iContent);
    // "Application/Application.xml" from its root attributes and inner XML.
    void WriteApplication(const std::string& iRootAttributes, const std::string& iInner = std::string());
    // "GUI/<iFolder>/gui.xml" with a desktop named iFolder holding iControls, under iDesktopAttributes.
    void WriteGUI(const std::string& iFolder, const std::string& iControls,
                  const std::string& iDesktopAttributes = std::string());
    // "Locations/<iFolder>/location.xml" with a location named iFolder and one layer "L" holding iObjects.
    void WriteRoom(const std::string& iFolder, const std::string& iObjects,
                   const std::string& iRootAttributes = std::string());
    // "Levels/<iFolder>/level.xml" as given.
    void WriteLevel(const std::string& iFolder, const std::string& iContent);

    // Starts the application (arguments after the program's name) and the player "Player", current.
    void Start(const std::vector<std::string>& iArguments = {});
    // Moves the clocks on by iSeconds, then one frame of the application.
    void Frame(double iSeconds = 0.02);
    // Ends the application (the services go) and starts it again over the same folders.
    void Restart();

    // Runs Lua; whether it ran without error.
    bool Run(const std::string& iCode);
    // The outcome of the call text "f, arguments": "ok", or the error without its position.
    std::string Try(const std::string& iCall);
    // The values of the expression as text, joined by ",".
    std::string Value(const std::string& iExpression);
    // The global's value as text ("nil" when unset).
    std::string Global(const char* iName);
    // The current profile's folder (ends in "/"), empty without one.
    std::string ProfileFolder() const;
    // The texts of the panics recorded since the last call.
    std::vector<std::string> TakeMessages();

    // The device the renderer made last.
    CRecordingDevice* Device() const;

    CMessageRecorder mMessages;
    CTempDir mTemp;
    const std::string mRoot; // the game's folder: mTemp's or the one given
    CScopedApplicationFolder mApplicationFolder;
    CEnvironmentVariable mDataHome;
    CEnvironmentVariable mVideoDriver;
    CEnvironmentVariable mSoundDriver;
    CFixedDisplay mDisplay;
    CRecordingSystem* mSystem = nullptr; // owned by the renderer
    int64_t mTicks = 0;
    int64_t mFadeTicks = 0;
    CWindowlessSteps mSteps;
    std::unique_ptr<CApplication> mApplication;

private:
    std::vector<std::string> mArguments;
};

// Watches the `min`, `max` and `progress` setters of a progress bar while it lives: each call is recorded
// (the property's name and value, and whether the game took input then) and then goes on to the bar as
// before.
class CBarSpy : public IPropertyEventHandler
{
public:
    struct TCall
    {
        std::string mName;
        float mValue;
        bool mInputEnabled;
    };

    explicit CBarSpy(CGUIProgressBar* iBar);
    ~CBarSpy() override;
    CBarSpy(const CBarSpy&) = delete;
    CBarSpy& operator=(const CBarSpy&) = delete;

    // The last value set of that name, or -1 when none was.
    float Last(const std::string& iName) const;

    std::vector<TCall> mCalls;

private:
    struct TWatched
    {
        CSimpleProperty<float>* mProperty;
        IPropertyEventHandler* mOwner;
        TPropertyChangedHook mChanged;
        CSimpleProperty<float>::TSetterHook mSetter;
    };
    const TWatched* Find(const CProperty* iProperty) const;
    static void OnSet(IPropertyEventHandler* iSpy, CSimpleProperty<float>* iProperty, const float& iValue);
    static void OnChanged(IPropertyEventHandler* iSpy, CProperty* iProperty);

    std::vector<TWatched> mWatched;
};

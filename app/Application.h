#pragma once

#include "core/AppServices.h"
#include "core/PropertySet.h"
#include "core/SimpleProperty.h"
#include "scripting/ScriptFiles.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CCamera;
class CLoaderScreen;
class CSingletonHolder;
class IFrameSteps;
struct TScriptTable;
struct TServiceSpec;

// Folders of the asset store.
extern const wchar_t* const kApplicationFolderName; // the application file and its scripts
extern const wchar_t* const kLevelsFolderName;
extern const wchar_t* const kGUIFolderName;
extern const wchar_t* const kLocationsFolderName;

// The application's ten handler texts, in the order of its property set.
enum EApplicationHandler
{
    ApplicationOnLoad,      // once at start-up, after the application scripts
    ApplicationOnUpdate,    // every unpaused frame
    ApplicationOnExit,      // decides a close request
    ApplicationOnFinish,    // at shutdown
    ApplicationOnPaused,    // when the effective pause changes
    ApplicationOnActivated, // when the window gains or loses the foreground
    ApplicationOnSaveState, // after a game state was written
    ApplicationOnLoadState, // after a game state was read
    ApplicationOnShiftM,    // the Shift+M hot key
    ApplicationOnShiftH,    // the Shift+H hot key
    ApplicationHandlerCount
};

// The one application object: its constructor is the start-up (services, logos, the application file and
// its scripts, the start target), Run is the frame loop, and its destructor is the shutdown. It turns
// window focus and script requests into the game's pause and decides what a close request does. Main thread
// only.
class CApplication : public ICloseHandler
{
public:
    using TArguments = std::vector<std::string>;

    // The start-up over the engine's services and the engine's frame steps. iArguments: the program's
    // arguments, the program path first; iScriptTables: the script tables the script manager registers.
    CApplication(const TArguments& iArguments, const std::vector<TScriptTable>& iScriptTables);
    // The start-up over the given services and frame steps (not owned; it must outlive the application).
    CApplication(const TArguments& iArguments, const std::vector<TServiceSpec>& iServices,
                 IFrameSteps& iSteps);
    // The shutdown: on_finish, the engine-ready flag cleared, the application data dropped, the services
    // destroyed in reverse order. An inert object (see IsStarted) leaves everything alone.
    ~CApplication() override;
    CApplication(const CApplication&) = delete;
    CApplication& operator=(const CApplication&) = delete;

    // Whether the start-up went through: false for a second application object (inert, after the panic "One
    // copy of application already created"), when a service could not be made or initialised, or when the
    // application file could not be read (after the panic "Error loading application data"). The program
    // then ends with a failure status instead of running.
    bool IsStarted() const { return mStarted; }

    // Runs frames until one returns false.
    void Run();
    // One frame; false once the quit message was taken from the queue.
    bool Frame();
    // Delivers every waiting window event; false as soon as the quit message was taken.
    bool PumpMessages();

    // Once per frame: asks the window whether it has the foreground. The first answer is only recorded (the
    // application counts as active until a later answer differs); each change is passed to SetActive.
    void CheckActivation();
    // On a change only: active := iActive, UpdatePause, the second clock stops while inactive, every sound
    // pauses while inactive, then on_activated runs.
    void SetActive(bool iActive);
    // The script's pause ("game.setPaused"), then UpdatePause.
    void SetPausedByScript(bool iPaused);
    // The game is paused while the script pauses it or the window is inactive. On a change of that, the game
    // clock stops or runs again and on_paused runs.
    void UpdatePause();

    // The window's close request: ignored during the logos; otherwise a non-empty on_exit runs and, when it
    // ran without error, decides alone; else Quit.
    void Close() override;
    // Posts the quit message: the loop ends at the next message pump ("system.exit").
    void Quit();

    // The loader screen whose name has the same name key, or null.
    CLoaderScreen* FindLoaderScreen(const std::string& iName) const;
    // Reads "Application/Application.xml" from the asset store: the handler texts, the SCRIPTS list with the
    // texts of the scripts from "Application/Scripts/", and the LOADER_SCREENS. False when there is no asset
    // store or the file is missing or does not parse (with nothing loaded); oReason, when given, then
    // receives why, naming the file.
    bool LoadApplication(std::string* oReason = nullptr);
    // Empties the handler texts, the script list and the loader screens.
    void UnloadApplication();
    // The start target of the command line: entry 1 "level=<name>", "location=<name>" or "gui=<name>" opens
    // it and gives true whatever the load gave; entry 2 "drle=<value>", read first, allows deferred loading
    // exactly when the value is "true". False when entry 1 is missing or not recognised.
    bool StartFromCommandLine();
    // Closes every GUI pack and opens the one of that name; the panic "Error loading GUI pack '<name>'" and
    // false when it does not open.
    bool OpenGUI(const std::string& iName);
    // Unloads the level, closes every GUI pack and loads the location pack of that name, which becomes the
    // current location; the panic "Error loading location: <name>" when it does not load.
    void LoadLocation(const std::string& iName);
    // Closes every GUI pack and loads the level "Levels/<name>"; the panic "Error loading level: <name>"
    // when it does not load.
    void LoadLevel(const std::string& iName);

    // Runs the handler text unchanged through the script manager; true when it is empty or ran without error.
    bool RunHandler(EApplicationHandler iHandler);
    CSimpleProperty<std::string>& GetHandler(EApplicationHandler iHandler) { return mHandlers[iHandler]; }
    // The ten handler properties, found by name.
    CPropertySet& GetProperties() { return mProperties; }
    // The application scripts in the order of the application file.
    const TScriptList& GetScripts() const { return mScripts; }

    const TArguments& GetArguments() const { return mArguments; }
    // The executable's folder, "/"-separated, ending in "/".
    const std::wstring& GetExecutableFolder() const { return mExecutableFolder; }
    bool IsDeferredLoadingAllowed() const { return mDeferredLoadingAllowed; }
    bool IsActive() const { return mActive; }
    bool IsPausedByScript() const { return mPausedByScript; }
    bool IsAcceptingClose() const { return mAcceptClose; }

private:
    void StartUp(const TArguments& iArguments, const std::vector<TServiceSpec>& iServices);
    // The start target: the command line, else the first of start_GUI, start_location, start_level.
    void OpenStartTarget();
    // With a renderer: the scene's camera object takes over the renderer's own camera (its view and place)
    // and becomes the renderer's camera until the services go.
    void InstallCamera();

    std::unique_ptr<IFrameSteps> mOwnSteps; // the engine's, when no steps were given
    IFrameSteps* mSteps = nullptr;
    std::wstring mExecutableFolder;
    std::unique_ptr<CSingletonHolder> mHolder;
    std::unique_ptr<CCamera> mCamera; // the renderer's camera; goes before the services
    TArguments mArguments;
    bool mActive = true;
    bool mPausedByScript = false;
    bool mAcceptClose = true; // false while the logos play
    bool mDeferredLoadingAllowed = true;
    bool mRegistered = false; // this object is SApplication
    bool mStarted = false;
    bool mForegroundKnown = false; // CheckActivation has its baseline
    bool mForeground = false;
    CPropertySet mProperties;
    std::vector<CSimpleProperty<std::string>> mHandlers;
    TScriptList mScripts;
    std::map<uint32_t, CLoaderScreen*> mLoaderScreens; // by the name key; owned
};

// The running application, or null outside its lifetime.
inline CApplication* SApplication()
{
    return CSingletonSlot<CApplication>::Get();
}

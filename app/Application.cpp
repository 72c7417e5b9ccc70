/*
 * Brings the game up, runs its frames and takes it down again. StartUp registers the object,
 * creates the services, plays the logos, reads the application file, runs its scripts and opens a
 * start target; Frame then calls the frame steps in a fixed order until the message pump reports
 * the quit. Focus changes and script requests meet in UpdatePause, which sets the time manager's
 * game pause. Failing to create the services or to read the application file ends StartUp early
 * and leaves mStarted false.
 */
#include "app/Application.h"

#include "app/EngineFrameSteps.h"
#include "app/GUIMan.h"
#include "app/LevelMan.h"
#include "app/LoaderScreen.h"
#include "app/LogoScreens.h"
#include "app/SingletonHolder.h"
#include "core/ConfigMan.h"
#include "core/MemoryStream.h"
#include "core/NameHash.h"
#include "core/Panic.h"
#include "core/Random.h"
#include "core/Source.h"
#include "core/Store.h"
#include "core/StringUtils.h"
#include "core/System.h"
#include "core/TimeMan.h"
#include "core/XmlHelpers.h"
#include "render/Renderer.h"
#include "scene/Camera.h"
#include "scripting/LuaMan.h"
#include "sound/SoundMan.h"
#include "ui/GUIControls.h"

#include <tinyxml.h>

#include <chrono>
#include <cstdlib>

const wchar_t* const kApplicationFolderName = L"Application";
const wchar_t* const kLevelsFolderName = L"Levels";
const wchar_t* const kGUIFolderName = L"GUI";
const wchar_t* const kLocationsFolderName = L"Locations";

namespace
{
// Indexed by EApplicationHandler, so the order must match the enum: ApplicationOnExit is 2 and
// entry 2 is "on_exit". An enumerator added without a name here would leave a null pointer at the
// end rather than fail to compile.
const char* const kHandlerNames[ApplicationHandlerCount] = {
    "on_load",      "on_update",     "on_exit",       "on_finish",  "on_paused",
    "on_activated", "on_save_state", "on_load_state", "on_shift_m", "on_shift_h",
};

// Milliseconds of the monotonic clock, cut to 32 bits like a tick count.
unsigned TickCount()
{
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<unsigned>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// The application file parsed; null, with why (naming the file), when it cannot be read, does not parse or
// has no element.
TiXmlDocument* ReadApplicationFile(CSource& iSource, const std::wstring& iPath, std::string& oReason)
{
    const std::string quoted = "\"" + WideToUtf8(iPath) + "\"";
    std::unique_ptr<CMemoryStream> file(iSource.Open(iPath));
    if (!file)
    {
        oReason = quoted + ": " + DescribeOpenFailure(iSource, iPath);
        return nullptr;
    }
    // Held by a unique_ptr so that both error branches free the document on their way to the final
    // return; release() hands it to the caller, who must delete it.
    std::unique_ptr<TiXmlDocument> document(new TiXmlDocument());
    std::string error;
    if (!ParseXmlBytes(*document, file->GetData(), file->GetSize(), &error))
        oReason = quoted + " does not parse: " + error;
    else if (!document->FirstChildElement())
        oReason = quoted + " has no element";
    else
        return document.release();
    return nullptr;
}

// Splits "key=value" at the first "="; false without one.
bool SplitArgument(const std::string& iArgument, std::string& oKey, std::string& oValue)
{
    // "gui=Main" has it at 3, giving "gui" and "Main"; "level=a=b" gives "level" and "a=b", as
    // later signs stay in the value.
    const size_t equals = iArgument.find('=');
    if (equals == std::string::npos)
        return false;
    oKey = iArgument.substr(0, equals);
    oValue = iArgument.substr(equals + 1);
    return true;
}
} // namespace

CApplication::CApplication(const TArguments& iArguments, const std::vector<TScriptTable>& iScriptTables)
    : mOwnSteps(new (std::nothrow) CEngineFrameSteps()), mSteps(mOwnSteps.get())
{
    if (!mSteps)
        return;
    StartUp(iArguments, GetEngineServices(iScriptTables));
}

CApplication::CApplication(const TArguments& iArguments, const std::vector<TServiceSpec>& iServices,
                           IFrameSteps& iSteps)
    : mSteps(&iSteps)
{
    StartUp(iArguments, iServices);
}

void CApplication::StartUp(const TArguments& iArguments, const std::vector<TServiceSpec>& iServices)
{
    mHandlers.reserve(ApplicationHandlerCount); // never grows again: the set keeps pointers
    for (const char* name : kHandlerNames)
        mHandlers.emplace_back(name, std::string(), std::string());

    // The handlers are filled before this test, so GetHandler has valid entries even on the object
    // refused here. mRegistered stays false, which keeps its destructor from clearing the first
    // object's slot.
    if (SApplication())
    {
        PANIC("One copy of application already created");
        return;
    }
    // From here SApplication() answers with this object, so the steps below can already reach it.
    // mRegistered makes the destructor undo both registrations even if a later step fails.
    CSingletonSlot<CApplication>::Set(this);
    SetCloseHandler(this);
    mRegistered = true;
    for (CSimpleProperty<std::string>& handler : mHandlers)
        mProperties.AddProperty(&handler);

    mArguments = iArguments;
    mExecutableFolder = GetApplicationFolder();
    // Lua's math.random uses the C generator; the engine's own draws use the 15-bit one.
    const unsigned seed = TickCount();
    std::srand(seed);
    SeedRandom(seed);

    // Before any pack (or cursor) is read.
    RegisterGUIControlClasses();
    mHolder.reset(new (std::nothrow) CSingletonHolder(iServices));
    if (!mHolder || !mHolder->IsComplete())
    {
        // Dropping the holder tells the destructor that there are no services, so it skips
        // on_finish and the unloading.
        mHolder.reset();
        return;
    }
    InstallCamera();
    gEngineReady = true;

    // Close requests are ignored while the logos play; the window already gets its other events.
    mAcceptClose = false;
    {
        CLogoScreens logos(*mSteps);
        // A quit taken from the queue during the logos (SIGTERM, the session ending) is posted again, so the
        // loop ends at its first message pump instead of losing it.
        if (logos.Load() && !logos.Show())
            Quit();
    }
    mAcceptClose = true;

    std::string reason;
    if (!LoadApplication(&reason))
    {
        PANIC("Error loading application data: " + reason);
        return;
    }
    // The time spent in the logos does not count.
    if (CTimeMan* timeMan = STimeMan())
    {
        timeMan->Reset();
        timeMan->SetGamePaused(false);
    }
    // The scripts run before on_load and the start target, so that functions they define are there
    // for the handlers.
    if (CLuaMan* luaMan = SLuaMan())
        luaMan->RunScripts(mScripts);
    RunHandler(ApplicationOnLoad);
    OpenStartTarget();
    mStarted = true;
}

CApplication::~CApplication()
{
    if (!mRegistered)
        return;
    if (mHolder)
    {
        RunHandler(ApplicationOnFinish); // every service still exists
        gEngineReady = false;
        UnloadApplication();
        mCamera.reset(); // unplugs itself from the renderer
        mHolder.reset();
    }
    // mHandlers is declared after mProperties and therefore destroyed first; clearing the set now
    // keeps it from holding pointers to dead handlers.
    mProperties.Clear();
    SetCloseHandler(nullptr);
    // The slot is emptied last, so that SApplication() still answers while the services are being
    // destroyed.
    CSingletonSlot<CApplication>::Set(nullptr);
}

void CApplication::InstallCamera()
{
    CRenderer* renderer = SRenderer();
    if (!renderer)
        return;
    mCamera.reset(new (std::nothrow) CCamera());
    if (!mCamera)
        return;
    // The size and position are taken over before SetCamera replaces the current camera, so the
    // switch keeps the view. The renderer gets a plain pointer; mCamera stays the owner.
    IRendererCamera* current = renderer->GetCamera();
    mCamera->SetViewSize(current->GetViewSize());
    mCamera->SetPosition(current->GetPosition());
    renderer->SetCamera(mCamera.get());
}

void CApplication::OpenStartTarget()
{
    // A recognised command-line target ends the search even if its load failed. Otherwise the
    // first non-empty setting wins: with both a start location and a start level set, only the
    // location is loaded.
    if (StartFromCommandLine())
        return;
    CConfigMan* config = SConfigMan();
    if (!config)
        return;
    if (!config->GetStartGUI().empty())
        OpenGUI(config->GetStartGUI());
    else if (!config->GetStartLocation().empty())
        LoadLocation(config->GetStartLocation());
    else if (!config->GetStartLevel().empty())
        LoadLevel(config->GetStartLevel());
}

void CApplication::Run()
{
    while (Frame())
    {
    }
}

// The pump comes before the pause test, so a pause raised by CheckActivation or by an event
// already holds back this frame's game steps. A false from the pump drops the rest of the frame,
// drawing included.
bool CApplication::Frame()
{
    mSteps->UpdateTime();
    mSteps->UpdateCursor();
    CheckActivation();
    if (!PumpMessages())
        return false;
    CTimeMan* timeMan = STimeMan();
    if (timeMan && !timeMan->IsGamePaused())
    {
        mSteps->UpdateGame();
        mSteps->UpdateCamera();
        RunHandler(ApplicationOnUpdate);
        mSteps->ProcessCommands();
    }
    mSteps->UpdateSound();
    mSteps->PostUpdate();
    mSteps->UpdateAutorelease();
    mSteps->ProcessSaveRequest();
    mSteps->DeliverLoadedResources();
    mSteps->Draw();
    // In the background the loop is held to about 20 frames a second at most (1000 / 50), which
    // spares the processor.
    if (!mActive)
        mSteps->Sleep(50);
    return true;
}

bool CApplication::PumpMessages()
{
    return mSteps->PumpMessages();
}

void CApplication::CheckActivation()
{
    const bool foreground = mSteps->IsForeground();
    // Say the first answer is false: mForeground becomes false while mActive stays true. A later
    // true calls SetActive(true), which returns at once because nothing changed; the next false is
    // the first to deactivate the game.
    if (!mForegroundKnown)
    {
        mForegroundKnown = true;
        mForeground = foreground;
        return;
    }
    if (foreground == mForeground)
        return;
    mForeground = foreground;
    SetActive(foreground);
}

void CApplication::SetActive(bool iActive)
{
    if (iActive == mActive)
        return;
    // Stored before UpdatePause, which reads it. If the effective pause changes, on_paused
    // therefore runs before on_activated.
    mActive = iActive;
    UpdatePause();
    if (CTimeMan* timeMan = STimeMan())
        timeMan->SetSecondClockPaused(!iActive);
    if (CSoundMan* soundMan = SSoundMan())
        soundMan->Pause(!iActive);
    RunHandler(ApplicationOnActivated);
}

void CApplication::SetPausedByScript(bool iPaused)
{
    mPausedByScript = iPaused;
    UpdatePause();
}

void CApplication::UpdatePause()
{
    CTimeMan* timeMan = STimeMan();
    if (!timeMan)
        return;
    // If a script has paused the game and the window then loses the foreground, the result stays
    // true and on_paused does not run again; when the foreground returns, the script's pause still
    // holds.
    const bool paused = mPausedByScript || !mActive;
    if (paused == timeMan->IsGamePaused())
        return;
    timeMan->SetGamePaused(paused);
    RunHandler(ApplicationOnPaused);
}

// RunHandler also returns true for an empty text, so the emptiness test is what lets a close
// without an on_exit handler reach Quit. A handler that ends in an error gets there too, so a
// broken script cannot keep the window open.
void CApplication::Close()
{
    if (!mAcceptClose)
        return;
    // A script that handles the close without error decides alone (it may call "system.exit").
    if (!GetHandler(ApplicationOnExit).GetValue().empty() && RunHandler(ApplicationOnExit))
        return;
    Quit();
}

void CApplication::Quit()
{
    mSteps->PostQuit();
}

CLoaderScreen* CApplication::FindLoaderScreen(const std::string& iName) const
{
    auto found = mLoaderScreens.find(CNameHash(iName).GetValue());
    return found == mLoaderScreens.end() ? nullptr : found->second;
}

bool CApplication::LoadApplication(std::string* oReason)
{
    // Cleared first, so a reload starts empty and a failed load leaves nothing of the previous
    // data.
    UnloadApplication();
    CStore* store = SStore();
    CSource* assets = store ? store->GetAssetsSource() : nullptr;
    std::string reason = "no asset store";
    const std::wstring folder = std::wstring(kApplicationFolderName) + L"/";
    std::unique_ptr<TiXmlDocument> document(
        assets ? ReadApplicationFile(*assets, folder + L"Application.xml", reason) : nullptr);
    // root points into document, which must stay alive until the lists below have been read.
    const TiXmlElement* root = document ? document->FirstChildElement() : nullptr;
    if (!root)
    {
        if (oReason)
            *oReason = reason;
        return false;
    }

    mProperties.LoadFromXml(root);
    if (const TiXmlElement* scripts = root->FirstChildElement("SCRIPTS"))
        for (const TiXmlElement* script = scripts->FirstChildElement(); script;
             script = script->NextSiblingElement())
        {
            std::string name = GetXmlAttribute(script, "name", std::string());
            if (!name.empty())
                mScripts.push_back({name, std::string()});
        }
    if (const TiXmlElement* screens = root->FirstChildElement("LOADER_SCREENS"))
        for (const TiXmlElement* element = screens->FirstChildElement(); element;
             element = element->NextSiblingElement())
        {
            // The map owns the screen only once emplace has inserted it. The || skips the
            // insertion when Load fails, so either failure leads to the delete.
            CLoaderScreen* screen = new (std::nothrow) CLoaderScreen();
            if (!screen)
                continue;
            // The first of two screens with the same name wins.
            if (!screen->Load(element) ||
                !mLoaderScreens.emplace(CNameHash(screen->GetName()).GetValue(), screen).second)
                delete screen;
        }
    ReadScriptFiles(*assets, folder + L"Scripts/", mScripts);
    return true;
}

void CApplication::UnloadApplication()
{
    // The handlers are reset, not removed, so the pointers in mProperties and the enum's indexes
    // stay valid for the next load.
    for (CProperty* property : mProperties)
        property->Reset();
    mScripts.clear();
    for (auto& entry : mLoaderScreens)
        delete entry.second;
    mLoaderScreens.clear();
}

bool CApplication::StartFromCommandLine()
{
    if (mArguments.size() < 2)
        return false;
    std::string key;
    std::string value;
    // Read before the target, so the flag is in place when a load below starts. "drle=false"
    // clears it; without a "drle" entry it stays as it was.
    if (mArguments.size() >= 3 && SplitArgument(mArguments[2], key, value) && key == "drle")
        mDeferredLoadingAllowed = value == "true";
    if (!SplitArgument(mArguments[1], key, value))
        return false;
    if (key == "level")
        LoadLevel(value);
    else if (key == "location")
        LoadLocation(value);
    else if (key == "gui")
        OpenGUI(value);
    else
        return false;
    return true;
}

bool CApplication::OpenGUI(const std::string& iName)
{
    CGUIMan* guiMan = SGUIMan();
    if (!guiMan)
        return false;
    // Closing comes first, so a failed open does not bring back the packs that were open before.
    guiMan->CloseAll();
    if (guiMan->OpenGUI(iName))
        return true;
    PANIC(FormatString("Error loading GUI pack '%s'", MessageName(iName).c_str()));
    return false;
}

void CApplication::LoadLocation(const std::string& iName)
{
    CLevelMan* levelMan = SLevelMan();
    CGUIMan* guiMan = SGUIMan();
    if (levelMan)
        levelMan->Unload();
    if (guiMan)
        guiMan->CloseAll();
    if (levelMan && levelMan->LoadLocationPack(iName))
        // The pack is registered under its root's name: a root named otherwise than its folder is not found.
        levelMan->SetCurrentLocation(levelMan->FindLocationPack(iName));
    else
        PANIC(FormatString("Error loading location: %s", MessageName(iName).c_str()));
}

void CApplication::LoadLevel(const std::string& iName)
{
    if (CGUIMan* guiMan = SGUIMan())
        guiMan->CloseAll();
    CLevelMan* levelMan = SLevelMan();
    const std::wstring path = std::wstring(kLevelsFolderName) + L"/" + Utf8ToWide(iName);
    if (!levelMan || !levelMan->LoadLevel(path, std::string()))
        PANIC(FormatString("Error loading level: %s", MessageName(iName).c_str()));
}

bool CApplication::RunHandler(EApplicationHandler iHandler)
{
    const std::string& text = mHandlers[iHandler].GetValue();
    if (text.empty())
        return true;
    // The leading "=" makes Lua show the rest of the chunk name as it stands, instead of quoting
    // the handler's source text in its messages.
    CLuaMan* luaMan = SLuaMan();
    // Lua's messages name the handler ("Application/Application.xml on_load:1: ...").
    return luaMan ? luaMan->RunString(text,
                                      "=Application/Application.xml " + std::string(kHandlerNames[iHandler]))
                  : false;
}

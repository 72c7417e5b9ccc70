/*
 * Builds a small game on disk and runs the engine's application over it, so that a test can step
 * frames and query scripts. The constructor sets the environment and writes minimal files, a test
 * adds its own, and then Start replaces the clock and renderer factories before the application
 * makes its services. Frame moves the shared tick counter that the replaced clock reads. Script
 * results come back through Lua globals: Try and Value store one with Run and read it with Global.
 * CBarSpy is separate: it puts its own hooks on a progress bar's properties and passes each call
 * on to the earlier ones.
 */
#include "tests/level/GameWorld.h"

#include "app/GameMan.h"
#include "app/Profile.h"
#include "app/ProfileMan.h"
#include "app/SingletonHolder.h"
#include "core/FileSystemSource.h"
#include "core/StringUtils.h"
#include "core/TimeMan.h"
#include "platform/gfx/recording/RecordingDevice.h"
#include "render/Renderer.h"
#include "scripting/LuaMan.h"
#include "scriptlib/ScriptTables.h"
#include "sound/SoundMan.h"
#include "ui/GUIProgressBar.h"

#include <lua.h>

#include <cstring>
#include <filesystem>
#include <fstream>

CGameWorld::CGameWorld() : CGameWorld(std::string())
{
}

// The initialisers rely on the declaration order in the class: mTemp comes before mRoot, and mRoot
// before mApplicationFolder. An empty iRoot, which the default constructor passes, selects the
// temporary folder.
CGameWorld::CGameWorld(const std::string& iRoot)
    : mRoot(iRoot.empty() ? mTemp.GetPath() : iRoot), mApplicationFolder(mRoot + "app/"),
      mDataHome("XDG_DATA_HOME"), mVideoDriver("SDL_VIDEODRIVER"), mSoundDriver("ALSOFT_DRIVERS")
{
    mDataHome.Set(mRoot + "data");
    mVideoDriver.Set("offscreen");
    mSoundDriver.Set("null");
    std::filesystem::create_directories(mRoot + "data");
    WriteFile("config.xml", "<ROOT><CONFIG personal_folder_name=\"GameWorld\"/></ROOT>");
    WriteAsset("Animations/Animations.xml", "<ROOT><ANIMATIONS/></ROOT>");
    WriteAsset("Cursors/Cursors.xml", "<CURSORS><LAYER/></CURSORS>");
    WriteApplication("");
}

CGameWorld::~CGameWorld()
{
    // The application goes before the other members, because its services hold lambdas that read
    // this world's counters and a pointer to mDisplay.
    mApplication.reset();
}

void CGameWorld::WriteFile(const std::string& iPath, const std::string& iContent)
{
    // Plain joining, so mRoot must end in "/". The parent folders are made first because ofstream
    // creates none, and binary mode keeps bytes such as wave data unchanged. An existing file is
    // replaced, which lets a test overwrite the constructor's defaults.
    const std::filesystem::path path = mRoot + "app/" + iPath;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(iContent.data(), static_cast<std::streamsize>(iContent.size()));
}

void CGameWorld::WriteAsset(const std::string& iPath, const std::string& iContent)
{
    WriteFile("Assets/" + iPath, iContent);
}

void CGameWorld::WriteApplication(const std::string& iRootAttributes, const std::string& iInner)
{
    // Both texts go in as they are, so the caller must supply valid XML with its quotes escaped.
    WriteAsset("Application/Application.xml",
               "<APPLICATION " + iRootAttributes + ">" + iInner + "</APPLICATION>");
}

void CGameWorld::WriteGUI(const std::string& iFolder, const std::string& iControls,
                          const std::string& iDesktopAttributes)
{
    // iDesktopAttributes must not repeat name, position or size, since an XML element can't hold
    // the same attribute twice.
    WriteAsset("GUI/" + iFolder + "/gui.xml",
               "<ROOT><GUI><DESKTOP name=\"" + iFolder + "\" position=\"512;384\" size=\"1024;768\" " +
                   iDesktopAttributes + ">" + iControls + "</DESKTOP></GUI></ROOT>");
}

void CGameWorld::WriteRoom(const std::string& iFolder, const std::string& iObjects,
                           const std::string& iRootAttributes)
{
    WriteAsset("Locations/" + iFolder + "/location.xml",
               "<ROOT><LOCATION name=\"" + iFolder + "\" position=\"512;384\" size=\"1024;768\" " +
                   iRootAttributes + "><LAYER name=\"L\">" + iObjects + "</LAYER></LOCATION></ROOT>");
}

void CGameWorld::WriteLevel(const std::string& iFolder, const std::string& iContent)
{
    WriteAsset("Levels/" + iFolder + "/level.xml", iContent);
}

void CGameWorld::Start(const std::vector<std::string>& iArguments)
{
    // Kept for Restart, which passes this very vector back in; the self-assignment leaves it
    // unchanged.
    mArguments = iArguments;
    std::vector<TServiceSpec> services = GetEngineServices(GetScriptTables());
    for (TServiceSpec& service : services)
    {
        // Only the two services matched by name get a new factory; the rest keep the engine's. The
        // clock counts 1000 ticks a second, so one tick of mTicks is a millisecond.
        if (std::strcmp(service.mName, "CTimeMan") == 0)
            service.mCreate = [this]() -> CSingleton*
            { return new CTimeMan([this] { return mTicks; }, 1000); };
        else if (std::strcmp(service.mName, "CRenderer") == 0)
            service.mCreate = [this]() -> CSingleton*
            {
                CRenderer* made = new CRenderer(EGfxBackend::Recording);
                auto system = std::make_unique<CRecordingSystem>();
                // The plain pointer is taken before the move empties the unique_ptr. Device()
                // reads through it, so it is usable only while this renderer lives.
                mSystem = system.get();
                made->UseGfxSystem(std::move(system));
                made->GetDisplayModes()->SetQuery(&mDisplay);
                made->SetLostDeviceSleep(0);
                return made;
            };
    }
    CApplication::TArguments arguments = {"prog"};
    arguments.insert(arguments.end(), iArguments.begin(), iArguments.end());
    // A quit posted in an earlier run would otherwise make PumpMessages return false for the new
    // application too.
    mSteps.mQuitPosted = false;
    mApplication = std::make_unique<CApplication>(arguments, services, mSteps);
    // The sound manager exists only once the application is built. Its wait function adds to the
    // counter its clock reads, so a wait of 50 ms moves the fade clock on by 50 at once.
    if (CSoundMan* soundMan = SSoundMan())
        soundMan->SetMasterFadeClock([this] { return mFadeTicks; }, 1000,
                                     [this](int iMilliseconds) { mFadeTicks += iMilliseconds; });
    // After Restart, or in a reused folder, the player may already be there, so it is created only
    // when absent.
    if (CProfileMan* profiles = SProfileMan())
    {
        if (!profiles->Exists(L"Player"))
            profiles->CreateProfile(L"Player");
        profiles->SetCurrentProfileByName(L"Player");
    }
    // In try, the pattern cuts a leading "chunk:3: " from the error, and the extra parentheses
    // drop gsub's second result, the count. In show, select('#', ...) counts nils as well, so
    // show(1, nil, true) gives "1,nil,true".
    Run("function try(f, ...) local ok, e = pcall(f, ...) if ok then return 'ok' end "
        "return (string.gsub(tostring(e), '^[^:]*:%d+: ', '')) end "
        "function show(...) local t = {} for i = 1, select('#', ...) do "
        "t[i] = tostring((select(i, ...))) end return table.concat(t, ',') end");
}

void CGameWorld::Frame(double iSeconds)
{
    // Adding 0.5 rounds to the nearest millisecond: 0.0166 s gives 17.1, cut to 17, while 0.0004 s
    // gives 0.9 and moves nothing. The clock moves first, so the frame sees the new time.
    mTicks += static_cast<int64_t>(iSeconds * 1000.0 + 0.5);
    mApplication->Frame();
}

void CGameWorld::Restart()
{
    // The old application must be gone before Start, whose assignment would otherwise build the
    // new one while the old still lived. The tick counters are not reset, so time carries on.
    mApplication.reset();
    Start(mArguments);
}

bool CGameWorld::Run(const std::string& iCode)
{
    CLuaMan* luaMan = SLuaMan();
    return luaMan && luaMan->RunString(iCode);
}

std::string CGameWorld::Try(const std::string& iCall)
{
    // The text is pasted into the call: "f, 1" becomes try(f, 1). The arguments are evaluated
    // before pcall begins, so an error in them, like a syntax error, gives "<script failed>".
    if (!Run("result = try(" + iCall + ")"))
        return "<script failed>";
    return Global("result");
}

std::string CGameWorld::Value(const std::string& iExpression)
{
    if (!Run("value = show(" + iExpression + ")"))
        return "<script failed>";
    return Global("value");
}

std::string CGameWorld::Global(const char* iName)
{
    CLuaMan* luaMan = SLuaMan();
    if (!luaMan || !luaMan->GetState())
        return "<no state>";
    lua_State* state = luaMan->GetState();
    lua_getglobal(state, iName);
    // lua_isstring also accepts numbers; tables and functions give "?". lua_tostring may convert
    // the stack slot, but that is a copy, so the global keeps its type. The text is copied before
    // the pop, after which Lua's pointer may be invalid.
    std::string text = lua_isnil(state, -1)       ? "nil"
                       : lua_isboolean(state, -1) ? (lua_toboolean(state, -1) ? "true" : "false")
                       : lua_isstring(state, -1)  ? lua_tostring(state, -1)
                                                  : "?";
    lua_pop(state, 1);
    return text;
}

std::string CGameWorld::ProfileFolder() const
{
    CProfileMan* profiles = SProfileMan();
    CProfile* profile = profiles ? profiles->GetCurrentProfile() : nullptr;
    if (!profile || !profile->GetSource())
        return std::string();
    return WideToUtf8(profile->GetSource()->GetRoot());
}

std::vector<std::string> CGameWorld::TakeMessages()
{
    std::vector<std::string> texts = mMessages.GetTexts();
    mMessages.Clear();
    return texts;
}

CRecordingDevice* CGameWorld::Device() const
{
    return mSystem ? mSystem->GetLastDevice() : nullptr;
}

// ---- CBarSpy

CBarSpy::CBarSpy(CGUIProgressBar* iBar)
{
    // A property that is missing or not a float fails the cast and is left unwatched. The owner
    // and both hooks are saved before SetHooks replaces them.
    for (const char* name : {"min", "max", "progress"})
    {
        auto* property = dynamic_cast<CSimpleProperty<float>*>(iBar->GetProperties().FindByName(name));
        if (!property)
            continue;
        mWatched.push_back(
            {property, property->GetOwner(), property->GetChangedHook(), property->GetSetterHook()});
        property->SetHooks(this, &CBarSpy::OnChanged, &CBarSpy::OnSet);
    }
}

CBarSpy::~CBarSpy()
{
    // Puts back the saved hooks, so the bar must outlive the spy. Two spies on one bar must go in
    // reverse order, since the later one has saved the earlier as owner.
    for (const TWatched& watched : mWatched)
        watched.mProperty->SetHooks(watched.mOwner, watched.mChanged, watched.mSetter);
}

float CBarSpy::Last(const std::string& iName) const
{
    for (auto call = mCalls.rbegin(); call != mCalls.rend(); ++call)
        if (call->mName == iName)
            return call->mValue;
    return -1.0f;
}

const CBarSpy::TWatched* CBarSpy::Find(const CProperty* iProperty) const
{
    for (const TWatched& watched : mWatched)
        if (watched.mProperty == iProperty)
            return &watched;
    return nullptr;
}

void CBarSpy::OnSet(IPropertyEventHandler* iSpy, CSimpleProperty<float>* iProperty, const float& iValue)
{
    CBarSpy* spy = static_cast<CBarSpy*>(iSpy);
    CGameMan* gameMan = SGameMan();
    // Recorded before the value is passed on, so any set that the bar's own setter triggers comes
    // later in mCalls. Without a game manager, input counts as disabled.
    spy->mCalls.push_back({iProperty->GetName(), iValue, gameMan && gameMan->IsInputEnabled()});
    const TWatched* watched = spy->Find(iProperty);
    // The bar's setter gets its original owner, not the spy. Where there was no setter the spy
    // must store the value itself, or it would be lost.
    if (watched && watched->mOwner && watched->mSetter)
        watched->mSetter(watched->mOwner, iProperty, iValue);
    else
        iProperty->Store(iValue);
}

void CBarSpy::OnChanged(IPropertyEventHandler* iSpy, CProperty* iProperty)
{
    const TWatched* watched = static_cast<CBarSpy*>(iSpy)->Find(iProperty);
    if (watched && watched->mOwner && watched->mChanged)
        watched->mChanged(watched->mOwner, iProperty);
}

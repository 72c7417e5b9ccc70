/*
 * Writes a small game into a temporary folder, starts the application over it with a chosen list
 * of services, and lets tests run Lua there and read the outcome as text. The environment and the
 * files are set up before the application is made, and the Lua helpers are defined once it exists.
 * Try and Value both build a line of Lua around one of those helpers, send it through Run and read
 * the answer back from a Lua global, so each call overwrites the last answer.
 */
#include "tests/scriptlib/ScriptLibWorld.h"

#include "app/Application.h"
#include "app/GUIMan.h"
#include "app/ProfileMan.h"
#include "app/SingletonHolder.h"
#include "sound/SoundMan.h"
#include "core/ConfigMan.h"
#include "core/Store.h"
#include "core/TimeMan.h"
#include "platform/gfx/recording/RecordingDevice.h"
#include "render/Renderer.h"
#include "scripting/LuaMan.h"
#include "scriptlib/ScriptTables.h"

#include <lua.h>

#include <filesystem>

bool CFourThreeDisplay::GetDesktopMode(TDisplayMode& oMode)
{
    oMode = TDisplayMode{1024, 768, 32};
    return true;
}

bool CFourThreeDisplay::GetWorkArea(TScreenRect& oArea)
{
    oArea = TScreenRect{0, 0, 1024, 768};
    return true;
}

std::vector<TDisplayMode> CFourThreeDisplay::EnumerateModes()
{
    return {TDisplayMode{640, 480, 32}, TDisplayMode{800, 600, 32}, TDisplayMode{1024, 768, 32}};
}

CScriptLibWorld::CScriptLibWorld(const std::string& iSettings, bool iWithRenderer,
                                 const std::string& iApplication)
    : mApplicationFolder(mTemp.GetPath() + "app/"), mDataHome("XDG_DATA_HOME"),
      mVideoDriver("SDL_VIDEODRIVER")
{
    mDataHome.Set(mTemp.GetPath() + "data");
    mVideoDriver.Set("offscreen");
    std::filesystem::create_directories(mTemp.GetPath() + "data");
    mTemp.WriteFile("app/config.xml",
                    "<ROOT><CONFIG personal_folder_name=\"Scripts\"/>" + iSettings + "</ROOT>");
    mTemp.WriteFile("app/Assets/Application/Application.xml", "<APPLICATION " + iApplication + "/>");
    // The GUI manager's start-up needs the cursor file; this one has no cursors.
    mTemp.WriteFile("app/Assets/Cursors/Cursors.xml", "<CURSORS><LAYER/></CURSORS>");

    std::vector<TServiceSpec> services = {
        MakeServiceSpec<CConfigMan, SetConfigMan>("CConfigMan"),
        MakeServiceSpec<CTimeMan, SetTimeMan>("CTimeMan"),
        MakeServiceSpec<CStore, SetStore>("CStore"),
        MakeServiceSpec<CProfileMan, SetProfileMan>("CProfileMan"),
    };
    if (iWithRenderer)
    {
        TServiceSpec renderer = MakeServiceSpec<CRenderer, SetRenderer>("CRenderer");
        renderer.mCreate = [this]() -> CSingleton*
        {
            CRenderer* made = new CRenderer(EGfxBackend::Recording);
            auto system = std::make_unique<CRecordingSystem>();
            // The raw pointer has to be taken before the move below hands the system to the
            // renderer; Device() reads it afterwards.
            mSystem = system.get();
            made->UseGfxSystem(std::move(system));
            made->GetDisplayModes()->SetQuery(&mDisplay);
            made->SetLostDeviceSleep(0);
            return made;
        };
        services.push_back(renderer);
    }
    services.push_back(MakeServiceSpec<CSoundMan, SetSoundMan>("CSoundMan"));
    services.push_back(MakeServiceSpec<CLuaMan, SetLuaMan>("CLuaMan", GetScriptTables()));
    services.push_back(MakeServiceSpec<CGUIMan, SetGUIMan>("CGUIMan"));
    mApplication = std::make_unique<CApplication>(CApplication::TArguments{"prog"}, services, mSteps);
    // try removes the "chunk:line: " prefix from an error, and the parentheses around string.gsub
    // drop its second result, the replacement count. show counts with select('#'), so nils keep
    // their place: show(1, nil) gives "1 nil".
    Run("function try(f, ...) local ok, e = pcall(f, ...) if ok then return 'ok' end "
        "return (string.gsub(tostring(e), '^[^:]*:%d+: ', '')) end "
        "function show(...) local t = {} for i = 1, select('#', ...) do t[i] = tostring((select(i, ...))) "
        "end "
        "return table.concat(t, ' ') end");
}

CScriptLibWorld::~CScriptLibWorld()
{
    mApplication.reset();
}

bool CScriptLibWorld::IsStarted() const
{
    return mApplication && mApplication->IsStarted();
}

bool CScriptLibWorld::Run(const std::string& iCode)
{
    CLuaMan* luaMan = SLuaMan();
    return luaMan && luaMan->RunString(iCode);
}

std::string CScriptLibWorld::Try(const std::string& iCall)
{
    // The text becomes the argument list itself: "profile.create, 'x'" runs as try(profile.create,
    // 'x'). An error while the arguments are evaluated happens outside pcall and gives "<script
    // failed>".
    if (!Run("result = try(" + iCall + ")"))
        return "<script failed>";
    return Value("result");
}

std::string CScriptLibWorld::Value(const std::string& iExpression)
{
    if (!Run("value = show(" + iExpression + ")"))
        return "<script failed>";
    lua_State* state = SLuaMan()->GetState();
    lua_getglobal(state, "value");
    // The text is copied before the pop, because Lua guarantees the pointer only while the value
    // is on the stack.
    std::string text = lua_isstring(state, -1) ? lua_tostring(state, -1) : "?";
    lua_pop(state, 1);
    return text;
}

CRecordingDevice* CScriptLibWorld::Device() const
{
    return mSystem ? mSystem->GetLastDevice() : nullptr;
}

/*
 * Builds a throwaway game on disk for tests and runs an application on it with recorded frame
 * steps. The constructor lays down a minimal set of files, the Write methods replace or add to
 * them, and Start then creates the application from Services and mSteps. Files have to be in place
 * before Start if start-up is to see them. Time comes from gTestTicks, which tests and the time
 * manager share.
 */
#include "tests/app/TestGame.h"

#include "app/GUIMan.h"
#include "app/GameMan.h"
#include "app/Input.h"
#include "app/LevelMan.h"
#include "app/SaveMan.h"
#include "core/ConfigMan.h"
#include "core/Store.h"
#include "core/TimeMan.h"
#include "render/Material.h"
#include "scene/Sprite.h"
#include "scripting/LuaMan.h"
#include "sound/SoundMan.h"

#include <lua.h>

#include <filesystem>
#include <fstream>
#include <sstream>

int64_t gTestTicks = 0;

void CRecordingSteps::UpdateTime()
{
    Record("time");
    // Besides being recorded, this step moves the real clock, so a frame sees changes to
    // gTestTicks. Without a time manager it is only recorded.
    if (CTimeMan* timeMan = STimeMan())
        timeMan->Update();
}

bool CRecordingSteps::PumpMessages()
{
    Record("pump");
    // Calling an empty std::function would throw, so the callback is optional.
    if (mOnPump)
        mOnPump();
    // Read after the callback, so a quit posted inside it already makes this call return false.
    return !mQuitPosted;
}

void CRecordingSteps::DrawLogo(CGameObject* iLogo)
{
    // The cast gives null for a null logo as well as for an object that is not a sprite; both end
    // as "logo none".
    CSprite* sprite = dynamic_cast<CSprite*>(iLogo);
    CMaterial* material = sprite ? sprite->GetDefaultMaterialProperty().GetMaterial() : nullptr;
    Record(material ? "logo " + std::to_string(material->GetColor().alpha) : std::string("logo none"));
}

// mTemp is declared before the two members that redirect the folders, so its path exists when they
// are built and they are destroyed before it.
CTestGame::CTestGame() : mApplicationFolder(mTemp.GetPath() + "app/"), mDataHome("XDG_DATA_HOME")
{
    mDataHome.Set(mTemp.GetPath() + "data");
    std::filesystem::create_directories(mTemp.GetPath() + "data");
    mTemp.WriteFile("app/config.xml", "<ROOT><CONFIG/></ROOT>");
    // The GUI manager's start-up needs the cursor file; this one has no cursors.
    mTemp.WriteFile("app/Assets/Cursors/Cursors.xml", "<CURSORS><LAYER/></CURSORS>");
    WriteApplication("");
    gTestTicks = 0;
}

CTestGame::~CTestGame() = default;

// Both strings go into the XML unescaped, so callers must pass them already escaped.
void CTestGame::WriteApplication(const std::string& iRootAttributes, const std::string& iInner)
{
    mTemp.WriteFile("app/Assets/Application/Application.xml",
                    "<APPLICATION " + iRootAttributes + ">" + iInner + "</APPLICATION>");
}

void CTestGame::WriteRawApplication(const char* iContent)
{
    if (iContent)
        mTemp.WriteFile("app/Assets/Application/Application.xml", iContent);
    else
        std::filesystem::remove(mTemp.GetPath() + "app/Assets/Application/Application.xml");
}

void CTestGame::WriteScript(const std::string& iName, const std::string& iText)
{
    mTemp.WriteFile("app/Assets/Application/Scripts/" + iName, iText);
}

void CTestGame::WriteAsset(const std::string& iPath, const std::string& iContent)
{
    mTemp.WriteFile("app/Assets/" + iPath, iContent);
}

void CTestGame::WriteConfig(const std::string& iConfigAttributes)
{
    mTemp.WriteFile("app/config.xml", "<ROOT><CONFIG " + iConfigAttributes + "/></ROOT>");
}

void CTestGame::RemoveAssets()
{
    std::filesystem::remove_all(mTemp.GetPath() + "app/Assets");
}

std::unique_ptr<CApplication> CTestGame::Start(const std::vector<std::string>& iArguments)
{
    return std::make_unique<CApplication>(iArguments, Services(), mSteps);
}

std::string CTestGame::Global(const char* iName)
{
    CLuaMan* luaMan = SLuaMan();
    if (!luaMan || !luaMan->GetState())
        return "<no state>";
    lua_State* state = luaMan->GetState();
    lua_getglobal(state, iName);
    // lua_isstring also accepts numbers, so 3 reads as "3", while a boolean or a table gives "?".
    // The text is copied before the pop, after which Lua may free its own.
    std::string text = lua_isnil(state, -1) ? "nil" : lua_isstring(state, -1) ? lua_tostring(state, -1) : "?";
    lua_pop(state, 1);
    return text;
}

std::string CTestGame::ReadFile(const std::string& iPath)
{
    std::ifstream file(iPath, std::ios::binary);
    if (!file)
        return "<missing>";
    // An empty file gives "", which keeps it distinct from "<missing>".
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<TServiceSpec> CTestGame::Services()
{
    TServiceSpec timeMan = MakeServiceSpec<CTimeMan, SetTimeMan>("CTimeMan");
    // Only the creation is replaced; the rest of the spec stays as made. At 1000 counts per
    // second, adding 250 to gTestTicks means a quarter of a second.
    timeMan.mCreate = []() -> CSingleton* { return new CTimeMan([] { return gTestTicks; }, 1000); };
    return {
        MakeServiceSpec<CConfigMan, SetConfigMan>("CConfigMan"),
        timeMan,
        MakeServiceSpec<CStore, SetStore>("CStore"),
        MakeServiceSpec<CInput, SetInput>("CInput"),
        MakeServiceSpec<CSoundMan, SetSoundMan>("CSoundMan"),
        MakeServiceSpec<CLuaMan, SetLuaMan>("CLuaMan"),
        MakeServiceSpec<CGUIMan, SetGUIMan>("CGUIMan"),
        MakeServiceSpec<CLevelMan, SetLevelMan>("CLevelMan"),
        MakeServiceSpec<CGameMan, SetGameMan>("CGameMan"),
        MakeServiceSpec<CSaveMan, SetSaveMan>("CSaveMan"),
    };
}

/*
 * Sets up the engine's managers one by one, without an application, so that a test can drive a
 * level or GUI directly. The constructor writes the least files needed, then makes each manager
 * and installs it as the shared service before the next is made; the destructor undoes this. A
 * test writes packs, loads them through the managers, moves time with Advance and the mouse
 * through mInput, and looks at objects, Lua globals or recorded messages. The renderer is optional
 * and comes only with StartRenderer.
 */
#include "tests/level/LevelTestSupport.h"

#include "platform/gfx/recording/RecordingDevice.h"
#include "scene/GameObject.h"
#include "scriptlib/ScriptTables.h"
#include "ui/GUIControls.h"

#include <gtest/gtest.h>
#include <lua.h>

#include <cstdlib>
#include <filesystem>

CLevelWorld::CLevelWorld() : mApplicationFolder(mTemp.GetPath() + "app/"), mDataHome("XDG_DATA_HOME")
{
    mDataHome.Set(mTemp.GetPath() + "data");
    std::filesystem::create_directories(mTemp.GetPath() + "data");
    std::filesystem::create_directories(mTemp.GetPath() + "app/Assets");
    // The GUI manager's start-up needs the cursor file; this one has no cursors.
    WriteAsset("Cursors/Cursors.xml", "<CURSORS><LAYER/></CURSORS>");
    mTemp.WriteFile("app/config.xml", "<ROOT><CONFIG personal_folder_name=\"LevelTest\"/></ROOT>");
    mConfig = std::make_unique<CConfigMan>();
    // The shared service is a plain pointer; ownership stays with the member, here and for each
    // manager below.
    SetConfigMan(mConfig.get());
    mTimeMan = std::make_unique<CTimeMan>([this] { return mTicks; }, 1000);
    mTimeMan->SetGamePaused(false);
    mTimeMan->Update();
    SetTimeMan(mTimeMan.get());
    mAnimationMan = std::make_unique<CAnimationMan>();
    SetAnimationMan(mAnimationMan.get());
    mStore = std::make_unique<CStore>();
    SetStore(mStore.get());
    // EXPECT rather than ASSERT, since GoogleTest's fatal assertions return from the function and
    // can't be used in a constructor. A failure is reported and the set-up goes on.
    EXPECT_TRUE(mStore->Init());
    RegisterGUIControlClasses();
    mTextMan = std::make_unique<CTextMan>();
    SetTextMan(mTextMan.get());
    mLuaMan = std::make_unique<CLuaMan>(GetScriptTables());
    SetLuaMan(mLuaMan.get());
    EXPECT_TRUE(mLuaMan->Init());
    mInput = std::make_unique<CInput>();
    SetInput(mInput.get());
    mGUIMan = std::make_unique<CGUIMan>();
    SetGUIMan(mGUIMan.get());
    EXPECT_TRUE(mGUIMan->Init());
    mLevelMan = std::make_unique<CLevelMan>();
    SetLevelMan(mLevelMan.get());
    // The game manager gets plain pointers to both handlers, so they are made before it and
    // destroyed after it.
    mGameMan = std::make_unique<CGameMan>(std::vector<IInputHandler*>{mGUIMan.get(), mLevelMan.get()});
    SetGameMan(mGameMan.get());
}

CLevelWorld::~CLevelWorld()
{
    // The camera's animations go while the animation manager still hears of them.
    mCamera.reset();
    // Each service is uninstalled before it is destroyed, so the shared pointer never refers to a
    // dead object. The managers go in the reverse of the order in which they were made.
    SetGameMan(nullptr);
    mGameMan.reset();
    SetLevelMan(nullptr);
    mLevelMan.reset();
    SetGUIMan(nullptr);
    mGUIMan.reset();
    SetInput(nullptr);
    mInput.reset();
    SetLuaMan(nullptr);
    mLuaMan.reset();
    SetTextMan(nullptr);
    mTextMan.reset();
    SetStore(nullptr);
    mStore.reset();
    SetAnimationMan(nullptr);
    mAnimationMan.reset();
    SetTimeMan(nullptr);
    mTimeMan.reset();
    // Set only if StartRenderer ran. It goes before the configuration, with which it was started.
    if (mRenderer)
    {
        SetRenderer(nullptr);
        mRenderer.reset();
    }
    SetConfigMan(nullptr);
    mConfig.reset();
}

void CLevelWorld::StartRenderer()
{
    mRenderer = std::make_unique<CRenderer>(EGfxBackend::Recording);
    // On failure ASSERT leaves only this function: the calling test goes on, with mCamera still
    // null.
    ASSERT_NE(nullptr, StartRecordingRenderer(*mRenderer, *mConfig, mDisplay));
    mCamera = std::make_unique<CCamera>();
    // The new camera copies the view size and position of the renderer's current one, so replacing
    // it leaves the view where it was.
    mCamera->SetViewSize(mRenderer->GetCamera()->GetViewSize());
    mCamera->SetPosition(mRenderer->GetCamera()->GetPosition());
    mRenderer->SetCamera(mCamera.get());
}

void CLevelWorld::Advance(double iSeconds)
{
    // Rounds to the nearest millisecond, so 0.25 s adds 250 ticks. The time manager updates next,
    // so that the steps after it work with the new time. The GUI manager's post-update is not part
    // of this step; PostUpdate runs it.
    mTicks += static_cast<int64_t>(iSeconds * 1000.0 + 0.5);
    mTimeMan->Update();
    mLevelMan->UpdateHover(false);
    mGameMan->Update();
    if (mRenderer)
        mRenderer->UpdateCamera();
    mLevelMan->PostUpdate();
    mAnimationMan->UpdateAutorelease();
}

void CLevelWorld::MoveMouse(int iX, int iY)
{
    // The position is set first because UpdateCursor takes no coordinates.
    mInput->SetMousePosition(iX, iY);
    mGameMan->UpdateCursor();
}

void CLevelWorld::ClickLeft()
{
    // No frame runs between press and release, so both fall at the same game time and mouse
    // position.
    mInput->OnMouseDown(INPUT_BUTTON_LEFT);
    mInput->OnMouseUp(INPUT_BUTTON_LEFT);
}

void CLevelWorld::PostUpdate()
{
    mLevelMan->PostUpdate();
    mGUIMan->PostUpdate();
}

bool CLevelWorld::HoverAt(int iX, int iY)
{
    // Asks the level manager directly, so the GUI can't take the hit first as it can in MoveMouse.
    mInput->SetMousePosition(iX, iY);
    return mLevelMan->UpdateHover(true);
}

void CLevelWorld::WriteLocation(const std::string& iFolder, const std::string& iBody,
                                const std::map<std::string, std::string>& iScripts)
{
    // iScripts maps file names to Lua text and only puts the files on disk; iBody has to name them
    // in its SCRIPTS element.
    WriteAsset("Locations/" + iFolder + "/location.xml", "<ROOT>" + iBody + "</ROOT>");
    for (const auto& script : iScripts)
        WriteAsset("Locations/" + iFolder + "/Scripts/" + script.first, script.second);
}

void CLevelWorld::WriteGUI(const std::string& iFolder, const std::string& iBody)
{
    WriteAsset("GUI/" + iFolder + "/gui.xml", "<ROOT>" + iBody + "</ROOT>");
}

void CLevelWorld::ReloadTexts()
{
    // Uninstalled first, because the assignment below destroys the old manager.
    SetTextMan(nullptr);
    mTextMan = std::make_unique<CTextMan>();
    SetTextMan(mTextMan.get());
}

void CLevelWorld::WriteAsset(const std::string& iPath, const std::string& iContent)
{
    mTemp.WriteFile("app/Assets/" + iPath, iContent);
}

void CLevelWorld::WriteRoom(const std::string& iName, const std::string& iObjects,
                            const std::string& iRootAttributes)
{
    // Unlike CGameWorld::WriteRoom, this sets no position or size; a test that needs them passes
    // them in iRootAttributes.
    WriteLocation(iName, "<LOCATION name=\"" + iName + "\" " + iRootAttributes + "><LAYER name=\"L\">" +
                             iObjects + "</LAYER></LOCATION>");
}

bool CLevelWorld::Run(const std::string& iCode)
{
    return mLuaMan->RunString(iCode);
}

std::string CLevelWorld::Global(const char* iName)
{
    lua_State* state = mLuaMan->GetState();
    lua_getglobal(state, iName);
    // Numbers pass lua_isstring, so 7 comes back as "7"; a table or function gives "?". The copy
    // is made before the pop releases Lua's text.
    std::string text = lua_isnil(state, -1)       ? "nil"
                       : lua_isboolean(state, -1) ? (lua_toboolean(state, -1) ? "true" : "false")
                       : lua_isstring(state, -1)  ? lua_tostring(state, -1)
                                                  : "?";
    lua_pop(state, 1);
    return text;
}

std::string CLevelWorld::LastMessage() const
{
    // Reads without clearing, so asking again gives the same message until a newer one is
    // recorded.
    const std::vector<std::string> texts = mMessages.GetTexts();
    return texts.empty() ? std::string() : texts.back();
}

CGameObject* CLevelWorld::Find(const std::string& iPath)
{
    // Null also when the path names something registered that is not a CGameObject; Id makes no
    // such check.
    return dynamic_cast<CGameObject*>(mLevelMan->GetObjectRegistry().FindByName(iPath));
}

int32_t CLevelWorld::Id(const std::string& iPath)
{
    return mLevelMan->GetObjectRegistry().GetIDByName(iPath);
}

CGameObject* CLevelWorld::FindGUI(const std::string& iPath)
{
    // The GUI has a registry of its own, so IDs and paths from here are not to be used with Find
    // or Id.
    return dynamic_cast<CGameObject*>(mGUIMan->GetObjectRegistry().FindByName(iPath));
}

int32_t CLevelWorld::GUIId(const std::string& iPath)
{
    return mGUIMan->GetObjectRegistry().GetIDByName(iPath);
}

#pragma once

#include "app/GUIMan.h"
#include "app/GameMan.h"
#include "app/Input.h"
#include "app/LevelMan.h"
#include "core/ConfigMan.h"
#include "core/Store.h"
#include "core/TimeMan.h"
#include "render/DisplayModes.h"
#include "render/Renderer.h"
#include "scene/Camera.h"
#include "scene/anim/AnimationMan.h"
#include "scripting/LuaMan.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/RecordingRenderer.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"
#include "ui/TextMan.h"

#include <map>
#include <memory>
#include <string>

class CGameObject;

// An asset store in a temporary folder ("app/Assets/", with a cursor file without cursors), with the
// configuration, the text manager, the script manager (the engine's tables), the input state, the GUI
// manager, a level manager and a game manager (GUI first, then level) installed as the shared services while
// it lives; the GUI control classes are registered. Panics and messages are recorded.
class CLevelWorld
{
public:
    CLevelWorld();
    ~CLevelWorld();

    // Writes "Locations/<iFolder>/location.xml" whose root holds iBody (the LOCATION element and SCRIPTS),
    // and each script as "Locations/<iFolder>/Scripts/<name>".
    void WriteLocation(const std::string& iFolder, const std::string& iBody,
                       const std::map<std::string, std::string>& iScripts = {});
    // Writes any file under the asset folder.
    void WriteAsset(const std::string& iPath, const std::string& iContent);
    // Writes "GUI/<iFolder>/gui.xml" whose root holds iBody (the GUI element and SCRIPTS).
    void WriteGUI(const std::string& iFolder, const std::string& iBody);
    // Makes the text manager again, so that it reads the text files written since.
    void ReloadTexts();
    // Writes a location pack named iName (folder and root name) holding one layer "L" with iObjects inside
    // (object elements), with the root attributes iRootAttributes.
    void WriteRoom(const std::string& iName, const std::string& iObjects,
                   const std::string& iRootAttributes = std::string());

    // Installs a renderer over the recording device (windowed 1024 x 768 from SDL's offscreen driver) with
    // the scene's camera object as its camera, as the program has it (at 512;384): a pixel (x, y) of the
    // viewport is the world point (x, 768 - y).
    void StartRenderer();
    // The mouse at that viewport pixel, then the level's hover step (hit test allowed).
    bool HoverAt(int iX, int iY);
    // The mouse at that viewport pixel, then the game manager's hover step (the GUI's hit test, the level's
    // where the GUI has nothing, the cursor manager's active object).
    void MoveMouse(int iX, int iY);
    // A left press and its release where the mouse is, as the window delivers them (down, click, up).
    void ClickLeft();
    // The GUI manager's and the level manager's post-updates, as the frame runs them.
    void PostUpdate();

    // Moves the game clock on by iSeconds and runs one unpaused frame of the level: hover (no hit test), the
    // game manager's update (the level's, then the light mask's), the camera's (with a renderer), the
    // post-update, then the animation manager's release step.
    void Advance(double iSeconds);

    // Runs Lua in the script manager; whether it ran without error.
    bool Run(const std::string& iCode);
    // The global's value as text ("nil" when unset).
    std::string Global(const char* iName);
    // The text of the last recorded message, "" when none.
    std::string LastMessage() const;

    // The registered object at that path of the level registry, or null; its ID (-1 when none).
    CGameObject* Find(const std::string& iPath);
    int32_t Id(const std::string& iPath);
    // The same in the GUI registry.
    CGameObject* FindGUI(const std::string& iPath);
    int32_t GUIId(const std::string& iPath);

    CMessageRecorder mMessages;
    CTempDir mTemp;
    CScopedApplicationFolder mApplicationFolder;
    CEnvironmentVariable mDataHome;
    std::unique_ptr<CConfigMan> mConfig;
    // The game clock runs on mTicks (1000 a second) and is not paused.
    int64_t mTicks = 0;
    std::unique_ptr<CTimeMan> mTimeMan;
    std::unique_ptr<CAnimationMan> mAnimationMan;
    std::unique_ptr<CStore> mStore;
    std::unique_ptr<CTextMan> mTextMan;
    std::unique_ptr<CLuaMan> mLuaMan;
    std::unique_ptr<CInput> mInput;
    std::unique_ptr<CGUIMan> mGUIMan;
    std::unique_ptr<CLevelMan> mLevelMan;
    std::unique_ptr<CGameMan> mGameMan;
    CFixedDisplay mDisplay;
    std::unique_ptr<CRenderer> mRenderer;
    std::unique_ptr<CCamera> mCamera; // the renderer's camera while the renderer lives
};

/*
 * Carries out the frame's steps by passing them to the engine's services, looked up at the time of
 * the call, so a service that is absent costs its step and not the whole frame. What is kept
 * between calls is the event pump, made on the first PumpMessages and connected to the render
 * window if there is one. Draw and DrawLogo share the same sequence around their content: check
 * the device, clear, draw the scene, present.
 */
#include "app/EngineFrameSteps.h"

#include "app/GameMan.h"
#include "app/SaveMan.h"
#include "core/TimeMan.h"
#include "platform/window/EventPump.h"
#include "render/BackgroundResourceLoader.h"
#include "render/RenderWindow.h"
#include "render/Renderer.h"
#include "scene/GameObject.h"
#include "scene/anim/AnimationMan.h"
#include "scripting/LuaMan.h"
#include "sound/SoundMan.h"

#include <chrono>
#include <thread>

// Constructor and destructor are defined here because the header only forward declares CEventPump,
// and unique_ptr needs the complete type to delete it.
CEngineFrameSteps::CEngineFrameSteps() = default;

CEngineFrameSteps::~CEngineFrameSteps() = default;

void CEngineFrameSteps::UpdateTime()
{
    if (CTimeMan* timeMan = STimeMan())
        timeMan->Update();
}

void CEngineFrameSteps::UpdateCursor()
{
    if (CGameMan* gameMan = SGameMan())
        gameMan->UpdateCursor();
}

// Without a window the answer is true, so the application stays active instead of being paused for
// lack of one.
bool CEngineFrameSteps::IsForeground()
{
    CRenderer* renderer = SRenderer();
    CWindowWin* window = renderer ? renderer->GetWindow() : nullptr;
    return window ? window->IsForeground() : true;
}

bool CEngineFrameSteps::PumpMessages()
{
    if (!mPump)
    {
        mPump.reset(new (std::nothrow) CEventPump());
        // False would mean quit, so a failed allocation answers true; mPump is still null and the
        // next call tries again.
        if (!mPump)
            return true;
        // The events go to the render window's procedure.
        CRenderer* renderer = SRenderer();
        if (CWindowWin* window = renderer ? renderer->GetWindow() : nullptr)
            window->ConnectPump(*mPump);
    }
    return mPump->Pump();
}

void CEngineFrameSteps::UpdateGame()
{
    if (CGameMan* gameMan = SGameMan())
        gameMan->Update();
}

void CEngineFrameSteps::UpdateCamera()
{
    if (CRenderer* renderer = SRenderer())
        renderer->UpdateCamera();
}

void CEngineFrameSteps::ProcessCommands()
{
    if (CLuaMan* luaMan = SLuaMan())
        luaMan->ProcessCommands();
}

void CEngineFrameSteps::UpdateSound()
{
    if (CSoundMan* soundMan = SSoundMan())
        soundMan->Update();
}

void CEngineFrameSteps::PostUpdate()
{
    if (CGameMan* gameMan = SGameMan())
        gameMan->PostUpdate();
}

void CEngineFrameSteps::UpdateAutorelease()
{
    if (CAnimationMan* animationMan = SAnimationMan())
        animationMan->UpdateAutorelease();
    // What the scripts dropped goes back to the system once it has stayed free a while, paused or not.
    if (CLuaMan* luaMan = SLuaMan())
        luaMan->TidyHeap();
}

void CEngineFrameSteps::ProcessSaveRequest()
{
    if (CSaveMan* saveMan = SSaveMan())
        saveMan->ProcessRequest();
}

void CEngineFrameSteps::DeliverLoadedResources()
{
    if (CBackgroundResourceLoader* loader = SBackgroundResourceLoader())
        loader->DeliverResults();
}

void CEngineFrameSteps::Draw()
{
    CRenderer* renderer = SRenderer();
    // While the device check fails the whole frame is skipped, so nothing is cleared or presented.
    if (!renderer || !renderer->CheckDevice())
        return;
    renderer->Clear();
    renderer->BeginScene();
    if (CGameMan* gameMan = SGameMan())
        gameMan->Render();
    renderer->EndScene();
    renderer->Present();
}

void CEngineFrameSteps::DrawLogo(CGameObject* iLogo)
{
    CRenderer* renderer = SRenderer();
    if (!renderer || !renderer->CheckDevice())
        return;
    renderer->Clear();
    renderer->BeginScene();
    // A null logo still gives a frame, cleared and empty.
    if (iLogo)
        iLogo->Render();
    renderer->EndScene();
    renderer->Present();
}

void CEngineFrameSteps::Sleep(int iMilliseconds)
{
    if (CRenderer* renderer = SRenderer())
        renderer->ShowPresented();
    std::this_thread::sleep_for(std::chrono::milliseconds(iMilliseconds));
}

void CEngineFrameSteps::PostQuit()
{
    // PostQuit is static, so a quit can be posted before PumpMessages has made the pump.
    CEventPump::PostQuit();
}

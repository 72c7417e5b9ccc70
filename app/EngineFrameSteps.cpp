#include "app/EngineFrameSteps.h"

#include "app/GameMan.h"
#include "app/SaveMan.h"
#include "audio/SoundMan.h"
#include "core/TimeMan.h"
#include "platform/window/EventPump.h"
#include "scripting/LuaMan.h"

#include <chrono>
#include <thread>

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

bool CEngineFrameSteps::IsForeground()
{
    return true;
}

bool CEngineFrameSteps::PumpMessages()
{
    if (!mPump)
    {
        mPump.reset(new (std::nothrow) CEventPump());
        if (!mPump)
            return true;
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
}

void CEngineFrameSteps::ProcessSaveRequest()
{
    if (CSaveMan* saveMan = SSaveMan())
        saveMan->ProcessRequest();
}

void CEngineFrameSteps::DeliverLoadedResources()
{
}

void CEngineFrameSteps::Draw()
{
}

void CEngineFrameSteps::Sleep(int iMilliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(iMilliseconds));
}

void CEngineFrameSteps::PostQuit()
{
    CEventPump::PostQuit();
}

#pragma once

#include "app/FrameSteps.h"

#include <memory>

class CEventPump;

// The frame's steps on the engine's services (each skipped while its service is absent), and the message
// pump that feeds the render window's procedure.
class CEngineFrameSteps : public IFrameSteps
{
public:
    CEngineFrameSteps();
    ~CEngineFrameSteps() override;
    CEngineFrameSteps(const CEngineFrameSteps&) = delete;
    CEngineFrameSteps& operator=(const CEngineFrameSteps&) = delete;

    void UpdateTime() override;
    void UpdateCursor() override;
    bool IsForeground() override;
    // The pump is made at the first call, once the render window exists.
    bool PumpMessages() override;
    void UpdateGame() override;
    void UpdateCamera() override;
    void ProcessCommands() override;
    void UpdateSound() override;
    void PostUpdate() override;
    void UpdateAutorelease() override;
    void ProcessSaveRequest() override;
    void DeliverLoadedResources() override;
    void Draw() override;
    void DrawLogo(CGameObject* iLogo) override;
    void Sleep(int iMilliseconds) override;
    void PostQuit() override;

private:
    std::unique_ptr<CEventPump> mPump;
};

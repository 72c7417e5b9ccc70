#pragma once

#include "app/EngineFrameSteps.h"

#include <chrono>
#include <cstdint>
#include <vector>

// The engine's own frame steps, timed. The game clock advances by exactly 1/60 s a frame (the time manager
// reads FrameCounter, 60 counts a second), so every machine animates the same scene; the window counts as
// always in the foreground, so a missing window manager never pauses the game. Each Draw's end (the
// present) stamps the frame.
class CBenchFrameSteps : public IFrameSteps
{
public:
    using TClock = std::chrono::steady_clock;

    // What one measured frame cost.
    struct TFrame
    {
        double mMilliseconds = 0.0;       // from the end of the previous present to the end of this one
        double mCpuMilliseconds = 0.0;    // main-thread CPU time over the same stretch
        double mUpdateMilliseconds = 0.0; // the hover test and the game's update
        double mSubmitMilliseconds =
            0.0; // the draw up to the present: the scene walked and handed to the device
        double mPresentMilliseconds = 0.0; // the present: the device finishes the frame and shows it
        uint32_t mDraws = 0;
        uint32_t mStateChanges = 0;
        uint32_t mTextureBinds = 0;
    };

    CBenchFrameSteps();

    // The counter the benchmark's time manager reads: one count a frame.
    static int64_t FrameCounter();

    void UpdateTime() override;
    void UpdateCursor() override;
    bool IsForeground() override { return true; }
    bool PumpMessages() override { return mEngine.PumpMessages(); }
    void UpdateGame() override;
    void UpdateCamera() override { mEngine.UpdateCamera(); }
    void ProcessCommands() override { mEngine.ProcessCommands(); }
    void UpdateSound() override { mEngine.UpdateSound(); }
    void PostUpdate() override { mEngine.PostUpdate(); }
    void UpdateAutorelease() override { mEngine.UpdateAutorelease(); }
    void ProcessSaveRequest() override { mEngine.ProcessSaveRequest(); }
    void DeliverLoadedResources() override { mEngine.DeliverLoadedResources(); }
    // The engine's draw (the steps of CEngineFrameSteps::Draw, timed); with a shot requested for this frame,
    // the back buffer is read before the present.
    void Draw() override;
    void DrawLogo(CGameObject* iLogo) override { mEngine.DrawLogo(iLogo); }
    void Sleep(int iMilliseconds) override { mEngine.Sleep(iMilliseconds); }
    void PostQuit() override { mEngine.PostQuit(); }

    // Frames from now on are recorded.
    void StartMeasuring();
    const std::vector<TFrame>& GetFrames() const { return mFrames; }
    // Number of Draw calls so far, and the time the first frame was on screen (the second Draw's clear, as a
    // device may show a frame only when it is next used).
    uint32_t GetDrawCount() const { return mDrawCount; }
    TClock::time_point GetFirstShown() const { return mFirstShown; }
    // The next Draw reads the back buffer into oPixels (0xAARRGGBB, rows top first) before presenting.
    void RequestShot(std::vector<uint32_t>* oPixels, uint32_t* oWidth, uint32_t* oHeight);

private:
    // CEngineFrameSteps::Draw, with the time the present starts; the shot, when requested, is read before.
    void DrawSteps(TClock::time_point& oPresentStart);

    CEngineFrameSteps mEngine;
    bool mMeasuring = false;
    std::vector<TFrame> mFrames;
    TClock::time_point mLastPresent;
    double mLastCpu = 0.0;
    TClock::duration mUpdate{}; // this frame's UpdateCursor and UpdateGame
    uint32_t mDrawCount = 0;
    TClock::time_point mFirstShown;
    std::vector<uint32_t>* mShot = nullptr;
    uint32_t* mShotWidth = nullptr;
    uint32_t* mShotHeight = nullptr;
};

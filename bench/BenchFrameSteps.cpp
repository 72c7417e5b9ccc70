/*
 * Wraps the engine's frame steps with a steady clock and records what each frame cost once
 * measuring is on. The cursor and game updates add their time to one sum; Draw then times itself,
 * collects the device's counters, stores the frame and clears the sum for the next one. The steps
 * therefore have to run in frame order, with Draw after the updates.
 */
#include "bench/BenchFrameSteps.h"

#include "app/GameMan.h"
#include "platform/os/Process.h"
#include "render/Renderer.h"

namespace
{
int64_t gFrameCount = 0;

double Milliseconds(CBenchFrameSteps::TClock::duration iDuration)
{
    return std::chrono::duration<double, std::milli>(iDuration).count();
}
} // namespace

CBenchFrameSteps::CBenchFrameSteps()
{
    // Room for 65536 frames, so that up to that number no reallocation falls into a measured
    // frame.
    mFrames.reserve(1 << 16);
}

int64_t CBenchFrameSteps::FrameCounter()
{
    return gFrameCount;
}

void CBenchFrameSteps::UpdateTime()
{
    // Counted first, so that a read of the counter inside the engine's step gets this frame's
    // number.
    ++gFrameCount;
    mEngine.UpdateTime();
}

void CBenchFrameSteps::UpdateCursor()
{
    const TClock::time_point start = TClock::now();
    mEngine.UpdateCursor();
    mUpdate += TClock::now() - start;
}

void CBenchFrameSteps::UpdateGame()
{
    const TClock::time_point start = TClock::now();
    mEngine.UpdateGame();
    mUpdate += TClock::now() - start;
}

void CBenchFrameSteps::StartMeasuring()
{
    mMeasuring = true;
}

void CBenchFrameSteps::RequestShot(std::vector<uint32_t>* oPixels, uint32_t* oWidth, uint32_t* oHeight)
{
    mShot = oPixels;
    mShotWidth = oWidth;
    mShotHeight = oHeight;
}

void CBenchFrameSteps::Draw()
{
    CRenderer* renderer = SRenderer();
    IGfxDevice* device = renderer ? renderer->GetDevice() : nullptr;
    if (device)
        device->ResetCounters();
    const TClock::time_point drawStart = TClock::now();
    // When DrawSteps returns early this stays at drawStart: the submit time is then 0 and the
    // present time covers the whole call.
    TClock::time_point presentStart = drawStart;
    DrawSteps(presentStart);

    const TClock::time_point now = TClock::now();
    const double cpu = GetThreadCpuSeconds();
    // Raised after DrawSteps, which therefore sees 1 during the second Draw.
    ++mDrawCount;
    if (mMeasuring && mDrawCount > 1) // a frame time needs the present before
    {
        TFrame frame;
        frame.mMilliseconds = Milliseconds(now - mLastPresent);
        frame.mCpuMilliseconds = (cpu - mLastCpu) * 1000.0;
        frame.mUpdateMilliseconds = Milliseconds(mUpdate);
        frame.mSubmitMilliseconds = Milliseconds(presentStart - drawStart);
        frame.mPresentMilliseconds = Milliseconds(now - presentStart);
        if (device)
        {
            const TGfxCounters& counters = device->GetCounters();
            frame.mDraws = counters.mDraws;
            frame.mStateChanges = counters.mStateChanges;
            frame.mTextureBinds = counters.mTextureBinds;
        }
        mFrames.push_back(frame);
    }
    // Stamped on unmeasured draws too, so the first measured frame is timed from the last warm-up
    // present.
    mLastPresent = now;
    mLastCpu = cpu;
    mUpdate = TClock::duration::zero();
}

void CBenchFrameSteps::DrawSteps(TClock::time_point& oPresentStart)
{
    CRenderer* renderer = SRenderer();
    if (!renderer || !renderer->CheckDevice())
        return;
    renderer->Clear();
    // A device may show a frame only when it is next used: the first one is on screen once the second clears.
    if (mDrawCount == 1)
        mFirstShown = TClock::now();
    renderer->BeginScene();
    if (CGameMan* gameMan = SGameMan())
        gameMan->Render();
    renderer->EndScene();
    if (mShot)
    {
        GfxSurfacePtr backBuffer;
        TGfxSurfaceDesc desc;
        if (renderer->GetDevice()->GetRenderTarget(0, backBuffer) == GFX_OK && backBuffer &&
            backBuffer->GetDesc(&desc) == GFX_OK && backBuffer->ReadPixels(*mShot) == GFX_OK)
        {
            *mShotWidth = desc.Width;
            *mShotHeight = desc.Height;
        }
        backBuffer.reset();
        // One request is one attempt: it is dropped even when the read failed, and the caller's
        // width and height then stay as they were.
        mShot = nullptr;
    }
    // Taken after the shot, so reading the pixels back counts as submit time.
    oPresentStart = TClock::now();
    renderer->Present();
}

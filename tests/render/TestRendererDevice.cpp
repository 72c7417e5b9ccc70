// The renderer over the recording device: the calls it makes, in order, and its reactions to failures and
// to a lost device.

#include "core/ConfigMan.h"
#include "core/Panic.h"
#include "platform/gfx/recording/RecordingDevice.h"
#include "render/Renderer.h"
#include "render/Texture.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
using Texts = std::vector<std::string>;

// The default state. The first reset places the camera, which stood at the origin; later ones hand the
// projection of the camera, where it stands, to the device again.
Texts ResetCalls(bool iFirst)
{
    // The list is compared as text, so order and number format both count. In the first projection
    // 0.75 equals 768/1024. The last one scales by 2/1024 = 0.00195312 and 2/768 = 0.00260417; its
    // offsets are -512 * 2/1024 - 1/1024 = -1.00098 and -384 * 2/768 + 1/768 = -0.998698.
    Texts calls = {
        "SetRenderState(STENCILFUNC, ALWAYS)",
        "SetRenderState(STENCILREF, 0)",
        "SetRenderState(STENCILMASK, 0xff)",
        "SetRenderState(STENCILENABLE, 0)",
        "SetTransform(PROJECTION, [0.75 0 0 0 | 0 1 0 0 | 0 0 1 0 | 0 0 0 1])",
        "SetTransform(WORLD, [1 0 0 0 | 0 1 0 0 | 0 0 1 0 | 0 0 0 1])",
        "SetTexture(0, null)",
        "SetRenderState(LIGHTING, 0)",
        "SetRenderState(CULLMODE, NONE)",
        "SetRenderState(ALPHABLENDENABLE, 1)",
        "SetRenderState(SRCBLEND, SRCALPHA)",
        "SetRenderState(DESTBLEND, INVSRCALPHA)",
        "SetRenderState(STENCILENABLE, 0)",
        "SetTextureStageState(0, COLORARG1, DIFFUSE)",
        "SetTextureStageState(0, COLORARG2, TEXTURE)",
        "SetTextureStageState(0, COLOROP, MODULATE)",
        "SetTextureStageState(0, ALPHAARG1, DIFFUSE)",
        "SetTextureStageState(0, ALPHAARG2, TEXTURE)",
        "SetTextureStageState(0, ALPHAOP, MODULATE)",
        "SetSamplerState(0, MINFILTER, LINEAR)",
        "SetSamplerState(0, MAGFILTER, LINEAR)",
        "SetSamplerState(0, ADDRESSU, WRAP)",
        "SetSamplerState(0, ADDRESSV, WRAP)",
        // The camera at 512;384 with the half-pixel snap, its view 1024 x 768.
        "SetTransform(PROJECTION, [0.00195312 0 0 0 | 0 0.00260417 0 0 | 0 0 1 0 | -1.00098 -0.998698 0 1])",
    };
    // First the view size, with the camera still at the origin, then the position.
    if (iFirst)
        calls.insert(calls.end() - 1, "SetTransform(PROJECTION, [0.00195312 0 0 0 | 0 0.00260417 0 0 | "
                                      "0 0 1 0 | -0.000976562 0.00130208 0 1])");
    // With iFirst the list ends in two camera projections, because the extra one went in before
    // the last element. Its offsets are the bare half-pixel snap, -1/1024 and 1/768, since the
    // camera has not been moved yet.
    return calls;
}

// The calls that build the device objects after the state is set. The generation is the number the
// recording device gives each new buffer: 1 after Init, 2 after the first rebuild. The vertex
// buffer holds four segments of 300 quads, 4 * 300 * 4 vertices * 24 bytes = 115200; the index
// buffer serves one segment, 300 * 6 indices * 2 bytes = 3600, and is filled once here, while the
// vertex buffer is locked only when quads arrive.
Texts DeviceResetCalls(int iGeneration)
{
    const std::string vb = "vb" + std::to_string(iGeneration);
    const std::string ib = "ib" + std::to_string(iGeneration);
    return {"CreateVertexBuffer(115200, WRITEONLY|DYNAMIC, XYZ|DIFFUSE|TEX1, DEFAULT) -> " + vb,
            "CreateIndexBuffer(3600, DYNAMIC, INDEX16, DEFAULT) -> " + ib,
            ib + ".Lock(0, 3600, 0)",
            ib + ".Unlock()",
            "GetRenderTarget(0) -> backbuffer",
            "GetDepthStencilSurface() -> autodepth"};
}

// Joins the parts in the order given, so that a whole expected log can be put together from the
// helper lists and compared in one go.
Texts Concat(std::initializer_list<Texts> iParts)
{
    Texts all;
    for (const Texts& part : iParts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Records what it is told, and may act during the walk.
class CRecordingListener : public IRendererListener
{
public:
    // The log is held by reference and must outlive the listener. Several listeners write to the
    // same one, which is what makes the order between them visible.
    CRecordingListener(std::vector<std::string>& ioLog, std::string iName)
        : mLog(ioLog), mName(std::move(iName))
    {
    }

    // The entry is written before the callback runs, so whatever the callback sets off shows up
    // after it in the log.
    void OnDeviceLost() override
    {
        mLog.push_back(mName + " lost");
        if (mOnLost)
            mOnLost();
    }
    void OnDeviceReset() override { mLog.push_back(mName + " reset"); }

    // Empty unless a test sets it; it runs in the middle of the renderer's walk over its
    // listeners.
    std::function<void()> mOnLost;

private:
    std::vector<std::string>& mLog;
    std::string mName;
};

// A camera that logs the calls that change it and answers the getters with default values,
// unlogged. Its default projection reaches the device as the identity matrix, which sets it apart
// from the renderer's own camera in the recorded calls.
class CFakeCamera : public IRendererCamera
{
public:
    void SetViewSize(const CVector2& iSize) override { mLog.push_back("size " + Text(iSize)); }
    CVector2 GetViewSize() const override { return CVector2(); }
    void SetPosition(const CVector2& iPosition) override { mLog.push_back("position " + Text(iPosition)); }
    CVector2 GetPosition() const override { return CVector2(); }
    CMatrix3 GetProjection() const override { return CMatrix3(); }
    CVector2 ScreenToWorld(const CVector2& iPixel) const override { return iPixel; }
    CVector2 WorldToScreen(const CVector2& iWorld) const override { return iWorld; }
    void UpdateTree() override { mLog.push_back("update"); }

    // The cast drops the fraction, so 512.0 becomes "512" and positions less than one unit apart
    // can read the same.
    static std::string Text(const CVector2& iValue)
    {
        return std::to_string(int(iValue.x)) + ";" + std::to_string(int(iValue.y));
    }

    std::vector<std::string> mLog;
};

// Each test gets a fresh renderer over a recording system, with a fake display and its own
// settings. SetUp stops short of Init, so a test can still queue failures, change the settings or
// list display modes before the device is made.
class RendererDevice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The raw pointer is taken before the move, since the renderer owns the system afterwards.
        // It stays usable as long as the renderer keeps that system.
        auto system = std::make_unique<CRecordingSystem>();
        mSystem = system.get();
        mRenderer.UseGfxSystem(std::move(system));
        mRenderer.GetDisplayModes()->SetQuery(&mDisplay);
        // Several tests call CheckDevice while the device is lost; with no sleep they don't wait
        // on it.
        mRenderer.SetLostDeviceSleep(0);
        // Windowed unless a test asks for full screen.
        mConfig.GetDefaultSettings().SetFullscreen(false);
        // Registered before any test calls Init, so that the renderer finds these settings and not
        // those of an earlier test.
        SetConfigMan(&mConfig);
    }

    // The global pointer must go before mConfig does, which is destroyed with the fixture right
    // after this.
    void TearDown() override { SetConfigMan(nullptr); }

    // Init, then an empty log inside a scene.
    void StartScene()
    {
        // A fatal assertion returns from the function it stands in, so a helper that uses one has
        // to return void.
        ASSERT_TRUE(mRenderer.Init());
        mRenderer.BeginScene();
        // Drops the calls of Init and BeginScene, so that the tests compare only what they cause
        // themselves.
        Device()->ClearCalls();
    }

    // Asks the system each time, because there is no device until Init has made one. Call it only
    // after a successful Init.
    CRecordingDevice* Device() const { return mSystem->GetLastDevice(); }
    Texts Calls() const { return Device()->GetCallTexts(); }

    // Adds the same unit quad iCount times. Each one takes four vertices in the batcher, and
    // nothing here asks for the batch to be drawn.
    void AddQuads(int iCount)
    {
        for (int i = 0; i < iCount; ++i)
            mRenderer.AddTexturedQuad(CVector2(0, 0), CVector2(1, 0), CVector2(1, 1), CVector2(0, 1),
                                      CRectF(0, 0, 1, 1), CRGBA(255, 255, 255, 255));
    }

    // Members are destroyed in reverse order, so the renderer goes first, while the display it was
    // given a pointer to still exists. Keep mRenderer last.
    CConfigMan mConfig;
    CFakeDisplay mDisplay;
    CRecordingSystem* mSystem = nullptr;
    CRenderer mRenderer{EGfxBackend::Recording};
};

TEST_F(RendererDevice, InitMakesTheDeviceAndAppliesTheDefaultState)
{
    ASSERT_TRUE(mRenderer.Init());
    EXPECT_TRUE(mRenderer.HasDevice());
    EXPECT_TRUE(mRenderer.HasDeviceObjects());
    EXPECT_FALSE(mRenderer.IsFullscreen());
    // The state comes first and the buffers after it; the comparison fixes that order, along with
    // the single projection call that only the first reset adds.
    EXPECT_EQ(Calls(), Concat({ResetCalls(true), DeviceResetCalls(1)}));

    const TGfxPresentParams& params = mRenderer.GetPresentParams();
    EXPECT_EQ(params.BackBufferWidth, 1024u);
    EXPECT_EQ(params.BackBufferHeight, 768u);
    EXPECT_EQ(params.BackBufferFormat, uint32_t(GFXFMT_X8R8G8B8));
    EXPECT_TRUE(params.Windowed);
    EXPECT_TRUE(params.EnableAutoDepthStencil);
    EXPECT_EQ(params.AutoDepthStencilFormat, uint32_t(GFXFMT_D24S8));
    EXPECT_EQ(params.PresentationInterval, uint32_t(GFXPRESENT_INTERVAL_DEFAULT));
    EXPECT_EQ(mRenderer.GetViewport(), (TScreenRect{0, 0, 1024, 768}));

    int width = 0, height = 0;
    mRenderer.GetDisplayModeSize(width, height);
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 768);
}

TEST_F(RendererDevice, InitFailsWithoutADeviceAndReportsTheCall)
{
    CMessageRecorder recorder;
    // The failure is queued and hits the next creation attempt, so it has to be set before Init.
    mSystem->FailNextCreateDevice(GFXERR_NOTAVAILABLE);
    EXPECT_FALSE(mRenderer.Init());
    EXPECT_FALSE(mRenderer.HasDevice());
    ASSERT_EQ(recorder.GetCount(), 1u);
    TMessage message = recorder.GetMessages()[0];
    EXPECT_EQ(message.mFile, "Renderer");
    // The message quotes the failing call, its error code in hex and the function name. Only a
    // part is searched for, which leaves the line number out of the check.
    EXPECT_NE(
        message.mText.find("crash in: SRenderer->GetDirect3D()->CreateDevice(D3DADAPTER_DEFAULT, "
                           "D3DDEVTYPE_HAL, mWindow->GetHandle(), D3DCREATE_SOFTWARE_VERTEXPROCESSING, "
                           "&mPresentParams, &mDevice) \ncode: 8876086a \nfunction: CRenderer::CreateWnd"),
        std::string::npos)
        << message.mText;

    // Nothing later reaches for the missing device; the scene flag still follows the bracket.
    EXPECT_FALSE(mRenderer.CheckDevice());
    mRenderer.Clear();
    mRenderer.BeginScene();
    EXPECT_TRUE(mRenderer.IsInScene());
    mRenderer.FillRect(CRectF(0, 0, 1, 1), CRGBA());
    mRenderer.EndScene();
    EXPECT_FALSE(mRenderer.IsInScene());
    // Still the one message from Init: none of the calls above reported a failure of its own.
    EXPECT_EQ(recorder.GetCount(), 1u);
}

TEST_F(RendererDevice, FailingCallShowsTheDeviceErrorAndTheOperationGoesOn)
{
    ASSERT_TRUE(mRenderer.Init());
    Device()->ClearCalls();
    // The failure is used up by one call. Reset sets MINFILTER first, so that call gets the error
    // and the three sampler states after it succeed.
    Device()->FailNext(EGfxCall::SetSamplerState, GFXERR_INVALIDCALL);
    CMessageRecorder recorder;
    mRenderer.Reset();

    ASSERT_EQ(recorder.GetCount(), 1u);
    TMessage message = recorder.GetMessages()[0];
    // The line number is copied from the message itself, so the test survives edits that move the
    // call in the renderer. The check further down that it is above zero keeps this from passing
    // on an unset value.
    const std::string expected = "DX error. \ncrash in: mDevice->SetSamplerState(0, D3DSAMP_MINFILTER, "
                                 "D3DTEXF_LINEAR) \ncode: 8876086c \nfunction: CRenderer::Reset \nline: " +
                                 std::to_string(message.mLine);
    EXPECT_EQ(message.mText, expected);
    EXPECT_EQ(message.mCaption, "Panic. File: Renderer line: " + std::to_string(message.mLine));
    EXPECT_GT(message.mLine, 0);
    // Every later state of the list was still set; the camera's projection too.
    EXPECT_EQ(Device()->CountCalls(EGfxCall::SetSamplerState), 4u);
    // Two transforms from the default state and one from the camera. A first reset would have made
    // four, but Init has already done that one.
    EXPECT_EQ(Device()->CountCalls(EGfxCall::SetTransform), 3u);
}

TEST_F(RendererDevice, DeviceLossReleasesOnceAndResetRebuildsAndTellsListeners)
{
    ASSERT_TRUE(mRenderer.Init());
    Texts log;
    CRecordingListener first(log, "first");
    CRecordingListener second(log, "second");
    EXPECT_TRUE(mRenderer.AddRendererListener(&first));
    EXPECT_TRUE(mRenderer.AddRendererListener(&second));
    // A listener that is already in the list and a null one are both refused, so nobody is told
    // twice.
    EXPECT_FALSE(mRenderer.AddRendererListener(&first));
    EXPECT_FALSE(mRenderer.AddRendererListener(nullptr));

    // A working device with its objects: nothing to do.
    Device()->ClearCalls();
    EXPECT_TRUE(mRenderer.CheckDevice());
    EXPECT_EQ(Calls(), (Texts{"TestCooperativeLevel()"}));

    // The device answers "lost" to the next two checks and "not reset" to the third. The checks
    // below use up these answers one by one, so adding or removing a CheckDevice call shifts the
    // whole sequence.
    Device()->SimulateDeviceLoss(2);
    EXPECT_FALSE(mRenderer.CheckDevice());
    EXPECT_FALSE(mRenderer.HasDeviceObjects());
    EXPECT_FALSE(mRenderer.CheckDevice()); // still lost: released only once
    // One entry each after two checks, in the order of registration.
    EXPECT_EQ(log, (Texts{"first lost", "second lost"}));

    Device()->ClearCalls();
    EXPECT_TRUE(mRenderer.CheckDevice()); // not reset: reset, default state, buffers, listeners
    // The rebuild repeats the path of Init with two differences: the camera is not placed again,
    // and the new buffers carry the number 2.
    EXPECT_EQ(
        Calls(),
        Concat({{"TestCooperativeLevel()", "Reset(1024, 768)"}, ResetCalls(false), DeviceResetCalls(2)}));
    EXPECT_TRUE(mRenderer.HasDeviceObjects());
    EXPECT_EQ(log, (Texts{"first lost", "second lost", "first reset", "second reset"}));

    // Any other answer: not drawable, nothing released.
    Device()->FailNext(EGfxCall::TestCooperativeLevel, GFXERR_DRIVERINTERNALERROR);
    EXPECT_FALSE(mRenderer.CheckDevice());
    EXPECT_TRUE(mRenderer.HasDeviceObjects());
    EXPECT_EQ(log.size(), 4u);
}

TEST_F(RendererDevice, FailedResetIsReportedOnceAndAnsweredFalseUntilItWorks)
{
    ASSERT_TRUE(mRenderer.Init());
    CMessageRecorder recorder;
    for (int frame = 0; frame < 3; ++frame)
    {
        // Both failures are queued anew in each round, because each is used up by one call. The
        // first sends CheckDevice into its reset path, the second makes that reset fail.
        Device()->FailNext(EGfxCall::TestCooperativeLevel, GFXERR_DEVICENOTRESET);
        Device()->FailNext(EGfxCall::Reset, GFXERR_INVALIDCALL);
        EXPECT_FALSE(mRenderer.CheckDevice()) << frame;
        EXPECT_FALSE(mRenderer.HasDeviceObjects()) << frame;
    }
    // Three failed resets, one message: a renderer that checks the device every frame would
    // otherwise flood the user.
    ASSERT_EQ(recorder.GetCount(), 1u);
    EXPECT_NE(recorder.GetTexts()[0].find("crash in: mDevice->Reset(&mPresentParams) \ncode: 8876086c "
                                          "\nfunction: CRenderer::CheckDevice"),
              std::string::npos);
    // The device answers again: its objects come back.
    Device()->ClearCalls();
    // Nothing is queued now, so the device answers that it works, without "not reset" coming
    // first. CheckDevice must still notice that its objects are missing and build them, and it
    // does so once.
    EXPECT_TRUE(mRenderer.CheckDevice());
    EXPECT_TRUE(mRenderer.HasDeviceObjects());
    EXPECT_EQ(Device()->CountCalls(EGfxCall::CreateVertexBuffer), 1u);
}

TEST_F(RendererDevice, ListenerWalksTolerateChangesFromInside)
{
    ASSERT_TRUE(mRenderer.Init());
    Texts log;
    CRecordingListener first(log, "first");
    CRecordingListener second(log, "second");
    CRecordingListener added(log, "added");
    mRenderer.AddRendererListener(&first);
    mRenderer.AddRendererListener(&second);
    // Runs while the renderer is walking its list. The second listener is removed before its turn
    // and must not be told; the added one joins at the end and is reached in the same walk.
    first.mOnLost = [&]
    {
        mRenderer.RemoveRendererListener(&second);
        mRenderer.AddRendererListener(&added);
    };
    {
        // Destroyed at the end of this block while still registered. If it stayed in the list, the
        // walk below would call a dead object.
        CRecordingListener gone(log, "gone");
        mRenderer.AddRendererListener(&gone);
    } // a destroyed listener leaves the list by itself

    Device()->SimulateDeviceLoss(1);
    EXPECT_FALSE(mRenderer.CheckDevice());
    EXPECT_EQ(log, (Texts{"first lost", "added lost"}));
    // False, as the callback has already taken it out; the next line answers true because the
    // added listener is really in the list.
    EXPECT_FALSE(mRenderer.RemoveRendererListener(&second));
    EXPECT_TRUE(mRenderer.RemoveRendererListener(&added));
}

TEST_F(RendererDevice, SpritesSwitchTheAddressModeOnlyWhenTheTextureRectangleAsks)
{
    StartScene();
    // The cases build on one another: each starts in the address mode the one before left, and the
    // first in WRAP from the default state. An empty list means that the mode already fits.
    // Reordering the cases changes what is expected.
    const struct
    {
        CRectF mTexRect;
        Texts mSamplerCalls;
    } cases[] = {
        {CRectF(0, 0, 1, 1), {"SetSamplerState(0, ADDRESSU, CLAMP)", "SetSamplerState(0, ADDRESSV, CLAMP)"}},
        {CRectF(0, 0, 1, 1), {}},
        {CRectF(0, 0, 1.00005f, 1), {}},
        {CRectF(-0.00009f, 0, 1, 1), {}},
        {CRectF(0, 0, 2, 2), {"SetSamplerState(0, ADDRESSU, WRAP)", "SetSamplerState(0, ADDRESSV, WRAP)"}},
        {CRectF(0, 0, 1.0002f, 1), {}},
        {CRectF(0.25f, 0.25f, 0.75f, 0.75f),
         {"SetSamplerState(0, ADDRESSU, CLAMP)", "SetSamplerState(0, ADDRESSV, CLAMP)"}},
        {CRectF(0, -0.5f, 1, 1),
         {"SetSamplerState(0, ADDRESSU, WRAP)", "SetSamplerState(0, ADDRESSV, WRAP)"}},
    };
    int index = 0;
    for (const auto& c : cases)
    {
        Device()->ClearCalls();
        TQuad quad;
        quad.Set(CRectF(0, 0, 64, 64), c.mTexRect, CRGBA(255, 255, 255, 255));
        mRenderer.DrawSprite(quad);
        // The mode is switched before the draw call, otherwise the sprite would still be drawn
        // with the old one.
        Texts expected = c.mSamplerCalls;
        expected.insert(expected.end(), {"SetFVF(XYZ|DIFFUSE|TEX1)", "SetVertexShader(null)",
                                         "DrawPrimitiveUP(TRIANGLEFAN, 2, 24)"});
        EXPECT_EQ(Calls(), expected) << "case " << index++;
    }
}

TEST_F(RendererDevice, DrawSpritesGoesInCallsOfTwoHundredAndWraps)
{
    StartScene();
    // Leaves the sampler in CLAMP, so that the batch below has a switch to make. DrawSprites goes
    // to WRAP even though its rectangles lie within 0 to 1, where DrawSprite would choose CLAMP.
    TQuad clamped;
    clamped.Set(CRectF(0, 0, 8, 8), CRectF(0, 0, 1, 1), CRGBA(255, 255, 255, 255));
    mRenderer.DrawSprite(clamped);

    // 450 quads split into 200, 200 and 50. A full call has 200 * 4 = 800 vertices and 200 * 2 =
    // 400 triangles, the last one 200 and 100. The left edge of each quad is its index, which
    // tells later where a call's data began.
    std::vector<TQuad> quads(450);
    for (size_t i = 0; i < quads.size(); ++i)
        quads[i].Set(CRectF(float(i), 0, float(i) + 1, 1), CRectF(0, 0, 1, 1), CRGBA(1, 2, 3, 4));
    Device()->ClearCalls();
    mRenderer.DrawSprites(quads.data(), uint32_t(quads.size()));
    EXPECT_EQ(Calls(), (Texts{"SetSamplerState(0, ADDRESSU, WRAP)", "SetSamplerState(0, ADDRESSV, WRAP)",
                              "SetFVF(XYZ|DIFFUSE|TEX1)", "SetVertexShader(null)",
                              "DrawIndexedPrimitiveUP(TRIANGLELIST, 0, 800, 400, INDEX16, 24)",
                              "DrawIndexedPrimitiveUP(TRIANGLELIST, 0, 800, 400, INDEX16, 24)",
                              "DrawIndexedPrimitiveUP(TRIANGLELIST, 0, 200, 100, INDEX16, 24)"}));
    // Each call starts at its own quads, with the shared index pattern.
    std::vector<const TGfxCall*> draws;
    for (const TGfxCall& call : Device()->GetCalls())
        if (call.mCall == EGfxCall::DrawIndexedPrimitiveUP)
            draws.push_back(&call);
    ASSERT_EQ(draws.size(), 3u);
    // The index of the first quad in each call. Because x equals that index, the first vertex of
    // the second call must have x = 200.
    const size_t offsets[3] = {0, 200, 400};
    for (int i = 0; i < 3; ++i)
    {
        TVertexColorTextured first;
        ASSERT_GE(draws[i]->mVertices.size(), sizeof(first));
        std::memcpy(&first, draws[i]->mVertices.data(), sizeof(first));
        EXPECT_EQ(first.x, float(offsets[i])) << i;
        ASSERT_GE(draws[i]->mIndices.size(), 12u);
        uint16_t indices[6];
        // Skips the six indices of the first quad and reads those of the second. Its corners are 4
        // to 7, cut into the triangles 4 5 6 and 4 6 7. The numbers are the same in all three
        // calls, since indices count from the start of each call's own vertices.
        std::memcpy(indices, draws[i]->mIndices.data() + 6 * sizeof(uint16_t), sizeof(indices));
        EXPECT_EQ(Texts({std::to_string(indices[0]), std::to_string(indices[1]), std::to_string(indices[2]),
                         std::to_string(indices[3]), std::to_string(indices[4]), std::to_string(indices[5])}),
                  Texts({"4", "5", "6", "4", "6", "7"}));
    }

    Device()->ClearCalls();
    mRenderer.DrawSprites(quads.data(), 0);
    // With no quads the format and shader are still set but nothing is drawn. The address mode is
    // WRAP from the batch before, so no sampler call appears.
    EXPECT_EQ(Calls(), (Texts{"SetFVF(XYZ|DIFFUSE|TEX1)", "SetVertexShader(null)"}));
}

// The calls for one batch in one ring segment. A segment is 300 * 4 * 24 = 28800 bytes or 1200
// vertices, so segment 2 with 100 quads locks at 57600 and draws from base vertex 2400 with 400
// vertices and 200 triangles. Segment 0 locks with DISCARD to get fresh memory; the others use
// NOOVERWRITE, which promises the driver that data still being drawn is left alone.
Texts SegmentCalls(int iSegment, int iQuads, const std::string& iBuffers = "1")
{
    const std::string vb = "vb" + iBuffers;
    const std::string flags = iSegment ? "NOOVERWRITE" : "DISCARD";
    return {vb + ".Lock(" + std::to_string(iSegment * 28800) + ", 28800, " + flags + ")",
            vb + ".Unlock()",
            "SetFVF(XYZ|DIFFUSE|TEX1)",
            "SetVertexShader(null)",
            "SetStreamSource(0, " + vb + ", 0, 24)",
            "SetIndices(ib" + iBuffers + ")",
            "DrawIndexedPrimitive(TRIANGLELIST, " + std::to_string(iSegment * 1200) + ", 0, " +
                std::to_string(iQuads * 4) + ", 0, " + std::to_string(iQuads * 2) + ")",
            "SetStreamSource(0, null, 0, 0)",
            "SetIndices(null)"};
}

TEST_F(RendererDevice, BatcherStreamsThroughTheSegmentRingAcrossALoss)
{
    StartScene();
    // More than two segments hold: the two full ones are drawn in the course of this, and the
    // explicit draw sends the remaining 100 quads.
    AddQuads(700);
    mRenderer.DrawAddedTexturedQuads();
    EXPECT_EQ(Calls(), Concat({SegmentCalls(0, 300), SegmentCalls(1, 300), SegmentCalls(2, 100)}));
    EXPECT_EQ(mRenderer.GetCurrentSegment(), 3u);

    // A segment locked when the device goes is forgotten with the buffer; the ring goes on where it was.
    AddQuads(1);
    Device()->SimulateDeviceLoss(1);
    EXPECT_FALSE(mRenderer.CheckDevice());
    AddQuads(1); // no device objects: dropped
    EXPECT_TRUE(mRenderer.CheckDevice());
    mRenderer.BeginScene();
    Device()->ClearCalls();
    // Two quads here and two in the expected draw: neither the one locked before the loss nor the
    // one added during it comes back.
    AddQuads(2);
    mRenderer.DrawAddedTexturedQuads();
    AddQuads(1);
    mRenderer.DrawAddedTexturedQuads();
    // The ring resumes at segment 3, now in buffer vb2, and then wraps to segment 0, which locks
    // with DISCARD again.
    EXPECT_EQ(Calls(), Concat({SegmentCalls(3, 2, "2"), SegmentCalls(0, 1, "2")}));
}

TEST_F(RendererDevice, EmptyBatchAdvancesTheRingWithoutDrawing)
{
    StartScene();
    mRenderer.DrawAddedTexturedQuads();
    // Not even a lock is recorded, since the segment is locked only when a quad is added. The
    // index still moves from 0 to 1.
    EXPECT_EQ(Calls(), Texts{});
    EXPECT_EQ(mRenderer.GetCurrentSegment(), 1u);
}

TEST_F(RendererDevice, FailedBatcherLockDropsTheQuad)
{
    StartScene();
    CMessageRecorder recorder;
    Device()->FailNext(EGfxCall::VertexBufferLock, GFXERR_INVALIDCALL);
    AddQuads(1);
    // The quad is not counted, so a later draw won't use vertices that were never written.
    EXPECT_EQ(mRenderer.GetNumAddedVertices(), 0u);
    Texts texts = recorder.GetTexts();
    // Two messages for one failure: first the device error with the quoted call, then the
    // batcher's own text.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_NE(
        texts[0].find("crash in: mVertexBuffer->Lock(offset, segmentSize, (void**)&mVertexBufferPointer, "
                      "mCurrentSegment ? D3DLOCK_NOOVERWRITE: D3DLOCK_DISCARD) \ncode: 8876086c "
                      "\nfunction: CRenderer::AddTexturedQuad"),
        std::string::npos);
    EXPECT_EQ(texts[1], "Buffer lock error");
    EXPECT_EQ(recorder.GetMessages()[1].mFile, "Renderer");

    AddQuads(1); // the next quad locks again
    EXPECT_EQ(mRenderer.GetNumAddedVertices(), 4u);
}

TEST_F(RendererDevice, ColouredShapesKeepTheirMinimumCountsAndNeverDrawNothing)
{
    StartScene();
    const CVector2 points[5] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {5, 5}};
    const Texts prefix = {"SetTexture(0, null)", "SetFVF(XYZ|DIFFUSE)", "SetVertexShader(null)"};
    // The three shared signatures allow one table to hold all the methods through a member
    // pointer. mVertices is the number of vertices sent, which may differ from mCount: five points
    // for lines drop the odd one and send four, while an outline of three points sends four
    // because the first is repeated.
    const struct
    {
        const char* mName;
        void (CRenderer::*mDraw)(const CVector2*, int, const CRGBA&);
        int mCount;
        const char* mDrawCall; // null: nothing at all
        size_t mVertices;
    } cases[] = {
        {"lines of 1 point", &CRenderer::DrawLines, 1, nullptr, 0},
        {"lines of 5 points", &CRenderer::DrawLines, 5, "DrawPrimitiveUP(LINELIST, 2, 16)", 4},
        {"strip of 1 point", &CRenderer::DrawLineStrip, 1, nullptr, 0},
        {"strip of 3 points", &CRenderer::DrawLineStrip, 3, "DrawPrimitiveUP(LINESTRIP, 2, 16)", 3},
        {"outline of 2 points", &CRenderer::DrawPoly, 2, nullptr, 0},
        {"outline of 3 points", &CRenderer::DrawPoly, 3, "DrawPrimitiveUP(LINESTRIP, 3, 16)", 4},
        {"fill of 2 points", &CRenderer::FillPoly, 2, nullptr, 0},
        {"fill of 4 points", &CRenderer::FillPoly, 4, "DrawPrimitiveUP(TRIANGLEFAN, 2, 16)", 4},
        {"no points", &CRenderer::FillPoly, 0, nullptr, 0},
    };
    for (const auto& c : cases)
    {
        Device()->ClearCalls();
        (mRenderer.*c.mDraw)(points, c.mCount, CRGBA(0x10, 0x20, 0x30, 0x40));
        // Below the minimum not even the texture and format calls of the prefix may appear.
        if (!c.mDrawCall)
        {
            EXPECT_EQ(Calls(), Texts{}) << c.mName;
            continue;
        }
        Texts expected = prefix;
        expected.push_back(c.mDrawCall);
        EXPECT_EQ(Calls(), expected) << c.mName;
        const TGfxCall& draw = Device()->GetCalls().back();
        ASSERT_EQ(draw.mVertices.size(), c.mVertices * sizeof(TVertexColor)) << c.mName;
        TVertexColor last;
        std::memcpy(&last, draw.mVertices.data() + (c.mVertices - 1) * sizeof(TVertexColor), sizeof(last));
        // The colour is packed as ARGB, so red 0x10, green 0x20, blue 0x30 and alpha 0x40 give
        // 0x40102030.
        EXPECT_EQ(last.color, 0x40102030u) << c.mName;
        // The outline closes on its first point.
        if (c.mDraw == &CRenderer::DrawPoly)
        {
            EXPECT_EQ(last.x, 0.0f);
            EXPECT_EQ(last.y, 0.0f);
        }
    }

    Device()->ClearCalls();
    mRenderer.FillRectCentered(CVector2(10, 20), CVector2(4, 6), CRGBA(255, 0, 0, 255));
    Texts expected = prefix;
    expected.push_back("DrawPrimitiveUP(TRIANGLEFAN, 2, 16)");
    EXPECT_EQ(Calls(), expected);
    TVertexColor corners[4];
    ASSERT_EQ(Device()->GetCalls().back().mVertices.size(), sizeof(corners));
    std::memcpy(corners, Device()->GetCalls().back().mVertices.data(), sizeof(corners));
    // Centre 10;20 and size 4;6 give half sizes of 2 and 3, so x runs from 8 to 12 and y from 17
    // to 23. The order of the corners is part of the check.
    const float want[4][2] = {{8, 17}, {8, 23}, {12, 23}, {12, 17}};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(corners[i].x, want[i][0]) << i;
        EXPECT_EQ(corners[i].y, want[i][1]) << i;
    }
}

// Makes iCount pixels of four bytes, with colour bytes i, 2i and 3i so that each pixel and channel
// can be told apart. They wrap past 255, which starts at i = 86 for the third byte. The caller
// owns the array.
std::unique_ptr<uint8_t[]> Pixels(int iCount, uint8_t iAlpha)
{
    std::unique_ptr<uint8_t[]> pixels(new uint8_t[size_t(iCount) * 4]);
    for (int i = 0; i < iCount; ++i)
    {
        pixels[i * 4 + 0] = uint8_t(i);
        pixels[i * 4 + 1] = uint8_t(2 * i);
        pixels[i * 4 + 2] = uint8_t(3 * i);
        pixels[i * 4 + 3] = iAlpha;
    }
    return pixels;
}

TEST_F(RendererDevice, TexturesUploadOnceAndLeaveTheMapWithTheTexture)
{
    StartScene();
    auto texture = std::make_unique<CTexture>("t", 2, 2, Pixels(4, 255), false);
    IGfxTexture* device = mRenderer.RegisterTexture(texture.get());
    ASSERT_NE(device, nullptr);
    // Registering again returns the same device texture; the count below shows that nothing was
    // created a second time.
    EXPECT_EQ(mRenderer.RegisterTexture(texture.get()), device);
    EXPECT_EQ(Device()->CountCalls(EGfxCall::CreateTexture), 1u);
    EXPECT_EQ(Device()->GetCallTexts(EGfxCall::CreateTexture)[0],
              "CreateTexture(2, 2, 1, 0, A8R8G8B8, MANAGED) -> tex1");
    // Registration also made the renderer a listener of the texture, which is how it learns of the
    // texture's end.
    EXPECT_TRUE(texture->HasListener(&mRenderer));

    GfxSurfacePtr surface;
    ASSERT_EQ(device->GetSurfaceLevel(0, surface), GFX_OK);
    std::vector<uint32_t> texels;
    ASSERT_EQ(surface->ReadPixels(texels), GFX_OK);
    // Pixel 1 has the bytes 1, 2, 3, 255 and reads back as 0xFF030201: the first byte ends up
    // lowest, and the order is not changed on upload.
    EXPECT_EQ(texels, (std::vector<uint32_t>{0xFF000000, 0xFF030201, 0xFF060402, 0xFF090603}));
    surface.reset();

    Device()->ClearCalls();
    mRenderer.SetTexture0(texture.get());
    EXPECT_EQ(Calls(), (Texts{"SetTexture(0, tex1)"}));
    mRenderer.SetTexture(0, nullptr);

    // The texture's end takes its entry with it.
    CTexture* key = texture.get();
    // From here on the old address serves only as a key for the lookups; there is no texture
    // behind it any more.
    texture.reset();
    EXPECT_FALSE(mRenderer.IsTextureRegistered(key));
    EXPECT_FALSE(mRenderer.UnregisterTexture(key));
}

TEST_F(RendererDevice, TextureOutlivingTheRendererNoLongerTellsIt)
{
    auto texture = std::make_unique<CTexture>("t", 1, 1, Pixels(1, 255), false);
    {
        // A renderer of its own, because the fixture's lives until the test is over. This one ends
        // with the block, before the texture, and has to take itself off the texture's listener
        // list.
        CRenderer renderer(EGfxBackend::Recording);
        renderer.UseGfxSystem(std::make_unique<CRecordingSystem>());
        renderer.GetDisplayModes()->SetQuery(&mDisplay);
        ASSERT_TRUE(renderer.Init());
        EXPECT_NE(renderer.RegisterTexture(texture.get()), nullptr);
        EXPECT_TRUE(texture->HasListener(&renderer));
    }
    EXPECT_FALSE(texture->LoadFromStream(nullptr)); // tells its listeners: none is left
    texture.reset();
}

TEST_F(RendererDevice, LoadedTexturesAreUploadedAndDropTheirPixels)
{
    StartScene();
    CTexture texture("loaded", 1, 2, Pixels(2, 7), true);
    // Added by hand, as the texture has not been registered yet; the notification below is what
    // makes the renderer upload it.
    texture.AddListener(&mRenderer);
    texture.NotifyLoaded();
    EXPECT_TRUE(mRenderer.IsTextureRegistered(&texture));
    // The pixels are gone after the upload, while the alpha mask stays available.
    EXPECT_EQ(texture.GetData(), nullptr);
    ASSERT_NE(texture.GetAlphaMask(), nullptr);

    // Unloading forgets the device texture; without pixels a new registration has none to bind.
    texture.NotifyUnloading();
    EXPECT_FALSE(mRenderer.IsTextureRegistered(&texture));
    Device()->ClearCalls();
    mRenderer.SetTexture0(&texture);
    EXPECT_EQ(Calls(), (Texts{"SetTexture(0, null)"}));
    // SetTexture0 registered the texture on the way, so it has an entry again, although null was
    // bound.
    EXPECT_TRUE(mRenderer.IsTextureRegistered(&texture));
}

TEST_F(RendererDevice, FullScreenAndResolutionRebuildOnlyOnChange)
{
    ASSERT_TRUE(mRenderer.Init());
    Device()->ClearCalls();
    mRenderer.SetFullscreen(false);
    mRenderer.SetResolution(1024, 768);
    // Both values are the ones in use already, and the device isn't touched at all.
    EXPECT_EQ(Calls(), Texts{});

    // Windowed play is 1024 x 768 whatever size is asked for: nothing to rebuild.
    mRenderer.SetResolution(640, 480);
    EXPECT_EQ(Calls(), Texts{});

    Device()->ClearCalls();
    mRenderer.SetFullscreen(true);
    EXPECT_TRUE(mRenderer.IsFullscreen());
    // Exactly one reset, with the size unchanged: the switch of mode alone is enough to rebuild.
    EXPECT_EQ(Device()->GetCallTexts(EGfxCall::Reset), (Texts{"Reset(1024, 768)"}));
    EXPECT_FALSE(mRenderer.GetPresentParams().Windowed);
    EXPECT_TRUE(mRenderer.HasDeviceObjects());
}

TEST_F(RendererDevice, FullScreenTheResolutionAskedForIsBuilt)
{
    // A 4:3 desktop that lists 640 x 480, 800 x 600 and 1024 x 768.
    mDisplay.mModes = {TDisplayMode{640, 480, 32}, TDisplayMode{800, 600, 32}, TDisplayMode{1024, 768, 32}};
    // Set before Init, so that the first device is already made for full screen; SetUp had chosen
    // windowed.
    mConfig.GetDefaultSettings().SetFullscreen(true);
    ASSERT_TRUE(mRenderer.Init());
    ASSERT_TRUE(mRenderer.IsFullscreen());
    EXPECT_EQ(mRenderer.GetPresentParams().BackBufferWidth, 1024u);

    Device()->ClearCalls();
    mRenderer.SetResolution(800, 600);
    EXPECT_EQ(Device()->GetCallTexts(EGfxCall::Reset), (Texts{"Reset(800, 600)"}));
    int width = 0, height = 0;
    mRenderer.GetDisplayModeSize(width, height);
    EXPECT_EQ(width, 800);
    EXPECT_EQ(height, 600);
    EXPECT_EQ(mRenderer.GetDisplayModes()->GetCurrentMode().mBitsPerPixel, 32);

    // The nearest listed mode is the one in use: nothing to rebuild, however often it is asked.
    Device()->ClearCalls();
    for (int i = 0; i < 3; ++i)
        mRenderer.SetResolution(820, 610);
    EXPECT_EQ(Calls(), Texts{});
    // 1000 x 700 resolves to 1024 x 768, which differs from the current mode, so this time one
    // reset follows.
    mRenderer.SetResolution(1000, 700);
    EXPECT_EQ(Device()->GetCallTexts(EGfxCall::Reset), (Texts{"Reset(1024, 768)"}));
}

TEST_F(RendererDevice, OnlyTheFirstResetPlacesTheCamera)
{
    ASSERT_TRUE(mRenderer.Init());
    EXPECT_EQ(mRenderer.GetCamera()->GetPosition(), CVector2(512, 384));
    EXPECT_EQ(mRenderer.GetCamera()->GetViewSize(), CVector2(1024, 768));
    CFakeCamera camera;
    mRenderer.SetCamera(&camera);
    EXPECT_EQ(mRenderer.GetCamera(), &camera);

    // Later resets (asked for, after a lost device, for a mode switch) leave the camera where it stands and
    // hand its projection to the device again.
    mRenderer.Reset();
    Device()->SimulateDeviceLoss(1);
    EXPECT_FALSE(mRenderer.CheckDevice());
    Device()->ClearCalls();
    EXPECT_TRUE(mRenderer.CheckDevice());
    mRenderer.SetFullscreen(true);
    mRenderer.UpdateCamera();
    // No size or position entry, although an explicit reset, a recovery and a mode switch have all
    // run. The one entry comes from UpdateCamera.
    EXPECT_EQ(camera.mLog, (Texts{"update"}));
    // The identity is the fake camera's projection, so the last transform came from the camera
    // that was set and not from the renderer's own.
    EXPECT_EQ(Device()->GetCallTexts(EGfxCall::SetTransform).back(),
              "SetTransform(PROJECTION, [1 0 0 0 | 0 1 0 0 | 0 0 1 0 | 0 0 0 1])");
    // Null brings the renderer's own camera back, still at its old position. It also ends the use
    // of the local camera, which is destroyed before the fixture's renderer.
    mRenderer.SetCamera(nullptr);
    EXPECT_NE(mRenderer.GetCamera(), &camera);
    EXPECT_EQ(mRenderer.GetCamera()->GetPosition(), CVector2(512, 384));
}
} // namespace

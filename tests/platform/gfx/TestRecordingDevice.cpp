/*
 * Exercises the recording graphics device, which carries out calls without a display, checks them
 * as Direct3D 9 would and logs them as text with their results. The fixture gives each of its
 * tests a new 64 x 48 device with an empty call log, so call indices and object names such as tex1
 * start over. Tests drive the device through its interface, then compare the log, states read
 * back, pixels read from surfaces, or counters. Draws need an open scene and a vertex format, so
 * tests that draw call BeginScene first and DrawFan sets the format itself. Two tests go through a
 * system object instead of the fixture, to cover how devices are made.
 */
#include "platform/gfx/GfxFactory.h"
#include "platform/gfx/recording/RecordingDevice.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Matches the format XYZ|DIFFUSE byte for byte: three floats and a packed colour make 16 bytes,
// the stride that shows up in the logged draw. Reordering or adding fields would break that match.
struct TVertexColor
{
    float x, y, z;
    uint32_t color;
};

// The same layout with one texture coordinate pair, for XYZ|DIFFUSE|TEX1. Its 24 bytes are the
// stride in the indexed draws.
struct TVertexColorTextured
{
    float x, y, z;
    uint32_t color;
    float u, v;
};

// Asks for a depth-stencil buffer along with the back buffer, since tests clear depth and stencil
// and fetch the depth surface without creating one.
TGfxPresentParams Params(uint32_t iWidth = 64, uint32_t iHeight = 48)
{
    TGfxPresentParams params;
    params.BackBufferWidth = iWidth;
    params.BackBufferHeight = iHeight;
    params.EnableAutoDepthStencil = true;
    params.AutoDepthStencilFormat = GFXFMT_D24S8;
    return params;
}

// Holds the device under test. GoogleTest builds a new fixture object for each test, so states,
// scripted failures and log entries do not leak from one test to the next.
class RecordingDevice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TGfxPresentParams params = Params();
        ASSERT_EQ(GFX_OK, CRecordingDevice::Create(&params, mDevice));
        // Empties the log after creation, so that it starts with the test's own first call. Tests
        // that index into GetCalls or compare the whole log depend on this.
        mDevice->ClearCalls();
    }

    // A triangle fan of two XYZ|DIFFUSE triangles inside a scene.
    GfxResult DrawFan()
    {
        // Four corners are enough for two triangles, because a fan reuses its first vertex and the
        // previous one: n triangles take n + 2 vertices.
        TVertexColor quad[4] = {
            {0, 0, 0, 0xFFFFFFFF}, {0, 1, 0, 0xFFFFFFFF}, {1, 1, 0, 0xFFFFFFFF}, {1, 0, 0, 0xFFFFFFFF}};
        // Each DrawFan therefore logs two calls, SetFVF and the draw, and leaves XYZ|DIFFUSE as
        // the current format for whatever the test draws next. Only the draw's result is returned,
        // so a refusal reaches the caller.
        mDevice->SetFVF(GFXFVF_XYZ | GFXFVF_DIFFUSE);
        return mDevice->DrawPrimitiveUP(GFXPT_TRIANGLEFAN, 2, quad, sizeof(TVertexColor));
    }

    // Owned here, so it outlives the resources a test keeps in local variables, unless the test
    // resets it early on purpose.
    std::unique_ptr<CRecordingDevice> mDevice;
};
} // namespace

TEST_F(RecordingDevice, LogsEveryCallWithItsArgumentsInOrder)
{
    GfxTexturePtr texture;
    ASSERT_EQ(GFX_OK, mDevice->CreateTexture(4, 2, 1, 0, GFXFMT_A8R8G8B8, GFXPOOL_MANAGED, texture));
    mDevice->Clear(0, nullptr, GFXCLEAR_TARGET | GFXCLEAR_ZBUFFER | GFXCLEAR_STENCIL, 0xFF000000, 1.0f, 0);
    mDevice->BeginScene();
    mDevice->SetRenderState(GFXRS_STENCILPASS, GFXSTENCILOP_INCR);
    mDevice->SetRenderState(GFXRS_COLORWRITEENABLE, GFXCOLORWRITEENABLE_RED | GFXCOLORWRITEENABLE_ALPHA);
    mDevice->SetTextureStageState(1, GFXTSS_COLORARG0, GFXTA_TFACTOR);
    mDevice->SetSamplerState(0, GFXSAMP_ADDRESSU, GFXTADDRESS_CLAMP);
    mDevice->SetTexture(0, texture.get());
    mDevice->SetVertexShader(nullptr);
    DrawFan();
    mDevice->SetTexture(0, nullptr);
    mDevice->EndScene();
    mDevice->Present();

    // Flags appear as names joined by a bar, colours in hexadecimal, and objects by a name
    // numbered from 1 within their kind. Pointers to client data are left out: the draw shows its
    // type, primitive count and 16-byte stride, but no address that would differ from run to run.
    std::vector<std::string> expected = {
        "CreateTexture(4, 2, 1, 0, A8R8G8B8, MANAGED) -> tex1",
        "Clear(TARGET|ZBUFFER|STENCIL, 0xff000000, 1, 0)",
        "BeginScene()",
        "SetRenderState(STENCILPASS, INCR)",
        "SetRenderState(COLORWRITEENABLE, RED|ALPHA)",
        "SetTextureStageState(1, COLORARG0, TFACTOR)",
        "SetSamplerState(0, ADDRESSU, CLAMP)",
        "SetTexture(0, tex1)",
        "SetVertexShader(null)",
        "SetFVF(XYZ|DIFFUSE)",
        "DrawPrimitiveUP(TRIANGLEFAN, 2, 16)",
        "SetTexture(0, null)",
        "EndScene()",
        "Present()",
    };
    // Comparing the whole list catches a missing, extra or misplaced call as well as a wrong
    // argument.
    EXPECT_EQ(expected, mDevice->GetCallTexts());
    for (const TGfxCall& call : mDevice->GetCalls())
        EXPECT_EQ(GFX_OK, call.mResult) << call.mText;
}

TEST_F(RecordingDevice, ClientMemoryDrawsKeepTheirVerticesAndIndices)
{
    // Numbers the vertices 0 to 7 in x, so that the first float of the recorded data tells which
    // vertex the copy began at.
    TVertexColorTextured quads[8] = {};
    for (int i = 0; i < 8; ++i)
        quads[i].x = float(i);
    const uint16_t indices[6] = {4, 5, 6, 4, 6, 7};
    mDevice->BeginScene();
    mDevice->SetFVF(GFXFVF_XYZ | GFXFVF_DIFFUSE | GFXFVF_TEX1);
    // The arguments after the type are minimum index 4, vertex count 4 and primitive count 2. Two
    // listed triangles read 6 indices, and the vertices they may use are 4 to 7.
    ASSERT_EQ(GFX_OK, mDevice->DrawIndexedPrimitiveUP(GFXPT_TRIANGLELIST, 4, 4, 2, indices, GFXFMT_INDEX16,
                                                      quads, sizeof(TVertexColorTextured)));
    // The draw is the newest entry because no device call follows it.
    const TGfxCall& call = mDevice->GetCalls().back();
    EXPECT_EQ("DrawIndexedPrimitiveUP(TRIANGLELIST, 4, 4, 2, INDEX16, 24)", call.mText);
    // The vertices read start at the minimum index.
    ASSERT_EQ(4 * sizeof(TVertexColorTextured), call.mVertices.size());
    // The vertices are kept as raw bytes, so the float is copied out instead of being read through
    // a cast pointer. The x coordinate is the first member, hence offset 0.
    float firstX = 0;
    std::memcpy(&firstX, call.mVertices.data(), sizeof(float));
    EXPECT_EQ(4.0f, firstX);
    // Indices are kept as passed, still 4 to 7, although the recorded vertices begin at vertex 4.
    // Code that reads a recorded call has to subtract the minimum index to find a vertex in
    // mVertices.
    ASSERT_EQ(sizeof(indices), call.mIndices.size());
    EXPECT_EQ(0, std::memcmp(indices, call.mIndices.data(), sizeof(indices)));
}

TEST_F(RecordingDevice, StatesReadBackWithDirect3DDefaultsUntilSet)
{
    struct TCase
    {
        uint32_t mState;
        uint32_t mDefault;
        uint32_t mValue;
    };
    // Each row gives a state, its expected default and a different value to set. The two must
    // differ, or a setter that did nothing would pass.
    const TCase renderStates[] = {
        {GFXRS_ALPHABLENDENABLE, 0, 1},
        {GFXRS_SRCBLEND, GFXBLEND_ONE, GFXBLEND_SRCALPHA},
        {GFXRS_DESTBLEND, GFXBLEND_ZERO, GFXBLEND_INVSRCALPHA},
        {GFXRS_BLENDOP, GFXBLENDOP_ADD, GFXBLENDOP_REVSUBTRACT},
        {GFXRS_CULLMODE, GFXCULL_CCW, GFXCULL_NONE},
        {GFXRS_LIGHTING, 1, 0},
        {GFXRS_STENCILENABLE, 0, 1},
        {GFXRS_STENCILFUNC, GFXCMP_ALWAYS, GFXCMP_EQUAL},
        {GFXRS_STENCILREF, 0, 3},
        {GFXRS_STENCILMASK, 0xFFFFFFFF, 0xFF},
        {GFXRS_STENCILZFAIL, GFXSTENCILOP_KEEP, GFXSTENCILOP_DECR},
        {GFXRS_COLORWRITEENABLE, 0xF, 0},
        {GFXRS_TEXTUREFACTOR, 0xFFFFFFFF, 0x80808080},
    };
    for (const TCase& c : renderStates)
    {
        // A value that is no default in the table, so a getter that reports success without
        // writing its output is caught.
        uint32_t value = 12345;
        ASSERT_EQ(GFX_OK, mDevice->GetRenderState(c.mState, &value));
        EXPECT_EQ(c.mDefault, value) << GfxRenderStateName(c.mState);
        ASSERT_EQ(GFX_OK, mDevice->SetRenderState(c.mState, c.mValue));
        ASSERT_EQ(GFX_OK, mDevice->GetRenderState(c.mState, &value));
        EXPECT_EQ(c.mValue, value) << GfxRenderStateName(c.mState);
    }

    struct TStageCase
    {
        uint32_t mStage;
        uint32_t mType;
        uint32_t mDefault;
        uint32_t mValue;
    };
    // The two stages start out differently: stage 0 modulates and stage 1 is disabled. The default
    // of TEXCOORDINDEX is the stage's own number, hence 1 for stage 1.
    const TStageCase stageStates[] = {
        {0, GFXTSS_COLOROP, GFXTOP_MODULATE, GFXTOP_SELECTARG1},
        {0, GFXTSS_ALPHAOP, GFXTOP_SELECTARG1, GFXTOP_MODULATE},
        {0, GFXTSS_COLORARG1, GFXTA_TEXTURE, GFXTA_DIFFUSE},
        {1, GFXTSS_COLOROP, GFXTOP_DISABLE, GFXTOP_LERP},
        {1, GFXTSS_ALPHAARG0, GFXTA_CURRENT, GFXTA_TFACTOR},
        {1, GFXTSS_TEXCOORDINDEX, 1, 0},
    };
    for (const TStageCase& c : stageStates)
    {
        uint32_t value = 12345;
        ASSERT_EQ(GFX_OK, mDevice->GetTextureStageState(c.mStage, c.mType, &value));
        EXPECT_EQ(c.mDefault, value) << c.mStage << " " << GfxStageStateName(c.mType);
        ASSERT_EQ(GFX_OK, mDevice->SetTextureStageState(c.mStage, c.mType, c.mValue));
        ASSERT_EQ(GFX_OK, mDevice->GetTextureStageState(c.mStage, c.mType, &value));
        EXPECT_EQ(c.mValue, value);
    }

    // Both samplers start with POINT filtering and WRAP addressing.
    for (uint32_t sampler = 0; sampler < 2; ++sampler)
    {
        uint32_t value = 0;
        mDevice->GetSamplerState(sampler, GFXSAMP_MAGFILTER, &value);
        EXPECT_EQ(GFXTEXF_POINT, value);
        mDevice->GetSamplerState(sampler, GFXSAMP_MINFILTER, &value);
        EXPECT_EQ(GFXTEXF_POINT, value);
        mDevice->GetSamplerState(sampler, GFXSAMP_ADDRESSV, &value);
        EXPECT_EQ(GFXTADDRESS_WRAP, value);
    }

    // Scales by 2 and 3 and moves by 5 and 6, with the translation in elements 12 and 13. Those
    // elements differ from the identity matrix, which makes the check after Reset meaningful.
    float matrix[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 5, 6, 0, 1};
    float back[16] = {};
    ASSERT_EQ(GFX_OK, mDevice->SetTransform(GFXTS_PROJECTION, matrix));
    ASSERT_EQ(GFX_OK, mDevice->GetTransform(GFXTS_PROJECTION, back));
    EXPECT_EQ(0, std::memcmp(matrix, back, sizeof(matrix)));

    // Reset puts everything back to the defaults.
    TGfxPresentParams params = Params();
    // Reset also works on a device that was never lost. The states read below were left at other
    // values by the loops above: the texture factor at 0x80808080 and the colour operation of
    // stage 1 at LERP.
    ASSERT_EQ(GFX_OK, mDevice->Reset(&params));
    uint32_t value = 0;
    mDevice->GetRenderState(GFXRS_TEXTUREFACTOR, &value);
    EXPECT_EQ(0xFFFFFFFFu, value);
    mDevice->GetTextureStageState(1, GFXTSS_COLOROP, &value);
    EXPECT_EQ(GFXTOP_DISABLE, value);
    mDevice->GetTransform(GFXTS_PROJECTION, back);
    // Elements 0 and 12 held 2 and 5 before, and are 1 and 0 in the identity matrix.
    EXPECT_EQ(1.0f, back[0]);
    EXPECT_EQ(0.0f, back[12]);
}

TEST_F(RecordingDevice, RefusesWhatTheDeviceCannotDoAndKeepsTheState)
{
    EXPECT_EQ(GFXERR_INVALIDCALL, mDevice->SetRenderState(GFXRS_SRCBLEND, 99));
    EXPECT_EQ(GFXERR_INVALIDCALL, mDevice->SetRenderState(7, 1)); // a state this device does not have
    // DISABLE is a valid operation, so the refusal is due to the stage number; stages 0 and 1 are
    // the ones used elsewhere in these tests.
    EXPECT_EQ(GFXERR_INVALIDCALL, mDevice->SetTextureStageState(2, GFXTSS_COLOROP, GFXTOP_DISABLE));
    EXPECT_EQ(GFXERR_INVALIDCALL, mDevice->SetTextureStageState(0, GFXTSS_COLOROP, 7)); // ADD
    EXPECT_EQ(GFXERR_INVALIDCALL, mDevice->SetTextureStageState(0, GFXTSS_COLORARG1, 0x10 | GFXTA_TEXTURE));
    EXPECT_EQ(GFXERR_INVALIDCALL, mDevice->SetSamplerState(0, GFXSAMP_ADDRESSU, 4)); // BORDER
    // A vertex has one position, either untransformed or already transformed, so the two position
    // flags exclude each other.
    EXPECT_EQ(GFXERR_INVALIDCALL, mDevice->SetFVF(GFXFVF_XYZ | GFXFVF_XYZRHW));
    // The refused values 99 and 7 must not have been stored, so both states still read as their
    // defaults.
    uint32_t value = 0;
    mDevice->GetRenderState(GFXRS_SRCBLEND, &value);
    EXPECT_EQ(GFXBLEND_ONE, value);
    mDevice->GetTextureStageState(0, GFXTSS_COLOROP, &value);
    EXPECT_EQ(GFXTOP_MODULATE, value);

    // Each request breaks one rule: zero width, zero levels, a render target outside the default
    // pool, and a width beyond the device's limit. The handle is shared by all four and must still
    // be null at the end.
    GfxTexturePtr texture;
    EXPECT_EQ(GFXERR_INVALIDCALL,
              mDevice->CreateTexture(0, 4, 1, 0, GFXFMT_A8R8G8B8, GFXPOOL_MANAGED, texture));
    EXPECT_EQ(GFXERR_INVALIDCALL,
              mDevice->CreateTexture(4, 4, 0, 0, GFXFMT_A8R8G8B8, GFXPOOL_MANAGED, texture));
    EXPECT_EQ(GFXERR_INVALIDCALL, mDevice->CreateTexture(4, 4, 1, GFXUSAGE_RENDERTARGET, GFXFMT_A8R8G8B8,
                                                         GFXPOOL_MANAGED, texture));
    EXPECT_EQ(GFXERR_INVALIDCALL,
              mDevice->CreateTexture(9000, 4, 1, 0, GFXFMT_A8R8G8B8, GFXPOOL_MANAGED, texture));
    EXPECT_EQ(nullptr, texture);

    // Draws need a scene, a vertex format and a stride that holds it.
    EXPECT_EQ(GFXERR_INVALIDCALL, DrawFan());
    mDevice->BeginScene();
    EXPECT_EQ(GFXERR_INVALIDCALL, mDevice->BeginScene());
    TVertexColor quad[4] = {};
    mDevice->SetFVF(GFXFVF_XYZ | GFXFVF_DIFFUSE | GFXFVF_TEX1);
    // The format now needs 24 bytes for each vertex but the stride is 16, so the draw would read
    // texture coordinates from the next vertex.
    EXPECT_EQ(GFXERR_INVALIDCALL, mDevice->DrawPrimitiveUP(GFXPT_TRIANGLEFAN, 2, quad, sizeof(TVertexColor)));
    // Succeeds because DrawFan switches back to the 16-byte format. The line strip that follows
    // relies on that format too, and shows that zero primitives are accepted as an empty draw.
    EXPECT_EQ(GFX_OK, DrawFan());
    EXPECT_EQ(GFX_OK, mDevice->DrawPrimitiveUP(GFXPT_LINESTRIP, 0, quad, sizeof(TVertexColor)));
    // Presenting is refused while a scene is open. After EndScene it works, and a second EndScene
    // has no scene left to close.
    EXPECT_EQ(GFXERR_INVALIDCALL, mDevice->Present());
    mDevice->EndScene();
    EXPECT_EQ(GFXERR_INVALIDCALL, mDevice->EndScene());
    EXPECT_EQ(GFX_OK, mDevice->Present());
}

TEST_F(RecordingDevice, ScriptedFailuresFailTheNextCallsOfTheirKindOnly)
{
    // Scripts the next two SetRenderState calls to fail. The stage state call that comes first is
    // of another kind, so it succeeds and does not use up either failure.
    mDevice->FailNext(EGfxCall::SetRenderState, GFXERR_DRIVERINTERNALERROR, 2);
    EXPECT_EQ(GFX_OK, mDevice->SetTextureStageState(0, GFXTSS_COLOROP, GFXTOP_SELECTARG1));
    EXPECT_EQ(GFXERR_DRIVERINTERNALERROR, mDevice->SetRenderState(GFXRS_ALPHABLENDENABLE, 1));
    EXPECT_EQ(GFXERR_DRIVERINTERNALERROR, mDevice->SetRenderState(GFXRS_ALPHABLENDENABLE, 1));
    // Starts at 7 so that the 0 read back must come from the device, where the default is still in
    // place.
    uint32_t value = 7;
    mDevice->GetRenderState(GFXRS_ALPHABLENDENABLE, &value);
    EXPECT_EQ(0u, value) << "a failed call changes nothing";
    EXPECT_EQ(GFX_OK, mDevice->SetRenderState(GFXRS_ALPHABLENDENABLE, 1));
    // Failed calls are logged and counted like successful ones: two failures and one success make
    // three.
    ASSERT_EQ(3u, mDevice->CountCalls(EGfxCall::SetRenderState));
    // Entry 0 is the stage state call, so entry 1 is the first scripted failure. The log keeps the
    // result the caller got.
    EXPECT_EQ(GFXERR_DRIVERINTERNALERROR, mDevice->GetCalls()[1].mResult);

    // A failed lock hands out no memory; a failed creation no object.
    GfxVertexBufferPtr buffer;
    ASSERT_EQ(GFX_OK, mDevice->CreateVertexBuffer(115200, GFXUSAGE_WRITEONLY | GFXUSAGE_DYNAMIC,
                                                  GFXFVF_XYZ | GFXFVF_DIFFUSE | GFXFVF_TEX1, GFXPOOL_DEFAULT,
                                                  buffer));
    // Without a count a single call fails, so the same lock succeeds when it is tried again.
    mDevice->FailNext(EGfxCall::VertexBufferLock, GFXERR_INVALIDCALL);
    // A non-null marker: the failed lock has to overwrite it with null, so that a caller who
    // ignores the result does not write through a stale pointer.
    void* data = reinterpret_cast<void*>(1);
    EXPECT_EQ(GFXERR_INVALIDCALL, buffer->Lock(28800, 28800, &data, GFXLOCK_NOOVERWRITE));
    EXPECT_EQ(nullptr, data);
    // Offset and size are in bytes. 28800 bytes hold 1200 vertices of 24 bytes, and this range is
    // the second quarter of the 115200-byte buffer.
    EXPECT_EQ(GFX_OK, buffer->Lock(28800, 28800, &data, GFXLOCK_NOOVERWRITE));
    EXPECT_NE(nullptr, data);
    EXPECT_EQ("vb1.Lock(28800, 28800, NOOVERWRITE)", mDevice->GetCallTexts().back());

    mDevice->FailNext(EGfxCall::CreateTexture, GFXERR_OUTOFVIDEOMEMORY);
    GfxTexturePtr texture;
    EXPECT_EQ(GFXERR_OUTOFVIDEOMEMORY, mDevice->CreateTexture(8, 8, 1, GFXUSAGE_RENDERTARGET, GFXFMT_A8R8G8B8,
                                                              GFXPOOL_DEFAULT, texture));
    EXPECT_EQ(nullptr, texture);
}

TEST(RecordingSystem, ScriptsTheDeviceBeforeItsFirstCallAndCanRefuseToMakeOne)
{
    CRecordingSystem system;
    TGfxDisplayMode mode;
    ASSERT_EQ(GFX_OK, system.GetAdapterDisplayMode(&mode));
    EXPECT_EQ(GFXFMT_X8R8G8B8, mode.Format);

    TGfxPresentParams params;
    GfxDevicePtr device;
    // Applies to one creation only. The device handle stays null on failure, and the next
    // CreateDevice goes through.
    system.FailNextCreateDevice(GFXERR_NOTAVAILABLE);
    EXPECT_EQ(GFXERR_NOTAVAILABLE, system.CreateDevice(nullptr, &params, device));
    EXPECT_EQ(nullptr, device);

    // Set on the system while no device exists yet. The system hands the script on to the device
    // it makes next, which lets a test fail a call that start-up code makes before the test can
    // reach the device.
    system.FailNext(EGfxCall::CreateIndexBuffer, GFX_E_OUTOFMEMORY);
    // The parameters are also an output: the sizes actually used are written back into them, as
    // the checks below show.
    ASSERT_EQ(GFX_OK, system.CreateDevice(nullptr, &params, device));
    // Zero sizes take the window's, which is the display mode's.
    EXPECT_EQ(1024u, params.BackBufferWidth);
    EXPECT_EQ(768u, params.BackBufferHeight);
    ASSERT_EQ(device.get(), system.GetLastDevice());
    GfxIndexBufferPtr indices;
    // The first index buffer hits the scripted failure; the identical second request succeeds
    // because the script is used up.
    EXPECT_EQ(GFX_E_OUTOFMEMORY,
              device->CreateIndexBuffer(3600, GFXUSAGE_DYNAMIC, GFXFMT_INDEX16, GFXPOOL_DEFAULT, indices));
    EXPECT_EQ(GFX_OK,
              device->CreateIndexBuffer(3600, GFXUSAGE_DYNAMIC, GFXFMT_INDEX16, GFXPOOL_DEFAULT, indices));
}

TEST_F(RecordingDevice, LostDeviceAnswersLostThenNotResetUntilReset)
{
    GfxTexturePtr managed;
    ASSERT_EQ(GFX_OK, mDevice->CreateTexture(4, 4, 1, 0, GFXFMT_A8R8G8B8, GFXPOOL_MANAGED, managed));
    GfxVertexBufferPtr buffer;
    ASSERT_EQ(GFX_OK, mDevice->CreateVertexBuffer(96, GFXUSAGE_DYNAMIC, 0, GFXPOOL_DEFAULT, buffer));
    GfxSurfacePtr backBuffer;
    ASSERT_EQ(GFX_OK, mDevice->GetRenderTarget(0, backBuffer));

    EXPECT_EQ(GFX_OK, mDevice->TestCooperativeLevel());
    // The argument is the number of TestCooperativeLevel calls that still answer DEVICELOST. With
    // 2, the first and second do so, and from the third on the answer is DEVICENOTRESET. The Reset
    // tried in between is refused but does not use up one of the two.
    mDevice->SimulateDeviceLoss(2);
    EXPECT_EQ(GFXERR_DEVICELOST, mDevice->TestCooperativeLevel());
    // A size other than the fixture's 64 x 48, so that the back buffer and viewport can be seen to
    // come from this Reset.
    TGfxPresentParams params = Params(80, 60);
    EXPECT_EQ(GFXERR_DEVICELOST, mDevice->Reset(&params)) << "too early";
    EXPECT_EQ(GFXERR_DEVICELOST, mDevice->TestCooperativeLevel());
    EXPECT_EQ(GFXERR_DEVICENOTRESET, mDevice->TestCooperativeLevel());
    EXPECT_EQ(GFXERR_DEVICENOTRESET, mDevice->TestCooperativeLevel());

    // While lost, frames go through without effect, but Present says so.
    EXPECT_EQ(GFX_OK, mDevice->BeginScene());
    EXPECT_EQ(GFX_OK, DrawFan());
    EXPECT_EQ(GFX_OK, mDevice->EndScene());
    EXPECT_EQ(GFXERR_DEVICELOST, mDevice->Present());

    // Default-pool objects and back-buffer references must go first.
    EXPECT_TRUE(mDevice->HoldsDeviceObjects());
    // Both the dynamic vertex buffer and the back-buffer reference block the Reset, and a refused
    // Reset leaves the device in the not-reset state. Releasing the buffer alone is not enough;
    // the call succeeds once backBuffer is released too. The managed texture is held throughout
    // and does not block it.
    EXPECT_EQ(GFXERR_INVALIDCALL, mDevice->Reset(&params));
    EXPECT_EQ(GFXERR_DEVICENOTRESET, mDevice->TestCooperativeLevel());
    buffer.reset();
    EXPECT_EQ(GFXERR_INVALIDCALL, mDevice->Reset(&params));
    backBuffer.reset();
    EXPECT_FALSE(mDevice->HoldsDeviceObjects());
    ASSERT_EQ(GFX_OK, mDevice->Reset(&params));
    EXPECT_EQ(GFX_OK, mDevice->TestCooperativeLevel());
    EXPECT_EQ(GFX_OK, mDevice->Present());

    // The new back buffer has the new size; managed textures survive.
    ASSERT_EQ(GFX_OK, mDevice->GetRenderTarget(0, backBuffer));
    TGfxSurfaceDesc desc;
    backBuffer->GetDesc(&desc);
    EXPECT_EQ(80u, desc.Width);
    EXPECT_EQ(60u, desc.Height);
    TGfxViewport viewport;
    mDevice->GetViewport(&viewport);
    EXPECT_EQ(80u, viewport.Width);
    TGfxLockedRect locked;
    EXPECT_EQ(GFX_OK, managed->LockRect(0, &locked, nullptr, 0));
    EXPECT_EQ(GFX_OK, managed->UnlockRect(0));
}

TEST_F(RecordingDevice, RenderTargetsResetTheViewportAndReadBack)
{
    GfxTexturePtr target;
    ASSERT_EQ(GFX_OK, mDevice->CreateTexture(16, 8, 1, GFXUSAGE_RENDERTARGET, GFXFMT_A8R8G8B8,
                                             GFXPOOL_DEFAULT, target));
    GfxSurfacePtr surface, again, current, backBuffer, depth;
    // Asking twice must give the same object, so callers can compare surface pointers to see
    // whether a level is the current target.
    ASSERT_EQ(GFX_OK, target->GetSurfaceLevel(0, surface));
    ASSERT_EQ(GFX_OK, target->GetSurfaceLevel(0, again));
    EXPECT_EQ(surface, again) << "one surface per level";
    ASSERT_EQ(GFX_OK, mDevice->GetRenderTarget(0, backBuffer));
    ASSERT_EQ(GFX_OK, mDevice->GetDepthStencilSurface(depth));

    // Reaches from 4 to 24 in both directions. That fits the 64 x 48 back buffer but not the 16 x
    // 8 texture, so the same viewport is accepted here and refused after the target changes.
    TGfxViewport inner{4, 4, 20, 20, 0.0f, 1.0f};
    ASSERT_EQ(GFX_OK, mDevice->SetViewport(&inner));
    // Changing the target replaces the viewport with one that covers the whole new target, so a
    // caller who wants a smaller viewport has to set it after the target, not before.
    ASSERT_EQ(GFX_OK, mDevice->SetRenderTarget(0, surface.get()));
    TGfxViewport viewport;
    mDevice->GetViewport(&viewport);
    EXPECT_EQ(0u, viewport.X);
    EXPECT_EQ(16u, viewport.Width);
    EXPECT_EQ(8u, viewport.Height);
    EXPECT_EQ(GFXERR_INVALIDCALL, mDevice->SetViewport(&inner)) << "outside the 16 x 8 target";
    ASSERT_EQ(GFX_OK, mDevice->GetRenderTarget(0, current));
    EXPECT_EQ(surface, current);

    // Clearing depth needs a depth-stencil surface.
    ASSERT_EQ(GFX_OK, mDevice->SetDepthStencilSurface(nullptr));
    EXPECT_EQ(GFXERR_NOTFOUND, mDevice->GetDepthStencilSurface(current));
    EXPECT_EQ(GFXERR_INVALIDCALL, mDevice->Clear(0, nullptr, GFXCLEAR_STENCIL, 0, 1.0f, 0));
    // A clear of colour alone needs no depth-stencil surface and still works.
    EXPECT_EQ(GFX_OK, mDevice->Clear(0, nullptr, GFXCLEAR_TARGET, 0, 1.0f, 0));
    // The two kinds of surface are not interchangeable: a colour surface cannot serve as
    // depth-stencil, nor a depth surface as render target. Unlike the depth-stencil surface,
    // target 0 cannot be unset with null.
    EXPECT_EQ(GFXERR_INVALIDCALL, mDevice->SetDepthStencilSurface(surface.get()));
    EXPECT_EQ(GFXERR_INVALIDCALL, mDevice->SetRenderTarget(0, depth.get()));
    EXPECT_EQ(GFXERR_INVALIDCALL, mDevice->SetRenderTarget(0, nullptr));

    // Render targets take uploads but not locks.
    TGfxLockedRect locked;
    EXPECT_EQ(GFXERR_INVALIDCALL, target->LockRect(0, &locked, nullptr, 0));
    // Gives each pixel its own value, its index below an opaque alpha, so that a wrong pitch, a
    // shifted row or a swapped axis shows in the comparison.
    std::vector<uint32_t> pixels(16 * 8);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = 0xFF000000u | uint32_t(i);
    TGfxRect all{0, 0, 16, 8};
    // The pitch is that of the source in bytes: 16 pixels of 4 bytes. Source and destination have
    // the same size, so the pixels are copied without scaling.
    ASSERT_EQ(GFX_OK, GfxLoadSurfaceFromMemory(surface.get(), nullptr, pixels.data(), GFXFMT_A8R8G8B8, 16 * 4,
                                               &all, GFXX_FILTER_POINT, 0));
    std::vector<uint32_t> back;
    ASSERT_EQ(GFX_OK, surface->ReadPixels(back));
    EXPECT_EQ(pixels, back);
}

TEST_F(RecordingDevice, LockedTexelsReachTheTexture)
{
    GfxTexturePtr texture;
    ASSERT_EQ(GFX_OK, mDevice->CreateTexture(4, 3, 1, 0, GFXFMT_A8R8G8B8, GFXPOOL_MANAGED, texture));
    TGfxLockedRect locked;
    // Right and bottom are exclusive, so this is the 2 x 2 block whose top left texel is (1, 1).
    TGfxRect rect{1, 1, 3, 3};
    ASSERT_EQ(GFX_OK, texture->LockRect(0, &locked, &rect, GFXLOCK_DISCARD));
    // The pitch is that of the whole level, 4 texels of 4 bytes, not the 8 bytes of the locked
    // block. Stepping by the block's width would write the second row in the wrong place.
    EXPECT_EQ(16, locked.Pitch);
    TGfxLockedRect second;
    EXPECT_EQ(GFXERR_INVALIDCALL, texture->LockRect(0, &second, nullptr, 0)) << "one lock at a time";
    EXPECT_EQ(nullptr, second.pBits);
    // pBits points at the block's own top left texel, so x and y count from the block's corner.
    // The row step is done on bytes because Pitch is in bytes. The values are 0xAA000000 plus 0
    // and 1 in the first row, 2 and 3 in the second.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] =
                0xAA000000u + y * 2 + x;
    ASSERT_EQ(GFX_OK, texture->UnlockRect(0));
    EXPECT_EQ(GFXERR_INVALIDCALL, texture->UnlockRect(0));

    GfxSurfacePtr surface;
    texture->GetSurfaceLevel(0, surface);
    std::vector<uint32_t> pixels;
    ASSERT_EQ(GFX_OK, surface->ReadPixels(pixels));
    // The four written texels land in columns 1 and 2 of rows 1 and 2; the texels outside the lock
    // still read as 0.
    const std::vector<uint32_t> expected = {0, 0,           0,           0, //
                                            0, 0xAA000000u, 0xAA000001u, 0, //
                                            0, 0xAA000002u, 0xAA000003u, 0};
    EXPECT_EQ(expected, pixels);
}

TEST_F(RecordingDevice, LoadSurfaceFromMemoryScalesByNearestPixelAndKeysColour)
{
    GfxTexturePtr texture;
    ASSERT_EQ(GFX_OK, mDevice->CreateTexture(4, 2, 1, 0, GFXFMT_A8R8G8B8, GFXPOOL_MANAGED, texture));
    GfxSurfacePtr surface;
    texture->GetSurfaceLevel(0, surface);
    // A 2 x 1 source: the key colour and an X8R8G8B8 pixel whose alpha byte is ignored.
    const uint32_t source[2] = {0xFF00FF00u, 0x00123456u};
    TGfxRect rect{0, 0, 2, 1};
    // Two source pixels fill four columns, so columns 0 and 1 take the first and columns 2 and 3
    // the second, and the single source row serves both rows. The first equals the key and becomes
    // 0, fully transparent; the second gets alpha 0xFF in place of its unused byte.
    ASSERT_EQ(GFX_OK, GfxLoadSurfaceFromMemory(surface.get(), nullptr, source, GFXFMT_X8R8G8B8, 8, &rect,
                                               GFXX_FILTER_POINT, 0xFF00FF00u));
    std::vector<uint32_t> pixels;
    surface->ReadPixels(pixels);
    const std::vector<uint32_t> expected = {0, 0, 0xFF123456u, 0xFF123456u, 0, 0, 0xFF123456u, 0xFF123456u};
    EXPECT_EQ(expected, pixels);

    // Three pixels of 4 bytes need 12 bytes in a row, more than the pitch allows.
    TGfxRect outside{0, 0, 3, 1};
    EXPECT_EQ(GFXERR_INVALIDCALL, GfxLoadSurfaceFromMemory(surface.get(), nullptr, source, GFXFMT_A8R8G8B8, 8,
                                                           &outside, GFXX_FILTER_POINT, 0))
        << "the source row is only 8 bytes";
    // A depth-stencil format is not accepted as the source of colour pixels, even with a rectangle
    // that fits.
    EXPECT_EQ(GFXERR_INVALIDCALL, GfxLoadSurfaceFromMemory(surface.get(), nullptr, source, GFXFMT_D24S8, 8,
                                                           &rect, GFXX_FILTER_POINT, 0));
}

TEST_F(RecordingDevice, IndexedBufferDrawsStayInsideTheirBuffers)
{
    const uint32_t fvf = GFXFVF_XYZ | GFXFVF_DIFFUSE | GFXFVF_TEX1;
    GfxVertexBufferPtr vertices;
    GfxIndexBufferPtr indices;
    // Room for eight vertices, or two quads. The index buffer below holds six 16-bit indices,
    // which describe one quad that the base vertex can move to either half.
    ASSERT_EQ(GFX_OK, mDevice->CreateVertexBuffer(8 * 24, GFXUSAGE_WRITEONLY | GFXUSAGE_DYNAMIC, fvf,
                                                  GFXPOOL_DEFAULT, vertices));
    ASSERT_EQ(GFX_OK,
              mDevice->CreateIndexBuffer(12, GFXUSAGE_DYNAMIC, GFXFMT_INDEX16, GFXPOOL_DEFAULT, indices));
    void* data = nullptr;
    ASSERT_EQ(GFX_OK, indices->Lock(0, 0, &data, 0));
    const uint16_t pattern[6] = {0, 1, 2, 0, 2, 3};
    std::memcpy(data, pattern, sizeof(pattern));

    mDevice->BeginScene();
    mDevice->SetFVF(fvf);
    mDevice->SetStreamSource(0, vertices.get(), 0, 24);
    mDevice->SetIndices(indices.get());
    // The refused draw is logged as well, which makes it entry 0 among the indexed draws.
    EXPECT_EQ(GFXERR_INVALIDCALL, mDevice->DrawIndexedPrimitive(GFXPT_TRIANGLELIST, 4, 0, 4, 0, 2))
        << "the index buffer is still locked";
    ASSERT_EQ(GFX_OK, indices->Unlock());

    // mBase is added to each index before the vertex is fetched, while mNumVertices limits the
    // index itself, since the minimum index passed is 0. With base 4, index 3 reads vertex 7, the
    // last of the eight; with base 5 it would read vertex 8.
    struct TCase
    {
        int32_t mBase;
        uint32_t mNumVertices;
        uint32_t mStart;
        uint32_t mPrimitives;
        GfxResult mResult;
    };
    const TCase cases[] = {
        {4, 4, 0, 2, GFX_OK},              // the second quad of the buffer
        {5, 4, 0, 2, GFXERR_INVALIDCALL},  // its last vertex would be the ninth
        {0, 3, 0, 2, GFXERR_INVALIDCALL},  // index 3 lies outside the three vertices declared
        {0, 4, 3, 2, GFXERR_INVALIDCALL},  // six indices from the fourth run past the buffer
        {-1, 4, 0, 1, GFXERR_INVALIDCALL}, // vertex -1
        {0, 0, 0, 0, GFX_OK},              // nothing to draw
    };
    for (const TCase& c : cases)
        EXPECT_EQ(c.mResult, mDevice->DrawIndexedPrimitive(GFXPT_TRIANGLELIST, c.mBase, 0, c.mNumVertices,
                                                           c.mStart, c.mPrimitives))
            << c.mBase << " " << c.mNumVertices << " " << c.mStart;
    // Entry 1 is the first row of the table, after the draw refused because of the locked index
    // buffer.
    EXPECT_EQ("DrawIndexedPrimitive(TRIANGLELIST, 4, 0, 4, 0, 2)",
              mDevice->GetCallTexts(EGfxCall::DrawIndexedPrimitive)[1]);

    // Locks one vertex only, outside the quad being drawn, yet the draw is refused: a lock on part
    // of the buffer blocks all of it. The arguments are those that succeeded in the first row, so
    // the lock is the one difference.
    ASSERT_EQ(GFX_OK, vertices->Lock(0, 24, &data, GFXLOCK_DISCARD));
    EXPECT_EQ(GFXERR_INVALIDCALL, mDevice->DrawIndexedPrimitive(GFXPT_TRIANGLELIST, 4, 0, 4, 0, 2));
    vertices->Unlock();
    // The buffer is unlocked first, so that the missing stream is the reason for the refusal.
    mDevice->SetStreamSource(0, nullptr, 0, 0);
    EXPECT_EQ(GFXERR_INVALIDCALL, mDevice->DrawIndexedPrimitive(GFXPT_TRIANGLELIST, 4, 0, 4, 0, 2));
}

TEST_F(RecordingDevice, ResourcesOutlivingTheDeviceRefuseEveryCall)
{
    GfxTexturePtr texture;
    GfxVertexBufferPtr buffer;
    ASSERT_EQ(GFX_OK, mDevice->CreateTexture(4, 4, 1, 0, GFXFMT_A8R8G8B8, GFXPOOL_MANAGED, texture));
    ASSERT_EQ(GFX_OK, mDevice->CreateVertexBuffer(64, 0, 0, GFXPOOL_MANAGED, buffer));
    GfxSurfacePtr surface;
    texture->GetSurfaceLevel(0, surface);
    mDevice->SetTexture(0, texture.get());
    // Destroys the device while the test still holds the resources and the texture is still bound.
    // The objects stay alive through the test's own handles, so their methods can be called, but
    // each has to notice that its device is gone.
    mDevice.reset();

    TGfxLockedRect locked;
    EXPECT_EQ(GFXERR_INVALIDCALL, texture->LockRect(0, &locked, nullptr, 0));
    // A marker again: the refused lock must replace it with null.
    void* data = reinterpret_cast<void*>(1);
    EXPECT_EQ(GFXERR_INVALIDCALL, buffer->Lock(0, 0, &data, 0));
    EXPECT_EQ(nullptr, data);
    std::vector<uint32_t> pixels;
    EXPECT_EQ(GFXERR_INVALIDCALL, surface->ReadPixels(pixels));
}

TEST(GfxFactory, RecordingSystemMakesRecordingDevices)
{
    std::unique_ptr<IGfxSystem> system = CreateGfxSystem(EGfxBackend::Recording);
    ASSERT_NE(nullptr, system);
    TGfxPresentParams params = Params();
    GfxDevicePtr device;
    ASSERT_EQ(GFX_OK, system->CreateDevice(nullptr, &params, device));
    // The cast proves that the factory chose the recording backend, which the interface pointer
    // alone would not show.
    EXPECT_NE(nullptr, dynamic_cast<CRecordingDevice*>(device.get()));
}

TEST_F(RecordingDevice, CountersCountDrawsStateChangesAndTextureBinds)
{
    GfxTexturePtr first, second;
    ASSERT_EQ(GFX_OK, mDevice->CreateTexture(2, 2, 1, 0, GFXFMT_A8R8G8B8, GFXPOOL_MANAGED, first));
    ASSERT_EQ(GFX_OK, mDevice->CreateTexture(2, 2, 1, 0, GFXFMT_A8R8G8B8, GFXPOOL_MANAGED, second));
    ASSERT_EQ(GFX_OK, mDevice->BeginScene());
    mDevice->SetTexture(0, first.get());
    ASSERT_EQ(GFX_OK, DrawFan());
    // The draw above has already taken up the first texture bind and the first vertex format, so
    // counting starts from a settled state.
    mDevice->ResetCounters();

    // Nothing changed: a draw alone. A repeated state is no change.
    ASSERT_EQ(GFX_OK, DrawFan());
    // Binds the texture that is already bound, and the next line sets culling to its default.
    // DrawFan also sets its vertex format again. None of these alters the state, so the two draws
    // are counted without a change or bind.
    mDevice->SetTexture(0, first.get());
    mDevice->SetRenderState(GFXRS_CULLMODE, GFXCULL_CCW);
    ASSERT_EQ(GFX_OK, DrawFan());
    EXPECT_EQ(2u, mDevice->GetCounters().mDraws);
    EXPECT_EQ(0u, mDevice->GetCounters().mStateChanges);
    EXPECT_EQ(0u, mDevice->GetCounters().mTextureBinds);

    // Another texture: a state change and a bind; a refused draw counts nothing.
    mDevice->SetTexture(0, second.get());
    ASSERT_EQ(GFX_OK, DrawFan());
    // Refused because the vertex pointer is null. The total stays at 3: the two draws above and
    // the one with the second texture.
    EXPECT_NE(GFX_OK, mDevice->DrawPrimitiveUP(GFXPT_TRIANGLEFAN, 2, nullptr, 16));
    const TGfxCounters counters = mDevice->GetCounters();
    EXPECT_EQ(3u, counters.mDraws);
    EXPECT_EQ(1u, counters.mStateChanges);
    EXPECT_EQ(1u, counters.mTextureBinds);
    mDevice->ResetCounters();
    EXPECT_EQ(0u, mDevice->GetCounters().mDraws);

    // A present is shown at once.
    ASSERT_EQ(GFX_OK, mDevice->EndScene());
    ASSERT_EQ(GFX_OK, mDevice->Present());
    // Reports the presented frame as shown, without a wait for a display, which is what raises
    // mFramesShown to 1.
    mDevice->ShowPresented();
    EXPECT_EQ(1u, mDevice->GetCounters().mFramesShown);
}

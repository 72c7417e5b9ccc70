// The light mask: the darkness with the mask cut out on OpenGL pixels, its device states, the colour fade on
// a controllable clock, the mask sprite and the light object, and its saved record.
#include "core/MemoryStream.h"
#include "core/Stream.h"
#include "platform/gfx/recording/RecordingDevice.h"
#include "render/Material.h"
#include "scene/GameObjectFactory.h"
#include "scene/LightMask.h"
#include "scene/Sprite.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/PixelTestSupport.h"
#include "tests/support/RecordingRenderer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
// The sprite comes from the object factory by type code, and the caller owns the result. The
// colour goes into the default material, where MaterialOf also looks.
std::unique_ptr<CSprite> MakeSprite(const std::string& iName, const CVector2& iPosition,
                                    const CVector2& iSize, const CRGBA& iColor)
{
    // The cast is unchecked: it holds only because the type code asked for is
    // GameObjectTypeSprite.
    std::unique_ptr<CSprite> sprite(static_cast<CSprite*>(CreateGameObject(GameObjectTypeSprite, iName)));
    sprite->SetPosition(iPosition);
    sprite->SetSize(iSize);
    sprite->GetDefaultMaterialProperty().GetMaterial()->GetColorProperty().Set(iColor);
    return sprite;
}

CMaterial& MaterialOf(CSprite& iSprite)
{
    return *iSprite.GetDefaultMaterialProperty().GetMaterial();
}

// The length is passed along with the pointer, so zero bytes inside a record stay in the string
// and two records can be compared byte for byte.
std::string Bytes(CMemoryStream& iStream)
{
    return std::string(reinterpret_cast<const char*>(iStream.GetData()), iStream.GetSize());
}

// ---- Pixels on OpenGL ---------------------------------------------------------------------------------

class LightMaskPixels : public GlPixelTest
{
protected:
    // The scene under the mask: the whole view green.
    void DrawScene()
    {
        // With the identity matrix the rectangle is in world units, so it fills the same
        // coordinates that AtWorld reads.
        mRenderer.SetModelViewMatrix(CMatrix3(1.0f));
        mRenderer.FillRect(CRectF(0, 0, 1024, 768), CRGBA(0, 255, 0, 255));
    }
};

TEST_F(LightMaskPixels, TheMaskSpriteCutsAHoleInTheDarkness)
{
    Start();
    CLightMask mask;
    mask.SetEnabled(true);
    mask.SetMaskPosition(CVector2(300, 300)); // the plain white mask sprite: 100 x 100 around it
    DrawScene();
    mask.Render();
    Finish();
    // The sprite covers 250 to 350 on both axes. The second probe, (255, 345), lies 5 units inside
    // a corner, so a round or smaller hole would fail there, while (244, 300) below lies 6 units
    // outside the left edge.
    EXPECT_TRUE(NearPixel(AtWorld(300, 300), kPixelGreen, 1)) << std::hex << AtWorld(300, 300);
    EXPECT_TRUE(NearPixel(AtWorld(255, 345), kPixelGreen, 1)) << std::hex << AtWorld(255, 345);
    EXPECT_EQ(AtWorld(244, 300), kPixelBlack);
    EXPECT_EQ(AtWorld(600, 300), kPixelBlack);
    EXPECT_EQ(AtWorld(5, 5), kPixelBlack);
    // Render switches to its own target to build the mask, so it has to put the default one back
    // or later drawing would miss the view.
    EXPECT_EQ(mRenderer.GetRenderTarget(), nullptr);
}

TEST_F(LightMaskPixels, ColourTextureAndLightObject)
{
    Start();
    // The target starts with the clear colour, the mask sprite takes its own alpha away, and the
    // rest is blended over the green scene. Half darkness: alpha 128 leaves 255 - 128 = 127 of
    // green, 0x7F. Half-transparent texture: 255 - 128 = 127 of darkness stays in the hole, which
    // leaves 128 of green, 0x80. With clear alpha 0 there is nothing to take away, so the hole and
    // its surroundings look alike.
    const struct
    {
        const char* mName;
        CRGBA mClear;
        uint32_t mTexel; // of the mask texture; 0 for none
        uint32_t mInHole;
        uint32_t mOutside;
    } cases[] = {
        {"clear alpha 0 leaves the scene", CRGBA(0, 0, 0, 0), 0, kPixelGreen, kPixelGreen},
        {"blue darkness", CRGBA(0, 0, 255, 255), 0, kPixelGreen, kPixelBlue},
        {"half darkness", CRGBA(0, 0, 0, 128), 0, kPixelGreen, 0xFF007F00},
        {"a half-transparent mask texture", CRGBA(0, 0, 0, 255), 0x80FFFFFF, 0xFF008000, kPixelBlack},
    };
    // Each case builds its own CLightMask, so a texture or clear colour set in one case cannot
    // leak into the next.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mName);
        CLightMask mask;
        mask.SetEnabled(true);
        mask.SetClearColor(c.mClear);
        mask.SetMaskPosition(CVector2(300, 300));
        if (c.mTexel)
            mask.SetMaskTexture(
                CResourceHandle(MakePixelTexture(4, 4, std::vector<uint32_t>(16, c.mTexel)).release()));
        DrawScene();
        mask.Render();
        Finish();
        EXPECT_TRUE(NearPixel(AtWorld(300, 300), c.mInHole, 2)) << std::hex << AtWorld(300, 300);
        EXPECT_TRUE(NearPixel(AtWorld(700, 500), c.mOutside, 2)) << std::hex << AtWorld(700, 500);
        // The pixels are read before the next frame begins. It runs after the last case too, so
        // the light object below also gets a fresh frame.
        NextFrame();
    }

    // The light object is drawn on top of the darkness, at the mask position.
    CLightMask mask;
    mask.SetEnabled(true);
    mask.SetMaskPosition(CVector2(600, 400));
    // The lamp is made at the origin and is expected at (600, 400), so the red pixel there also
    // proves that the mask places it. It reaches 10 units from the centre and the hole 50, which
    // makes (600, 440) a point inside the hole but clear of the lamp.
    std::unique_ptr<CSprite> lamp =
        MakeSprite("lamp", CVector2(0, 0), CVector2(20, 20), CRGBA(255, 0, 0, 255));
    mask.SetObject(lamp.get());
    DrawScene();
    mask.Render();
    Finish();
    EXPECT_EQ(AtWorld(600, 400), kPixelRed);
    EXPECT_TRUE(NearPixel(AtWorld(600, 440), kPixelGreen, 1)) << "the hole around the light object";
    EXPECT_EQ(AtWorld(100, 100), kPixelBlack);
}

TEST_F(LightMaskPixels, DisabledItDrawsNothing)
{
    Start();
    CLightMask mask;
    mask.SetMaskPosition(CVector2(300, 300));
    DrawScene();
    mask.Render();
    Finish();
    // This point lies outside the hole, so it would be black if any darkness had been drawn.
    EXPECT_EQ(AtWorld(600, 300), kPixelGreen);
    // The render target is made by Render when it is needed, not by the constructor, so a mask
    // that stays disabled costs no target.
    EXPECT_FALSE(mask.GetRenderTarget().IsCreated());
}

// ---- Device calls ---------------------------------------------------------------------------------------

class LightMaskOnDevice : public ::testing::Test
{
protected:
    // A failed assertion here makes the test framework skip the test body, so the tests can use
    // mSystem without checking it. The device is checked before the scene is opened, and that
    // scene stays open when the test body starts.
    void SetUp() override
    {
        mSystem = StartRecordingRenderer(mRenderer, mConfig, mDisplay);
        ASSERT_NE(nullptr, mSystem);
        mRenderer.CheckDevice();
        mRenderer.BeginScene();
    }
    // This runs before the fixture's members are destroyed, so the global renderer and
    // configuration pointers are cleared while the objects still exist.
    void TearDown() override
    {
        SetRenderer(nullptr);
        SetConfigMan(nullptr);
    }
    // The device is looked up on each call instead of being kept, so the helper follows the
    // system's latest one. It needs the mSystem that SetUp stored.
    CRecordingDevice& Device() { return *mSystem->GetLastDevice(); }
    // A failing query is recorded as a test failure but does not end the test; the caller then
    // sees 0.
    uint32_t State(uint32_t iState)
    {
        uint32_t value = 0;
        EXPECT_EQ(GFX_OK, Device().GetRenderState(iState, &value));
        return value;
    }

    CConfigMan mConfig;
    CFixedDisplay mDisplay;
    // Declared after the configuration and the display, the renderer is destroyed before them.
    CRenderer mRenderer{EGfxBackend::Recording};
    CRecordingSystem* mSystem = nullptr;
};

TEST_F(LightMaskOnDevice, BlendStatesComeBackAfterTheDrawing)
{
    CLightMask mask;
    mask.SetEnabled(true);
    // These two factors differ from the ONE, ONE pair that Render sets for the mask, so finding
    // them afterwards shows that the previous values were put back.
    Device().SetRenderState(GFXRS_SRCBLEND, GFXBLEND_SRCCOLOR);
    Device().SetRenderState(GFXRS_DESTBLEND, GFXBLEND_INVSRCCOLOR);
    // Calls made so far are dropped, so the lists and counts below hold only what Render did.
    Device().ClearCalls();
    mask.Render();
    EXPECT_EQ(State(GFXRS_SRCBLEND), uint32_t(GFXBLEND_SRCCOLOR));
    EXPECT_EQ(State(GFXRS_DESTBLEND), uint32_t(GFXBLEND_INVSRCCOLOR));
    EXPECT_EQ(State(GFXRS_BLENDOP), uint32_t(GFXBLENDOP_ADD));
    EXPECT_EQ(State(GFXRS_COLORWRITEENABLE), 0xFu);
    EXPECT_EQ(Device().GetBoundTexture(0), nullptr);
    // The mask went into the target with the subtracting states, the darkness quad over the view after.
    const std::vector<std::string> states = Device().GetCallTexts(EGfxCall::SetRenderState);
    // With REVSUBTRACT and both factors ONE the result is target minus source, and the write mask
    // limits it to alpha. An opaque mask texel over opaque darkness gives 255 - 255 = 0, a full
    // hole, while the colour of the darkness stays untouched. The order of the four calls is part
    // of the check.
    const std::vector<std::string> expected = {
        "SetRenderState(SRCBLEND, ONE)", "SetRenderState(DESTBLEND, ONE)",
        "SetRenderState(BLENDOP, REVSUBTRACT)", "SetRenderState(COLORWRITEENABLE, ALPHA)"};
    // This has to stop the test on a short list, because the next line steps four elements past
    // the beginning.
    ASSERT_GE(states.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(states.begin(), states.begin() + 4), expected);
    EXPECT_EQ(Device().CountCalls(EGfxCall::Clear), 1u);
    EXPECT_EQ(Device().CountCalls(EGfxCall::DrawPrimitiveUP), 2u) << "the mask sprite, then the darkness";
}

TEST_F(LightMaskOnDevice, NothingIsDrawnWhileTheDeviceIsLost)
{
    CLightMask mask;
    mask.SetEnabled(true);
    mask.Render();
    // Without this check the last expectation would also pass if the target had never been
    // created.
    ASSERT_TRUE(mask.GetRenderTarget().IsCreated());
    // Closes the scene that SetUp opened, before the device is lost.
    mRenderer.EndScene();
    Device().SimulateDeviceLoss(2);
    // CheckDevice reports the loss by returning false. The render that follows must then make no
    // clear and no draw, and the old target must be gone by the end.
    ASSERT_FALSE(mRenderer.CheckDevice());
    Device().ClearCalls();
    mask.Render();
    EXPECT_EQ(Device().CountCalls(EGfxCall::Clear), 0u);
    EXPECT_EQ(Device().CountCalls(EGfxCall::DrawPrimitiveUP), 0u);
    EXPECT_FALSE(mask.GetRenderTarget().IsCreated());
}

TEST_F(LightMaskOnDevice, AFailingCallIsReportedWithItsLine)
{
    CMessageRecorder messages;
    CLightMask mask;
    mask.SetEnabled(true);
    Device().ClearCalls();
    // Only the next SetRenderState fails, which is the first one Render makes. One message is
    // therefore expected, and both draws still happen.
    Device().FailNext(EGfxCall::SetRenderState, GFXERR_INVALIDCALL);
    mask.Render();
    // The count has to be asserted before the first message is read by index.
    ASSERT_EQ(messages.GetCount(), 1u);
    const TMessage message = messages.GetMessages()[0];
    EXPECT_EQ(message.mFile, "LightMask");
    EXPECT_EQ(message.mLine, 105);
    EXPECT_NE(message.mText.find("device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE)"), std::string::npos);
    EXPECT_NE(message.mText.find("CLightMask::Render"), std::string::npos);
    EXPECT_EQ(Device().CountCalls(EGfxCall::DrawPrimitiveUP), 2u) << "the drawing goes on";
}

// ---- The colour fade ------------------------------------------------------------------------------------

TEST(LightMaskAnimator, FadesOnTheRealClock)
{
    // The clock runs at 64 ticks a second, so Step(64) is one second.
    CTestGameClock clock(64);
    CLightMask mask;
    CLightMaskAnimator& animator = mask.GetAnimator();
    animator.AnimateClearColor(CRGBA(0, 0, 0, 255), CRGBA(0, 0, 0, 0), 2.0f);
    clock.Step(64);
    mask.Update();
    EXPECT_EQ(mask.GetClearColor().alpha, 128) << "255 + trunc(-255 x 0.5)";
    clock.Step(64);
    mask.Update();
    EXPECT_EQ(mask.GetClearColor().alpha, 0);
    EXPECT_TRUE(animator.IsRunning()) << "exactly at the end it still runs";
    // One tick past the two seconds ends the fade: the end colour is set exactly, and the duration
    // goes back to 0.
    clock.Step(1);
    mask.Update();
    EXPECT_EQ(mask.GetClearColor(), CRGBA(0, 0, 0, 0));
    EXPECT_FALSE(animator.IsRunning());
    EXPECT_EQ(animator.GetDuration(), 0.0f);

    // The game clock's pause does not hold it back.
    clock.GetTimeMan().SetGamePaused(true);
    animator.AnimateClearColor(CRGBA(200, 100, 0, 0), CRGBA(0, 100, 200, 255), 1.0f);
    // 16 ticks are a quarter of the one-second fade. Red: 200 - 50 = 150, green stays 100, blue: 0
    // + 50 = 50, alpha: 255 x 0.25 = 63.75, cut to 63.
    clock.Step(16);
    mask.Update();
    EXPECT_EQ(mask.GetClearColor(), CRGBA(150, 100, 50, 63));
}

TEST(LightMaskAnimator, ZeroDurationNeverRunsAndStopKeepsTheColour)
{
    CTestGameClock clock(64);
    CLightMask mask;
    mask.SetClearColor(CRGBA(1, 2, 3, 4));
    // The middle value is above zero and still counts as no duration, so the limit is a small
    // threshold and not zero itself. Not even the start colour of 9s is applied.
    for (float duration : {0.0f, 0.00009f, -1.0f})
    {
        mask.GetAnimator().AnimateClearColor(CRGBA(9, 9, 9, 9), CRGBA(200, 200, 200, 200), duration);
        clock.Step(64);
        mask.Update();
        EXPECT_EQ(mask.GetClearColor(), CRGBA(1, 2, 3, 4)) << duration;
    }
    // 32 ticks are 0.5 s of 4 s, an eighth of the way: 12.5, cut to 12. Had Stop not worked, the
    // next 64 ticks would have brought the colour to 37.
    mask.GetAnimator().AnimateClearColor(CRGBA(0, 0, 0, 0), CRGBA(100, 100, 100, 100), 4.0f);
    clock.Step(32);
    mask.Update();
    mask.GetAnimator().Stop();
    clock.Step(64);
    mask.Update();
    EXPECT_EQ(mask.GetClearColor(), CRGBA(12, 12, 12, 12));
    EXPECT_FALSE(mask.GetAnimator().IsRunning());
}

// ---- The mask sprite and the light object ----------------------------------------------------------------

TEST(LightMask, MaskPositionMovesTheSpriteAndTheLightObject)
{
    CLightMask mask;
    ASSERT_NE(mask.GetMaskSprite(), nullptr);
    EXPECT_EQ(mask.GetMaskSprite()->GetName(), "zlibu");
    EXPECT_FALSE(mask.IsEnabled());
    EXPECT_EQ(mask.GetClearColor(), CRGBA(0, 0, 0, 255));

    std::unique_ptr<CSprite> lamp = MakeSprite("lamp", CVector2(5, 5), CVector2(8, 8), CRGBA(255, 0, 0, 255));
    // The position is set before the object is given, so SetObject itself must place the copy; the
    // later SetMaskPosition checks that an existing copy is moved along.
    mask.SetMaskPosition(CVector2(10, 20));
    mask.SetObject(lamp.get());
    ASSERT_NE(mask.GetLightObject(), nullptr);
    EXPECT_NE(mask.GetLightObject(), lamp.get());
    EXPECT_EQ(mask.GetLightObject()->GetPosition(), CVector2(10, 20)) << "the copy stands at the mask";
    EXPECT_EQ(lamp->GetPosition(), CVector2(5, 5));

    mask.SetMaskPosition(CVector2(-3, 7));
    EXPECT_EQ(mask.GetMaskSprite()->GetPosition(), CVector2(-3, 7));
    // Element 6 of the matrix is the x translation. It is already current here, with no update or
    // drawing in between.
    EXPECT_EQ(mask.GetMaskSprite()->GetWorldMatrix().m[6], -3.0f) << "the transform follows";
    EXPECT_EQ(mask.GetLightObject()->GetPosition(), CVector2(-3, 7));
    lamp->SetSize(CVector2(99, 99));
    EXPECT_EQ(mask.GetLightObject()->GetSize(), CVector2(8, 8)) << "a copy, not the original";
    lamp.reset();
    ASSERT_NE(mask.GetLightObject(), nullptr) << "the copy outlives its original";

    // The light object itself may be given: the new copy is made before the old one goes.
    mask.SetObject(mask.GetLightObject());
    ASSERT_NE(mask.GetLightObject(), nullptr);
    EXPECT_EQ(mask.GetLightObject()->GetSize(), CVector2(8, 8));
    mask.SetObject(nullptr);
    EXPECT_EQ(mask.GetLightObject(), nullptr);
}

TEST(LightMask, MaskPropertiesCopyPlacementSizeAndTexture)
{
    CLightMask mask;
    mask.SetMaskPosition(CVector2(40, 50));
    CSprite& maskSprite = *mask.GetMaskSprite();
    // Colour and visibility are set to unusual values first, so the checks below can tell what
    // SetMaskProperties overwrites from what it leaves alone.
    MaterialOf(maskSprite).GetColorProperty().Set(CRGBA(1, 2, 3, 4));
    maskSprite.SetVisible(false);

    // Position, colour and, below, the texture rectangle differ from those of the mask sprite, so
    // copying one of them by mistake would show.
    std::unique_ptr<CSprite> shape =
        MakeSprite("shape", CVector2(900, 900), CVector2(64, 32), CRGBA(9, 9, 9, 9));
    shape->SetAngle(0.5f);
    shape->SetScale(CVector2(2, 3));
    MaterialOf(*shape).GetTexRectProperty().Set(CRectF(0, 0, 0.5f, 0.5f));
    CResourceHandle texture(MakePixelTexture(2, 2, std::vector<uint32_t>(4, kPixelWhite), "glow").release());
    MaterialOf(*shape).SetTexture(texture);

    mask.SetMaskProperties(shape.get());
    EXPECT_EQ(maskSprite.GetAngle(), 0.5f);
    EXPECT_EQ(maskSprite.GetScale(), CVector2(2, 3));
    EXPECT_EQ(maskSprite.GetSize(), CVector2(64, 32));
    EXPECT_TRUE(maskSprite.IsVisible());
    EXPECT_EQ(maskSprite.GetPosition(), CVector2(40, 50)) << "placed at the mask, not at the sprite";
    EXPECT_EQ(mask.GetMaskTexture().Get(), texture.Get());
    EXPECT_EQ(MaterialOf(maskSprite).GetTextureHandle().Get(), texture.Get());
    EXPECT_EQ(MaterialOf(maskSprite).GetTextureName(), "glow");
    EXPECT_EQ(MaterialOf(maskSprite).GetColor(), CRGBA(1, 2, 3, 4)) << "the colour stays";
    EXPECT_EQ(MaterialOf(maskSprite).GetTexRect(), CRectF(0, 0, 1, 1)) << "the texture rectangle stays";

    // A null sprite is ignored: the size copied before stays.
    mask.SetMaskProperties(nullptr);
    EXPECT_EQ(maskSprite.GetSize(), CVector2(64, 32));
    // An empty handle takes the texture off, and the material's texture name goes with it.
    mask.SetMaskTexture(CResourceHandle());
    EXPECT_EQ(MaterialOf(maskSprite).GetTextureName(), "");
}

// ---- The saved record ------------------------------------------------------------------------------------

// The record as the layout says, built from its parts.
std::string ExpectedRecord(CLightMask& iMask, CGameObject* iLightObject)
{
    // The order of the writes is the record's layout, so a change in CLightMask::Serialize has to
    // be repeated here. The values come from the mask's getters, while both sprites write their
    // own form.
    CMemoryStream stream;
    stream.WriteValue(iMask.IsEnabled());
    iMask.GetMaskSprite()->Serialize(stream);
    // The flag is written in both cases. The type code and the object's form follow only when it
    // is set, and the code comes first because the reader must know what to create.
    stream.WriteValue(iLightObject != nullptr);
    if (iLightObject)
    {
        stream.WriteValue(iLightObject->GetTypeCode());
        iLightObject->Serialize(stream);
    }
    stream.WriteValue(iMask.GetClearColor());
    stream.WriteValue(iMask.GetMaskPosition().x);
    stream.WriteValue(iMask.GetMaskPosition().y);
    stream.WriteString(iMask.GetMaskTexture() ? iMask.GetMaskTexture()->GetName() : std::string());
    // The start time is narrowed to float to fit the record.
    stream.WriteValue(float(iMask.GetAnimator().GetStart()));
    stream.WriteValue(iMask.GetAnimator().GetDuration());
    stream.WriteValue(iMask.GetAnimator().GetFrom());
    stream.WriteValue(iMask.GetAnimator().GetTo());
    return Bytes(stream);
}

TEST(LightMaskRecord, BytesWithAndWithoutALightObject)
{
    CTestGameClock clock(64);
    // 96 ticks at 64 a second put the fade's start at 1.5 s.
    clock.Step(96);
    CLightMask mask;
    mask.SetEnabled(true);
    mask.SetClearColor(CRGBA(10, 20, 30, 40));
    mask.SetMaskPosition(CVector2(1.5f, -2.5f));
    mask.GetAnimator().AnimateClearColor(CRGBA(1, 1, 1, 1), CRGBA(2, 2, 2, 2), 3.0f);

    CMemoryStream without;
    ASSERT_TRUE(mask.Serialize(without));
    EXPECT_EQ(Bytes(without), ExpectedRecord(mask, nullptr));
    // The tail: colour, position, an empty texture name, the animator (start 1.5 s, duration 3).
    const std::string bytes = Bytes(without);
    ASSERT_GE(bytes.size(), 32u);
    // The 32 bytes are 4 of colour, 8 of position, 4 for the length of the empty name, then 4 each
    // for start, duration and the two fade colours. The start is therefore at offset 4 + 8 + 4 =
    // 16.
    const char* tail = bytes.data() + bytes.size() - 32;
    EXPECT_EQ(std::string(tail, 4), std::string("\x0a\x14\x1e\x28", 4));
    float start = 0.0f;
    // Copied out byte by byte, since the tail need not be aligned for a float.
    std::memcpy(&start, tail + 16, 4);
    EXPECT_EQ(start, 1.5f);

    std::unique_ptr<CSprite> lamp = MakeSprite("lamp", CVector2(5, 5), CVector2(8, 8), CRGBA(255, 0, 0, 255));
    mask.SetObject(lamp.get());
    CMemoryStream with;
    ASSERT_TRUE(mask.Serialize(with));
    EXPECT_EQ(Bytes(with), ExpectedRecord(mask, mask.GetLightObject()));
    // The type code alone takes 4 bytes, so a larger difference shows that the object's form was
    // written as well.
    EXPECT_GT(with.GetSize(), without.GetSize() + 4);

    // Read back into a fresh light mask: everything, the light object where it was saved.
    CLightMask copy;
    copy.SetObject(lamp.get());
    copy.GetLightObject()->SetPosition(CVector2(77, 77));
    CMemoryStream reread;
    // Moved away from the mask position (1.5, -2.5), so that the loaded object shows whether its
    // own saved position was kept.
    mask.GetLightObject()->SetPosition(CVector2(6, 6));
    ASSERT_TRUE(mask.Serialize(reread));
    // Writing left the stream at its end, so it has to be rewound before it is read.
    reread.Seek(0, CStream::SeekSet);
    copy.SetMaskPosition(CVector2(0, 0));
    ASSERT_TRUE(copy.Deserialize(reread));
    EXPECT_TRUE(copy.IsEnabled());
    EXPECT_EQ(copy.GetClearColor(), CRGBA(10, 20, 30, 40));
    EXPECT_EQ(copy.GetMaskPosition(), CVector2(1.5f, -2.5f));
    ASSERT_NE(copy.GetLightObject(), nullptr);
    EXPECT_EQ(copy.GetLightObject()->GetTypeCode(), GameObjectTypeSprite);
    EXPECT_EQ(copy.GetLightObject()->GetPosition(), CVector2(6, 6)) << "not moved to the mask on load";
    EXPECT_EQ(copy.GetAnimator().GetDuration(), 3.0f);
    EXPECT_EQ(copy.GetAnimator().GetTo(), CRGBA(2, 2, 2, 2));
    // Reading must use up the record exactly; bytes left over would put a reader of following data
    // out of step.
    EXPECT_EQ(reread.GetRemaining(), 0u);

    // A record without light object drops the one there was.
    without.Seek(0, CStream::SeekSet);
    ASSERT_TRUE(copy.Deserialize(without));
    EXPECT_EQ(copy.GetLightObject(), nullptr);
}

TEST(LightMaskRecord, DamagedRecordsFail)
{
    CMessageRecorder messages;
    CLightMask mask;
    std::unique_ptr<CSprite> lamp = MakeSprite("lamp", CVector2(5, 5), CVector2(8, 8), CRGBA(255, 0, 0, 255));
    mask.SetObject(lamp.get());
    CMemoryStream stream;
    ASSERT_TRUE(mask.Serialize(stream));
    const std::string good = Bytes(stream);

    // The type code of the light object sits right after the sprite's form and the flag byte.
    CMemoryStream sprite;
    ASSERT_TRUE(mask.GetMaskSprite()->Serialize(sprite));
    // One byte for the enabled flag, then the sprite's form, whose size is measured by serializing
    // it alone, then one byte for the light object flag.
    const size_t codeAt = 1 + sprite.GetSize() + 1;
    for (int32_t code : {3, 12, 24, 99, -1})
    {
        std::string bad = good;
        // The code is overwritten in place and the length stays the same, so the refusal must come
        // from the code and not from missing data.
        std::memcpy(&bad[codeAt], &code, 4);
        CMemoryStream damaged(bad.data(), uint32_t(bad.size()));
        CLightMask target;
        EXPECT_FALSE(target.Deserialize(damaged)) << code;
        EXPECT_EQ(target.GetLightObject(), nullptr) << code;
    }
    // The cuts leave an empty record, one with just the enabled flag, one that ends in the middle
    // of the type code, and one that lacks only its last byte.
    for (size_t cut : {size_t(0), size_t(1), codeAt + 2, good.size() - 1})
    {
        CMemoryStream shortened(good.data(), uint32_t(cut));
        CLightMask target;
        EXPECT_FALSE(target.Deserialize(shortened)) << cut;
    }
}
} // namespace

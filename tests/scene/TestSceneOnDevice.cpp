// The camera and object drawing against a renderer over the recording device: what reaches the device.
#include "core/ConfigMan.h"
#include "platform/gfx/recording/RecordingDevice.h"
#include "render/Renderer.h"
#include "scene/Camera.h"
#include "scene/GameObjectFactory.h"

#include "tests/support/RecordingRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Draws nothing itself but records when it is drawn.
class CDrawnObject : public CGameObject
{
public:
    CDrawnObject(const std::string& iName, std::vector<std::string>* oLog) : CGameObject(iName), mLog(oLog) {}
    ~CDrawnObject() override { NotifyDestroyOnce(); }
    void DrawSelf() override
    {
        CGameObject::DrawSelf();
        mLog->push_back(GetName());
    }

private:
    std::vector<std::string>* mLog;
};

class SceneOnDevice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mSystem = StartRecordingRenderer(mRenderer, mConfig, mDisplay);
        ASSERT_NE(nullptr, mSystem);
    }
    void TearDown() override
    {
        mRenderer.SetCamera(nullptr);
        SetRenderer(nullptr);
        SetConfigMan(nullptr);
    }

    // The device's transform as the 3 x 3 matrix it was widened from.
    CMatrix3 DeviceTransform(uint32_t iType)
    {
        float wide[16] = {};
        EXPECT_EQ(0, int(mSystem->GetLastDevice()->GetTransform(iType, wide)));
        CMatrix3 matrix;
        const float narrow[9] = {wide[0], wide[1], 0, wide[4], wide[5], 0, wide[12], wide[13], 1};
        std::copy(narrow, narrow + 9, matrix.m);
        return matrix;
    }

    CConfigMan mConfig;
    CFixedDisplay mDisplay;
    CRecordingSystem* mSystem = nullptr;
    CRenderer mRenderer{EGfxBackend::Recording};
};
} // namespace

TEST_F(SceneOnDevice, ARendererResetKeepsTheCameraAndTheDeviceGetsItsSnappedProjection)
{
    CCamera camera;
    camera.SetViewSize(CVector2(1024, 768));
    camera.SetPosition(CVector2(512, 384));
    mRenderer.SetCamera(&camera);
    mRenderer.Reset(); // after the device's first, a reset keeps the camera and hands its projection over
    EXPECT_EQ(CVector2(1024, 768), camera.GetViewSize());
    EXPECT_EQ(CVector2(512, 384), camera.GetPosition());

    // At 512;384: dx = 0.5 and dy = -0.5, so the scene moves half a unit left and half a unit up.
    CMatrix3 projection = DeviceTransform(GFXTS_PROJECTION);
    EXPECT_FLOAT_EQ(2.0f / 1024, projection.m[0]);
    EXPECT_FLOAT_EQ(2.0f / 768, projection.m[4]);
    EXPECT_NEAR((-512 - 0.5f) * 2 / 1024, projection.m[6], 1e-6);
    EXPECT_NEAR((-384 + 0.5f) * 2 / 768, projection.m[7], 1e-6);

    // Moving the camera through its property hands the new projection over at once.
    camera.SetPosition(CVector2(10.3f, 0));
    projection = DeviceTransform(GFXTS_PROJECTION);
    EXPECT_NEAR((-10.3f - 0.2f) * 2 / 1024, projection.m[6], 1e-5);
    EXPECT_NEAR((0 + 0.5f) * 2 / 768, projection.m[7], 1e-6);
    camera.SetAngle(0.1f);
    projection = DeviceTransform(GFXTS_PROJECTION);
    for (int i = 0; i < 9; ++i)
        EXPECT_FLOAT_EQ(camera.GetViewProjection().m[i], projection.m[i]) << i;

    // A camera that is not in use leaves the device alone.
    const CMatrix3 inUse = DeviceTransform(GFXTS_PROJECTION);
    CCamera other;
    other.SetPosition(CVector2(100, 100));
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(inUse.m[i], DeviceTransform(GFXTS_PROJECTION).m[i]) << i;

    // The conversions use the renderer's viewport.
    camera.SetAngle(0);
    camera.SetPosition(CVector2(512, 384));
    EXPECT_NEAR(0, camera.WorldToScreen(CVector2(0, 0)).x, 1e-3);
    EXPECT_NEAR(768, camera.WorldToScreen(CVector2(0, 0)).y, 1e-3);
    EXPECT_NEAR(1024, camera.ScreenToWorld(CVector2(1024, 0)).x, 1e-3);
    EXPECT_NEAR(768, camera.ScreenToWorld(CVector2(1024, 0)).y, 1e-3);
}

TEST_F(SceneOnDevice, RenderDrawsVisibleObjectsInDepthOrderWithTheirWorldMatrix)
{
    std::vector<std::string> log;
    CDrawnObject root("root", &log);
    CDrawnObject* behind = new CDrawnObject("behind", &log);
    CDrawnObject* front = new CDrawnObject("front", &log);
    CDrawnObject* hidden = new CDrawnObject("hidden", &log);
    CDrawnObject* underHidden = new CDrawnObject("underHidden", &log);
    ASSERT_TRUE(front->SetParent(&root));
    ASSERT_TRUE(behind->SetParent(&root));
    ASSERT_TRUE(hidden->SetParent(&root));
    ASSERT_TRUE(underHidden->SetParent(hidden));
    dynamic_cast<CSimpleProperty<bool>*>(behind->GetProperties().FindByName("near_than_parent"))->Set(false);
    hidden->SetVisible(false);
    front->SetPosition(CVector2(7, -3));

    mRenderer.BeginScene();
    root.Render();
    mRenderer.EndScene();
    EXPECT_EQ((std::vector<std::string>{"behind", "root", "front"}), log);
    // The last object drawn left its world matrix on the device.
    const CMatrix3 world = DeviceTransform(GFXTS_WORLD);
    EXPECT_FLOAT_EQ(7, world.m[6]);
    EXPECT_FLOAT_EQ(-3, world.m[7]);
}

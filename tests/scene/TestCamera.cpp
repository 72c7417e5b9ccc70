/*
 * Checks a scene camera: converting between pixels and world points, the projection it gives the
 * renderer, its place as the renderer's camera, and its stored form. Each test runs with a
 * renderer on the recording backend, installed as the shared one before the body and removed after
 * it. The conversions work from the plain view, while the projection also carries a small snap
 * offset when the camera is neither rotated nor scaled. View sizes that cannot be inverted are
 * refused both by the setter and on loading, so the last usable view stays in force.
 */
#include "core/MemoryStream.h"
#include "render/Renderer.h"
#include "scene/Camera.h"
#include "scene/GameObjectFactory.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/support/MessageRecorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace
{
const TScreenRect kViewport{0, 0, 1024, 768};

void ExpectNear(const CVector2& iExpected, const CVector2& iActual, float iTolerance = 1e-3f)
{
    EXPECT_NEAR(iExpected.x, iActual.x, iTolerance);
    EXPECT_NEAR(iExpected.y, iActual.y, iTolerance);
}

// The snap offset (dx, dy) a projection carries, for an unrotated, unscaled camera at iPosition: the
// projection's translation is (-position - d) x (2 / view size).
CVector2 SnapOf(const CMatrix3& iProjection, const CVector2& iPosition, const CVector2& iViewSize)
{
    // Solves the projection's translation for d. With position 512, width 1024 and m[6] =
    // -1.0009765625 this is -512 + 512.5 = 0.5.
    return CVector2(-iPosition.x - iProjection.m[6] * iViewSize.x / 2,
                    -iPosition.y - iProjection.m[7] * iViewSize.y / 2);
}

// A renderer without a device, installed as the shared one while it lives.
class Camera : public ::testing::Test
{
protected:
    // The member is complete before the constructor body hands out its address. The destructor
    // body clears the shared pointer before the member is destroyed, so the pointer does not
    // outlive the renderer.
    Camera() : mRenderer(EGfxBackend::Recording) { SetRenderer(&mRenderer); }
    ~Camera() override { SetRenderer(nullptr); }
    CRenderer mRenderer;
};
} // namespace

TEST_F(Camera, ConvertsBetweenPixelsAndWorldPoints)
{
    CCamera camera;
    camera.SetViewSize(CVector2(1024, 768));
    camera.SetPosition(CVector2(512, 384)); // as the renderer places it
    // With the camera at half the view size, the world origin is the lower left corner. World y
    // grows upwards and pixel y downwards, so (0, 0) maps to (0, 768).
    ExpectNear(CVector2(0, 768), camera.WorldToScreen(CVector2(0, 0), kViewport));
    ExpectNear(CVector2(1024, 0), camera.WorldToScreen(CVector2(1024, 768), kViewport));
    ExpectNear(CVector2(0, 0), camera.ScreenToWorld(CVector2(0, 768), kViewport));

    camera.SetPosition(CVector2(0, 0));
    ExpectNear(CVector2(512, 384), camera.WorldToScreen(CVector2(0, 0), kViewport));
    ExpectNear(CVector2(0, 0), camera.WorldToScreen(CVector2(-512, 384), kViewport));
    ExpectNear(CVector2(-512, 384), camera.ScreenToWorld(CVector2(0, 0), kViewport));

    // A viewport of another size maps the same view onto its own pixels; the origin is never added.
    const TScreenRect half{300, 200, 512, 384};
    // Half as many pixels for the same view make one pixel two world units. The centre is (256,
    // 192) and not (556, 392), because results are relative to the viewport's own corner.
    ExpectNear(CVector2(256, 192), camera.WorldToScreen(CVector2(0, 0), half));
    ExpectNear(CVector2(-512, 384), camera.ScreenToWorld(CVector2(0, 0), half));

    // Rotated and scaled views convert both ways consistently.
    camera.SetAngle(0.4f);
    camera.SetScale(CVector2(2, 0.5f));
    camera.SetPosition(CVector2(-30, 70));
    for (CVector2 pixel : {CVector2(0, 0), CVector2(1000, 10), CVector2(333, 700)})
        ExpectNear(pixel, camera.WorldToScreen(camera.ScreenToWorld(pixel, kViewport), kViewport), 1e-2f);
}

TEST_F(Camera, TheProjectionCarriesTheHalfPixelSnap)
{
    // Position less pivot plus snap ends on a half pixel: 10.3 + 0.2 = 10.5, 0.25 - 0.75 = -0.5
    // and 512 - 0.3 + 0.8 = 512.5. With a rotation or a scale other than 1 there is no snap, and
    // the projection equals the plain view projection.
    struct TCase
    {
        CVector2 mPosition;
        CVector2 mPivot;
        float mAngle;
        CVector2 mScale;
        bool mSnapped;
        CVector2 mSnap;
    } cases[] = {{{512, 384}, {0, 0}, 0, {1, 1}, true, {0.5f, -0.5f}},
                 {{10.3f, 0}, {0, 0}, 0, {1, 1}, true, {0.2f, -0.5f}},
                 {{512, 384}, {0.3f, 0}, 0, {1, 1}, true, {0.8f, -0.5f}},
                 {{0, 0.25f}, {0, 0}, 0, {1, 1}, true, {0.5f, -0.75f}},
                 {{10.3f, 0}, {0, 0}, 0.1f, {1, 1}, false, {}},
                 {{10.3f, 0}, {0, 0}, 0, {2, 2}, false, {}}};
    for (const TCase& c : cases)
    {
        CCamera camera;
        mRenderer.SetCamera(&camera);
        camera.SetViewSize(CVector2(1024, 768));
        camera.SetPivot(c.mPivot);
        camera.SetAngle(c.mAngle);
        camera.SetScale(c.mScale);
        camera.SetPosition(c.mPosition);
        // What the renderer gets from its camera.
        const CMatrix3 projection = mRenderer.GetCamera()->GetProjection();
        if (c.mSnapped)
        {
            ExpectNear(c.mSnap, SnapOf(projection, c.mPosition, CVector2(1024, 768)), 2e-3f);
            EXPECT_FLOAT_EQ(2.0f / 1024, projection.m[0]);
            EXPECT_FLOAT_EQ(2.0f / 768, projection.m[4]);
        }
        else
        {
            for (int i = 0; i < 9; ++i)
                EXPECT_FLOAT_EQ(camera.GetViewProjection().m[i], projection.m[i]) << i;
        }
        // The conversions never carry the snap.
        const CVector2 pixel = camera.WorldToScreen(c.mPosition, kViewport);
        // The camera's position falls on the centre of the viewport in every case. A snap of half
        // a pixel would exceed the tolerance of 0.01 by far.
        ExpectNear(CVector2(512, 384), pixel, 1e-2f);
    }
}

TEST_F(Camera, IsTheRenderersCameraUntilDestroyed)
{
    // Remembered before the test's camera is set, because the renderer must return to this one
    // when that camera is destroyed.
    IRendererCamera* defaultCamera = mRenderer.GetCamera();
    {
        CCamera camera;
        mRenderer.SetCamera(&camera);
        EXPECT_EQ(&camera, mRenderer.GetCamera());
        CRecordingScriptRunner runner;
        dynamic_cast<CSimpleProperty<std::string>*>(camera.GetProperties().FindByName("on_update"))
            ->Set("pan()");
        // Updating the renderer's camera runs the script in its on_update property. The runner
        // records the text, so the test sees that it ran exactly once.
        mRenderer.UpdateCamera();
        EXPECT_EQ(std::vector<std::string>{"pan()"}, runner.GetTexts());
    }
    EXPECT_EQ(defaultCamera, mRenderer.GetCamera());
    // The renderer's viewport is empty without a device: one pixel per world unit stands in.
    CCamera camera;
    camera.SetViewSize(CVector2(1024, 768));
    ExpectNear(CVector2(512, 384), camera.WorldToScreen(CVector2(0, 0)));
    ExpectNear(CVector2(-512, 384), camera.ScreenToWorld(CVector2(0, 0)));
}

TEST_F(Camera, RefusesUnusableViewSizes)
{
    CCamera camera;
    camera.SetViewSize(CVector2(800, 600));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // One bad component refuses the whole size, so (800, inf) does not change the height either.
    // The scale matrix must stay at 2 / 800 as well.
    for (CVector2 size :
         {CVector2(0, 600), CVector2(800, 0), CVector2(-800, 600), CVector2(nan, 600), CVector2(800, inf)})
    {
        camera.SetViewSize(size);
        EXPECT_EQ(CVector2(800, 600), camera.GetViewSize());
        EXPECT_FLOAT_EQ(2.0f / 800, camera.GetScaleMatrix().m[0]);
    }
    // A zero scale keeps the last usable view instead of an infinite one.
    camera.SetPosition(CVector2(5, 5));
    // Taken after the move to (5, 5) and before the zero scale, so it is the last view that could
    // be inverted.
    const CMatrix3 before = camera.GetProjection();
    camera.SetScale(CVector2(0, 0));
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(before.m[i], camera.GetProjection().m[i]);
    EXPECT_FALSE(std::isnan(camera.ScreenToWorld(CVector2(1, 1), kViewport).x));
}

TEST_F(Camera, KeepsItsViewSizeInItsStoredForm)
{
    CCamera camera;
    camera.SetViewSize(CVector2(800, 600));
    camera.SetPosition(CVector2(3, 4));
    CMemoryStream stream;
    ASSERT_TRUE(camera.Serialize(stream));
    EXPECT_EQ(3, stream.GetData()[0]); // the camera's type code

    CCamera loaded;
    // Writing left the stream at its end, so it is set back before reading.
    stream.Seek(0, CStream::SeekSet);
    ASSERT_TRUE(loaded.Deserialize(stream));
    EXPECT_EQ(CVector2(800, 600), loaded.GetViewSize());
    EXPECT_FLOAT_EQ(2.0f / 800, loaded.GetScaleMatrix().m[0]);
    EXPECT_FLOAT_EQ(2.0f / 600, loaded.GetScaleMatrix().m[4]);
    EXPECT_EQ(CVector2(3, 4), loaded.GetPosition());
    for (int i = 0; i < 9; ++i)
        EXPECT_FLOAT_EQ(camera.GetProjection().m[i], loaded.GetProjection().m[i]);

    // A stored view size of zero is refused.
    CMemoryStream damaged(stream.GetData(), stream.GetSize());
    // The view size is stored last, as two floats. Eight bytes before the end is therefore its
    // width, which is overwritten with 0 while the height stays valid.
    damaged.Seek(8, CStream::SeekEnd);
    damaged.WriteValue(0.0f);
    damaged.Seek(0, CStream::SeekSet);
    CCamera refused;
    CMessageRecorder messages;
    EXPECT_FALSE(refused.Deserialize(damaged));
    // A refused load leaves the size a new camera starts with, and not the stored zero.
    EXPECT_EQ(CVector2(1024, 768), refused.GetViewSize());
}

TEST_F(Camera, IsNeitherMadeNorClonedByTheFactories)
{
    // Both factories and Clone give a null pointer for a camera, so callers that handle objects of
    // any type must check for it. Cameras are constructed directly, as in these tests.
    EXPECT_EQ(nullptr, CreateGameObject(GameObjectTypeCamera, "c"));
    EXPECT_EQ(nullptr, CreateGameObjectByName("CAMERA", "c"));
    CCamera camera;
    EXPECT_EQ(nullptr, camera.Clone());
    EXPECT_EQ(0x9u, camera.GetClassFlags());
    EXPECT_EQ("CAMERA", camera.GetTypeName());
}

// Frame-sequence animations on a sprite's material: the frame and cross-fade tables, the smooth material
// they install, and their XML and binary forms, over a texture index of four frames.
#include "core/ConfigMan.h"
#include "core/MemoryStream.h"
#include "render/Material.h"
#include "render/Renderer.h"
#include "render/TextureLoader.h"
#include "render/TextureMan.h"
#include "scene/GameObjectFactory.h"
#include "scene/Sprite.h"
#include "scene/anim/FrameSequenceAnimation.h"
#include "scene/anim/PropertyAnimation.h"
#include "tests/render/ResourceTestSupport.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/support/RecordingRenderer.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstring>
#include <utility>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Four 2 x 2 frames "f0" .. "f3" in a texture index, loaded through the texture manager on a recording
// renderer; a sprite whose `default` material is plain red.
class FrameSequence : public ::testing::Test
{
protected:
    // Order matters: the PNG files and the index are written before the texture manager is given
    // the folder and started, and the loader and managers are installed before the sprite and its
    // animations ask for textures.
    void SetUp() override
    {
        std::string index = "<?xml version=\"1.0\"?><TEXTURES>";
        for (int i = 0; i < 4; ++i)
        {
            const std::string name = "f" + std::to_string(i);
            index += "<T ID=\"" + name + "\" path=\"" + name + ".png\"/>";
            // Four equal pixels per frame, with 0, 60, 120 or 180 in the low byte, so the frames
            // differ.
            mAssets.Write(name + ".png",
                          PngFile(2, 2, std::vector<uint32_t>(4, 0xFF000000u | uint32_t(i * 60))));
        }
        mAssets.Write("textures.xml", index + "</TEXTURES>");
        ASSERT_NE(nullptr, StartRecordingRenderer(mRenderer, mConfig, mDisplay));
        SetTextureLoader(&mLoader);
        mTextures.SetSource(mAssets.GetSource());
        mTextures.Init();
        SetTextureMan(&mTextures);
        mSprite.reset(static_cast<CSprite*>(CreateGameObject(GameObjectTypeSprite, "sprite")));
        Material().GetColorProperty().Set(CRGBA(255, 0, 0, 255));
    }
    // The sprite goes first, while the textures and global services its animations and material
    // use are still there; the global pointers are cleared before the members they point to are
    // destroyed.
    void TearDown() override
    {
        mSprite.reset();
        SetTextureMan(nullptr);
        SetTextureLoader(nullptr);
        SetRenderer(nullptr);
        SetConfigMan(nullptr);
    }

    CMaterial& Material() { return *mSprite->GetDefaultMaterialProperty().GetMaterial(); }
    // Null while the sprite still has a plain material, so it also tells whether the exchange has
    // happened.
    CSmoothMaterial* Smooth() { return dynamic_cast<CSmoothMaterial*>(&Material()); }

    // A frame sequence on "default" with the four frames over two seconds, owned by the sprite's set and
    // attached (applied).
    CFrameSequenceAnimation* Attach(bool iSmooth, float iFactor, bool iLoop = false)
    {
        // Held by the animation set from Add on, which is why nothing here deletes it. The frames
        // and settings are in place before the path binds the material property and AttachToOwner
        // applies the sequence.
        auto* animation = new CFrameSequenceAnimation(mSprite.get(), "frames");
        mSprite->GetAnimations().Add(animation);
        animation->SetDuration(2.0f);
        animation->SetSmooth(iSmooth);
        animation->SetSmoothFactor(iFactor);
        animation->SetLoop(iLoop);
        for (int i = 0; i < 4; ++i)
            animation->AddFrame(mTextures.GetDeviceResource("f" + std::to_string(i)));
        animation->SetPropertyPath("default");
        animation->AttachToOwner();
        return animation;
    }

    // Members are destroyed in reverse order, so the textures go before the loader, the renderer
    // and the folder they came from.
    CAssetFolder mAssets;
    CConfigMan mConfig;
    CFixedDisplay mDisplay;
    CRenderer mRenderer{EGfxBackend::Recording};
    CTextureLoader mLoader;
    CTextureMan mTextures;
    CScopedAnimationRegistry mRegistry;
    std::unique_ptr<CSprite> mSprite;
};
} // namespace

TEST_F(FrameSequence, FramesSpreadEvenlyOverTheDuration)
{
    CFrameSequenceAnimation* animation = Attach(false, 0.0f);
    ASSERT_NE(nullptr, Smooth());
    // Progress is in seconds: four frames over 2 s last 0.5 s each, so 0.49 is still frame 0 and
    // 0.5 starts frame 1. At 2.0 the quotient is 4, which is held to the last frame, 3.
    const struct
    {
        float mProgress;
        int mFrame;
    } cases[] = {{0.0f, 0}, {0.49f, 0}, {0.5f, 1}, {1.99f, 3}, {2.0f, 3}};
    for (const auto& c : cases)
    {
        animation->SetProgress(c.mProgress);
        EXPECT_EQ(c.mFrame, animation->GetFrameIndex()) << c.mProgress;
        const std::string frame = "f" + std::to_string(c.mFrame);
        EXPECT_EQ(frame, Smooth()->GetTextureName()) << c.mProgress;
        EXPECT_EQ(frame, Smooth()->GetAltTextureProperty().GetValue()) << "both textures the frame";
        EXPECT_FLOAT_EQ(0.0f, Smooth()->GetSmoothFactorProperty().GetValue());
    }
}

TEST_F(FrameSequence, SmoothFramesCrossFadeAroundEachBoundary)
{
    // With a factor of 0.5 the fade takes half a frame, 0.25 s, centred on the boundary. Round 0.5
    // it runs from 0.375 to 0.625: at 0.45 the blend is 0.075 / 0.25 = 0.3, at 0.55 it is 0.175 /
    // 0.25 = 0.7. The fades round 0 and 2 have the same width, so 0.05 gives 0.7 and 1.95 gives
    // 0.3; without looping both textures are then the same frame and the blend has nothing to mix.
    const struct
    {
        float mProgress;
        bool mLoop;
        // Through a fade the main texture stays the outgoing frame and the alternate the incoming
        // one, on both sides of the boundary.
        int mMain;
        int mAlt;
        float mBlend;
        const char* mWhat;
    } cases[] = {
        {0.45f, false, 0, 1, 0.3f, "the last part of frame 0 fades towards frame 1"},
        {0.55f, false, 0, 1, 0.7f, "the first part of frame 1 comes from frame 0"},
        {0.25f, false, 0, 0, 0.0f, "the middle of frame 0 shows it alone"},
        {0.05f, false, 0, 0, 0.7f, "the first frame does not fade from the last"},
        {0.05f, true, 3, 0, 0.7f, "unless looping"},
        {1.95f, true, 3, 0, 0.3f, "looping, the last fades into the first"},
        {1.95f, false, 3, 3, 0.3f, "not looping, it stays"},
    };
    for (const auto& c : cases)
    {
        // A new sequence for each case; it is removed at the end of the round so that two never
        // drive the same material.
        CFrameSequenceAnimation* animation = Attach(true, 0.5f, c.mLoop);
        animation->SetProgress(c.mProgress);
        ASSERT_NE(nullptr, Smooth());
        EXPECT_EQ("f" + std::to_string(c.mMain), Smooth()->GetTextureName()) << c.mWhat;
        EXPECT_EQ("f" + std::to_string(c.mAlt), Smooth()->GetAltTextureProperty().GetValue()) << c.mWhat;
        EXPECT_NEAR(c.mBlend, Smooth()->GetSmoothFactorProperty().GetValue(), 1e-5) << c.mWhat;
        mSprite->GetAnimations().Remove(animation);
    }
}

TEST_F(FrameSequence, TheSmoothFactorIsClampedBySet)
{
    CFrameSequenceAnimation animation(mSprite.get(), "a");
    // Pairs of the value given and the value kept: outside 0 to 1 the nearer limit is taken,
    // inside nothing changes.
    const float cases[][2] = {{5.0f, 1.0f}, {-2.0f, 0.0f}, {0.4f, 0.4f}};
    for (const auto& c : cases)
    {
        animation.SetSmoothFactor(c[0]);
        EXPECT_FLOAT_EQ(c[1], animation.GetSmoothFactor()) << c[0];
    }
}

TEST_F(FrameSequence, APlainMaterialBecomesSmoothForGood)
{
    // Values the smooth material has to take over: the rectangle and the colour are checked below,
    // while the texture f2 must give way to the first frame.
    Material().GetTexRectProperty().Set(CRectF(0, 0, 0.5f, 0.25f));
    Material().SetTexture(mTextures.GetDeviceResource("f2"));
    // A colour animation aimed at the plain material's colour, attached before the frame sequence.
    auto* color =
        static_cast<CColorPropertyAnimation*>(CAnimation::Create(mSprite.get(), AnimationTypeColor));
    mSprite->GetAnimations().Add(color);
    color->SetPropertyPath("default/color");
    color->SetDuration(1.0f);
    color->AddKey(CAnimationKey<CRGBA>(0.0f, CRGBA(0, 0, 0, 255)));
    color->AddKey(CAnimationKey<CRGBA>(1.0f, CRGBA(0, 200, 0, 255)));
    // Kept only to compare addresses; it is not read through after the exchange.
    CMaterial* plain = &Material();

    CFrameSequenceAnimation* animation = Attach(false, 0.0f);
    animation->SetProgress(0.0f);
    CSmoothMaterial* smooth = Smooth();
    ASSERT_NE(nullptr, smooth);
    EXPECT_NE(plain, smooth);
    EXPECT_EQ(CRGBA(255, 0, 0, 255), smooth->GetColor());
    EXPECT_EQ(CRectF(0, 0, 0.5f, 0.25f), smooth->GetTexRect());
    EXPECT_EQ("f0", smooth->GetTextureName()) << "the frame replaced the texture taken over";

    // The colour animation follows the new material.
    color->AttachToOwner();
    // At 1.0 s the last key applies, and its colour has to show up on the smooth material although
    // the path was first bound while the plain one was in place.
    color->SetProgress(1.0f);
    EXPECT_EQ(CRGBA(0, 200, 0, 255), smooth->GetColor());

    // Unapplied, deleted, or joined by a second sequence: the material stays the same smooth one.
    animation->DetachFromOwner();
    EXPECT_EQ(smooth, Smooth());
    animation->SetProgress(1.0f);
    EXPECT_EQ("f2", smooth->GetTextureName()) << "an unapplied sequence still drives the material";
    CFrameSequenceAnimation* second = Attach(false, 0.0f);
    EXPECT_EQ(smooth, Smooth());
    mSprite->GetAnimations().Remove(second);
    mSprite->GetAnimations().Remove(animation);
    EXPECT_EQ(smooth, Smooth());
}

TEST_F(FrameSequence, WithoutFramesTheMaterialLosesBothTextures)
{
    // Built by hand because Attach would add the four frames.
    auto* animation = new CFrameSequenceAnimation(mSprite.get(), "none");
    mSprite->GetAnimations().Add(animation);
    animation->SetPropertyPath("default");
    animation->SetDuration(1.0f);
    // The material is exchanged after the path was bound, and the update below still reaches it:
    // the animation holds the property, not the material inside.
    mSprite->GetDefaultMaterialProperty().Set(new CSmoothMaterial());
    Smooth()->SetTexture(mTextures.GetDeviceResource("f1"));
    Smooth()->SetAltTexture(mTextures.GetDeviceResource("f2"));
    // Non-zero and true first, so the 0 and false expected after the update can only come from it.
    Smooth()->GetSmoothFactorProperty().Set(0.6f);
    Smooth()->GetAlphaBlendProperty().Set(true);
    animation->SetAlphaBlend(false);
    animation->SetProgress(0.5f);
    EXPECT_EQ(nullptr, Smooth()->GetTexture());
    EXPECT_EQ(nullptr, Smooth()->GetAltTexture());
    EXPECT_FLOAT_EQ(0.0f, Smooth()->GetSmoothFactorProperty().GetValue());
    EXPECT_FALSE(Smooth()->GetAlphaBlendProperty().GetValue()) << "alpha_blend is copied on every update";

    // A path that names no material property binds nothing.
    animation->SetPropertyPath("position");
    // Binding to a wrong path also drops the earlier target, instead of leaving the sequence on
    // the old material.
    EXPECT_EQ(nullptr, animation->GetTarget());
}

TEST_F(FrameSequence, TheSmoothFactorOfAFileKeepsTheSettersLimits)
{
    for (const auto& c : {std::make_pair("3", 1.0f), std::make_pair("-1", 0.0f), std::make_pair("0.25", 0.25f)})
    {
        // Each text goes through the loader instead of a setter call in the test: 3 has to end as
        // 1, -1 as 0, and 0.25 passes unchanged.
        std::unique_ptr<TiXmlDocument> document = ParseXml(
            std::string("<FRAMESEQUENCE property='default' duration='2' smooth='1' smooth_factor='") + c.first +
            "'/>");
        CFrameSequenceAnimation animation(mSprite.get(), "");
        animation.LoadFromXml(document->RootElement());
        EXPECT_FLOAT_EQ(c.second, animation.GetSmoothFactor()) << c.first;
    }
}

TEST_F(FrameSequence, XmlSkipsUnknownTexturesAndTheBinaryFormRefusesThem)
{
    // Of the four entries two survive: f3, and f1 although its tag is G, because the tag name is
    // not checked. The unknown ID and the entry without a texture are passed over.
    std::unique_ptr<TiXmlDocument> document = ParseXml(
        "<FRAMESEQUENCE name='walk' property='default' duration='2' smooth='1' smooth_factor='0.5' "
        "alpha_blend='0'><FRAMES><F texture='f3'/><F texture='nothing'/><G texture='f1'/><F/></FRAMES>"
        "</FRAMESEQUENCE>");
    CFrameSequenceAnimation animation(mSprite.get(), "");
    animation.LoadFromXml(document->RootElement());
    ASSERT_EQ(2u, animation.GetFrames().size());
    EXPECT_EQ("f3", animation.GetFrames()[0]->GetName());
    EXPECT_EQ("f1", animation.GetFrames()[1]->GetName());
    EXPECT_EQ(&mSprite->GetDefaultMaterialProperty(), animation.GetTarget());
    EXPECT_TRUE(animation.GetSmooth());
    EXPECT_FLOAT_EQ(0.5f, animation.GetSmoothFactor());
    EXPECT_FALSE(animation.GetAlphaBlend());
    EXPECT_EQ("FRAMESEQUENCE", std::string(animation.GetTag()));

    CMemoryStream stream;
    ASSERT_TRUE(animation.Save(stream));
    std::vector<uint8_t> bytes(stream.GetData(), stream.GetData() + stream.GetSize());
    {
        CMemoryStream input(bytes.data(), uint32_t(bytes.size()));
        CFrameSequenceAnimation loaded(mSprite.get(), "");
        ASSERT_TRUE(loaded.Deserialize(input));
        ASSERT_EQ(2u, loaded.GetFrames().size());
        EXPECT_EQ("f1", loaded.GetFrames()[1]->GetName());
        EXPECT_EQ(&mSprite->GetDefaultMaterialProperty(), loaded.GetTarget()) << "bound again after the load";
        EXPECT_TRUE(loaded.GetSmooth());
    }
    // The last frame's name is "f1": an ID the index does not know fails the load.
    std::vector<uint8_t> unknown = bytes;
    // The stream ends with the characters of the last name, so this turns f1 into fx.
    unknown.back() = 'x';
    CMemoryStream unknownInput(unknown.data(), uint32_t(unknown.size()));
    CFrameSequenceAnimation refused(mSprite.get(), "");
    EXPECT_FALSE(refused.Load(unknownInput));
    // A frame count larger than the rest of the stream, or negative.
    for (int32_t damaged : {-1, 1000000})
    {
        std::vector<uint8_t> broken = bytes;
        // Each of the two frames takes a 4-byte length and 2 characters, 12 bytes in all, and the
        // 4-byte count stands before them: 16 bytes from the end. This holds while the frames are
        // written last and their names have two characters.
        const size_t countAt = bytes.size() - 2 * (4 + 2) - 4;
        // Copied bytewise, since the offset need not be aligned for an int32_t.
        std::memcpy(&broken[countAt], &damaged, 4);
        CMemoryStream input(broken.data(), uint32_t(broken.size()));
        CFrameSequenceAnimation target(mSprite.get(), "");
        EXPECT_FALSE(target.Load(input)) << damaged;
    }
}

// Sprites: properties and stored forms, pixel snapping, alpha hit tests, material replacement under
// animations, and drawing through the renderer (recorded calls and OpenGL pixels).
#include "core/ConfigMan.h"
#include "core/MemoryStream.h"
#include "core/TimeMan.h"
#include "platform/gfx/recording/RecordingDevice.h"
#include "platform/window/PlatformWindow.h"
#include "render/Material.h"
#include "render/Renderer.h"
#include "render/Texture.h"
#include "scene/GameObjectFactory.h"
#include "scene/Sprite.h"
#include "scene/anim/PropertyAnimation.h"
#include "tests/scene/SceneTestSupport.h"

#include "tests/support/RecordingRenderer.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
// The factory hands back a raw owning pointer, which the unique_ptr takes over. The static_cast is
// unchecked, so it holds only while GameObjectTypeSprite creates a CSprite or a class derived from
// it.
std::unique_ptr<CSprite> MakeSprite(const std::string& iName = "s")
{
    return std::unique_ptr<CSprite>(static_cast<CSprite*>(CreateGameObject(GameObjectTypeSprite, iName)));
}

// EXPECT_TRUE is used because the ASSERT macros need a function returning void. A failed load
// therefore prints the XML and still returns the sprite, and the caller's own checks go on. The
// parsed document is freed on return, while the sprite lives on.
std::unique_ptr<CSprite> LoadSprite(const std::string& iXml)
{
    std::unique_ptr<TiXmlDocument> document = ParseXml(iXml);
    std::unique_ptr<CSprite> sprite = MakeSprite("");
    EXPECT_TRUE(sprite->LoadFromXml(document->RootElement())) << iXml;
    return sprite;
}

// A texture of 0xAARRGGBB texels, rows from the top, keeping its alpha mask.
CResourceHandle MakeTexture(int iWidth, int iHeight, const std::vector<uint32_t>& iArgb)
{
    // Each texel is written as four bytes in the order blue, green, red, alpha: 0xFF102030 becomes
    // 30 20 10 FF (hex). The buffer is sized from iArgb, not from the dimensions, so callers must
    // pass exactly iWidth * iHeight texels.
    std::unique_ptr<uint8_t[]> pixels(new uint8_t[iArgb.size() * 4]);
    for (size_t i = 0; i < iArgb.size(); ++i)
    {
        pixels[i * 4 + 0] = uint8_t(iArgb[i]);
        pixels[i * 4 + 1] = uint8_t(iArgb[i] >> 8);
        pixels[i * 4 + 2] = uint8_t(iArgb[i] >> 16);
        pixels[i * 4 + 3] = uint8_t(iArgb[i] >> 24);
    }
    return CResourceHandle(new CTexture("test", iWidth, iHeight, std::move(pixels), true));
}

// The reference belongs to the material the property holds at this moment. After
// GetDefaultMaterialProperty().Set() call this again, as the animation test does, instead of
// keeping the earlier result.
CMaterial& MaterialOf(CSprite& iSprite)
{
    return *iSprite.GetDefaultMaterialProperty().GetMaterial();
}

// A control-like sprite that draws another material than `default`, and counts quad rebuilds.
class CTestControl : public CSprite
{
public:
    // mHover is a member, so the property list gets the address of something inside this object.
    // That is why the destructor has to take it out again.
    explicit CTestControl(const std::string& iName) : CSprite(iName), mHover("hover", new CMaterial())
    {
        GetProperties().AddProperty(&mHover);
    }
    ~CTestControl() override
    {
        // Runs first in this destructor, while mHover is still alive and registered. Once the body
        // ends, mHover is destroyed, and the CSprite destructor only comes after that.
        NotifyDestroyOnce();
        // Without this the base class would be left with a list that points to an already
        // destroyed mHover.
        GetProperties().RemoveProperty(&mHover);
    }
    // Changes which material is drawn and leaves `default` as it is, so a test can give the two
    // materials different colours and see which one an operation looks at.
    void ShowHover() { SetCurrentMaterialProperty(&mHover); }
    // The count goes up when a quad is built, not on every draw: a second draw of an unchanged
    // sprite leaves mRebuilds alone. The base call does the real work, so the recorded vertices
    // are those of a normal sprite.
    void RenderQuad(CMaterial* iMaterial) override
    {
        ++mRebuilds;
        CSprite::RenderQuad(iMaterial);
    }

    CMaterialProperty mHover;
    int mRebuilds = 0;
};
} // namespace

TEST(Sprite, MadeByTheFactoryWithAPlainWhiteMaterial)
{
    std::unique_ptr<CSprite> sprite = MakeSprite();
    EXPECT_EQ(GameObjectTypeSprite, sprite->GetTypeCode());
    EXPECT_EQ(0x11u, sprite->GetClassFlags());
    EXPECT_EQ("SPRITE", sprite->GetTypeName());
    const std::vector<CProperty*>& properties = sprite->GetProperties().GetProperties();
    // Must be an ASSERT: the lines below index up to 26. Checking 24 to 26 by name also pins the
    // order, with the sprite's own three properties at the end of the list.
    ASSERT_EQ(27u, properties.size());
    EXPECT_EQ("default", properties[24]->GetName());
    EXPECT_EQ("change_material_when_animation", properties[25]->GetName());
    EXPECT_EQ("texel_to_pixel", properties[26]->GetName());
    CMaterial& material = MaterialOf(*sprite);
    EXPECT_EQ(MaterialKindPlain, material.GetKind());
    EXPECT_EQ(CRGBA(255, 255, 255, 255), material.GetColor());
    EXPECT_EQ(CRectF(0, 0, 1, 1), material.GetTexRect());
    EXPECT_EQ(nullptr, material.GetTexture());
    EXPECT_TRUE(sprite->GetTexelToPixel());
    EXPECT_TRUE(sprite->GetChangeMaterialWhenAnimation());
    EXPECT_EQ(&sprite->GetDefaultMaterialProperty(), sprite->GetCurrentMaterialProperty());
    // A plain sprite answers with the same property for all these state numbers, -1 included. The
    // loop prints the state that fails.
    for (int state : {0, 1, 2, 3, 4, -1})
        EXPECT_EQ(&sprite->GetDefaultMaterialProperty(), sprite->GetMaterialProperty(state)) << state;
    // The material's settings are reached by path, as animations find them.
    EXPECT_EQ(&material.GetColorProperty(), sprite->GetProperties().FindByPath("default/color"));
}

TEST(Sprite, XmlReadsTheMaterialUnderItsPrefix)
{
    // Colours in XML put alpha first: '128;255;0;0' is read as red 255, green 0, blue 0 with alpha
    // 128, which is CRGBA(255, 0, 0, 128).
    std::unique_ptr<CSprite> plain = LoadSprite("<SPRITE name='p' size='4;4' default_color='128;255;0;0' "
                                                "default_texrect='0;0;0.5;0.5' default_smooth_factor='0.5' "
                                                "texel_to_pixel='0' change_material_when_animation='0'/>");
    EXPECT_EQ("p", plain->GetName());
    EXPECT_EQ(MaterialKindPlain, MaterialOf(*plain).GetKind()) << "smooth attributes alone choose nothing";
    EXPECT_EQ(CRGBA(255, 0, 0, 128), MaterialOf(*plain).GetColor());
    EXPECT_EQ(CRectF(0, 0, 0.5f, 0.5f), MaterialOf(*plain).GetTexRect());
    EXPECT_FALSE(plain->GetTexelToPixel());
    EXPECT_FALSE(plain->GetChangeMaterialWhenAnimation());

    // Here default_type names the material class. The sprite above carries the same
    // default_smooth_factor attribute without a type and stays a plain material.
    std::unique_ptr<CSprite> smooth = LoadSprite(
        "<SPRITE default_type='SMOOTH_MATERIAL' default_smooth_factor='0.5' default_alpha_blend='0'/>");
    auto* material = dynamic_cast<CSmoothMaterial*>(&MaterialOf(*smooth));
    ASSERT_NE(nullptr, material);
    EXPECT_FLOAT_EQ(0.5f, material->GetSmoothFactorProperty().GetValue());
    EXPECT_FALSE(material->GetAlphaBlendProperty().GetValue());
    EXPECT_EQ(CVector2(1, 1), smooth->GetSize()) << "a missing size reads as its default";

    // The element name must match exactly.
    std::unique_ptr<TiXmlDocument> document = ParseXml("<Sprite name='x'/>");
    EXPECT_FALSE(MakeSprite()->LoadFromXml(document->RootElement()));
}

TEST(Sprite, BinaryFormIsTheObjectsWithTwentySevenProperties)
{
    // With alpha first, '10;20;30;40' is CRGBA(20, 30, 40, 10). Four different values make any
    // swapped channel visible after the round trip.
    std::unique_ptr<CSprite> sprite =
        LoadSprite("<SPRITE name='s' position='3;4' default_color='10;20;30;40' texel_to_pixel='0'/>");
    CMemoryStream stream;
    ASSERT_TRUE(sprite->Serialize(stream));
    const uint8_t* bytes = stream.GetData();
    int32_t count = 0;
    // The property count is read as a 32-bit integer at byte 8 of the stored form. memcpy reads it
    // without treating the byte buffer as an int32_t object.
    std::memcpy(&count, bytes + 8, 4);
    EXPECT_EQ(27, count);

    std::unique_ptr<CSprite> copy = MakeSprite("");
    // Serializing left the position at the end of the stream, so it has to go back to the start
    // before reading. Nothing more is written to this stream, because `bytes` still points into
    // its buffer and is used below.
    stream.Seek(0, CStream::SeekSet);
    ASSERT_TRUE(copy->Deserialize(stream));
    EXPECT_EQ("s", copy->GetName());
    EXPECT_EQ(CVector2(3, 4), copy->GetPosition());
    EXPECT_EQ(CRGBA(20, 30, 40, 10), MaterialOf(*copy).GetColor());
    EXPECT_FALSE(copy->GetTexelToPixel());
    CMemoryStream again;
    ASSERT_TRUE(copy->Serialize(again));
    // Storing the copy again must give the same bytes. This also covers the properties that have
    // no check of their own above.
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + stream.GetSize()),
              std::vector<uint8_t>(again.GetData(), again.GetData() + again.GetSize()));

    // A clone holds a copy of the material, not the same one.
    std::unique_ptr<CGameObject> clone(sprite->Clone());
    // The clone comes back as a CGameObject, so the cast also checks that it was made as a sprite
    // and not as a bare base object.
    auto* spriteClone = dynamic_cast<CSprite*>(clone.get());
    ASSERT_NE(nullptr, spriteClone);
    EXPECT_NE(&MaterialOf(*sprite), &MaterialOf(*spriteClone));
    EXPECT_EQ(CRGBA(20, 30, 40, 10), MaterialOf(*spriteClone).GetColor());
}

TEST(Sprite, SnapPutsTheLowerLeftCornerOnWholeUnits)
{
    // The pivot and half the size are taken from the position to find the corner. For 13.3;12.3
    // that is 13.3 - 1 - 2 = 10.3 and 12.3 - 0 - 2 = 10.3; the nearest whole unit is 10, so the
    // offset is -0.3;-0.3. For 3.5;-0.5 the corner is 0.5;-2.5, and both halves go up, to 1;-2, so
    // ties do not round away from zero.
    struct TCase
    {
        const char* mWhat;
        CVector2 mPosition;
        float mAngle;
        CVector2 mScale;
        bool mTexelToPixel;
        // True only for the cases with no rotation, a scale of 1;1 and texel_to_pixel on. Each of
        // the last three rows breaks one of these conditions and expects a zero offset.
        bool mSnapping;
        CVector2 mApplied;
    };
    // Size 4;4 and pivot 1;0: the corner lies at position - 3;2.
    const TCase cases[] = {
        {"10.3 down to 10", CVector2(13.3f, 12.3f), 0, CVector2(1, 1), true, true, CVector2(-0.3f, -0.3f)},
        {"10.6 up to 11", CVector2(13.6f, 12.6f), 0, CVector2(1, 1), true, true, CVector2(0.4f, 0.4f)},
        {"-10.3 up to -10", CVector2(-7.3f, -8.3f), 0, CVector2(1, 1), true, true, CVector2(0.3f, 0.3f)},
        {"-10.6 down to -11", CVector2(-7.6f, -8.6f), 0, CVector2(1, 1), true, true, CVector2(-0.4f, -0.4f)},
        {"half rounds up", CVector2(3.5f, -0.5f), 0, CVector2(1, 1), true, true, CVector2(0.5f, 0.5f)},
        {"whole units stay", CVector2(13, 12), 0, CVector2(1, 1), true, true, CVector2(0, 0)},
        {"rotated", CVector2(13.3f, 12.3f), 0.5f, CVector2(1, 1), true, false, CVector2(0, 0)},
        {"scaled", CVector2(13.3f, 12.3f), 0, CVector2(2, 2), true, false, CVector2(0, 0)},
        {"texel_to_pixel off", CVector2(13.3f, 12.3f), 0, CVector2(1, 1), false, false, CVector2(0, 0)},
    };
    for (const TCase& c : cases)
    {
        std::unique_ptr<CSprite> sprite = MakeSprite();
        sprite->SetSize(CVector2(4, 4));
        sprite->SetPivot(CVector2(1, 0));
        sprite->SetTexelToPixel(c.mTexelToPixel);
        sprite->SetPosition(c.mPosition);
        sprite->SetAngle(c.mAngle);
        sprite->SetScale(c.mScale);
        EXPECT_EQ(c.mSnapping, sprite->IsSnapping()) << c.mWhat;
        // Compared with a tolerance, since values such as 13.3 have no exact float form and the
        // subtraction leaves a small error.
        EXPECT_NEAR(c.mApplied.x, sprite->GetAppliedOffset().x, 1e-5) << c.mWhat;
        EXPECT_NEAR(c.mApplied.y, sprite->GetAppliedOffset().y, 1e-5) << c.mWhat;
        // The setters have run and nothing has been drawn yet, so the quad still waits to be
        // built, whether the sprite snaps or not.
        EXPECT_TRUE(sprite->IsQuadChanged());
    }

    // The world corner counts: a parent's translation moves it, and switching texel_to_pixel recomputes.
    CGameObject parent("layer");
    parent.SetPosition(CVector2(0.25f, 0));
    // Released because the parent takes the child over in SetParent; the test does not delete it.
    // The plain pointer stays usable as long as `parent` lives.
    CSprite* child = MakeSprite("child").release();
    ASSERT_TRUE(child->SetParent(&parent));
    child->SetSize(CVector2(2, 2));
    child->SetPosition(CVector2(1, 1));
    // The child's own corner is 1 - 1 = 0, already whole. The parent's 0.25 puts it at 0.25 in the
    // world, hence the offset of -0.25.
    EXPECT_NEAR(-0.25f, child->GetAppliedOffset().x, 1e-6);
    child->SetTexelToPixel(false);
    EXPECT_EQ(CVector2(0, 0), child->GetAppliedOffset());
    // The snap offset is still worked out when the switch is off. Only the applied offset drops to
    // zero, so turning the switch on again brings -0.25 back.
    EXPECT_NEAR(-0.25f, child->GetSnapOffset().x, 1e-6);
    child->SetTexelToPixel(true);
    EXPECT_NEAR(-0.25f, child->GetAppliedOffset().x, 1e-6);
}

TEST(Sprite, HitTestsFollowTheAlphaOfWhatIsDrawnThere)
{
    // 4 x 4 texels, rows from the top; 0 marks a transparent texel.
    const uint32_t o = 0xFFFFFFFF;
    // Differs from the opaque texel in its alpha byte alone, so a hit or a miss cannot come from
    // the colour channels.
    const uint32_t t = 0x00FFFFFF;
    const std::vector<uint32_t> texels = {t, t, o, o,  // top row
                                          o, o, o, o,  //
                                          o, o, o, o,  //
                                          o, o, o, t}; // bottom row
    // A point maps to column (x + 20) / 10 and row (20 - y) / 10. For -15;15 that is column 0, row
    // 0, a transparent texel, so it misses. For 20;20 the column comes out as 4, one past the
    // last; it has to be held at column 3, which is opaque, as wrapping round would land on
    // transparent column 0.
    struct TCase
    {
        const char* mWhat;
        CVector2 mPoint;
        bool mHit;
    };
    // A 40 x 40 sprite at the origin: each texel covers 10 x 10 units; the top row is y 10..20.
    const TCase cases[] = {
        {"top-left texel is transparent", CVector2(-15, 15), false},
        {"second texel of the top row, near its right edge", CVector2(-1, 19), false},
        {"third texel of the top row", CVector2(1, 19), true},
        {"bottom-left texel: the rows are flipped", CVector2(-15, -15), true},
        {"bottom-right texel", CVector2(15, -15), false},
        {"top-right corner on the box edge", CVector2(20, 20), true},
        {"outside the box", CVector2(25, 0), false},
    };
    std::unique_ptr<CSprite> sprite = MakeSprite();
    sprite->SetSize(CVector2(40, 40));
    sprite->SetTexelToPixel(false);
    MaterialOf(*sprite).SetTexture(MakeTexture(4, 4, texels));
    // Guards the cases below: a texture without a mask counts as hit everywhere in the box, so the
    // expected misses would then fail for another reason.
    ASSERT_NE(nullptr, MaterialOf(*sprite).GetTexture()->GetAlphaMask());
    for (const TCase& c : cases)
        EXPECT_EQ(c.mHit, sprite->ContainsPoint(c.mPoint)) << c.mWhat;

    // Rotated a quarter turn: the top row now faces left.
    sprite->SetAngle(1.5707964f);
    // Turning back by a quarter takes world x;y to local y;-x. So -15;-15 becomes -15;15, the
    // transparent top-left texel; 15;-15 becomes -15;-15, the opaque bottom-left one; and 15;15
    // becomes 15;-15, the transparent bottom-right one.
    EXPECT_FALSE(sprite->ContainsPoint(CVector2(-15, -15)));
    EXPECT_TRUE(sprite->ContainsPoint(CVector2(15, -15)));
    EXPECT_FALSE(sprite->ContainsPoint(CVector2(15, 15)));
    sprite->SetAngle(0);

    // With a texture rectangle, the texel drawn there: the right half of the top two rows.
    MaterialOf(*sprite).GetTexRectProperty().Set(CRectF(0.5f, 0, 1, 0.5f));
    // The same point missed with the full texture. It lies 0.125 across the sprite, so u = 0.5 +
    // 0.125 * 0.5 = 0.5625, which is column 2 of the top row, an opaque texel.
    EXPECT_TRUE(sprite->ContainsPoint(CVector2(-15, 15)));
    MaterialOf(*sprite).GetTexRectProperty().Set(CRectF(0, 0, 0.5f, 0.5f));
    // The lower part of the sprite now shows texture row 1: v = 0.875 * 0.5 = 0.4375, times 4 rows
    // is 1.75. The third point, 5;15, gives u = 0.625 * 0.5 = 0.3125, which is column 1 of the top
    // row, transparent.
    EXPECT_TRUE(sprite->ContainsPoint(CVector2(-15, -15)));
    EXPECT_FALSE(sprite->ContainsPoint(CVector2(-15, 15)));
    EXPECT_FALSE(sprite->ContainsPoint(CVector2(5, 15)));
    // Tiled twice across: the left quarter of the sprite shows the texture's first column.
    MaterialOf(*sprite).GetTexRectProperty().Set(CRectF(0, 0, 2, 1));
    // With u running to 2, x = -18 gives 2 / 40 * 2 = 0.1, column 0. x = 2 gives 1.1, which must
    // wrap to 0.1 and find column 0 again. x = -8 gives 0.6, the opaque column 2.
    EXPECT_FALSE(sprite->ContainsPoint(CVector2(-18, 15)));
    EXPECT_FALSE(sprite->ContainsPoint(CVector2(2, 15)));
    EXPECT_TRUE(sprite->ContainsPoint(CVector2(-8, 15)));

    // box_boundary takes the box alone.
    dynamic_cast<CSimpleProperty<bool>*>(sprite->GetProperties().FindByName("box_boundary"))->Set(true);
    // The point and the texture rectangle are those that missed a few lines above, so the flag
    // alone makes the difference.
    EXPECT_TRUE(sprite->ContainsPoint(CVector2(-18, 15)));
}

TEST(Sprite, HitTestsWithoutMaskOrTexture)
{
    std::unique_ptr<CSprite> sprite = MakeSprite();
    sprite->SetSize(CVector2(10, 10));
    EXPECT_TRUE(sprite->ContainsPoint(CVector2(4, 4)));
    MaterialOf(*sprite).GetColorProperty().Set(CRGBA(255, 255, 255, 0));
    EXPECT_FALSE(sprite->ContainsPoint(CVector2(4, 4))) << "untextured with alpha 0";
    // Any alpha above zero is enough for an untextured sprite: 1 already counts as a hit, and the
    // black colour plays no part.
    MaterialOf(*sprite).GetColorProperty().Set(CRGBA(0, 0, 0, 1));
    EXPECT_TRUE(sprite->ContainsPoint(CVector2(4, 4)));
    // A fully opaque texture has no mask: hit everywhere in the box, even with a transparent colour.
    MaterialOf(*sprite).SetTexture(MakeTexture(2, 2, std::vector<uint32_t>(4, 0xFF102030)));
    // MakeTexture asks for a mask each time, but texels that are all opaque leave none behind.
    EXPECT_EQ(nullptr, MaterialOf(*sprite).GetTexture()->GetAlphaMask());
    MaterialOf(*sprite).GetColorProperty().Set(CRGBA(0, 0, 0, 0));
    EXPECT_TRUE(sprite->ContainsPoint(CVector2(-4.9f, 4.9f)));
    EXPECT_FALSE(sprite->ContainsPoint(CVector2(5.1f, 0)));

    // The test looks at `default`, whatever material a control draws.
    CTestControl control("c");
    // The control is built directly and not by the factory, so the test has to call FinishCreation
    // itself.
    control.FinishCreation();
    control.SetSize(CVector2(10, 10));
    control.ShowHover();
    control.mHover.GetMaterial()->GetColorProperty().Set(CRGBA(0, 0, 0, 0));
    EXPECT_TRUE(control.ContainsPoint(CVector2(0, 0)));
    // The two alphas are now swapped. In both halves of this check the hover material would give
    // the opposite answer, so a test against the drawn material fails either way.
    MaterialOf(control).GetColorProperty().Set(CRGBA(0, 0, 0, 0));
    control.mHover.GetMaterial()->GetColorProperty().Set(CRGBA(0, 0, 0, 255));
    EXPECT_FALSE(control.ContainsPoint(CVector2(0, 0)));
    // A zero scale cannot be inverted: nothing is hit.
    control.SetScale(CVector2(0, 1));
    EXPECT_FALSE(control.ContainsPoint(CVector2(0, 0)));
}

// The answer is no only when three things meet: the flag is off, an animation is attached and the
// game is not paused. Changing any one of them allows the replacement, and the table has a row for
// each of those changes.
TEST(Sprite, MaterialMayChangeUnlessAnimatedWhileTheGameRuns)
{
    struct TCase
    {
        bool mFlag;
        bool mAttached;
        bool mPaused;
        bool mAnswer;
    };
    const TCase cases[] = {{true, true, false, true},
                           {false, false, false, true},
                           {false, true, false, false},
                           {false, true, true, true},
                           {true, false, true, true}};
    // Declared ahead of the loop so that it outlives the sprites and animations made inside it;
    // the same holds for the clock.
    CScopedAnimationMan man;
    CTestGameClock clock;
    for (const TCase& c : cases)
    {
        std::unique_ptr<CSprite> sprite = MakeSprite();
        sprite->SetChangeMaterialWhenAnimation(c.mFlag);
        if (c.mAttached)
        {
            // The animation belongs to the sprite once it is added, so the test never deletes it.
            // It is added first and attached after, and being attached is what the sprite's answer
            // depends on.
            CAnimation* animation = CAnimation::Create(sprite.get(), AnimationTypeColor);
            sprite->GetAnimations().Add(animation);
            animation->AttachToOwner();
        }
        // One clock serves all the cases, so the pause state is set in every round; otherwise a
        // paused case would carry over into the next one.
        clock.GetTimeMan().SetGamePaused(c.mPaused);
        EXPECT_EQ(c.mAnswer, sprite->CanChangeMaterial())
            << c.mFlag << " " << c.mAttached << " " << c.mPaused;
    }
}

TEST(Sprite, AnimationsFollowAReplacedMaterial)
{
    CScopedAnimationMan man;
    std::unique_ptr<CSprite> sprite = MakeSprite();
    std::unique_ptr<TiXmlDocument> document =
        ParseXml("<COLOR_PROPERTY property='default/color' duration='1'><KEYS>"
                 "<K time='0' value='255;0;0;0'/><K time='1' value='255;0;0;200'/></KEYS></COLOR_PROPERTY>");
    // The static_cast relies on the COLOR_PROPERTY tag creating a CPropertyAnimation. As above,
    // the sprite owns it after Add.
    auto* fade = static_cast<CPropertyAnimation*>(CAnimation::CreateFromTag(sprite.get(), "COLOR_PROPERTY"));
    fade->LoadFromXml(document->RootElement());
    sprite->GetAnimations().Add(fade);
    EXPECT_EQ(&MaterialOf(*sprite).GetColorProperty(), fade->GetTargetProperty());
    fade->AttachToOwner();

    // The animation knows its target by the path 'default/color'. Replacing the material puts a
    // different colour property at that path, and the animation must switch to it rather than go
    // on writing to the old material's.
    sprite->GetDefaultMaterialProperty().Set(new CMaterial());
    CMaterial& replacement = MaterialOf(*sprite);
    EXPECT_EQ(&replacement.GetColorProperty(), fade->GetTargetProperty());
    // Progress 1 is the last key, '255;0;0;200' with alpha first, so the new material gets
    // CRGBA(0, 0, 200, 255). The blue of 200 shows that the value was written to the replacement.
    fade->SetProgress(1);
    EXPECT_EQ(CRGBA(0, 0, 200, 255), replacement.GetColor());

    // The second replacement is of another material class, which shows that the path is looked up
    // again whatever the type, and more than once.
    auto* smooth = new CSmoothMaterial();
    sprite->GetDefaultMaterialProperty().Set(smooth);
    EXPECT_EQ(&smooth->GetColorProperty(), fade->GetTargetProperty());
    fade->SetProgress(0);
    EXPECT_EQ(CRGBA(0, 0, 0, 255), smooth->GetColor());

    // Deleting the sprite deletes its animations before the material they drive (ASan).
    sprite.reset();
}

namespace
{
// Runs a real CRenderer on a device that only records calls. SetUp starts it, Draw records one
// frame, and DrawnVertices then turns that frame's draw calls into floats. Call DrawnVertices
// before the next Draw, which clears the record.
class SpriteOnRecordingDevice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mSystem = StartRecordingRenderer(mRenderer, mConfig, mDisplay);
        // A fatal failure in SetUp makes the framework skip the test body, so Draw and
        // DrawnVertices can use mSystem without checking it.
        ASSERT_NE(nullptr, mSystem);
    }
    void TearDown() override
    {
        // The global pointers are cleared here because the fixture's members are destroyed after
        // TearDown, and the globals would otherwise outlive what they point to.
        SetRenderer(nullptr);
        SetConfigMan(nullptr);
    }

    // The vertex records of the frame's DrawPrimitiveUP calls, as floats.
    std::vector<std::vector<float>> DrawnVertices()
    {
        std::vector<std::vector<float>> draws;
        for (const TGfxCall& call : mSystem->GetLastDevice()->GetCalls())
        {
            if (call.mCall != EGfxCall::DrawPrimitiveUP)
                continue;
            // One float for each four bytes. Four textured vertices of six words give 24 floats
            // and four coloured ones of four words give 16, which is how the tests tell the two
            // kinds of quad apart.
            std::vector<float> values(call.mVertices.size() / 4);
            std::memcpy(values.data(), call.mVertices.data(), values.size() * 4);
            draws.push_back(values);
        }
        return draws;
    }
    void Draw(CGameObject& ioObject)
    {
        // Drops the calls of earlier frames, so one sprite drawn once shows up as exactly one
        // draw.
        mSystem->GetLastDevice()->ClearCalls();
        mRenderer.BeginScene();
        ioObject.Render();
        mRenderer.EndScene();
    }

    CConfigMan mConfig;
    CFixedDisplay mDisplay;
    CRecordingSystem* mSystem = nullptr;
    // Declared last, so it is destroyed first, while the config and the display handed over with
    // it in SetUp still exist.
    CRenderer mRenderer{EGfxBackend::Recording};
};
} // namespace

TEST_F(SpriteOnRecordingDevice, TexturedSpritesDrawTheirSnappedQuad)
{
    CTestControl sprite("s");
    sprite.FinishCreation();
    sprite.SetSize(CVector2(4, 2));
    sprite.SetPosition(CVector2(12.3f, 0.6f)); // corner 10.3;-0.4: moved by -0.3;0.4 to 10;0
    MaterialOf(sprite).SetTexture(MakeTexture(2, 2, std::vector<uint32_t>(4, 0xFF00FF00)));
    MaterialOf(sprite).GetTexRectProperty().Set(CRectF(0, 0, 0.5f, 1));
    MaterialOf(sprite).GetColorProperty().Set(CRGBA(10, 20, 30, 40));
    Draw(sprite);
    std::vector<std::vector<float>> draws = DrawnVertices();
    ASSERT_EQ(1u, draws.size());
    ASSERT_EQ(24u, draws[0].size()) << "four textured vertices";
    // Local corners: x -2.3..1.7, y -0.6..1.4; vertex 0 is the top-left with (u1, v1).
    const float expected[4][2] = {{-2.3f, 1.4f}, {-2.3f, -0.6f}, {1.7f, -0.6f}, {1.7f, 1.4f}};
    // The texture rectangle ends at u 0.5, so the right-hand vertices stop there. v is 0 at the
    // top and 1 at the bottom, the opposite way to world y.
    const float uv[4][2] = {{0, 0}, {0, 1}, {0.5f, 1}, {0.5f, 0}};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_NEAR(expected[i][0], draws[0][size_t(i * 6)], 1e-5) << i;
        EXPECT_NEAR(expected[i][1], draws[0][size_t(i * 6 + 1)], 1e-5) << i;
        uint32_t color = 0;
        // Word 3 of a vertex is a packed 32-bit colour that was copied out as a float. Its bits
        // are copied back, since converting the number would change them.
        std::memcpy(&color, &draws[0][size_t(i * 6 + 3)], 4);
        EXPECT_EQ(CRGBA(10, 20, 30, 40).ToDXColor(), color);
        EXPECT_FLOAT_EQ(uv[i][0], draws[0][size_t(i * 6 + 4)]);
        EXPECT_FLOAT_EQ(uv[i][1], draws[0][size_t(i * 6 + 5)]);
    }
    // In world units the corners are whole.
    EXPECT_NEAR(10, draws[0][0] + sprite.GetWorldMatrix().m[6], 1e-5);
    // Index 7 is the y of vertex 1, the bottom-left one: -0.6 plus the world translation 0.6 gives
    // 0. Elements 6 and 7 of the matrix hold the translation.
    EXPECT_NEAR(0, draws[0][7] + sprite.GetWorldMatrix().m[7], 1e-5);
    EXPECT_EQ(1, sprite.mRebuilds);

    // The quad is kept while nothing changes.
    Draw(sprite);
    EXPECT_EQ(1, sprite.mRebuilds);
    // It is not the move itself that rebuilds: the corner is now 10;-1, already whole, so the
    // applied offset goes from -0.3;0.4 to 0;0 and the local vertices change.
    sprite.SetPosition(CVector2(12, 0));
    Draw(sprite);
    EXPECT_EQ(2, sprite.mRebuilds);
    MaterialOf(sprite).GetColorProperty().Set(CRGBA(1, 2, 3, 4));
    Draw(sprite);
    // The colour is stored in every vertex, so a new colour needs a new quad even though the
    // geometry stays the same.
    EXPECT_EQ(3, sprite.mRebuilds);
    // The material drew another sprite in between: the quad is rebuilt.
    CTestControl other("o");
    other.FinishCreation();
    MaterialOf(sprite).Render(&other);
    Draw(sprite);
    EXPECT_EQ(4, sprite.mRebuilds);
    // The count on `other` is 1 because the material had to build that sprite's quad, and this
    // took the place of the one it had kept for `sprite`.
    EXPECT_EQ(1, other.mRebuilds);
    sprite.ShowHover();
    Draw(sprite);
    EXPECT_EQ(5, sprite.mRebuilds) << "the hover material draws it for the first time";
    draws = DrawnVertices();
    ASSERT_EQ(1u, draws.size());
    EXPECT_EQ(16u, draws[0].size()) << "the untextured hover material fills the rectangle";
}

// The quad lies in local space: a move rebuilds it only when it changes the applied snap offset, whether
// the sprite or a parent moved; the snap itself is brought up to date at the draw.
TEST_F(SpriteOnRecordingDevice, MovesRebuildTheQuadOnlyWhenTheSnapChanges)
{
    struct TCase
    {
        const char* mWhat;
        float mAngle;
        CVector2 mOwnMove;
        CVector2 mParentMove;
        // Unturned, the corner starts at 10;0. A move of 0.3 puts it at 10.3 and the offset goes
        // from 0 to -0.3, so the quad is rebuilt. A move of 3;-2 gives 13;-2 and the offset stays
        // 0. A turned sprite does not snap, so its offset is 0 before and after.
        bool mRebuilt;
    };
    // Size 4;2 at 12;1 under a parent at 0;0: the corner lies on whole units.
    const TCase cases[] = {
        {"whole units", 0, CVector2(3, -2), CVector2(), false},
        {"a fraction", 0, CVector2(0.3f, 0), CVector2(), true},
        {"the parent by whole units", 0, CVector2(), CVector2(5, 1), false},
        {"the parent by a fraction", 0, CVector2(), CVector2(0, 0.25f), true},
        {"turned, by a fraction", 0.5f, CVector2(0.3f, 0.7f), CVector2(), false},
        {"turned, the parent by a fraction", 0.5f, CVector2(), CVector2(0.3f, 0), false},
    };
    for (const TCase& c : cases)
    {
        CGameObject parent("layer");
        // Not deleted here: each round's `parent` takes the sprite over and ends with the round.
        auto* sprite = new CTestControl("s");
        sprite->FinishCreation();
        ASSERT_TRUE(sprite->SetParent(&parent));
        sprite->SetSize(CVector2(4, 2));
        sprite->SetPosition(CVector2(12, 1));
        sprite->SetAngle(c.mAngle);
        MaterialOf(*sprite).SetTexture(MakeTexture(2, 2, std::vector<uint32_t>(4, 0xFF00FF00)));
        Draw(parent);
        // The count is taken after the first frame, so the check below measures only what the move
        // caused.
        const int before = sprite->mRebuilds;
        const std::vector<std::vector<float>> first = DrawnVertices();

        // Both moves happen before a single draw, and the offset is settled at that draw, so at
        // most one rebuild is expected.
        sprite->SetPosition(sprite->GetPosition() + c.mOwnMove);
        parent.SetPosition(parent.GetPosition() + c.mParentMove);
        Draw(parent);
        EXPECT_EQ(before + (c.mRebuilt ? 1 : 0), sprite->mRebuilds) << c.mWhat;
        const std::vector<std::vector<float>> second = DrawnVertices();
        ASSERT_EQ(1u, second.size()) << c.mWhat;
        if (!c.mRebuilt)
        {
            // Compared as bytes: the colour words read as floats are not numbers.
            ASSERT_EQ(first[0].size(), second[0].size()) << c.mWhat;
            EXPECT_EQ(0, std::memcmp(first[0].data(), second[0].data(), first[0].size() * sizeof(float)))
                << c.mWhat << ": the same local quad";
        }
        // Unturned, the drawn corner lies on whole world units after every move.
        if (c.mAngle == 0)
        {
            // Read after the draw, when the position and the snap are both up to date. Vertex 0
            // gives the left edge and vertex 1 (index 7) the bottom edge; adding the translation
            // puts them in world units.
            const float* world = sprite->GetWorldMatrix().m;
            EXPECT_NEAR(std::round(second[0][0] + world[6]), second[0][0] + world[6], 1e-4) << c.mWhat;
            EXPECT_NEAR(std::round(second[0][7] + world[7]), second[0][7] + world[7], 1e-4) << c.mWhat;
        }
    }
}

TEST_F(SpriteOnRecordingDevice, UntexturedSpritesFillTheirRectangle)
{
    std::unique_ptr<CSprite> sprite = MakeSprite();
    sprite->SetSize(CVector2(6, 4));
    sprite->SetPivot(CVector2(1, 0));
    sprite->SetPosition(CVector2(10.6f, 5)); // corner 6.6;3: moved by 0.4;0
    MaterialOf(*sprite).GetColorProperty().Set(CRGBA(200, 100, 50, 255));
    Draw(*sprite);
    std::vector<std::vector<float>> draws = DrawnVertices();
    ASSERT_EQ(1u, draws.size());
    ASSERT_EQ(16u, draws[0].size()) << "four coloured vertices";
    // Centre applied offset - pivot = -0.6;0, size 6;4.
    EXPECT_NEAR(-3.6f, draws[0][0], 1e-5);
    // Vertices here are four words long and begin at the bottom-left, unlike the textured quad,
    // which begins at the top-left. Index 8 starts vertex 2, the top-right corner: x = -0.6 + 3 =
    // 2.4, y = 0 + 2 = 2.
    EXPECT_NEAR(-2, draws[0][1], 1e-5);
    EXPECT_NEAR(2.4f, draws[0][8], 1e-5);
    EXPECT_NEAR(2, draws[0][9], 1e-5);
    uint32_t color = 0;
    std::memcpy(&color, &draws[0][3], 4);
    EXPECT_EQ(CRGBA(200, 100, 50, 255).ToDXColor(), color);

    // An invisible sprite draws nothing.
    sprite->SetVisible(false);
    Draw(*sprite);
    // Draw cleared the record first, so an empty list means that this frame drew nothing.
    EXPECT_TRUE(DrawnVertices().empty());
}

namespace
{
// The renderer on the OpenGL device through SDL's offscreen driver, windowed at 1024 x 768: world units
// are pixels, y up.
class SpritePixels : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Must come before the first window is created, as SDL picks its video driver when its
        // video part starts up.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        // One GL window stays for the whole process: Mesa unloads its driver with the last GL window, and
        // LeakSanitizer would then report the driver's allocations.
        static CPlatformWindow* sKeepAlive = []
        {
            // The static's initialiser runs once, in the first SetUp of the process. The window is
            // never deleted, and the static pointer keeps it reachable, so it is not itself
            // reported as a leak.
            auto* window = new CPlatformWindow();
            window->Create("keep-alive", TScreenRect{0, 0, 16, 16}, true);
            return window;
        }();
        (void)sKeepAlive;
        // The settings, the config manager and the display query are all in place before Init, and
        // windowed mode has to be chosen by then.
        mConfig.GetDefaultSettings().SetFullscreen(false);
        SetConfigMan(&mConfig);
        mRenderer.GetDisplayModes()->SetQuery(&mDisplay);
        SetRenderer(&mRenderer);
        ASSERT_TRUE(mRenderer.Init());
        ASSERT_TRUE(mRenderer.CheckDevice());
        mRenderer.Clear();
        // The scene stays open when SetUp returns, so a test just renders its sprites and then
        // calls Finish, which closes it.
        mRenderer.BeginScene();
    }
    void TearDown() override
    {
        SetRenderer(nullptr);
        SetConfigMan(nullptr);
    }

    // Call once, after the last sprite is rendered and before the first AtWorld: it ends the scene
    // and copies the back buffer into mPixels. It returns void because the ASSERT macros need
    // that.
    void Finish()
    {
        mRenderer.EndScene();
        GfxSurfacePtr backBuffer;
        ASSERT_EQ(mRenderer.GetDevice()->GetRenderTarget(0, backBuffer), GFX_OK);
        TGfxSurfaceDesc desc;
        backBuffer->GetDesc(&desc);
        mWidth = int(desc.Width);
        ASSERT_EQ(backBuffer->ReadPixels(mPixels), GFX_OK);
    }
    // The pixel at world x, and the pixel row of world y's unit (y up).
    uint32_t AtWorld(int iX, int iY) const { return mPixels[size_t(767 - iY) * size_t(mWidth) + size_t(iX)]; }

    CConfigMan mConfig;
    CFixedDisplay mDisplay;
    CRenderer mRenderer{EGfxBackend::OpenGL};
    // One 0xAARRGGBB value per pixel, rows from the top. World y counts from the bottom, so in a
    // height of 768 world y 0 is row 767 and world y 300 is row 467.
    std::vector<uint32_t> mPixels;
    int mWidth = 0;
};

// Red comes from the column and green from the row, so no two texels are alike and a shift by a
// single texel shows up. Texel x 1, y 2 is 0xFF0F1E21: red 15, green 30, blue 7 + 26 = 33. iSize
// may be at most 18, since 17 * 15 = 255 is the last step that fits a channel.
std::vector<uint32_t> Distinct(int iSize)
{
    std::vector<uint32_t> texels(size_t(iSize * iSize));
    for (int y = 0; y < iSize; ++y)
        for (int x = 0; x < iSize; ++x)
            texels[size_t(y * iSize + x)] = 0xFF000000u | uint32_t(x * 15) << 16 | uint32_t(y * 15) << 8 |
                                            uint32_t((x * 7 + y * 13) & 0xFF);
    return texels;
}
} // namespace

TEST_F(SpritePixels, SnappedSpritesShowTheirTextureTexelForPixel)
{
    const int size = 16;
    const std::vector<uint32_t> texels = Distinct(size);
    // Corners at 100.3;200.3 and 300.3;200.3: the first snaps, the second does not.
    std::unique_ptr<CSprite> snapped = MakeSprite("snapped");
    std::unique_ptr<CSprite> loose = MakeSprite("loose");
    for (CSprite* sprite : {snapped.get(), loose.get()})
    {
        sprite->SetSize(CVector2(float(size), float(size)));
        MaterialOf(*sprite).SetTexture(MakeTexture(size, size, texels));
    }
    // The corner is 108.3 - 8 = 100.3 and 208.3 - 8 = 200.3, which snaps to 100;200. The loose
    // sprite has the same fractions, so the two differ only in texel_to_pixel.
    snapped->SetPosition(CVector2(108.3f, 208.3f));
    loose->SetTexelToPixel(false);
    loose->SetPosition(CVector2(308.3f, 208.3f));
    std::unique_ptr<CSprite> fill = MakeSprite("fill");
    fill->SetSize(CVector2(10, 6));
    fill->SetPosition(CVector2(505.4f, 303.4f)); // corner 500.4;300.4, snapped to 500;300
    MaterialOf(*fill).GetColorProperty().Set(CRGBA(255, 0, 0, 255));
    snapped->Render();
    loose->Render();
    fill->Render();
    // Nothing can be read back before this, and all three sprites have to be rendered by now.
    Finish();

    int wrongSnapped = 0;
    int wrongLoose = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            // Texture row 0 is the top row: world y 200 + size - 1 - row.
            const uint32_t texel = texels[size_t(y * size + x)];
            // Texture row 0 is compared at world y 215 and row 15 at world y 200. Each mismatch
            // adds 1, so one number reports on all 256 pixels.
            wrongSnapped += AtWorld(100 + x, 200 + size - 1 - y) != texel;
            wrongLoose += AtWorld(300 + x, 200 + size - 1 - y) != texel;
        }
    EXPECT_EQ(0, wrongSnapped);
    // Only more than 128 of the 256 pixels have to differ; the exact number is left open.
    EXPECT_GT(wrongLoose, size * size / 2) << "unsnapped, the texels fall between pixels";

    // The scanned area, 20 x 17 pixels, is larger than the fill on every side, so a quad that is
    // shifted or too big is noticed as well. The expected count is 10 * 6 = 60.
    int red = 0;
    for (int y = 295; y < 312; ++y)
        for (int x = 495; x < 515; ++x)
            red += AtWorld(x, y) == 0xFFFF0000u;
    EXPECT_EQ(60, red);
    // The fill covers x 500 to 509 and y 300 to 305. The pixels at 510 and 306 lie just beyond its
    // right and top edges and must stay clear.
    EXPECT_EQ(0xFFFF0000u, AtWorld(500, 300));
    EXPECT_EQ(0xFFFF0000u, AtWorld(509, 305));
    EXPECT_NE(0xFFFF0000u, AtWorld(510, 305));
    EXPECT_NE(0xFFFF0000u, AtWorld(500, 306));
}

// The "sprite" table and the sprite helpers behind it, on a location of the level with two textures.
#include "render/Material.h"
#include "render/TextureMan.h"
#include "scene/Sprite.h"
#include "scene/anim/FrameSequenceAnimation.h"
#include "scriptlib/ScriptTables.h"
#include "tests/level/ScriptTableTest.h"
#include "tests/support/ImageEncoder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// The polygon is a registered object that is no sprite, for the failure cases. In default_color
// the first number is the alpha: after a setColor on spr, getAlpha still gives 200.
const char* const kObjects = "<SPRITE name='spr' size='10;10' default_color='200;10;20;30'/>"
                             "<POLYGON name='poly'><INTERNAL><V position='0;0'/><V position='5;0'/>"
                             "<V position='0;5'/></INTERNAL></POLYGON>";

// A sprite with a material of its own for each visual state, as buttons have.
class CStateSprite : public CSprite
{
public:
    // State 0 gets no material here, so slot 0 of mStates stays null and GetMaterialProperty must
    // leave that state to CSprite.
    explicit CStateSprite(const std::string& iName) : CSprite(iName)
    {
        for (int state = 1; state < 4; ++state)
            mStates[state] =
                std::make_unique<CMaterialProperty>("state" + std::to_string(state), new CMaterial());
    }
    // The notice goes out in this destructor's body, while mStates still holds its materials; the
    // members are destroyed only after the body ends.
    ~CStateSprite() override { NotifyDestroyOnce(); }
    CMaterialProperty* GetMaterialProperty(int iState) override
    {
        // The range check keeps the index inside the array and away from the null slot: 0, 7 or -1
        // all go to the base class.
        return iState >= 1 && iState <= 3 ? mStates[iState].get() : CSprite::GetMaterialProperty(iState);
    }

    std::unique_ptr<CMaterialProperty> mStates[4];
};

// A 2 x 2 PNG of one colour.
std::string SolidPng(uint8_t iRed, uint8_t iGreen, uint8_t iBlue)
{
    // The rows are built as raw PNG data: four pixels of 4 bytes make 16, and one filter byte
    // before each row makes 18.
    TPngSpec png;
    png.mWidth = 2;
    png.mHeight = 2;
    for (int i = 0; i < 4; ++i)
        png.mRows.insert(png.mRows.end(), {iRed, iGreen, iBlue, 255});
    // A PNG row starts with its filter type, and 0 means unfiltered. This insert must come first:
    // it makes the first row 1 + 2 * 4 = 9 bytes long, so the second row's filter byte belongs at
    // offset 9.
    png.mRows.insert(png.mRows.begin(), 0);
    png.mRows.insert(png.mRows.begin() + 9, 0);
    const std::vector<uint8_t> bytes = EncodePng(png);
    return std::string(bytes.begin(), bytes.end());
}

// Opens a room with a plain sprite, a polygon and a button with state materials, and makes each
// known to the scripts as a global: spr, poly and button. Tests change them through Lua and check
// them through Lua or directly through Material and mButton.
class SpriteTable : public CScriptTableTest
{
protected:
    void SetUp() override
    {
        // The image files and textures.xml are written before mTextures.Init(), and the texture
        // manager is set before the room opens. A failed ASSERT in here makes GoogleTest skip the
        // test body.
        mWorld.StartRenderer();
        mWorld.WriteAsset("Textures/red.png", SolidPng(255, 0, 0));
        mWorld.WriteAsset("Textures/blue.png", SolidPng(0, 0, 255));
        mWorld.WriteAsset("textures.xml", "<TEXTURES><TEXTURE ID=\"red\" path=\"Textures/red.png\"/>"
                                          "<TEXTURE ID=\"blue\" path=\"Textures/blue.png\"/></TEXTURES>");
        SetTextureMan(&mTextures);
        ASSERT_TRUE(mTextures.Init());
        OpenRoom(kObjects, {"spr", "poly"});
        // A sprite with state materials, in the room and the level registry.
        CGameObject* layer = mWorld.Find("Room/L");
        mButton = new CStateSprite("button");
        ASSERT_TRUE(layer->GetChildren().Add(mButton));
        ASSERT_NE(-1, mWorld.mLevelMan->GetObjectRegistry().Register(mButton));
        // The button was made in C++, so its global is set by hand. Scripts name an object by its
        // registry ID, a plain number.
        ASSERT_TRUE(mWorld.Run("button = " + std::to_string(mButton->GetRegistryID())));
    }
    void TearDown() override
    {
        // mTextures belongs to this class and is destroyed before the inherited mWorld. The level
        // is therefore unloaded, and the texture manager unset, while mTextures still exists.
        mWorld.mLevelMan->Unload();
        mWorld.mLevelMan->PostUpdate();
        SetTextureMan(nullptr);
    }
    CMaterial& Material(const char* iName, int iState = 0)
    {
        // iName must be a sprite in layer L. For "poly" the cast would give null, and the next
        // line uses the pointer unchecked.
        auto* sprite = dynamic_cast<CSprite*>(mWorld.Find(std::string("Room/L/") + iName));
        return *sprite->GetMaterialProperty(iState)->GetMaterial();
    }

    CTextureMan mTextures;
    CStateSprite* mButton = nullptr;
};

// The order matters, as the names are compared with the library's own table in sequence. The
// numbers are the accepted argument counts in rising order; the test reads just the first and the
// last, so a row holds one count or two neighbouring ones.
const std::vector<std::pair<std::string, std::vector<int>>> kEntries = {
    {"getTexture", {1, 2}},
    {"setTexture", {2, 3}},
    {"getTextureRect", {1, 2}},
    {"setTextureRect", {5, 6}},
    {"getColor", {1, 2}},
    {"setColor", {4, 5}},
    {"getAlpha", {1, 2}},
    {"setAlpha", {2, 3}},
    {"animateColor", {10}},
    {"animateTexture", {4}},
    {"animateTexRect", {10}},
    {"getChangeMaterialWhenAnimation", {1}},
    {"setChangeMaterialWhenAnimation", {2}}};
} // namespace

TEST_F(SpriteTable, EntriesInTableOrderWithTheirCounts)
{
    std::vector<std::string> names;
    for (const auto& entry : kEntries)
        names.push_back(entry.first);
    EXPECT_EQ(names, EntryNames(CSpriteLib::kEntries));
    // Tries one count below the lowest up to one above the highest. For setTextureRect with {5, 6}
    // that is 4 to 7, where 4 and 7 must be refused.
    for (const auto& entry : kEntries)
        for (int count = entry.second.front() - 1; count <= entry.second.back() + 1; ++count)
        {
            std::string call = "sprite." + entry.first;
            for (int i = 0; i < count; ++i)
                call += i == 0 ? ", spr" : ", 0";
            SCOPED_TRACE(call);
            const bool accepted = count == entry.second.front() || count == entry.second.back();
            const std::string refused = "sprite." + entry.first + ": Invalid number of arguments";
            // An accepted count may still end in another error, since the zeros are mere fillers.
            // Only the message about the count is ruled out.
            if (accepted)
                EXPECT_NE(refused, Try(call));
            else
                EXPECT_EQ(refused, Try(call));
        }
}

TEST_F(SpriteTable, ColoursClampAndKeepTheOtherChannels)
{
    // The steps run in order on the same sprite, so a row also depends on those before it. The
    // second row sets alpha to 128 and expects the colour 255,0,10 left by the first. In the
    // fourth, 'a' counts as 0 and 1.9 is cut to 1.
    const struct
    {
        const char* mCall;
        const char* mColor; // getColor
        const char* mAlpha; // getAlpha
    } steps[] = {
        {"sprite.setColor, spr, 300, -5, 10", "255,0,10", "200"},
        {"sprite.setAlpha, spr, 128", "255,0,10", "128"},
        {"sprite.setAlpha, spr, 999", "255,0,10", "255"},
        {"sprite.setColor, spr, 'a', 1.9, 7", "0,1,7", "255"},
        {"sprite.setColor, spr, 1, 2, 3, 7", "1,2,3", "255"}, // state 7 reads as 0
        // Beyond the 32 bits a value still clamps rather than wraps; NaN is no number.
        {"sprite.setAlpha, spr, 2^31", "1,2,3", "255"},
        {"sprite.setAlpha, spr, 9", "1,2,3", "9"},
        {"sprite.setAlpha, spr, 2^32", "1,2,3", "255"},
        {"sprite.setAlpha, spr, 1e300", "1,2,3", "255"},
        {"sprite.setAlpha, spr, -math.huge", "1,2,3", "0"},
        {"sprite.setAlpha, spr, math.huge", "1,2,3", "255"},
        {"sprite.setAlpha, spr, 0/0", "1,2,3", "0"},
        {"sprite.setColor, spr, 2^32 + 1, -2^40, 2^31", "255,0,255", "0"},
        {"sprite.setColor, spr, 1, 2, 3", "1,2,3", "0"},
        {"sprite.setAlpha, spr, 5, -1", "1,2,3", "5"},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.mCall);
        ASSERT_EQ("ok", Try(step.mCall));
        EXPECT_EQ(step.mColor, Value("sprite.getColor(spr)"));
        EXPECT_EQ(step.mAlpha, Value("sprite.getAlpha(spr)"));
    }
    // The same state seen from C++: the last setColor gave 1, 2, 3 and the last setAlpha gave 5,
    // with the alpha last in CRGBA.
    EXPECT_EQ(Material("spr").GetColor(), CRGBA(1, 2, 3, 5));
}

TEST_F(SpriteTable, StatesReachTheirMaterialsOnSpritesThatHaveThem)
{
    // Without a state argument the call works on state 0, the normal material.
    ASSERT_EQ("ok", Try("sprite.setTextureRect, button, 0, 0, 0.5, 1"));
    EXPECT_EQ("0,0,0.5,1", Value("sprite.getTextureRect(button)"));
    ASSERT_EQ("ok", Try("sprite.setTextureRect, button, 0.25, 0, 1, 0.5, 3"));
    EXPECT_EQ("0.25,0,1,0.5", Value("sprite.getTextureRect(button, 3)")) << "the pressed material";
    EXPECT_EQ("0,0,0.5,1", Value("sprite.getTextureRect(button)")) << "the normal one keeps its own";
    EXPECT_EQ(mButton->mStates[3]->GetMaterial()->GetTexRect(), CRectF(0.25f, 0, 1, 0.5f));
    ASSERT_EQ("ok", Try("sprite.setColor, button, 9, 8, 7, 2"));
    EXPECT_EQ("9,8,7", Value("sprite.getColor(button, 2)"));
    // White shows that the 9,8,7 set for state 2 did not reach the normal material.
    EXPECT_EQ("255,255,255", Value("sprite.getColor(button, 7)")) << "7 is read as 0";
    EXPECT_EQ("255,255,255", Value("sprite.getColor(button, -1)"));

    // A plain sprite has one material for every state.
    ASSERT_EQ("ok", Try("sprite.setTextureRect, spr, 0, 0, 0.5, 0.5, 2"));
    // Set through state 2 and read back through state 0, so both must be the same material.
    EXPECT_EQ("0,0,0.5,0.5", Value("sprite.getTextureRect(spr)"));
}

TEST_F(SpriteTable, TexturesByIdAndFailures)
{
    // select('#', ...) counts the results, which tells a call that returns nothing from one that
    // returns nil.
    EXPECT_EQ("0", Value("select('#', sprite.getTexture(spr))")) << "no texture: no value";
    ASSERT_EQ("ok", Try("sprite.setTexture, spr, 'red'"));
    EXPECT_EQ("red", Value("sprite.getTexture(spr)"));
    ASSERT_NE(Material("spr").GetTexture(), nullptr);
    // An unknown ID is no error. It takes away the texture set before, which is why 'red' is set
    // first.
    ASSERT_EQ("ok", Try("sprite.setTexture, spr, 'nothing'"));
    EXPECT_EQ("0", Value("select('#', sprite.getTexture(spr))"));
    EXPECT_EQ(Material("spr").GetTexture(), nullptr);
    ASSERT_EQ("ok", Try("sprite.setTexture, button, 'blue', 1"));
    EXPECT_EQ("blue", Value("sprite.getTexture(button, 1)"));
    // The texture went to state 1 alone, so the normal material still has none.
    EXPECT_EQ("0", Value("select('#', sprite.getTexture(button))"));

    // The texts are compared exactly, and some entries write "sprite" where others write "Sprite".
    // The targets are an ID with no sprite (77), an object of another class (poly) and a value
    // that is no ID ('x').
    const struct
    {
        const char* mCall;
        const char* mError;
    } failures[] = {
        {"sprite.getAlpha, 77", "sprite.getAlpha failed: sprite not found"},
        {"sprite.getTexture, 77", "sprite.getTexture failed: sprite not found"},
        {"sprite.getColor, poly", "sprite.getColor failed: Sprite not found"},
        {"sprite.setTexture, poly, 'red'", "sprite.setTexture failed: Sprite not found"},
        {"sprite.animateColor, 77, 0, 0, 0, 0, 0, 0, 0, 0, 1",
         "sprite.animateColor failed: Sprite not found"},
        {"sprite.getChangeMaterialWhenAnimation, 'x'",
         "sprite.getChangeMaterialWhenAnimation failed: Sprite not found"},
    };
    for (const auto& failure : failures)
        EXPECT_EQ(failure.mError, Try(failure.mCall));
}

TEST_F(SpriteTable, AnimationsDriveTheNormalMaterialAndAreReleased)
{
    // Four channels to start from, four to end with, alpha last, then the seconds: here alpha goes
    // from 255 to 0 in 2 s.
    ASSERT_EQ("ok", Try("sprite.animateColor, spr, 255, 255, 255, 255, 255, 255, 255, 0, 2"));
    // The inner parentheses make Lua turn an empty result into one nil, which tostring can then
    // take.
    EXPECT_EQ("nil", Value("(sprite.animateColor(spr, 255, 255, 255, 255, 255, 255, 255, 0, 2))"))
        << "no value; a second one replaces the first";
    // Halfway, alpha is 127.5, which is expected as 128. The next step brings the total to 2.1 s,
    // past the end, where alpha must rest at 0.
    mWorld.Advance(1.0);
    EXPECT_EQ(Material("spr").GetColor().alpha, 128);
    mWorld.Advance(1.1);
    EXPECT_EQ(Material("spr").GetColor().alpha, 0);
    EXPECT_EQ(mWorld.Find("Room/L/spr")->GetAnimations().GetAnimations().size(), 0u)
        << "released after it ends";

    ASSERT_EQ("ok", Try("sprite.animateTexRect, spr, 0, 0, 1, 1, 0.5, 0.5, 1, 1, 1"));
    mWorld.Advance(0.5);
    // Half of the one second from 0,0,1,1 to 0.5,0.5,1,1 gives 0.25,0.25,1,1.
    EXPECT_EQ(Material("spr").GetTexRect(), CRectF(0.25f, 0.25f, 1, 1));
    // Takes the rectangle animation to 1.1 s, past its end, before the next one starts and front()
    // is read.
    mWorld.Advance(0.6);

    // The cross-fade of two textures over 1.5 s: a smooth two-frame sequence on the normal material.
    ASSERT_EQ("ok", Try("sprite.animateTexture, spr, 'red', 'blue', 1.5"));
    auto* sequence = dynamic_cast<CFrameSequenceAnimation*>(
        mWorld.Find("Room/L/spr")->GetAttachedAnimations().GetAnimations().front());
    ASSERT_NE(sequence, nullptr);
    EXPECT_EQ(sequence->GetDuration(), 1.5f);
    EXPECT_EQ(sequence->GetFrames().size(), 2u);
    EXPECT_TRUE(sequence->GetSmooth());
    EXPECT_EQ(sequence->GetSmoothFactor(), 1.0f);
    EXPECT_EQ(Material("spr").GetKind(), MaterialKindSmooth);
    mWorld.Advance(1.0);
    EXPECT_TRUE(sequence->IsPlaying());
    // At 1.6 s the 1.5 s sequence is over and released, so the old pointer must not be used again
    // until it is assigned anew below.
    mWorld.Advance(0.6);
    EXPECT_EQ(mWorld.Find("Room/L/spr")->GetAnimations().GetAnimations().size(), 0u);
    // Unknown IDs give no frame.
    ASSERT_EQ("ok", Try("sprite.animateTexture, spr, 'x', 'y', 1"));
    sequence = dynamic_cast<CFrameSequenceAnimation*>(
        mWorld.Find("Room/L/spr")->GetAttachedAnimations().GetAnimations().front());
    ASSERT_NE(sequence, nullptr);
    // The call still succeeds and attaches an animation, only one without frames.
    EXPECT_TRUE(sequence->GetFrames().empty());
}

TEST_F(SpriteTable, ChangeMaterialWhenAnimationTakesOnlyBooleans)
{
    EXPECT_EQ("true", Value("sprite.getChangeMaterialWhenAnimation(spr)"));
    ASSERT_EQ("ok", Try("sprite.setChangeMaterialWhenAnimation, spr, false"));
    EXPECT_EQ("false", Value("sprite.getChangeMaterialWhenAnimation(spr)"));
    // The value was set to false just before, so a true afterwards shows that the call changed it
    // and was not merely ignored.
    ASSERT_EQ("ok", Try("sprite.setChangeMaterialWhenAnimation, spr, 0"));
    EXPECT_EQ("true", Value("sprite.getChangeMaterialWhenAnimation(spr)")) << "0 is no boolean: the default";
}

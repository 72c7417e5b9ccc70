// The "lightMask" table on the game manager's light mask, over a location of the level.
#include "render/Material.h"
#include "render/TextureMan.h"
#include "scene/LightMask.h"
#include "scene/Sprite.h"
#include "scriptlib/ScriptTables.h"
#include "tests/level/ScriptTableTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Calls the light mask's script functions from Lua and compares both the text they return and the
// state of the mask in C++. Every test starts from a room with one sprite and one polygon, since
// some functions accept only sprites while others accept any object. Calls go through Try, which
// gives "ok" or the error text, and results are read back through Value. The mask belongs to the
// game manager, so it is reached through Mask() and not through the level.
const char* const kObjects =
    "<SPRITE name='glow' angle='0.5' scale='2;3' size='64;32' visible='0' "
    "default_color='100;1;2;3'/>"
    "<POLYGON name='poly' position='7;8'><INTERNAL><V position='0;0'/><V position='5;0'/>"
    "<V position='0;5'/></INTERNAL></POLYGON>";

class LightMaskTable : public CScriptTableTest
{
protected:
    // The names listed here are the ones the tests then use as bare words in their script calls,
    // standing for the objects' IDs.
    void SetUp() override { OpenRoom(kObjects, {"glow", "poly"}); }
    CLightMask& Mask() { return mWorld.mGameMan->GetLightMask(); }
};

// Each entry is paired with the exact number of arguments it takes. The order counts too, because
// the names are compared with the library's own table as a list.
const std::vector<std::pair<std::string, int>> kEntries = {{"isEnabled", 0},
                                                           {"setEnabled", 1},
                                                           {"getClearColor", 0},
                                                           {"setClearColor", 4},
                                                           {"getMaskPosition", 0},
                                                           {"setMaskPosition", 2},
                                                           {"getMaskTexture", 0},
                                                           {"setMaskTexture", 1},
                                                           {"setMaskPropertiesLocation", 1},
                                                           {"setMaskPropertiesGUI", 1},
                                                           {"setObjectLocation", 1},
                                                           {"setObjectGUI", 1},
                                                           {"resetObject", 0},
                                                           {"animateClearColor", 5},
                                                           {"stopAnimationClearColor", 0}};
} // namespace

TEST_F(LightMaskTable, EntriesInTableOrderWithTheirCounts)
{
    std::vector<std::string> names;
    for (const auto& entry : kEntries)
        names.push_back(entry.first);
    EXPECT_EQ(names, EntryNames(CLightMaskLib::kEntries));
    for (const auto& entry : kEntries)
        for (int count = entry.second == 0 ? 0 : entry.second - 1; count <= entry.second + 1; ++count)
        {
            std::string call = "lightMask." + entry.first;
            // The first argument is a real object so that functions wanting an ID get one; the
            // rest are zeros.
            for (int i = 0; i < count; ++i)
                call += i == 0 ? ", glow" : ", 0";
            SCOPED_TRACE(call);
            const std::string refused = "lightMask." + entry.first + ": Invalid number of arguments";
            // With the right count a call may still fail for another reason, so it only has to
            // avoid the count error.
            if (count == entry.second)
                EXPECT_NE(refused, Try(call));
            else
                EXPECT_EQ(refused, Try(call));
        }
    EXPECT_EQ("lightMask.isEnabled: Invalid number of arguments", Try("lightMask.isEnabled, 1"));
}

TEST_F(LightMaskTable, EnabledColourAndPosition)
{
    EXPECT_EQ("false", Value("lightMask.isEnabled()"));
    // Only the Lua boolean true enables the mask; the number 1 and the string 'true' both switch
    // it off. The third row enables it again so that the last row has something to switch off.
    const struct
    {
        const char* mCall;
        const char* mEnabled;
    } flags[] = {{"lightMask.setEnabled, true", "true"},
                 {"lightMask.setEnabled, 1", "false"},
                 {"lightMask.setEnabled, true", "true"},
                 {"lightMask.setEnabled, 'true'", "false"}};
    for (const auto& flag : flags)
    {
        ASSERT_EQ("ok", Try(flag.mCall));
        EXPECT_EQ(flag.mEnabled, Value("lightMask.isEnabled()")) << flag.mCall;
    }

    // Opaque black is the colour before any script sets one.
    EXPECT_EQ("0,0,0,255", Value("lightMask.getClearColor()"));
    // Components are held within 0 to 255, so 300 becomes 255.
    ASSERT_EQ("ok", Try("lightMask.setClearColor, 0, 0, 0, 300"));
    EXPECT_EQ("0,0,0,255", Value("lightMask.getClearColor()"));
    // Below the range gives 0, a fraction is cut off (12.9 becomes 12) and text that is no number
    // counts as 0; none of these is an error.
    ASSERT_EQ("ok", Try("lightMask.setClearColor, -4, 12.9, 'x', 7"));
    EXPECT_EQ("0,12,0,7", Value("lightMask.getClearColor()"));

    ASSERT_EQ("ok", Try("lightMask.setMaskPosition, 1.5, -2"));
    EXPECT_EQ("1.5,-2", Value("lightMask.getMaskPosition()"));
    // The position is not just stored: the mask's sprite is moved along with it.
    EXPECT_EQ(Mask().GetMaskSprite()->GetPosition(), CVector2(1.5f, -2));
}

TEST_F(LightMaskTable, MaskPropertiesNeedASpriteWhileTheLightObjectTakesAnyObject)
{
    // The position is set first, so that the checks below can tell whether taking properties or an
    // object changes it.
    ASSERT_EQ("ok", Try("lightMask.setMaskPosition, 10, 20"));
    // The polygon exists, but an object that is not a sprite is reported in the same way as an ID
    // that names nothing.
    EXPECT_EQ("lightMask.setMaskPropertiesLocation failed: Object not found",
              Try("lightMask.setMaskPropertiesLocation, poly"));
    EXPECT_EQ("lightMask.setMaskPropertiesLocation failed: Object not found",
              Try("lightMask.setMaskPropertiesLocation, 9999"));
    // Size, scale and angle are taken from glow. Its position is not: the mask stays at 10;20.
    ASSERT_EQ("ok", Try("lightMask.setMaskPropertiesLocation, glow"));
    CSprite& sprite = *Mask().GetMaskSprite();
    EXPECT_EQ(sprite.GetSize(), CVector2(64, 32));
    EXPECT_EQ(sprite.GetScale(), CVector2(2, 3));
    EXPECT_FLOAT_EQ(sprite.GetAngle(), 0.5f);
    // The source is hidden and tinted (visible 0, colour 100;1;2;3), yet the mask stays visible
    // and white, so these two are not carried over.
    EXPECT_TRUE(sprite.IsVisible());
    EXPECT_EQ(sprite.GetPosition(), CVector2(10, 20));
    EXPECT_EQ(sprite.GetDefaultMaterialProperty().GetMaterial()->GetColor(), CRGBA(255, 255, 255, 255));

    ASSERT_EQ("ok", Try("lightMask.setObjectLocation, poly"));
    ASSERT_NE(Mask().GetLightObject(), nullptr);
    EXPECT_EQ(Mask().GetLightObject()->GetTypeCode(), GameObjectTypePolygon);
    // The copy is placed at the mask position, not at the polygon's own 7;8.
    EXPECT_EQ(Mask().GetLightObject()->GetPosition(), CVector2(10, 20));
    EXPECT_EQ(mWorld.Find("Room/L/poly")->GetPosition(), CVector2(7, 8)) << "a copy; the original stays";
    // Moving the mask later moves the light object too, so the two stay together.
    ASSERT_EQ("ok", Try("lightMask.setMaskPosition, -1, -1"));
    EXPECT_EQ(Mask().GetLightObject()->GetPosition(), CVector2(-1, -1));
    ASSERT_EQ("ok", Try("object.delete, poly"));
    mWorld.Advance(0.1);
    EXPECT_NE(Mask().GetLightObject(), nullptr) << "deleting the original leaves the copy";
    ASSERT_EQ("ok", Try("lightMask.resetObject"));
    EXPECT_EQ(Mask().GetLightObject(), nullptr);

    // The object glow is in the location but not in the GUI, so the GUI functions do not find it.
    EXPECT_EQ("lightMask.setObjectGUI failed: Object not found", Try("lightMask.setObjectGUI, glow"))
        << "the GUI registry is searched";
    EXPECT_EQ("lightMask.setMaskPropertiesGUI failed: Object not found",
              Try("lightMask.setMaskPropertiesGUI, glow"));
    EXPECT_EQ("lightMask.setObjectLocation failed: Object not found",
              Try("lightMask.setObjectLocation, 'x'"));
}

TEST_F(LightMaskTable, TheGUIEntriesTakeObjectsOfTheGUIRegistry)
{
    // The GUI gets a polygon as well, so that the sprite rule can be checked on this side too.
    mWorld.WriteGUI("Hud", "<GUI><DESKTOP name='Hud'><IMAGE name='icon' size='16;8' angle='0.25'/>"
                           "<POLYGON name='poly'><INTERNAL><V position='0;0'/><V position='5;0'/>"
                           "<V position='0;5'/></INTERNAL></POLYGON></DESKTOP></GUI>");
    ASSERT_TRUE(mWorld.mGUIMan->OpenGUI("Hud"));
    // The GUI objects' IDs are put into the call as numbers, as only the room's objects were given
    // names in SetUp.
    const std::string icon = std::to_string(mWorld.GUIId("Hud/icon"));
    const std::string poly = std::to_string(mWorld.GUIId("Hud/poly"));
    ASSERT_EQ("ok", Try("lightMask.setMaskPosition, 3, 4"));

    ASSERT_EQ("ok", Try("lightMask.setMaskPropertiesGUI, " + icon)) << "a control is a sprite";
    EXPECT_EQ(Mask().GetMaskSprite()->GetSize(), CVector2(16, 8));
    EXPECT_FLOAT_EQ(Mask().GetMaskSprite()->GetAngle(), 0.25f);
    // The same polygon is refused here and accepted as the light object below: only the mask's
    // properties need a sprite.
    EXPECT_EQ("lightMask.setMaskPropertiesGUI failed: Object not found",
              Try("lightMask.setMaskPropertiesGUI, " + poly));

    ASSERT_EQ("ok", Try("lightMask.setObjectGUI, " + poly));
    ASSERT_NE(Mask().GetLightObject(), nullptr);
    EXPECT_EQ(Mask().GetLightObject()->GetTypeCode(), GameObjectTypePolygon);
    EXPECT_EQ(Mask().GetLightObject()->GetPosition(), CVector2(3, 4));
    EXPECT_NE(Mask().GetLightObject(), mWorld.FindGUI("Hud/poly")) << "a copy";
}

TEST_F(LightMaskTable, TextureIdsWithoutErrors)
{
    EXPECT_EQ("", Value("lightMask.getMaskTexture()"));
    // An unknown texture ID must leave the mask without a texture and still count as a successful
    // call.
    ASSERT_EQ("ok", Try("lightMask.setMaskTexture, 'unknown'"));
    EXPECT_EQ("", Value("lightMask.getMaskTexture()")) << "an unknown ID gives no texture, and no error";
    EXPECT_TRUE(Mask().GetMaskTexture().IsNull());
}

TEST_F(LightMaskTable, ClearColourAnimatesFromWhereItIs)
{
    ASSERT_EQ("ok", Try("lightMask.setClearColor, 0, 0, 0, 255"));
    // The last argument is the duration in seconds; the start is the colour at the time of the
    // call, here alpha 255.
    ASSERT_EQ("ok", Try("lightMask.animateClearColor, 0, 0, 0, 0, 2"));
    mWorld.Advance(1.0);
    // After one of two seconds alpha is 255 * 0.5 = 127.5, which is rounded to 128.
    EXPECT_EQ("0,0,0,128", Value("lightMask.getClearColor()"));
    // A colour set meanwhile is overwritten at the next step.
    ASSERT_EQ("ok", Try("lightMask.setClearColor, 9, 9, 9, 9"));
    mWorld.Advance(0.5);
    // At 1.5 s alpha is 255 * 0.25 = 63.75, so 64. The nines have left no trace: each step is
    // worked out from the start colour, not from the present one.
    EXPECT_EQ("0,0,0,64", Value("lightMask.getClearColor()"));
    ASSERT_EQ("ok", Try("lightMask.stopAnimationClearColor"));
    mWorld.Advance(1.0);
    // Stopping freezes the colour where it was; it neither jumps to the target nor goes back to
    // the start.
    EXPECT_EQ("0,0,0,64", Value("lightMask.getClearColor()"));
    ASSERT_EQ("ok", Try("lightMask.animateClearColor, 300, 0, 0, 255, 0.5"));
    // The step goes past the 0.5 s duration, so the colour ends exactly on the target, with the
    // 300 held to 255.
    mWorld.Advance(0.6);
    EXPECT_EQ("255,0,0,255", Value("lightMask.getClearColor()"));
}

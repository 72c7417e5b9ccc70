// The "location" table from Lua, over the location packs of the level manager.
#include "app/LocationPack.h"
#include "scene/Location.h"
#include "scriptlib/ScriptTables.h"
#include "tests/level/ScriptTableTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Runs the location functions from Lua against a level with one open room and a second pack, Hall,
// that is only written out for the tests to load. Event handlers append words to the Lua global
// log, so its text shows which handlers ran and in what order. SetUp resets log and keeps the
// room's pack ID in the global room. The tests then load, unload and switch packs, change
// visibility and hints, and send clicks, checking both the script results and the level manager.
// Removal is finished in the post-update, so some checks are made before it and some after.
class LocationTable : public CScriptTableTest
{
protected:
    void SetUp() override
    {
        // The three sprites cover the same spot. Only a and b carry click_always, and b's handler
        // removes a from the click queue while the click is being delivered.
        OpenRoom("<SPRITE name=\"a\" position=\"300;300\" size=\"100;100\" click_always=\"1\" "
                 "on_click=\"log = log .. 'a '\"/>"
                 "<SPRITE name=\"b\" position=\"300;300\" size=\"100;100\" click_always=\"1\" "
                 "on_click=\"log = log .. 'b ' location.deleteFromClickQueue(a)\"/>"
                 "<SPRITE name=\"c\" position=\"300;300\" size=\"100;100\" on_click=\"log = log .. 'c '\"/>",
                 {"a", "b", "c"});
        // Hall records its script and each of its events separately, and asks for deferred
        // resource loading, which the room does not.
        mWorld.WriteLocation("Hall",
                             "<LOCATION name=\"Hall\" on_init=\"log = log .. 'hall.init '\" "
                             "on_load=\"log = log .. 'hall.load '\" "
                             "on_setcurrent=\"log = log .. 'hall.current '\" hint_font_id=\"none\" "
                             "deferred_resource_loading=\"1\"><LAYER name=\"L\"/></LOCATION>"
                             "<SCRIPTS><S name=\"hall.lua\"/></SCRIPTS>",
                             {{"hall.lua", "log = log .. 'hall.script '"}});
        // The global log has to be a string before any handler runs, because joining text to nil
        // is an error in Lua.
        ASSERT_TRUE(mWorld.Run("log = '' room = location.getIDByName('Room')"));
    }
    CLevelMan& Level() { return *mWorld.mLevelMan; }
};
} // namespace

TEST_F(LocationTable, EntriesAndTheirCounts)
{
    // The names must match the library's table in this order; the number is the count of
    // arguments, for setHintBackColor the smaller of its two.
    const std::vector<std::pair<std::string, int>> entries = {
        {"getIDByName", 1},
        {"getCurrentID", 0},
        {"getObjectIDByPath", 2},
        {"load", 1},
        {"unload", 1},
        {"setCurrent", 1},
        {"resetCurrent", 0},
        {"getVisible", 1},
        {"setVisible", 2},
        {"getHintTextColor", 1},
        {"setHintTextColor", 4},
        {"getHintBackColor", 1},
        {"setHintBackColor", 4},
        {"getHintFont", 1},
        {"setHintFont", 2},
        {"clearClickQueue", 0},
        {"deleteFromClickQueue", 1},
        {"isDeferredResourceLoading", 1},
        {"getResourceLoadingState", 1},
        {"isResourcesLoaded", 1},
        {"loadResources", 1},
    };
    std::vector<std::string> names;
    for (const auto& entry : entries)
        names.push_back(entry.first);
    EXPECT_EQ(EntryNames(CLocationLib::kEntries), names);
    // The entries that take a pack ID; setHintBackColor takes 4 or 5, load and unload would change the
    // level, the others take nothing.
    std::vector<std::pair<std::string, int>> counted;
    // Entries without arguments are left out as well; they are called with one argument too many
    // further down.
    for (const auto& entry : entries)
        if (entry.second > 0 && entry.first != "setHintBackColor" && entry.first != "load" &&
            entry.first != "unload")
            counted.push_back(entry);
    ExpectCounts("location", counted, "room");
    // The expected text is built from the part before the first comma, which is the function's
    // name. For setHintBackColor, 3 and 6 arguments lie just outside the accepted 4 and 5.
    for (const std::string call :
         {"location.getCurrentID, 1", "location.resetCurrent, 1", "location.clearClickQueue, 1",
          "location.setHintBackColor, room, 1, 2", "location.setHintBackColor, room, 1, 2, 3, 4, 5"})
        EXPECT_EQ(call.substr(0, call.find(',')) + ": Invalid number of arguments", Try(call)) << call;
    EXPECT_EQ("ok", Try("location.setHintBackColor, room, 1, 2, 3, 4"));
    EXPECT_EQ("location.load: Invalid number of arguments", Try("location.load"));
    // Both wrong counts for load and unload are turned down, so the room is still there
    // afterwards.
    EXPECT_EQ("location.unload: Invalid number of arguments", Try("location.unload, room, 1"));
}

TEST_F(LocationTable, IDsOfPacksAndObjects)
{
    EXPECT_EQ(Value("room == location.getCurrentID()"), "true");
    // Names are compared with case, so 'room' does not find Room. An unknown name gives -1.
    EXPECT_EQ(Value("location.getIDByName('Nowhere'), location.getIDByName('room')"), "-1,-1");
    EXPECT_EQ(Value("location.getObjectIDByPath(room, 'L/a') == a"), "true");
    // A missing object gives 4294967295, which is -1 as an unsigned 32-bit number, unlike the
    // plain -1 of getIDByName. Paths start below the location, so one that begins with the
    // location's own name finds nothing.
    EXPECT_EQ(Value("location.getObjectIDByPath(room, 'L/zz'), location.getObjectIDByPath(room, 'Room/L/a')"),
              "4294967295,4294967295");
    // A path with '..' is not resolved: it finds nothing even though it would lead back to an
    // existing object.
    EXPECT_EQ(Value("location.getObjectIDByPath(room, '') == object.getIDByPath('Room'), "
                    "location.getObjectIDByPath(room, 'L/../L/a')"),
              "true,4294967295");
    // Wrong types such as text or nil, and the ID of an object where a pack is wanted, all end in
    // the same "not found" error. The exact wording counts, including the small or capital letter
    // after "failed:", which differs between functions.
    const struct
    {
        const char* mCall;
        const char* mError;
    } failures[] = {
        {"location.getObjectIDByPath, 4294967295, 'L/a'",
         "location.getObjectIDByPath failed: location pack not found"},
        {"location.getObjectIDByPath, a, 'L/a'",
         "location.getObjectIDByPath failed: location pack not found"},
        {"location.setCurrent, 4294967295", "location.setCurrent failed: Location pack not found"},
        {"location.setCurrent, -1", "location.setCurrent failed: Location pack not found"},
        {"location.unload, 'x'", "location.unload failed: Location pack not found"},
        {"location.getVisible, room + 1000", "location.getVisible failed: Location pack not found"},
        {"location.getHintFont, a", "location.getHintFont failed: Location pack not found"},
        {"location.loadResources, nil", "location.loadResources failed: Location pack not found"},
        {"location.deleteFromClickQueue, 4294967295",
         "location.deleteFromClickQueue failed: object not found"},
        {"location.deleteFromClickQueue, 'a'", "location.deleteFromClickQueue failed: object not found"},
    };
    for (const auto& failure : failures)
        EXPECT_EQ(failure.mError, Try(failure.mCall)) << failure.mCall;
}

TEST_F(LocationTable, LoadingUnloadingAndTheCurrentLocation)
{
    EXPECT_EQ("ok", Try("location.load, 'Hall'"));
    // The order is fixed: the pack's script runs first, then on_init, then on_load. on_setcurrent
    // does not run, as loading does not make the pack current.
    EXPECT_EQ(mWorld.Global("log"), "hall.script hall.init hall.load ");
    // The ID is fetched after loading, since a pack has none before, and log is emptied for the
    // next check.
    ASSERT_TRUE(mWorld.Run("hall = location.getIDByName('Hall') log = ''"));
    EXPECT_EQ(Value("hall ~= room, hall ~= -1"), "true,true");
    EXPECT_EQ(Value("room == location.getCurrentID()"), "true") << "a loaded pack is not made current";

    // setCurrent runs on_setcurrent, again when it is current already.
    ASSERT_EQ("ok", Try("location.setCurrent, hall"));
    // The second call is not skipped although Hall is already current, so on_setcurrent has to
    // cope with running more than once.
    ASSERT_EQ("ok", Try("location.setCurrent, hall"));
    EXPECT_EQ(mWorld.Global("log"), "hall.current hall.current ");
    EXPECT_EQ(Value("location.getCurrentID() == hall"), "true");
    ASSERT_EQ("ok", Try("location.resetCurrent"));
    // Without a current location the ID is 4294967295, not -1, so scripts must not compare it with
    // -1.
    EXPECT_EQ(Value("location.getCurrentID()"), "4294967295");

    // Unloading the current location: no ID at once, although it stays current until the post-update.
    ASSERT_EQ("ok", Try("location.setCurrent, hall"));
    ASSERT_EQ("ok", Try("location.unload, hall"));
    // Scripts see the pack as gone straight away, by ID and by name.
    EXPECT_EQ(Value("location.getCurrentID(), location.getIDByName('Hall')"), "4294967295,-1");
    // C++ code that holds the current location can go on using it until the post-update, which
    // then clears the pointer.
    EXPECT_NE(Level().GetCurrentLocation(), nullptr);
    mWorld.PostUpdate();
    EXPECT_EQ(Level().GetCurrentLocation(), nullptr);

    // Loading a pack whose root is named like its folder replaces it: new IDs, its start again.
    const int32_t oldA = mWorld.Id("Room/L/a");
    ASSERT_TRUE(mWorld.Run("log = ''"));
    // The new version has only a, so b must be gone after loading if the old content was really
    // replaced and not merged.
    mWorld.WriteRoom("Room", "<SPRITE name=\"a\"/>", "on_init=\"log = log .. 'room.init '\"");
    EXPECT_EQ("ok", Try("location.load, 'Room'"));
    // The post-update clears away the replaced pack before the paths are looked up again.
    mWorld.PostUpdate();
    EXPECT_EQ(mWorld.Global("log"), "room.init ");
    EXPECT_NE(mWorld.Id("Room/L/a"), -1);
    EXPECT_NE(mWorld.Id("Room/L/a"), oldA);
    EXPECT_EQ(mWorld.Id("Room/L/b"), -1);
    // The Lua global room still holds the old pack's ID; a script must ask for the ID again after
    // a reload.
    EXPECT_EQ(Value("location.getIDByName('Room') ~= room"), "true");

    // A name that names nothing, or leaves the folder, is named verbatim in the failure.
    const struct
    {
        const char* mName;
        const char* mError;
    } names[] = {
        {"'%s%d'", "location.load failed: Error loading Location pack '%s%d'"},
        {"'../Locations/Hall'", "location.load failed: Error loading Location pack '../Locations/Hall'"},
        {"''", "location.load failed: Error loading Location pack ''"},
    };
    for (const auto& name : names)
        EXPECT_EQ(name.mError, Try(std::string("location.load, ") + name.mName));
}

TEST_F(LocationTable, VisibilityAndHints)
{
    EXPECT_EQ(Value("location.getVisible(room)"), "true");
    // The number 1 counts as false here, so the call succeeds and hides the location.
    ASSERT_EQ("ok", Try("location.setVisible, room, 1"));
    EXPECT_EQ(Value("location.getVisible(room)"), "false") << "only a boolean shows it";
    ASSERT_EQ("ok", Try("location.setVisible, room, true"));
    EXPECT_EQ(Value("location.getVisible(room)"), "true");

    // Components are held within 0 to 255 and fractions cut off: 300 becomes 255, -5 becomes 0 and
    // 7.9 becomes 7.
    ASSERT_EQ("ok", Try("location.setHintTextColor, room, 300, -5, 7.9"));
    EXPECT_EQ(Value("location.getHintTextColor(room)"), "255,0,7");
    CLocation* location = Level().FindLocationPack("Room")->GetLocation();
    // The text colour takes no alpha from the script and stays opaque.
    EXPECT_EQ(location->GetHintTextColor().alpha, 255);
    // Alpha may be left out for the back colour and is then 255.
    ASSERT_EQ("ok", Try("location.setHintBackColor, room, 1, 2, 3"));
    EXPECT_EQ(Value("location.getHintBackColor(room)"), "1,2,3,255");
    // The given 400 is held to 255, which looks the same as leaving it out; the 7 below shows that
    // the argument is really used.
    ASSERT_EQ("ok", Try("location.setHintBackColor, room, 1, 2, 3, 400"));
    EXPECT_EQ(Value("location.getHintBackColor(room)"), "1,2,3,255");
    ASSERT_EQ("ok", Try("location.setHintBackColor, room, 4, 5, 6, 7"));
    EXPECT_EQ(Value("location.getHintBackColor(room)"), "4,5,6,7");

    EXPECT_EQ(Value("location.getHintFont(room)"), "nil");
    ASSERT_EQ("ok", Try("location.setHintFont, room, 'unknown'"));
    // The ID is stored even though no font answers to it, so C++ sees "unknown" while the script
    // gets nil.
    EXPECT_EQ(location->GetHintFontId(), "unknown");
    EXPECT_EQ(Value("location.getHintFont(room)"), "nil") << "no font of that ID";
}

TEST_F(LocationTable, TheClickQueueChangesWhileClicksAreDelivered)
{
    mWorld.StartRenderer();
    // a, b and c lie on each other, c on top: b's handler takes a out of the queue, so a gets nothing.
    ASSERT_TRUE(mWorld.HoverAt(300, 468));
    ASSERT_EQ(mWorld.mLevelMan->GetHitList().size(), 3u);
    EXPECT_TRUE(Level().OnClick(1));
    // The click goes from the top down. Sprite b gets it although it lies under c, so a is silent
    // only because b's handler took it out. The delivery must therefore allow the queue to change
    // between two handlers.
    EXPECT_EQ(mWorld.Global("log"), "c b ");

    // Cleared by the top one: nobody below gets the click.
    ASSERT_TRUE(
        mWorld.Run("log = '' object.setOnClick(c, \"log = log .. 'c ' location.clearClickQueue()\")"));
    // The pointer is placed again because the click before has changed the queue; this time a and
    // b must be in it for the clearing to matter.
    ASSERT_TRUE(mWorld.HoverAt(300, 468));
    EXPECT_TRUE(Level().OnClick(1));
    EXPECT_EQ(mWorld.Global("log"), "c ");

    // An object that is not in the queue: nothing happens.
    ASSERT_TRUE(mWorld.HoverAt(300, 468));
    EXPECT_EQ("ok", Try("location.deleteFromClickQueue, c"));
    // Taking out one object leaves the others alone; a goes only when it is named itself.
    EXPECT_TRUE(Level().IsInClickQueue(mWorld.Find("Room/L/a")));
    EXPECT_EQ("ok", Try("location.deleteFromClickQueue, a"));
    EXPECT_FALSE(Level().IsInClickQueue(mWorld.Find("Room/L/a")));
}

TEST_F(LocationTable, DeferredResourceLoading)
{
    // The room did not ask for deferred loading: it reports state 2 and counts as loaded as soon
    // as it is open.
    EXPECT_EQ(Value("location.isDeferredResourceLoading(room), location.getResourceLoadingState(room), "
                    "location.isResourcesLoaded(room)"),
              "false,2,true");
    ASSERT_EQ("ok", Try("location.load, 'Hall'"));
    ASSERT_TRUE(mWorld.Run("hall = location.getIDByName('Hall')"));
    EXPECT_EQ(Value("location.isDeferredResourceLoading(hall)"), "true");
    EXPECT_EQ("ok", Try("location.loadResources, hall"));
    // This compares the two answers with each other instead of expecting true, so it holds whether
    // or not loading has finished by now. State 2 is the only one that may count as loaded.
    EXPECT_EQ(Value("location.isResourcesLoaded(hall) == (location.getResourceLoadingState(hall) == 2)"),
              "true");
}

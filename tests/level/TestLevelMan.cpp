/*
 * Drives the level manager through loading, hit tests, mouse and key input, updates and unloading.
 * A test writes a room as XML text, Open loads it and makes it current, and the handlers in the
 * room append to the Lua global log, whose text then shows which handlers ran and in what order.
 * HoverAt has to come before a click or a press, since these go to what the last hit test found.
 * Deleting and unloading only unregister and queue; PostUpdate destroys, so tests look at the
 * state on both sides of it.
 */
#include "app/LocationPack.h"
#include "render/Renderer.h"
#include "scene/GameObject.h"
#include "scene/GameObjectListener.h"
#include "tests/level/LevelTestSupport.h"

#include <gtest/gtest.h>
#include <lauxlib.h>
#include <lua.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
// Appends the object's name to the global log.
std::string LogClick(const std::string& iName)
{
    // For "back" this gives on_click="log = (log or '') .. 'back '". The (log or '') lets the
    // first click work while log is still nil, and the trailing space separates the entries.
    return "on_click=\"log = (log or '') .. '" + iName + " '\"";
}

// The hit-test room, in world units (a viewport pixel (x, y) is the world point (x, 768 - y)). Around the
// world point (300, 300) lie, bottom to top: back, middle, front's child behind (drawn before its parent),
// front, front's child above. The invisible object covers the point too, with a child, and is never hit.
const char* const kStack =
    "<OBJECT name=\"back\" position=\"300;300\" size=\"400;400\" click_always=\"1\" %BACK%/>"
    "<OBJECT name=\"middle\" position=\"300;300\" size=\"200;200\" %MIDDLE%/>"
    "<OBJECT name=\"front\" position=\"300;300\" size=\"100;100\" click_always=\"1\" %FRONT%>"
    "  <OBJECT name=\"behind\" size=\"50;50\" near_than_parent=\"0\" click_always=\"1\" %BEHIND%/>"
    "  <OBJECT name=\"above\" size=\"20;20\" click_always=\"1\" %ABOVE%/>"
    "</OBJECT>"
    "<OBJECT name=\"hidden\" position=\"300;300\" size=\"400;400\" visible=\"0\">"
    "  <OBJECT name=\"inside\" size=\"400;400\"/>"
    "</OBJECT>";

// Builds the room text by putting each object's extra attributes in place of its placeholder in
// kStack. The pairs use the object's lower-case name, as in {"back", LogClick("back")}; an object
// without a pair gets an empty text, so that no placeholder is left in the XML.
std::string Stack(const std::vector<std::pair<std::string, std::string>>& iAttributes)
{
    std::string text = kStack;
    for (const char* name : {"BACK", "MIDDLE", "FRONT", "BEHIND", "ABOVE"})
    {
        std::string value;
        for (const auto& attribute : iAttributes)
        {
            std::string upper = attribute.first;
            for (char& c : upper)
                c = static_cast<char>(toupper(c));
            // The search goes on after a match, so with two pairs for one object the last one
            // wins.
            if (upper == name)
                value = attribute.second;
        }
        const std::string key = std::string("%") + name + "%";
        // Each placeholder must stand in kStack, and only its first occurrence is replaced. With
        // one missing, find returns npos and replace throws out_of_range.
        text.replace(text.find(key), key.size(), value);
    }
    return text;
}

// Keeps the order of the list, so comparing the result also checks the order from bottom to top.
std::vector<std::string> Names(const std::vector<CGameObject*>& iObjects)
{
    std::vector<std::string> names;
    for (CGameObject* object : iObjects)
        names.push_back(object->GetName());
    return names;
}

// Gives every test its own world, so nothing registered, queued or logged carries over from one
// test to the next.
class LevelMan : public ::testing::Test
{
protected:
    // Loads and makes current the location of that folder.
    void Open(const std::string& iName)
    {
        // One name serves as the folder to load and as the registered name to find, so this works
        // only for a location whose root is named like its folder.
        ASSERT_TRUE(mWorld.mLevelMan->LoadLocationPack(iName));
        ASSERT_TRUE(mWorld.mLevelMan->SetCurrentLocation(mWorld.mLevelMan->FindLocationPack(iName)));
    }
    CLevelMan& Level() { return *mWorld.mLevelMan; }

    CLevelWorld mWorld;
};

// Counts the destructions of the objects it watches.
class CDestroyCounter : public IGameObjectListener
{
public:
    // Registers the counter by its address, so it must live as long as the objects can still
    // report to it. The tests run PostUpdate while it is in scope.
    void Watch(CGameObject* iObject) { iObject->AddDestroyListener(this); }
    // Stores names instead of a bare count, so an object destroyed twice would show up as a
    // repeated name.
    void OnObjectDestroyed(CGameObject* iObject) override { mNames.push_back(iObject->GetName()); }
    std::vector<std::string> mNames;
};

// dropFromQueue(id) and clearQueue() for handler texts: the click-queue operations of the location table.
int DropFromQueue(lua_State* L)
{
    // The script passes an id, which is looked up in the object registry at the time of the call.
    // The cast yields null if what is found there is not a game object.
    CLevelMan* levelMan = SLevelMan();
    CGameObject* object = dynamic_cast<CGameObject*>(
        levelMan->GetObjectRegistry().Get(static_cast<int32_t>(lua_tonumber(L, 1))));
    levelMan->RemoveFromClickQueue(object);
    // The number of values handed back to Lua, not a status.
    return 0;
}

int ClearQueue(lua_State* L)
{
    SLevelMan()->ClearClickQueue();
    return 0;
}
} // namespace

TEST_F(LevelMan, ALocationPackRegistersUnderItsRootsNameWithEveryObjectInPreOrder)
{
    // on_init assigns the log and on_load appends to it, so "init load " proves the order: run the
    // other way round, on_load would join a nil value and fail.
    mWorld.WriteLocation(
        "Room", "<LOCATION name=\"Room\" on_init=\"log = 'init '\" on_load=\"log = log .. 'load '\">"
                "<LAYER name=\"L\"><OBJECT name=\"a\"><OBJECT name=\"b\"/></OBJECT><OBJECT name=\"c\"/>"
                "</LAYER></LOCATION>");
    ASSERT_TRUE(Level().LoadLocationPack("Room"));
    EXPECT_EQ("init load ", mWorld.Global("log"));
    CLocationPack* pack = Level().FindLocationPack("Room");
    ASSERT_NE(nullptr, pack);
    // Loading alone does not make a location current; that takes SetCurrentLocation.
    EXPECT_EQ(nullptr, Level().GetCurrentLocation());
    std::vector<int32_t> ids;
    for (const char* path : {"Room", "Room/L", "Room/L/a", "Room/L/a/b", "Room/L/c"})
        ids.push_back(mWorld.Id(path));
    // The ids follow the tree from the top, each child before its parent's next sibling: the root
    // is 0, the layer 1, a 2, its child b 3, and c 4.
    EXPECT_EQ((std::vector<int32_t>{0, 1, 2, 3, 4}), ids);

    // Loading it again replaces it: the old pack leaves the registries at once and goes in the post-update.
    ASSERT_TRUE(Level().LoadLocationPack("Room"));
    CLocationPack* second = Level().FindLocationPack("Room");
    EXPECT_NE(pack, second);
    EXPECT_TRUE(Level().IsPackQueued(pack));
    EXPECT_EQ(1u, Level().GetLocationPacks().size());
    // Still five, not ten: the replaced pack's objects were unregistered before the new ones came
    // in, although the old pack itself still waits in the queue.
    EXPECT_EQ(5u, Level().GetObjectRegistry().GetCount());
    Level().PostUpdate();
    EXPECT_FALSE(Level().IsPackQueued(pack));
    EXPECT_TRUE(mWorld.mGameMan->IsUnloadRequested());
}

TEST_F(LevelMan, NamesThatLoadNothing)
{
    // Room itself loads, and another location file stands beside the rooms, so the refused names
    // cannot all be explained by files that do not exist.
    mWorld.WriteRoom("Room", "");
    mWorld.WriteAsset("Room/location.xml", "<ROOT><LOCATION name=\"Outside\"/></ROOT>");
    for (const char* name : {"", "Missing", "../Room", "Room/..", "Room\\x"})
    {
        SCOPED_TRACE(name);
        EXPECT_FALSE(Level().LoadLocationPack(name));
    }
    EXPECT_EQ(0u, Level().GetLocationRegistry().GetCount());
    // A refused name is reported by the return value alone, without a message.
    EXPECT_EQ(0u, mWorld.mMessages.GetCount());
}

TEST_F(LevelMan, APackNamedOtherwiseThanItsFolderIsNotFoundAgainAndTheSecondLoadIsRefused)
{
    // The pack is registered under the root's name, "Other", not under the folder's.
    mWorld.WriteLocation("Folder", "<LOCATION name=\"Other\"/>");
    ASSERT_TRUE(Level().LoadLocationPack("Folder"));
    EXPECT_EQ(nullptr, Level().FindLocationPack("Folder"));
    CLocationPack* first = Level().FindLocationPack("Other");
    ASSERT_NE(nullptr, first);
    // Looking for an old pack named "Folder" finds nothing to replace, so the second load tries to
    // register "Other" again and fails on the duplicate.
    EXPECT_FALSE(Level().LoadLocationPack("Folder"));
    EXPECT_EQ("String already exists", mWorld.LastMessage());
    EXPECT_EQ(first, Level().FindLocationPack("Other"));
    EXPECT_EQ(1u, Level().GetLocationRegistry().GetCount());
}

TEST_F(LevelMan, TheCurrentLocationMustBeRegisteredAndRunsOnSetCurrentEachTime)
{
    // Counts its own runs; (count or 0) covers the first one, when the global does not exist yet.
    mWorld.WriteRoom("Room", "", "on_setcurrent=\"count = (count or 0) + 1\"");
    ASSERT_TRUE(Level().LoadLocationPack("Room"));
    CLocationPack* pack = Level().FindLocationPack("Room");
    EXPECT_TRUE(Level().SetCurrentLocation(pack));
    // Setting the location that is already current is no shortcut: the handler runs again, which
    // makes the count 2.
    EXPECT_TRUE(Level().SetCurrentLocation(pack));
    EXPECT_EQ("2", mWorld.Global("count"));
    // Null is accepted and leaves the level without a current location.
    EXPECT_TRUE(Level().SetCurrentLocation(nullptr));
    EXPECT_EQ(nullptr, Level().GetCurrentLocation());

    // Built directly and never registered, which is the only thing wrong with it.
    CLocationPack stranger;
    // A location is made current again, so the end of the test can show that the refused call left
    // it in place.
    Level().SetCurrentLocation(pack);
    mWorld.mMessages.Clear();
    EXPECT_FALSE(Level().SetCurrentLocation(&stranger));
    ASSERT_EQ(1u, mWorld.mMessages.GetCount());
    const TMessage message = mWorld.mMessages.GetMessages()[0];
    EXPECT_EQ("LocationPack not found", message.mText);
    EXPECT_EQ("Panic. File: LevelMan line: 121", message.mCaption);
    EXPECT_EQ(pack, Level().GetCurrentLocation());
}

TEST_F(LevelMan, UnloadingTheCurrentLocationDropsItInThePostUpdate)
{
    mWorld.StartRenderer();
    mWorld.WriteRoom("Room", "<OBJECT name=\"a\" position=\"300;300\"/>");
    Open("Room");
    CLocationPack* pack = Level().GetCurrentLocation();
    // Pixel y 468 is world y 768 - 468 = 300, the object's position.
    ASSERT_TRUE(mWorld.HoverAt(300, 468));
    EXPECT_TRUE(Level().UnloadLocationPack(pack));
    // The first call already took the pack out of the registry, so a second one has nothing to
    // unload.
    EXPECT_FALSE(Level().UnloadLocationPack(pack));
    // The pack is only queued so far and still exists, so the pointer to it stays valid until the
    // post-update.
    EXPECT_EQ(pack, Level().GetCurrentLocation());
    EXPECT_EQ(nullptr, Level().GetHoveredObject()) << "the hover object left with its registration";
    EXPECT_FALSE(Level().RenderHint());
    EXPECT_EQ(0u, Level().GetObjectRegistry().GetCount());
    Level().PostUpdate();
    EXPECT_EQ(nullptr, Level().GetCurrentLocation());
    EXPECT_TRUE(Level().GetHitList().empty());
    // From here on there is no location at all; clicks, keys, drawing and hit tests must all cope
    // with that and report nothing handled.
    EXPECT_FALSE(Level().OnClick(1));
    EXPECT_FALSE(Level().OnKeyDown(13));
    Level().Render(); // draws nothing
    EXPECT_FALSE(mWorld.HoverAt(300, 468));
}

TEST_F(LevelMan, TheHitListRunsBottomToTopAndTheClickQueueHoldsTheLowerClickAlwaysHits)
{
    mWorld.StartRenderer();
    mWorld.WriteRoom("Room", Stack({}));
    Open("Room");
    ASSERT_TRUE(mWorld.HoverAt(300, 468));
    // The objects hidden and inside cover the point as well but are missing, since an invisible
    // parent keeps its children out too. The child behind comes before front because
    // near_than_parent is 0.
    EXPECT_EQ((std::vector<std::string>{"back", "middle", "behind", "front", "above"}),
              Names(Level().GetHitList()));
    EXPECT_EQ("above", Level().GetHoveredObject()->GetName());
    for (const char* path : {"Room/L/back", "Room/L/front/behind", "Room/L/front"})
        EXPECT_TRUE(Level().IsInClickQueue(mWorld.Find(path))) << path;
    // It was hit but lacks click_always, so a click on something above it does not reach it.
    EXPECT_FALSE(Level().IsInClickQueue(mWorld.Find("Room/L/middle")));
    EXPECT_FALSE(Level().IsInClickQueue(mWorld.Find("Room/L/front/above")))
        << "the topmost hit is clicked anyway";

    // Only the big one outside the others.
    ASSERT_TRUE(mWorld.HoverAt(150, 768 - 150));
    EXPECT_EQ(std::vector<std::string>{"back"}, Names(Level().GetHitList()));
    // Empty background.
    EXPECT_FALSE(mWorld.HoverAt(900, 100));
    EXPECT_TRUE(Level().GetHitList().empty());
    // The GUI has something under the mouse: no hit test at all.
    mWorld.mInput->SetMousePosition(300, 468);
    // The mouse is over the whole stack again, so the empty hit list can only come from the false
    // argument.
    EXPECT_FALSE(Level().UpdateHover(false));
    EXPECT_TRUE(Level().GetHitList().empty());
    EXPECT_EQ(nullptr, Level().GetHoveredObject());
}

// Checks that the queue is read while it is being worked through: front's handler runs in the
// middle of the click and changes what is still to come.
TEST_F(LevelMan, AClickGoesToTheTopmostHitThenDownTheClickQueueAsHandlersLeaveIt)
{
    mWorld.StartRenderer();
    // Makes the C functions callable from the handler texts as plain Lua globals; this must happen
    // before the clicks that use them.
    lua_register(mWorld.mLuaMan->GetState(), "dropFromQueue", DropFromQueue);
    lua_register(mWorld.mLuaMan->GetState(), "clearQueue", ClearQueue);
    struct TCase
    {
        const char* mLabel;
        std::string mFrontClick; // front's on_click
        const char* mLog;
    };
    // The order without interference is above, front, behind, back, from top to bottom. When
    // front's handler runs, only behind and back are left, so dropping back ends the log with
    // "behind ", clearing the queue ends it with "front ", and deleting behind skips to back.
    const TCase cases[] = {
        {"every click-always hit", "log = log .. 'front '", "above front behind back "},
        {"front drops back", "log = log .. 'front ' dropFromQueue(object.getIDByPath('Room/L/back'))",
         "above front behind "},
        {"front clears the queue", "log = log .. 'front ' clearQueue()", "above front "},
        {"front deletes behind",
         "log = log .. 'front ' object.delete(object.getIDByPath('Room/L/front/behind'))",
         "above front back "},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.mLabel);
        // middle gets a handler too, although no expected log contains it: a click that wrongly
        // reached it would show.
        mWorld.WriteRoom("Room", Stack({{"back", LogClick("back")},
                                        {"middle", LogClick("middle")},
                                        {"front", "on_click=\"" + c.mFrontClick + "\""},
                                        {"behind", LogClick("behind")},
                                        {"above", LogClick("above")}}));
        Open("Room");
        // front's text joins onto log without the (log or '') guard, so log has to be a string
        // before the click.
        ASSERT_TRUE(mWorld.Run("log = ''"));
        ASSERT_TRUE(mWorld.HoverAt(300, 468));
        EXPECT_TRUE(Level().OnClick(1));
        EXPECT_EQ(c.mLog, mWorld.Global("log"));
        // Skipping a dropped or deleted object must also be silent; a handler error would have
        // left a message here.
        EXPECT_EQ(0u, mWorld.mMessages.GetCount()) << mWorld.LastMessage();
        // Destroys what this round queued, including the deleted object, before the next round
        // loads Room again.
        Level().PostUpdate();
    }
}

TEST_F(LevelMan, TheClickResultIsTheOrOfTheHitsThatWereClicked)
{
    mWorld.StartRenderer();
    mWorld.WriteRoom("Room",
                     "<OBJECT name=\"low\" position=\"300;300\" click_always=\"1\" on_click=\"low = 1\"/>"
                     "<OBJECT name=\"top\" position=\"300;300\"/>");
    Open("Room");
    ASSERT_TRUE(mWorld.HoverAt(300, 468));
    // The top object is clicked first and contributes false, then the one below is reached through
    // click_always and contributes true.
    EXPECT_TRUE(Level().OnClick(1)) << "the top one has no text, the lower one has";
    EXPECT_EQ("1", mWorld.Global("low"));
    EXPECT_FALSE(mWorld.HoverAt(10, 10));
    // With nothing hit there is nothing to combine, and the answer is false.
    EXPECT_FALSE(Level().OnClick(1));
}

TEST_F(LevelMan, APressedObjectKeepsTheMouseUntilReleased)
{
    mWorld.StartRenderer();
    mWorld.WriteRoom(
        "Room", "<OBJECT name=\"a\" position=\"100;100\" on_mouse_down=\"log = (log or '') .. 'down a '\" "
                "on_mouse_up=\"log = (log or '') .. 'up a '\"/>"
                "<OBJECT name=\"b\" position=\"400;100\" on_mouse_down=\"log = (log or '') .. 'down b '\" "
                "on_mouse_up=\"log = (log or '') .. 'up b '\"/>");
    Open("Room");
    ASSERT_TRUE(mWorld.HoverAt(100, 668));
    EXPECT_TRUE(Level().OnMouseDown(1));
    // The mouse is now over b while a is still pressed, so the move and the release below have two
    // possible receivers.
    ASSERT_TRUE(mWorld.HoverAt(400, 668));
    EXPECT_TRUE(Level().OnMouseMove());
    // The release reaches a, as "up a " in the log shows, yet the answer is false.
    EXPECT_FALSE(Level().OnMouseUp(1));
    EXPECT_EQ("down a up a ", mWorld.Global("log"));
    EXPECT_EQ(nullptr, Level().GetPressedObject());

    // A second press while one is held releases the first.
    EXPECT_TRUE(Level().OnMouseDown(1));
    ASSERT_TRUE(mWorld.HoverAt(100, 668));
    EXPECT_TRUE(Level().OnMouseDown(1));
    // The second press first sends b its release and only then presses a, so every "down" in the
    // log is followed by its own "up" before the next one.
    EXPECT_EQ("down a up a down b up b down a ", mWorld.Global("log"));
    EXPECT_FALSE(mWorld.HoverAt(900, 100));
    EXPECT_TRUE(Level().OnMouseMove()) << "the pressed object still takes the moves";
    Level().OnMouseUp(1);
    // With nothing pressed and nothing under the mouse, neither a move nor a press is taken.
    EXPECT_FALSE(Level().OnMouseMove());
    EXPECT_FALSE(Level().OnMouseDown(1));
}

TEST_F(LevelMan, EnterAndEscapeGoToTheLocationsTexts)
{
    struct TCase
    {
        const char* mRoot;
        int mKey;
        bool mHandled;
        const char* mKeyLog;
    };
    // Key 13 goes to on_enter and 27 to on_escape, and neither falls back on the other's text. In
    // the last case the text fails, so key stays nil, but the press still counts as handled.
    const TCase cases[] = {
        {"on_enter=\"key = 'enter'\"", 13, true, "enter"},
        {"on_escape=\"key = 'escape'\"", 27, true, "escape"},
        {"on_enter=\"key = 'enter'\"", 27, false, "nil"},
        {"on_escape=\"key = 'escape'\"", 32, false, "nil"},
        {"on_enter=\"error('broken')\"", 13, true, "nil"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.mRoot) + " " + std::to_string(c.mKey));
        mWorld.WriteRoom("Room", "", c.mRoot);
        Open("Room");
        // Clears what the round before left, so that "nil" really means no handler set it.
        ASSERT_TRUE(mWorld.Run("key = nil"));
        // True says that the GUI has nothing under the mouse, the opposite of UpdateHover(false)
        // in the hit-list test.
        Level().UpdateHover(true);
        // Through the game manager, as a key press arrives.
        EXPECT_EQ(c.mHandled, mWorld.mGameMan->OnKeyDown(c.mKey));
        EXPECT_EQ(c.mKeyLog, mWorld.Global("key"));
    }
    // Without a current location nothing takes the keys.
    Level().SetCurrentLocation(nullptr);
    Level().UpdateHover(true);
    EXPECT_FALSE(Level().OnKeyDown(13));
}

// The location Other is loaded too but not current, so its "x " must stay out of the log.
TEST_F(LevelMan, UpdateRunsTheLevelTextThenEachObjectOfTheCurrentLocation)
{
    mWorld.WriteRoom("Room",
                     "<OBJECT name=\"a\" on_update=\"log = log .. 'a '\">"
                     "<OBJECT name=\"b\" on_update=\"log = log .. 'b '\"/></OBJECT>",
                     "on_update=\"log = log .. 'root '\"");
    mWorld.WriteRoom("Other", "<OBJECT name=\"x\" on_update=\"log = log .. 'x '\"/>");
    Open("Room");
    ASSERT_TRUE(Level().LoadLocationPack("Other"));
    // Assigns the log instead of appending, so if the level's text ran after any object's, that
    // object's entry would be lost.
    Level().SetOnUpdate("log = 'level '");
    Level().UpdateHover(true);
    Level().Update();
    EXPECT_EQ("level root a b ", mWorld.Global("log"));
}

TEST_F(LevelMan, EachFrameUpdatesTheTreeAsItStandsThen)
{
    // The level keeps its list of objects from frame to frame: every change of the tree must show.
    mWorld.WriteRoom("Room", "<OBJECT name=\"a\" on_update=\"log = log .. 'a '\"/>"
                             "<OBJECT name=\"b\" on_update=\"log = log .. 'b '\"/>");
    mWorld.WriteRoom("Other", "<OBJECT name=\"x\" on_update=\"log = log .. 'x '\"/>");
    Open("Room");
    ASSERT_TRUE(Level().LoadLocationPack("Other"));
    // Plays one frame and returns what it logged. The level's text runs first and empties the log,
    // so the result holds only this frame's objects; PostUpdate comes last, so an object deleted
    // before the call is still destroyed within it.
    auto frame = [&]
    {
        Level().SetOnUpdate("log = ''");
        Level().UpdateHover(true);
        Level().Update();
        Level().PostUpdate();
        return mWorld.Global("log");
    };
    EXPECT_EQ("a b ", frame());
    // The same again without a change, so the steps below start from a list that was already kept
    // over a frame.
    EXPECT_EQ("a b ", frame());

    CGameObject* a = mWorld.Find("Room/L/a");
    CGameObject* b = mWorld.Find("Room/L/b");
    CGameObject* c = new CGameObject("c");
    // The object is not read from XML, so its handler is set through the property of that name,
    // which has to be a string property for the cast to succeed.
    dynamic_cast<CSimpleProperty<std::string>*>(c->GetProperties().FindByName("on_update"))
        ->Set("log = log .. 'c '");
    ASSERT_TRUE(c->SetParent(a));
    EXPECT_EQ("a c b ", frame()) << "a new child";
    // Puts b before its sibling a; c stays with its parent a and so moves to the end.
    b->SendToBack();
    EXPECT_EQ("b a c ", frame()) << "a new order";
    ASSERT_TRUE(c->SetParent(b));
    EXPECT_EQ("b c a ", frame()) << "a new parent";
    // c is now b's child, so taking b out removes both, and only a is left to update.
    ASSERT_TRUE(b->SetParent(nullptr));
    EXPECT_EQ("a ", frame()) << "a subtree taken out";
    // Back under the same layer, b is placed last, so it and its child come after a.
    ASSERT_TRUE(b->SetParent(a->GetParent()));
    EXPECT_EQ("a b c ", frame());
    // Destroyed directly, not through DeleteObject, while b still holds it as a child; the next
    // frame must not touch it.
    delete c;
    EXPECT_EQ("a b ", frame()) << "an object destroyed between frames";
    EXPECT_TRUE(Level().DeleteObject(b));
    // Its log is not checked: this is the frame whose post-update destroys b.
    frame();
    EXPECT_EQ("a ", frame()) << "deleted at the end of the frame before";
    ASSERT_TRUE(Level().SetCurrentLocation(dynamic_cast<CLocationPack*>(Level().FindLocationPack("Other"))));
    EXPECT_EQ("x ", frame()) << "another location";
}

TEST_F(LevelMan, AnObjectDeletedAndItsPackUnloadedInOneFrameIsDestroyedOnce)
{
    mWorld.WriteRoom("Room", "<OBJECT name=\"a\"><OBJECT name=\"child\"/></OBJECT><OBJECT name=\"b\"/>");
    Open("Room");
    CDestroyCounter counter;
    // Watches the root as well as the objects, because the unload destroys the whole tree.
    for (const char* path : {"Room/L/a", "Room/L/a/child", "Room/L/b", "Room"})
        counter.Watch(mWorld.Find(path));
    CGameObject* a = mWorld.Find("Room/L/a");
    EXPECT_TRUE(Level().DeleteObject(a));
    EXPECT_FALSE(Level().DeleteObject(a)) << "already unregistered";
    // Deleting a unregisters its subtree with it, so the child's path no longer gives an id.
    EXPECT_EQ(-1, mWorld.Id("Room/L/a/child"));
    EXPECT_TRUE(Level().IsObjectQueued(a));
    // a is now due for destruction twice, once by itself and once as a part of the pack's tree.
    EXPECT_TRUE(Level().UnloadLocationPack(Level().GetCurrentLocation()));
    Level().PostUpdate();
    // The order of destruction is not under test, so the names are sorted; what matters is that
    // each of the four appears exactly once.
    std::sort(counter.mNames.begin(), counter.mNames.end());
    EXPECT_EQ((std::vector<std::string>{"Room", "a", "b", "child"}), counter.mNames);
}

TEST_F(LevelMan, APackRootIsNotDeletedAsAnObject)
{
    mWorld.WriteRoom("Room", "<OBJECT name=\"a\"/>");
    Open("Room");
    CGameObject* root = mWorld.Find("Room");
    // The root belongs to its pack and goes only when the pack is unloaded. The refused call must
    // neither unregister nor queue it, which the checks before and after the post-update confirm.
    EXPECT_FALSE(Level().DeleteObject(root));
    EXPECT_FALSE(Level().DeleteObject(nullptr));
    EXPECT_EQ(root, mWorld.Find("Room"));
    Level().PostUpdate();
    EXPECT_EQ(root, Level().GetCurrentLocation()->GetRoot());
}

TEST_F(LevelMan, UnloadForgetsTheLevelAndThePostUpdateDestroysItsPacks)
{
    mWorld.WriteRoom("Room", "<OBJECT name=\"a\"/>");
    mWorld.WriteRoom("Hall", "<OBJECT name=\"b\"/>");
    Open("Room");
    // Loaded without being made current, to show that the unload covers every pack and not just
    // the current one.
    ASSERT_TRUE(Level().LoadLocationPack("Hall"));
    Level().SetName("Castle");
    CDestroyCounter counter;
    counter.Watch(mWorld.Find("Room"));
    counter.Watch(mWorld.Find("Hall"));
    Level().Unload();
    // The name and both registries are emptied at once; only the destruction waits.
    EXPECT_EQ("", Level().GetName());
    EXPECT_EQ(0u, Level().GetLocationRegistry().GetCount());
    EXPECT_EQ(0u, Level().GetObjectRegistry().GetCount());
    EXPECT_NE(nullptr, Level().GetCurrentLocation()) << "dropped only by the post-update";
    Level().PostUpdate();
    EXPECT_EQ(nullptr, Level().GetCurrentLocation());
    // Both watched roots are gone, one report for each.
    EXPECT_EQ(2u, counter.mNames.size());
}

/*
 * Runs the Lua table "object", and for moved objects also the table "gui", against a small level
 * and checks the results from both sides. A test hands script text to the fixture, which runs it
 * in the world it owns; results come back through Lua globals as text, and some tests then look at
 * the C++ objects for the same fact. The fixture puts object IDs into globals named after the
 * objects, so scripts can say a or r where an ID is needed. Tests about animations, hovering and
 * deletion also have to drive time or the post-update themselves, because the effects they check
 * come with those steps.
 */
#include "core/MemoryStream.h"
#include "scene/GameObject.h"
#include "scriptlib/ScriptTables.h"
#include "tests/level/LevelTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace
{
// The room most cases use, in world units: layer L at the origin with a at (10, 20) holding a1, b, and a
// layer R at (100, 100) turned by 90 degrees holding r at (10, 0). Objects read from XML without a size
// are 1 x 1.
const char* const kRoom =
    "<OBJECT name=\"a\" position=\"10;20\" size=\"40;40\"><OBJECT name=\"a1\" position=\"5;0\" "
    "size=\"10;10\"/></OBJECT><OBJECT name=\"b\" size=\"200;200\"/>";

// GoogleTest builds a new fixture for each test, so a test may move, delete or animate objects
// without disturbing the next one. Within one test the changes do add up, and later expectations
// count on the earlier calls.
class ObjectTable : public ::testing::Test
{
protected:
    // The order matters: the pack is written before it is loaded, and made current before IDs are
    // looked up. A failed ASSERT here also keeps the test body from running, so no test works on a
    // half-built level.
    void SetUp() override
    {
        // The angle in the XML is in radians, while the Lua functions take degrees. Layer R is
        // turned so that tests can tell a real matrix conversion from a plain addition of
        // positions.
        mWorld.WriteLocation(
            "Room", std::string("<LOCATION name=\"Room\"><LAYER name=\"L\">") + kRoom +
                        "</LAYER><LAYER name=\"R\" position=\"100;100\" angle=\"1.5707964\">"
                        "<OBJECT name=\"r\" position=\"10;0\" size=\"100;100\"/></LAYER></LOCATION>");
        ASSERT_TRUE(mWorld.mLevelMan->LoadLocationPack("Room"));
        ASSERT_TRUE(mWorld.mLevelMan->SetCurrentLocation(mWorld.mLevelMan->FindLocationPack("Room")));
        // The helper try turns a raised error into its bare text by cutting the leading
        // "chunk:line: ", so that expectations don't depend on where the script stood. The extra
        // parentheses around gsub and select cut their results to one value; gsub would otherwise
        // return its replacement count as well. The helper show counts with select('#'), so nil
        // values are kept and printed as "nil".
        ASSERT_TRUE(mWorld.Run("function try(f, ...) local ok, e = pcall(f, ...) if ok then return 'ok' end "
                               "return (string.gsub(tostring(e), '^[^:]*:%d+: ', '')) end "
                               "function show(...) local t = {} for i = 1, select('#', ...) do "
                               "t[i] = tostring((select(i, ...))) end return table.concat(t, ',') end"));
        for (const char* path :
             {"Room", "Room/L", "Room/L/a", "Room/L/a/a1", "Room/L/b", "Room/R", "Room/R/r"})
        {
            std::string name = path;
            // The last path part becomes the global's name: "Room/L/a/a1" gives a1. For "Room"
            // rfind finds nothing and returns npos, and npos + 1 wraps to 0, so the whole name is
            // kept. Lua names are case-sensitive, so R and r stay apart.
            name = name.substr(name.rfind('/') + 1);
            ASSERT_TRUE(mWorld.Run(name + " = " + std::to_string(mWorld.Id(path))));
        }
    }

    // The outcome of the Lua call text: "ok", or the error without its position.
    std::string Try(const std::string& iCall)
    {
        // The text is pasted in as the arguments of try, so it must be a function and its
        // arguments separated by commas, as in "object.getName, -1". A normal call such as
        // "object.getName(-1)" would raise its error before pcall could catch it.
        if (!mWorld.Run("result = try(" + iCall + ")"))
            return "<script failed: " + mWorld.LastMessage() + ">";
        return mWorld.Global("result");
    }
    // The values of the expression as text, joined by ",".
    std::string Value(const std::string& iExpression)
    {
        // Here the text is an ordinary expression, and one with several results gives them joined,
        // such as "true,-1". An error inside it is not caught in Lua; it comes back as the
        // "<script failed: ...>" text, which then shows up in the failed comparison.
        if (!mWorld.Run("value = show(" + iExpression + ")"))
            return "<script failed: " + mWorld.LastMessage() + ">";
        return mWorld.Global("value");
    }
    // The expression must give a single number, since std::stod throws on text such as "nil" or a
    // script failure, and it would read just the first number of a joined list.
    double Number(const std::string& iExpression) { return std::stod(Value(iExpression)); }

    CLevelWorld mWorld;
};

struct TEntryCount
{
    const char* mName;
    // An empty list means that no count is checked. Code that reads mCounts[0] has to skip such an
    // entry first.
    std::vector<int> mCounts;
};

// Every entry with the argument counts it accepts ("delete" takes any).
const std::vector<TEntryCount>& EntryCounts()
{
    // The order is part of the expectation: EveryEntryInTableOrder compares these names one by one
    // with the real table, so a new entry belongs at the same place in both. Listed counts are at
    // least 1, which keeps count - 1 in the count test from going below zero.
    static const std::vector<TEntryCount> entries = {
        {"getIDByPath", {1}},
        {"isIDValid", {1}},
        {"getType", {1}},
        {"checkClass", {2}},
        {"getName", {1}},
        {"getPosition", {1}},
        {"setPosition", {3}},
        {"getWorldPosition", {1}},
        {"setWorldPosition", {3}},
        {"getAngle", {1}},
        {"setAngle", {2}},
        {"getScale", {1}},
        {"setScale", {3}},
        {"getSize", {1}},
        {"setSize", {3}},
        {"getVisible", {1}},
        {"setVisible", {2}},
        {"getNearThanParent", {1}},
        {"setNearThanParent", {2}},
        {"containsPoint", {3}},
        {"containsPointInBox", {3}},
        {"containsObject", {2}},
        {"intersectsObject", {2}},
        {"delete", {}},
        {"link", {2}},
        {"unlink", {1}},
        {"bringToFront", {1}},
        {"sendToBack", {1}},
        {"setDepth", {2}},
        {"getParentID", {1}},
        {"getChildID", {2}},
        {"getChilds", {1}},
        {"getPath", {1}},
        {"getClickAlways", {1}},
        {"setClickAlways", {2}},
        {"getOnClick", {1}},
        {"setOnClick", {2}},
        {"getOnRightClick", {1}},
        {"setOnRightClick", {2}},
        {"getOnMouseDown", {1}},
        {"setOnMouseDown", {2}},
        {"getOnMouseUp", {1}},
        {"setOnMouseUp", {2}},
        {"getOnMouseEnter", {1}},
        {"setOnMouseEnter", {2}},
        {"getOnMouseLeave", {1}},
        {"setOnMouseLeave", {2}},
        {"getOnUpdate", {1}},
        {"setOnUpdate", {2}},
        {"isLuaHandlersEnabled", {1}},
        {"setLuaHandlersEnabled", {2}},
        {"getHintText", {1}},
        {"setHintText", {2}},
        {"getHintTextID", {1}},
        {"setHintTextID", {2}},
        {"getCursor", {1}},
        {"setCursor", {2}},
        {"isUnderCursor", {1}},
        {"getAnimationByName", {2}},
        {"playGlobalAnimation", {2}},
        {"isAnimationPlaying", {1}},
        {"move", {6}},
        {"rotate", {4}},
        {"scale", {6}},
        {"size", {6}},
        {"moveOnPath", {3, 6}},
        {"abortAllAnimations", {1}},
        {"worldToLocal", {3}},
        {"localToWorld", {3}},
        {"screenToLocal", {3}},
        {"localToScreen", {3}},
    };
    return entries;
}

// "a, 0, 0" for three arguments: the ID of a first.
std::string Arguments(int iCount)
{
    // The text starts with a comma so that it can be put straight behind a function name for Try.
    // A count of 0 adds nothing and leaves the bare function, which try then calls without
    // arguments.
    std::string text;
    for (int i = 0; i < iCount; ++i)
        text += i == 0 ? ", a" : ", 0";
    return text;
}
} // namespace

TEST_F(ObjectTable, EveryEntryInTableOrder)
{
    std::vector<std::string> names;
    // The table has no stored length: an entry with a null name ends it.
    for (const CScriptEntry* entry = CObjectLib::kEntries; entry->GetName(); ++entry)
        names.push_back(entry->GetName());
    std::vector<std::string> expected;
    for (const TEntryCount& entry : EntryCounts())
        expected.push_back(entry.mName);
    EXPECT_EQ(expected, names);
}

TEST_F(ObjectTable, EachEntryTakesExactlyItsArgumentCount)
{
    for (const TEntryCount& entry : EntryCounts())
    {
        const std::string function = std::string("object.") + entry.mName;
        // The entry "delete" has no counts, so this loop does nothing for it and a stays alive for
        // the entries that follow.
        for (int count : entry.mCounts)
        {
            SCOPED_TRACE(function + " with " + std::to_string(count));
            const std::string refused = function + ": Invalid number of arguments";
            // This asks just that the count was accepted. The call may still fail for another
            // reason, as object.link does when its parent ID is 0 and no such object exists.
            EXPECT_NE(refused, Try(function + Arguments(count)));
            // Both neighbours of an accepted count must be refused. For object.moveOnPath with 3
            // and 6 that makes 2, 4, 5 and 7, so the two forms have no accepted count between
            // them. Accepted counts of one entry must not be neighbours, or this check would
            // contradict the one above.
            for (int wrong : {count - 1, count + 1})
            {
                SCOPED_TRACE(wrong);
                EXPECT_EQ(refused, Try(function + Arguments(wrong)));
            }
        }
    }
}

TEST_F(ObjectTable, AnUnknownIDFailsWithTheEntrysName)
{
    for (const TEntryCount& entry : EntryCounts())
    {
        const std::string name = entry.mName;
        // The first two answer an unknown value with a result instead of an error. The third has
        // no mCounts[0] to read and fails with a text of its own, checked in the test for
        // deletion.
        if (name == "getIDByPath" || name == "isIDValid" || name == "delete")
            continue;
        SCOPED_TRACE(name);
        std::string call = "object." + name + ", 99999";
        // The call is filled up with zeros to the first accepted count, so it passes the count
        // check and gets as far as the lookup. object.moveOnPath becomes "object.moveOnPath,
        // 99999, 0, 0", and the missing object has to be reported before the missing path.
        for (int i = 1; i < entry.mCounts[0]; ++i)
            call += ", 0";
        EXPECT_EQ("object." + name + " failed: object not found", Try(call));
    }
    // The two-object tests look at the first object first, then at the other.
    EXPECT_EQ("object.containsObject failed: other object not found",
              Try("object.containsObject, a, 123456"));
    EXPECT_EQ("object.intersectsObject failed: other object not found",
              Try("object.intersectsObject, a, 123456"));
    EXPECT_EQ("object.link failed: parent not found", Try("object.link, a, 123456"));
    // An ID given as text is read as a number; other texts find nothing.
    EXPECT_EQ("a", Value("object.getName(tostring(a))"));
    EXPECT_EQ("object.getName failed: object not found", Try("object.getName, 'abc'"));
    // -1 is also what object.getIDByPath returns when it finds nothing, so a failed lookup passed
    // on unchecked ends in this error.
    EXPECT_EQ("object.getName failed: object not found", Try("object.getName, -1"));
}

TEST_F(ObjectTable, PlacementAndSizeInTheObjectsOwnUnits)
{
    ASSERT_TRUE(mWorld.Run("object.setAngle(a, 90)"));
    // Lua gives degrees and the object holds radians. The expected value is pi/2 rounded to single
    // precision, so it can be compared exactly; the way back to degrees rounds again and needs the
    // tolerance below.
    EXPECT_EQ(1.5707963705062866f, mWorld.Find("Room/L/a")->GetAngle());
    EXPECT_NEAR(90.0, Number("object.getAngle(a)"), 1e-4);
    // Functions with two results store them in two globals in the same script, and the next script
    // overwrites x and y. The comparison as text expects whole numbers to be printed without a
    // fraction.
    ASSERT_TRUE(mWorld.Run("object.setSize(a, 40, 20) w, h = object.getSize(a)"));
    EXPECT_EQ("40", mWorld.Global("w"));
    EXPECT_EQ("20", mWorld.Global("h"));
    ASSERT_TRUE(mWorld.Run("object.setPosition(a, 7, 8) x, y = object.getPosition(a)"));
    EXPECT_EQ("7 8", mWorld.Global("x") + " " + mWorld.Global("y"));
    ASSERT_TRUE(mWorld.Run("object.setScale(a, 2, 3) x, y = object.getScale(a)"));
    EXPECT_EQ("2 3", mWorld.Global("x") + " " + mWorld.Global("y"));
    ASSERT_TRUE(mWorld.Run("object.setVisible(b, false) object.setClickAlways(b, true) "
                           "object.setNearThanParent(b, false)"));
    EXPECT_EQ("false true false", Value("object.getVisible(b)") + " " + Value("object.getClickAlways(b)") +
                                      " " + Value("object.getNearThanParent(b)"));
}

TEST_F(ObjectTable, WorldPositionsGoThroughTheParentsWorldMatrix)
{
    ASSERT_TRUE(mWorld.Run("x, y = object.getWorldPosition(r)"));
    // The layer's quarter turn takes r's local (10, 0) to (0, 10), and adding the layer's (100,
    // 100) gives (100, 110).
    EXPECT_NEAR(100.0, std::stod(mWorld.Global("x")), 1e-3);
    EXPECT_NEAR(110.0, std::stod(mWorld.Global("y")), 1e-3);
    ASSERT_TRUE(mWorld.Run("object.setWorldPosition(r, 80, 100) x, y = object.getPosition(r)"));
    // The same path backwards: (80, 100) lies (-20, 0) from the layer's origin, and undoing the
    // quarter turn gives (0, 20). The tolerance covers the rounded sine and cosine.
    EXPECT_NEAR(0.0, std::stod(mWorld.Global("x")), 1e-3);
    EXPECT_NEAR(20.0, std::stod(mWorld.Global("y")), 1e-3);
    // Local points of a1 (at 5;0 inside a at 10;20) and back.
    ASSERT_TRUE(mWorld.Run("x, y = object.localToWorld(a1, 1, 2) lx, ly = object.worldToLocal(a1, x, y)"));
    // The point (1, 2) counts from a1's own position, so both offsets are added: 1 + 5 + 10 = 16
    // and 2 + 0 + 20 = 22. Nothing is turned or scaled here, so the texts can be compared exactly.
    EXPECT_EQ("16 22 1 2", mWorld.Global("x") + " " + mWorld.Global("y") + " " + mWorld.Global("lx") + " " +
                               mWorld.Global("ly"));
}

TEST_F(ObjectTable, ClassTestsAndHitTests)
{
    // The class argument is a sum of class constants, and one match is enough: L is a layer and
    // passes although it is no location.
    EXPECT_EQ("true", Value("object.checkClass(L, gocLayer + gocLocation)"));
    EXPECT_EQ("false", Value("object.checkClass(a, gocLayer + gocLocation)"));
    EXPECT_EQ("true", Value("object.checkClass(Room, gocLocation)"));
    EXPECT_EQ("object.checkClass failed: invalid object class", Try("object.checkClass, a, -1"));
    EXPECT_EQ("object.checkClass failed: invalid object class", Try("object.checkClass, a, 'sprite'"));
    EXPECT_EQ(std::to_string(1), Value("object.getType(L)"));

    EXPECT_EQ("true", Value("object.containsPoint(a, 25, 35)"));
    // Positions are the centres of objects: a is 40 wide around x = 10 and so ends at x = 30. Were
    // 10 its left edge, 45 would still be inside, so this point tells the two readings apart.
    EXPECT_EQ("false", Value("object.containsPoint(a, 45, 35)"));
    EXPECT_EQ("true", Value("object.containsPointInBox(b, 90, 90)"));
    // Around their centres b covers -100..100 both ways and a covers -10..30 by 0..40, so a lies
    // wholly within b. Containing depends on the order of the two objects, while intersecting asks
    // for a mere overlap.
    EXPECT_EQ("true", Value("object.containsObject(b, a)"));
    EXPECT_EQ("false", Value("object.containsObject(a, b)"));
    EXPECT_EQ("true", Value("object.intersectsObject(a, b)"));
    EXPECT_EQ("false", Value("object.intersectsObject(a, r)"));
}

TEST_F(ObjectTable, HandlerTextsHintsAndCursors)
{
    ASSERT_TRUE(mWorld.Run("object.setOnClick(a, 'object.setVisible({0}, false)')"));
    EXPECT_EQ("object.setVisible({0}, false)", Value("object.getOnClick(a)"));
    CGameObject* a = mWorld.Find("Room/L/a");
    // The click runs the stored text with {0} replaced by the object's own ID, which is why a is
    // hidden afterwards. The getter above still returned the text with {0} in it, so the
    // replacement is made when the handler runs.
    EXPECT_TRUE(a->OnClick(1));
    EXPECT_FALSE(a->IsVisible());

    // A number is accepted as a handler and kept as its text.
    ASSERT_TRUE(mWorld.Run("object.setOnUpdate(b, 12)"));
    EXPECT_EQ("12", Value("object.getOnUpdate(b)"));
    ASSERT_TRUE(mWorld.Run("object.setOnMouseEnter(b, nil)"));
    EXPECT_EQ("", Value("object.getOnMouseEnter(b)"));

    ASSERT_TRUE(mWorld.Run("object.setLuaHandlersEnabled(b, false)"));
    EXPECT_EQ("false", Value("object.isLuaHandlersEnabled(b)"));
    // A flag that is no boolean (here nil) turns them on.
    ASSERT_TRUE(mWorld.Run("object.setLuaHandlersEnabled(b, nil)"));
    EXPECT_EQ("true", Value("object.isLuaHandlersEnabled(b)"));

    // The literal is split because a hex escape takes as many hex digits as follow: "\x9F"
    // directly before "e" would be read as one escape. The text has UTF-8 sequences of two, three
    // and four bytes, which must come back from Lua unchanged.
    const std::string hint = "Gr\xC3\xBC\xC3\x9F"
                             "e \xE4\xB8\x96\xE7\x95\x8C \xF0\x9F\x8E\xB2";
    ASSERT_TRUE(mWorld.Run("object.setHintText(b, '" + hint + "')"));
    EXPECT_EQ(hint, Value("object.getHintText(b)"));
    ASSERT_TRUE(mWorld.Run("object.setHintTextID(b, 'door_hint')"));
    EXPECT_EQ("door_hint", Value("object.getHintTextID(b)"));

    // An unknown cursor name raises no error; the object just has no cursor afterwards, which
    // reads as nil.
    ASSERT_TRUE(mWorld.Run("object.setCursor(b, 'no such cursor')"));
    EXPECT_EQ("nil", Value("object.getCursor(b)"));
}

TEST_F(ObjectTable, TreeOperationsFindObjectsThroughTheirPaths)
{
    // A path that finds nothing gives -1, whereas the lookups for a parent or a child further down
    // raise an error.
    EXPECT_EQ("-1", Value("object.getIDByPath('Room/L/nothing')"));
    EXPECT_EQ(std::to_string(mWorld.Id("Room/L/a/a1")), Value("object.getIDByPath('Room/L/a/a1')"));
    EXPECT_EQ("false", Value("object.isIDValid(-1)"));
    EXPECT_EQ("true", Value("object.isIDValid(a)"));
    EXPECT_EQ("Room/L/a/a1", Value("object.getPath(a1)"));
    EXPECT_EQ(std::to_string(mWorld.Id("Room/L/a")), Value("object.getParentID(a1)"));
    EXPECT_EQ("object.getParentID failed: parent not found", Try("object.getParentID, Room"));
    // The child's name may be a path relative to the given object, so a1 is found from L through
    // a.
    EXPECT_EQ(std::to_string(mWorld.Id("Room/L/a/a1")), Value("object.getChildID(L, 'a/a1')"));
    EXPECT_EQ("object.getChildID failed: child not found", Try("object.getChildID, L, 'a/zz'"));
    EXPECT_EQ("0", Value("#object.getChilds(a1)"));
    // The list follows the drawing order from back to front, starting with the order in the XML.
    // The checks on drawing order below read their result from it.
    ASSERT_TRUE(mWorld.Run("t = object.getChilds(L) first, second = t[1], t[2]"));
    EXPECT_EQ(std::to_string(mWorld.Id("Room/L/a")), mWorld.Global("first"));
    EXPECT_EQ(std::to_string(mWorld.Id("Room/L/b")), mWorld.Global("second"));

    // Drawing order among siblings.
    ASSERT_TRUE(mWorld.Run("object.setDepth(b, a) t = object.getChilds(L) first = t[1]"));
    EXPECT_EQ(std::to_string(mWorld.Id("Room/L/b")), mWorld.Global("first"));
    ASSERT_TRUE(mWorld.Run("object.setDepth(b, 99999) t = object.getChilds(L) last = t[2]"));
    EXPECT_EQ(std::to_string(mWorld.Id("Room/L/b")), mWorld.Global("last"));
    ASSERT_TRUE(mWorld.Run("object.sendToBack(b) t = object.getChilds(L) first = t[1]"));
    EXPECT_EQ(std::to_string(mWorld.Id("Room/L/b")), mWorld.Global("first"));
    ASSERT_TRUE(mWorld.Run("object.bringToFront(b) t = object.getChilds(L) last = t[2]"));
    EXPECT_EQ(std::to_string(mWorld.Id("Room/L/b")), mWorld.Global("last"));

    // Re-parenting keeps the world position; the object is found through its new path (see below).
    ASSERT_TRUE(mWorld.Run("ok = object.link(r, b) x, y = object.getWorldPosition(r)"));
    EXPECT_EQ("true", mWorld.Global("ok"));
    EXPECT_NEAR(100.0, std::stod(mWorld.Global("x")), 1e-3);
    EXPECT_NEAR(110.0, std::stod(mWorld.Global("y")), 1e-3);
    ASSERT_NE(nullptr, mWorld.Find("Room/L/b/r"));
    EXPECT_EQ(mWorld.Find("Room/L/b"), mWorld.Find("Room/L/b/r")->GetParent());
    EXPECT_EQ(std::to_string(mWorld.Id("Room/L/b")), Value("object.getParentID(r)"));
}

// A GUI pack of the room's shape: windows L (holding a with a1, and b) and R (holding r), and a scrollable
// window s in R.
const char* const kPanel =
    "<GUI><DESKTOP name=\"Panel\" default_color=\"0;0;0;0\">"
    "<WINDOW name=\"L\"><WINDOW name=\"a\"><CONTROL name=\"a1\"/></WINDOW><WINDOW name=\"b\"/></WINDOW>"
    "<WINDOW name=\"R\"><CONTROL name=\"r\"/>"
    "<SCROLLABLEWINDOW name=\"s\" size=\"100;100\" content_size=\"100;300\"><INTERNAL>"
    "<SCROLLBAR name=\"hscroll\"><INTERNAL/></SCROLLBAR><SCROLLBAR name=\"vscroll\"><INTERNAL/></SCROLLBAR>"
    "<WINDOW name=\"content\"/></INTERNAL></SCROLLABLEWINDOW></WINDOW>"
    "</DESKTOP></GUI>";

// Where a moved object must be found in table iTable: iName (a global holding its ID) has the path iPath,
// which gives its ID, under the parent iParent (a global too), which finds it by its name.
struct TPlace
{
    // The name serves twice: as the Lua global that holds the ID and as the last part of the
    // object's path. The path in mPath leaves out the root, which differs between the two tables.
    const char* mName;
    std::string mPath;
    const char* mParent;
};

// The paths and parents of a and a1 in the room of kRoom after each of these moves, in both tables (the GUI
// pack's root is "Panel"); "@" stands for the root's name. The object and those below it keep their IDs.
TEST_F(ObjectTable, MovedObjectsAreFoundUnderTheirNewPathsWithTheirIDs)
{
    mWorld.WriteGUI("Panel", kPanel);
    ASSERT_TRUE(mWorld.mGUIMan->OpenGUI("Panel")) << mWorld.LastMessage();
    const struct
    {
        const char* mTable;
        const char* mRoot;
    } tables[] = {{"object", "Room"}, {"gui", "Panel"}};
    for (const auto& table : tables)
    {
        SCOPED_TRACE(table.mTable);
        const std::string t = table.mTable, root = table.mRoot;
        for (const char* path : {"L", "L/a", "L/a/a1", "L/b", "R", "R/r"})
        {
            std::string name = path;
            name = name.substr(name.rfind('/') + 1);
            // The globals from SetUp are overwritten with the IDs of the table under test, because
            // the same names exist in the level and in the GUI pack.
            ASSERT_TRUE(mWorld.Run(name + " = " + t + ".getIDByPath('" + root + "/" + path + "')"));
            ASSERT_NE("-1", mWorld.Global(name.c_str())) << path;
        }
        // Every path an object of the tree had: none but the current ones finds anything.
        std::set<std::string> everyPath = {"L/a", "L/a/a1"};
        // Each call checks the new places and then that the places left behind find nothing. The
        // paths seen so far add up in everyPath: after "a into b" the old "L/a" must give -1, and
        // once a is back it counts as current again. So each call has to list both a and a1, even
        // when just one of them moved; otherwise the path of the other would be taken for an old
        // one.
        auto expectAt = [&](const std::string& iMove, const std::vector<TPlace>& iPlaces)
        {
            SCOPED_TRACE(iMove);
            std::set<std::string> current;
            for (const TPlace& place : iPlaces)
            {
                const std::string path = root + "/" + place.mPath, name = place.mName;
                current.insert(place.mPath);
                everyPath.insert(place.mPath);
                EXPECT_EQ(path, Value(t + ".getPath(" + name + ")"));
                EXPECT_EQ(mWorld.Global(place.mName), Value(t + ".getIDByPath('" + path + "')")) << path;
                EXPECT_EQ(mWorld.Global(place.mParent), Value(t + ".getParentID(" + name + ")")) << path;
                EXPECT_EQ(mWorld.Global(place.mName),
                          Value(t + ".getChildID(" + place.mParent + ", '" + name + "')"))
                    << path;
            }
            for (const std::string& old : everyPath)
            {
                if (current.count(old) == 0)
                {
                    EXPECT_EQ("-1", Value(t + ".getIDByPath('" + root + "/" + old + "')")) << old;
                }
            }
        };

        ASSERT_EQ("true", Value(t + ".link(a, b)"));
        expectAt("a into b", {{"a", "L/b/a", "b"}, {"a1", "L/b/a/a1", "a"}});
        ASSERT_EQ("true", Value(t + ".link(a1, r)"));
        expectAt("a1 into r, in the other layer", {{"a", "L/b/a", "b"}, {"a1", "R/r/a1", "r"}});
        ASSERT_EQ("true", Value(t + ".link(a, L)"));
        expectAt("a back where it was", {{"a", "L/a", "L"}, {"a1", "R/r/a1", "r"}});
        // Unlinked, a1 goes to the nearest layer in the level and to the root in a GUI pack.
        ASSERT_TRUE(mWorld.Run(t + ".unlink(a1)"));
        if (t == "object")
            expectAt("a1 unlinked", {{"a", "L/a", "L"}, {"a1", "R/a1", "R"}});
        else
        {
            // The check reads a parent's ID from a global of that name, and the loop above sets
            // none for the GUI root.
            ASSERT_TRUE(mWorld.Run("Panel = gui.getIDByPath('Panel')"));
            expectAt("a1 unlinked", {{"a", "L/a", "L"}, {"a1", "a1", "Panel"}});
        }
    }

    // A GUI object in a scrollable window's content moves with the window: its path changes too.
    ASSERT_TRUE(mWorld.Run("s = gui.getIDByPath('Panel/R/s') a = gui.getIDByPath('Panel/L/a') "
                           "b = gui.getIDByPath('Panel/L/b')"));
    // The exact path of a inside the window is not spelled out. Instead its path is asked for
    // after the window has moved and looked up again, which must lead back to a.
    ASSERT_EQ("true", Value("gui.link(a, s)"));
    ASSERT_EQ("true", Value("gui.link(s, b)"));
    EXPECT_EQ("Panel/L/b/s", Value("gui.getPath(s)"));
    EXPECT_EQ("true,true",
              Value("gui.getIDByPath('Panel/L/b/s') == s, gui.getIDByPath(gui.getPath(a)) == a"));
    EXPECT_EQ("-1", Value("gui.getIDByPath('Panel/R/s')"));
    mWorld.mGUIMan->CloseAll();
}

// A saved game holds the moved objects where they are now: loaded, they are found there with their IDs.
TEST_F(ObjectTable, AGameSavedAfterAMoveLoadsWithTheObjectsWhereTheyWere)
{
    // a1 moves along below a, so the saved game has a whole branch at a place other than the one
    // the location's XML gives it.
    ASSERT_EQ("true", Value("object.link(a, r)"));
    const uint32_t count = mWorld.mLevelMan->GetObjectRegistry().GetCount();
    CMemoryStream stream;
    ASSERT_TRUE(mWorld.mLevelMan->Save(stream));
    CMemoryStream saved(stream.GetData(), stream.GetSize());
    ASSERT_TRUE(mWorld.mLevelMan->Load(saved));
    // An equal count shows that loading neither leaves the old objects registered beside the new
    // ones nor loses some.
    EXPECT_EQ(count, mWorld.mLevelMan->GetObjectRegistry().GetCount());
    // The globals a, a1 and r still hold the IDs from before the save, so these comparisons prove
    // that the IDs themselves survived and not just the paths.
    EXPECT_EQ("true,true,true,-1", Value("object.getIDByPath('Room/R/r/a') == a, "
                                         "object.getIDByPath('Room/R/r/a/a1') == a1, "
                                         "object.getParentID(a1) == a, object.getIDByPath('Room/L/a')"));
    EXPECT_EQ("true", Value("object.getChildID(r, 'a/a1') == a1"));
    // And it moves on from there.
    ASSERT_EQ("true", Value("object.link(a1, L)"));
    EXPECT_EQ("true,-1", Value("object.getIDByPath('Room/L/a1') == a1, object.getIDByPath('Room/R/r/a/a1')"));
}

TEST_F(ObjectTable, DeleteUnregistersAtOnceAndDestroysInThePostUpdate)
{
    EXPECT_EQ("object.getName failed: object not found",
              Try("function() object.delete(a1) object.getName(a1) end"));
    EXPECT_EQ("ok", Try("object.delete, b, 'extra', 3"));
    EXPECT_EQ(nullptr, mWorld.Find("Room/L/b"));
    EXPECT_EQ("object.delete_ failed: Object not found", Try("object.delete, 99999"));
    // The root of the location cannot be deleted, and it gets the same error as an unknown ID or a
    // missing argument.
    EXPECT_EQ("object.delete_ failed: Object not found", Try("object.delete, Room"));
    EXPECT_EQ("object.delete_ failed: Object not found", Try("object.delete"));
    CGameObject* layer = mWorld.Find("Room/L");
    // b can no longer be found by path or ID but still hangs in its parent's list, as a1 does in
    // that of a. Code that walks the children before the post-update still meets such objects.
    EXPECT_EQ(2u, layer->GetChildren().GetCount()) << "still there until the post-update";
    mWorld.mLevelMan->PostUpdate();
    EXPECT_EQ(1u, layer->GetChildren().GetCount());
    EXPECT_EQ(0u, mWorld.Find("Room/L/a")->GetChildren().GetCount());
}

TEST_F(ObjectTable, UnlinkHandsTheObjectToTheNearestLayer)
{
    ASSERT_TRUE(mWorld.Run("object.unlink(a1) x, y = object.getWorldPosition(a1)"));
    CGameObject* a1 = mWorld.Find("Room/L/a1");
    ASSERT_NE(nullptr, a1);
    EXPECT_EQ(mWorld.Find("Room/L"), a1->GetParent());
    // a1 stood at (5, 0) in a at (10, 20), so it must stay at (15, 20) in the world although its
    // parent is now the layer.
    EXPECT_EQ("15 20", mWorld.Global("x") + " " + mWorld.Global("y"));
    // Directly in a layer: it stays in that layer, where it is.
    ASSERT_TRUE(mWorld.Run("object.unlink(a)"));
    EXPECT_EQ(mWorld.Find("Room/L"), mWorld.Find("Room/L/a")->GetParent());
    EXPECT_FLOAT_EQ(10.0f, mWorld.Find("Room/L/a")->GetPosition().x);
    EXPECT_FLOAT_EQ(20.0f, mWorld.Find("Room/L/a")->GetPosition().y);
    // The root has no layer above it: nothing happens.
    EXPECT_EQ("ok", Try("object.unlink, Room"));
}

TEST_F(ObjectTable, IsUnderCursorIsTheLevelsHoverObject)
{
    mWorld.StartRenderer();
    // r spans 50..150 x 60..160 in the world, clear of the others.
    ASSERT_TRUE(mWorld.HoverAt(130, 768 - 140));
    EXPECT_EQ("true false", Value("object.isUnderCursor(r)") + " " + Value("object.isUnderCursor(b)"));
    // A GUI object under the mouse: the level is not hit-tested.
    mWorld.mLevelMan->UpdateHover(false);
    EXPECT_EQ("false", Value("object.isUnderCursor(r)"));
}

TEST_F(ObjectTable, NamedAnimationsOfAnObjectWithoutAny)
{
    // A name without an animation gives the largest unsigned 32-bit value and no error, unlike an
    // unknown object. The later tests use the same value to see that an animation has been
    // released.
    EXPECT_EQ("4294967295", Value("object.getAnimationByName(a, 'walk')"));
    EXPECT_EQ("false", Value("object.isAnimationPlaying(a)"));
    EXPECT_EQ("ok", Try("object.abortAllAnimations, a"));
}

TEST_F(ObjectTable, TemporaryAnimationsRunOnTheGameClockAndAreReleasedWhenDone)
{
    // The arguments are the start, the end and the seconds, so a leaves its place at (10, 20) and
    // starts from (0, 0). The animation is found under the name "tmp".
    ASSERT_TRUE(mWorld.Run("object.move(a, 0, 0, 100, 0, 2)"));
    CGameObject* a = mWorld.Find("Room/L/a");
    const std::string tmp = Value("object.getAnimationByName(a, 'tmp')");
    EXPECT_NE("4294967295", tmp);
    EXPECT_EQ("true", Value("object.isAnimationPlaying(a)"));
    mWorld.Advance(1.0);
    EXPECT_NEAR(50.0f, a->GetPosition().x, 1e-3);
    // The clock now stands at 2.5 seconds, past the end at 2: the position must stop exactly at
    // the end value and not run on to 125.
    mWorld.Advance(1.5);
    EXPECT_FLOAT_EQ(100.0f, a->GetPosition().x);
    EXPECT_EQ("4294967295", Value("object.getAnimationByName(a, 'tmp')")) << "released once it stopped";
    EXPECT_EQ(0u, a->GetAnimations().GetCount());

    // A second move of the same property displaces the first, which is released as well.
    ASSERT_TRUE(mWorld.Run("object.move(a, 0, 0, 100, 0, 2) object.move(a, 0, 10, 0, 30, 1)"));
    mWorld.Advance(0.5);
    EXPECT_EQ(1u, a->GetAnimations().GetCount());
    // Halfway through its one second the second move is at 10 + 0.5 * 20 = 20. Had the first move
    // gone on as well, x would be at 25 instead of 0.
    EXPECT_NEAR(20.0f, a->GetPosition().y, 1e-3);
    EXPECT_FLOAT_EQ(0.0f, a->GetPosition().x);

    // Size and angle are different properties, so these two run side by side and neither displaces
    // the other.
    ASSERT_TRUE(mWorld.Run("object.size(b, 10, 10, 50, 30, 1) object.rotate(b, 0, 180, 1)"));
    mWorld.Advance(1.5);
    CGameObject* b = mWorld.Find("Room/L/b");
    EXPECT_FLOAT_EQ(50.0f, b->GetSize().x);
    EXPECT_FLOAT_EQ(30.0f, b->GetSize().y);
    EXPECT_FLOAT_EQ(3.1415927f, b->GetAngle());
    ASSERT_TRUE(mWorld.Run("object.scale(b, 1, 1, 2, 4, 1)"));
    mWorld.Advance(1.5);
    EXPECT_FLOAT_EQ(4.0f, b->GetScale().y);
    EXPECT_EQ(0u, b->GetAnimations().GetCount());
}

TEST_F(ObjectTable, SharedAnimationsPlayAsCopiesOnTheObject)
{
    mWorld.WriteAsset("Animations/Animations.xml",
                      "<ROOT><ANIMATIONS><FLOAT_PROPERTY name=\"turn\" property=\"angle\" duration=\"1\">"
                      "<KEYS><KEY time=\"0\" value=\"0\"/><KEY time=\"1\" value=\"2\"/></KEYS>"
                      "</FLOAT_PROPERTY></ANIMATIONS></ROOT>");
    ASSERT_TRUE(mWorld.mAnimationMan->LoadAnimations());
    EXPECT_EQ("object.playGlobalAnimation failed: animation not found",
              Try("object.playGlobalAnimation, a, 'spin'"));
    ASSERT_TRUE(mWorld.Run("id = object.playGlobalAnimation(a, 'turn')"));
    EXPECT_EQ(mWorld.Global("id"), Value("object.getAnimationByName(a, 'turn')"));
    mWorld.Advance(0.5);
    // Halfway between the keys 0 and 2 the angle is 1. Key values reach the object as radians,
    // unlike the degrees that object.rotate takes.
    EXPECT_NEAR(1.0f, mWorld.Find("Room/L/a")->GetAngle(), 1e-4);
    // Aborting stops the animation at once, but its release is checked after a further step of the
    // clock.
    ASSERT_TRUE(mWorld.Run("object.abortAllAnimations(a)"));
    EXPECT_EQ("false", Value("object.isAnimationPlaying(a)"));
    mWorld.Advance(0.1);
    EXPECT_EQ("4294967295", Value("object.getAnimationByName(a, 'turn')")) << "stopped, so released";
    // What was released is the copy on the object; the shared animation stays loaded and can be
    // played again.
    EXPECT_EQ(1u, mWorld.mAnimationMan->GetTemplateSet().GetCount());
}

TEST_F(ObjectTable, OnlySplineObjectsArePaths)
{
    // b exists but is no spline, and it gets the same error as an ID that finds nothing. In the
    // last call both objects are unsuitable, and the one to be moved is reported first.
    EXPECT_EQ("object.moveOnPath failed: spline not found", Try("object.moveOnPath, a, b, 2"));
    EXPECT_EQ("object.moveOnPath failed: spline not found",
              Try("object.moveOnPath, a, 99999, 2, true, 90, true"));
    EXPECT_EQ("object.moveOnPath failed: object not found", Try("object.moveOnPath, 99999, b, 2"));
}

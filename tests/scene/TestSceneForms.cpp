/*
 * Checks that trees of game objects keep their shape, placement and animations through XML, bytes
 * and cloning, and that hit tests and refused input behave as expected. Trees come from LoadTree
 * or the factory; Shape and Children turn them into text and Save into bytes, to be compared with
 * what a second load or a clone gives. The SceneForms fixture puts CCountingObject behind the
 * IMAGE type code, so a load can be watched through two globals: gInitLog receives names in the
 * order Init runs, and gWorldUpdates counts transform updates. A test that measures a load sets
 * them after making the root, because the factory already initialises what it makes.
 */
#include "core/MemoryStream.h"
#include "core/NameHash.h"
#include "core/Registry.h"
#include "core/XmlHelpers.h"
#include "render/Renderer.h"
#include "scene/GameObject.h"
#include "scene/GameObjectFactory.h"
#include "scene/GameObjectVisitor.h"
#include "scene/Layer.h"
#include "scene/Location.h"
#include "scene/SceneServices.h"
#include "tests/scene/SceneTestSupport.h"
#include "tests/support/MessageRecorder.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using TBytes = std::vector<uint8_t>;

// Opened as binary so that line ends arrive unchanged. A file that cannot be opened yields an
// empty text, which is reported with the fixture's name.
std::string ReadFixture(const char* iName)
{
    std::ifstream file(std::string(VELLOMIRE_SCENE_FIXTURES) + "/" + iName, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_FALSE(text.str().empty()) << iName;
    return text.str();
}

// The fixture tree as a location pack makes it: a location from the factory, loaded, then linked.
std::unique_ptr<CGameObject> LoadTree(const std::string& iText, bool iExpectLoaded = true)
{
    std::unique_ptr<TiXmlDocument> document = ParseXml(iText);
    std::unique_ptr<CGameObject> root(CreateGameObject(GameObjectTypeLocation, std::string()));
    // Only an expectation, so a refused tree is linked and returned too, and the caller can check
    // that nothing was read into it.
    EXPECT_EQ(iExpectLoaded, root->LoadFromXml(document->RootElement()));
    root->Link();
    return root;
}

// Lists direct children only, in their order. An unnamed child after a named one shows as a
// trailing or double comma, as in "sky,house,"; an unnamed first child leaves no trace.
std::string Children(const CGameObject& iObject)
{
    std::string text;
    for (CGameObject* child : iObject.GetChildren())
        text += (text.empty() ? "" : ",") + child->GetName();
    return text;
}

// Every object of the tree in pre-order, as "path=type".
std::string Shape(CGameObject& iRoot)
{
    std::vector<CGameObject*> objects;
    CGameObjectCollectVisitor visitor(&objects);
    iRoot.Accept(visitor);
    std::string text;
    for (CGameObject* object : objects)
        text += object->GetPath() + "=" + object->GetTypeName() + ";";
    return text;
}

// The bytes are copied because the stream ends with this call. A failed Serialize is reported, but
// the test goes on.
TBytes Save(CGameObject& iObject)
{
    CMemoryStream stream;
    EXPECT_TRUE(iObject.Serialize(stream));
    return TBytes(stream.GetData(), stream.GetData() + stream.GetSize());
}

// An object class that counts its Init calls into a shared log, and its world-transform updates; registered
// as IMAGE in this program.
std::vector<std::string>* gInitLog = nullptr;
// Grows with each update of each counting object and is shared by the whole program, so a test
// sets it to 0 right before the load it measures.
size_t gWorldUpdates = 0;

class CCountingObject : public CGameObject
{
public:
    // The type code set here is the first value of the saved form, and Clone and the loader hand
    // it to the factory to make another object of this class.
    explicit CCountingObject(const std::string& iName) : CGameObject(iName)
    {
        SetTypeCode(GameObjectTypeImage);
    }
    // Called here while the object is still a CCountingObject; once the base destructor runs,
    // virtual calls no longer reach the overrides of this class.
    ~CCountingObject() override { NotifyDestroyOnce(); }
    const std::string& GetTypeName() const override { return GetGameObjectTypeName(GameObjectTypeImage); }
    // Logs after the base Init, under the name the object has at that moment. An object that the
    // factory makes unnamed and a loader names later therefore appears twice, first as "".
    void Init() override
    {
        CGameObject::Init();
        if (gInitLog)
            gInitLog->push_back(GetName());
    }
    // Counts calls, not changes. An update made inside the base constructor is not counted, since
    // virtual calls do not reach this class at that point.
    void UpdateWorldTransform() override
    {
        ++gWorldUpdates;
        CGameObject::UpdateWorldTransform();
    }
};

// The factory takes a plain function pointer, which a constructor cannot be. The caller owns the
// result.
CGameObject* MakeCountingObject(const std::string& iName)
{
    return new CCountingObject(iName);
}

class SceneForms : public ::testing::Test
{
protected:
    // Runs before each test of the fixture and repeats the same registration; no test here takes
    // it back.
    void SetUp() override { RegisterGameObjectConstructor(GameObjectTypeImage, &MakeCountingObject); }
    // Both scopes are members, so they outlive the locals of a test body: trees and animations
    // made there are destroyed while the test kind and the registry still exist.
    CScopedTestAnimationKind mTestKind;
    CScopedAnimationRegistry mAnimations;
};
} // namespace

TEST_F(SceneForms, TheFixtureLoadsIntoTheExpectedTree)
{
    std::unique_ptr<CGameObject> root = LoadTree(ReadFixture("location_basic.xml"));
    EXPECT_EQ("town=LOCATION;town/back=LAYER;town/back/sky=OBJECT;town/back/house=OBJECT;"
              "town/back/house/door=OBJECT;town/back/house/shadow=OBJECT;town/back/=OBJECT;"
              "town/front=LAYER;town/front/hidden=OBJECT;town/front/hidden/child=OBJECT;"
              "town/front/rotated=OBJECT;town/front/boxy=OBJECT;",
              Shape(*root));
    // The second unnamed object was refused: the first one is the one at -80;40.
    CGameObject* back = root->FindByPath("back");
    EXPECT_EQ(back, root->FindByPath("back/")) << "empty pieces are dropped";
    // Looking up the empty name finds the child that appears as "town/back/" in the shape above.
    CGameObject* unnamed = back->GetChildren().FindByName("");
    ASSERT_NE(nullptr, unnamed);
    EXPECT_EQ(CVector2(-80, 40), unnamed->GetPosition());

    auto* location = dynamic_cast<CLocation*>(root.get());
    ASSERT_NE(nullptr, location);
    EXPECT_EQ(33u, location->GetProperties().GetCount());
    EXPECT_EQ("init()", location->GetOnInit());
    EXPECT_EQ(CRGBA(10, 20, 30, 255), location->GetHintTextColor());
    EXPECT_EQ(CRGBA(0, 0, 0, 0), location->GetHintBackColor());
    EXPECT_TRUE(location->IsDeferredResourceLoading());
    // No renderer is set in this test, and without one the location takes no font.
    EXPECT_TRUE(location->GetHintFont().IsNull());
    // Missing attributes give defaults, not the constructed values.
    EXPECT_EQ(CVector2(1, 1), location->GetSize());
    EXPECT_EQ(CVector2(200, 100), root->FindByPath("back/sky")->GetSize());
    // The layer gives no size either, so it gets the default (1, 1), centred on its position: 0.5
    // to each side.
    EXPECT_EQ(CRectF(-0.5f, -0.5f, 0.5f, 0.5f), back->GetLocalBounds());
}

// Two ways of asking must agree: FindObjectAt gives the object on top, CollectObjectsAt all that
// are hit from bottom to top, so the last collected name belongs to the topmost path in each case.
// At 50;10 the list is sky, shadow, house, and the house is the one found.
TEST_F(SceneForms, HitTestsFindTheTopmostAndCollectBottomToTop)
{
    std::unique_ptr<CGameObject> root = LoadTree(ReadFixture("location_basic.xml"));
    struct TCase
    {
        CVector2 mPoint;
        const char* mTopmost; // path, or "" for none
        const char* mCollected;
    } cases[] = {{{0, 0}, "town/back/sky", "sky"},
                 {{50, 10}, "town/back/house", "sky,shadow,house"}, // the shadow lies behind its parent
                 {{50, -10}, "town/back/house/door", "sky,shadow,house,door"},
                 {{75, 0}, "town/back/house/shadow", "sky,shadow"},
                 {{-80, 40}, "town/back/", "sky,"},  // the unnamed object that was kept
                 {{80, 40}, "town/back/sky", "sky"}, // its dropped twin is not there
                 {{0, -200}, "town/front", "front"}, // the invisible parent hides its child
                 {{22.93f, -207.07f}, "town/front/rotated", "front,rotated"},
                 {{35, -200}, "town/front", "front"}, // right of the pivoted box
                 {{-40, -190}, "town/front/boxy", "front,boxy"},
                 {{500, 500}, "", ""},
                 {{0, -300}, "", ""}};
    for (const TCase& c : cases)
    {
        CGameObject* found = root->FindObjectAt(c.mPoint);
        // A miss is compared as an empty path, which is what the two last cases list.
        EXPECT_EQ(c.mTopmost, found ? found->GetPath() : std::string()) << c.mPoint.x << ";" << c.mPoint.y;
        std::vector<CGameObject*> collected;
        root->CollectObjectsAt(c.mPoint, collected);
        std::string names;
        for (CGameObject* object : collected)
            names += (names.empty() ? "" : ",") + object->GetName();
        EXPECT_EQ(c.mCollected, names) << c.mPoint.x << ";" << c.mPoint.y;
    }

    // Without box_boundary a layer is never hit itself; with it the location is hit by its box.
    CGameObject* front = root->FindByPath("front");
    // The fixture has box_boundary on for this layer, which is why the cases above could hit the
    // layer itself.
    dynamic_cast<CSimpleProperty<bool>*>(front->GetProperties().FindByName("box_boundary"))->Set(false);
    EXPECT_EQ(nullptr, root->FindObjectAt(CVector2(0, -200)));
    // Switching off the layer's own box does not shield its children.
    EXPECT_EQ("town/front/boxy", root->FindObjectAt(CVector2(-40, -190))->GetPath());
    // The sky is hit at this point, but ContainsPoint asks about the object alone and not about
    // its children.
    EXPECT_FALSE(root->ContainsPoint(CVector2(0, 0)));
    dynamic_cast<CSimpleProperty<bool>*>(root->GetProperties().FindByName("box_boundary"))->Set(true);
    EXPECT_TRUE(root->ContainsPoint(CVector2(0, 0)));
    // An invisible root hides everything.
    root->SetVisible(false);
    EXPECT_EQ(nullptr, root->FindObjectAt(CVector2(0, 0)));
}

TEST_F(SceneForms, ALocationTakesOnlyLayers)
{
    // The first two texts put a valid layer before the wrong element, so a loader that stopped
    // halfway would leave that layer behind. ANIMATIONS is refused here as well, although a plain
    // object accepts it.
    const char* failing[] = {"<LOCATION><LAYER name='a'/><OBJECT name='b'/></LOCATION>",
                             "<LOCATION><LAYER name='a'/><ANIMATIONS/></LOCATION>",
                             "<LOCATION name='x'><SPRITE/></LOCATION>"};
    for (const char* text : failing)
    {
        std::unique_ptr<CGameObject> root = LoadTree(text, false);
        EXPECT_EQ(0u, root->GetChildren().GetCount()) << text;
        // Only the last text gives a name. It stays unread, so the children are checked before the
        // location's own attributes are taken.
        EXPECT_EQ("", root->GetName()) << "nothing read: " << text;
    }
    // The rule covers direct children only: an OBJECT inside a LAYER is accepted.
    std::unique_ptr<CGameObject> root =
        LoadTree("<LOCATION name='x'><LAYER name='a'><OBJECT name='o'/></LAYER><LAYER name='b'/></LOCATION>");
    EXPECT_EQ("x=LOCATION;x/a=LAYER;x/a/o=OBJECT;x/b=LAYER;", Shape(*root));
}

TEST_F(SceneForms, ElementNamesMustMatchExactly)
{
    // The tag differs from OBJECT in case alone. It carries a name and a position, so that reading
    // either by mistake would show in the checks below.
    std::unique_ptr<TiXmlDocument> document = ParseXml("<Object name='x' position='1;1'/>");
    CGameObject object("keep");
    EXPECT_FALSE(object.LoadFromXml(document->RootElement()));
    // A missing element is refused like a wrong one, without a crash.
    EXPECT_FALSE(object.LoadFromXml(nullptr));
    EXPECT_EQ("keep", object.GetName());
    EXPECT_EQ(CVector2(0, 0), object.GetPosition());
}

TEST_F(SceneForms, LoadingIntoAnObjectWithChildrenAppends)
{
    CGameObject root("root");
    CGameObject* existing = new CGameObject("a");
    existing->SetPosition(CVector2(1, 1));
    ASSERT_TRUE(existing->SetParent(&root));
    std::unique_ptr<TiXmlDocument> document =
        ParseXml("<OBJECT name='root'><OBJECT name='a' position='5;5'/><OBJECT name='b'/></OBJECT>");
    ASSERT_TRUE(root.LoadFromXml(document->RootElement()));
    // A name that is already taken wins over the loaded one: the new "a" at 5;5 is refused, the
    // old one keeps its address and its position 1;1, and only "b" is added.
    EXPECT_EQ("a,b", Children(root));
    EXPECT_EQ(existing, root.GetChildren().FindByName("a"));
    EXPECT_EQ(CVector2(1, 1), existing->GetPosition());
}

TEST_F(SceneForms, AnimationsElementFillsTheSetAndStartsWhatAsksForIt)
{
    // Has to exist before the load, because start_playing runs the on_start script while the
    // object is being loaded.
    CRecordingScriptRunner runner;
    std::unique_ptr<TiXmlDocument> document =
        ParseXml("<OBJECT name='o'>"
                 "  <ANIMATIONS>"
                 "    <FLOAT_PROPERTY name='spin:a' start_playing='1' on_start='start({0})'/>"
                 "    <NOT_A_TAG name='x'/>"
                 "    <FLOAT_PROPERTY name='spin:a'/>"
                 "  </ANIMATIONS>"
                 "  <ANIMATIONS><FLOAT_PROPERTY name='second element ignored'/></ANIMATIONS>"
                 "  <OBJECT name='child'/>"
                 "</OBJECT>");
    CGameObject object("o");
    ASSERT_TRUE(object.LoadFromXml(document->RootElement()));
    EXPECT_EQ("child", Children(object)); // ANIMATIONS made no object
    const TAnimationList& animations = object.GetAnimations().GetAnimations();
    // Four elements are listed but two animations result: the unknown tag is skipped, and the
    // second ANIMATIONS element is not read. The repeated name is kept with a suffix, spin:a_0,
    // where a repeated child name would be refused.
    ASSERT_EQ(2u, animations.size());
    CAnimation* first = animations.front();
    CAnimation* second = animations.back();
    EXPECT_EQ("spin:a", first->GetName());
    EXPECT_EQ("spin:a_0", second->GetName());
    // Nothing in this test registers the animations, so the load itself must have done it, with an
    // ID of its own for each.
    EXPECT_EQ(first, mAnimations.mRegistry.Get(first->GetRegistryID()));
    EXPECT_EQ(second, mAnimations.mRegistry.Get(second->GetRegistryID()));
    EXPECT_NE(first->GetRegistryID(), second->GetRegistryID());
    EXPECT_TRUE(first->IsPlaying());
    EXPECT_TRUE(first->IsApplied());
    EXPECT_FALSE(second->IsPlaying());
    // Being in the object's set is not the same as being attached: only the animation that was
    // started counts here.
    EXPECT_EQ(1u, object.GetAttachedAnimations().GetCount());
    // {0} in the script text is replaced by the registry ID, so the animation must be registered
    // before it starts.
    EXPECT_EQ(std::vector<std::string>{"start(" + std::to_string(first->GetRegistryID()) + ")"},
              runner.GetTexts());
}

// Spells out the binary form field by field, so that a change of layout fails here even when
// saving and loading still agree with each other.
TEST_F(SceneForms, APlainObjectsBytes)
{
    std::unique_ptr<CGameObject> object(CreateGameObject(0, "a"));
    CMemoryStream expected;
    expected.WriteValue(int32_t(0));  // type code
    expected.WriteValue(int32_t(-1)); // registry ID
    expected.WriteValue(int32_t(24)); // properties
    // One flag byte for each property, followed by the value only if the flag is 1. Two of the 24
    // are written: the name at index 0 and the size at index 4.
    for (int i = 0; i < 24; ++i)
    {
        expected.WriteValue(uint8_t(i == 0 || i == 4));
        if (i == 0)
            expected.WriteString("a");
        // The constructed size is (100, 100) while the default is (1, 1), so even an untouched
        // object writes its size.
        if (i == 4)
            expected.WriteValue(CVector2(100, 100)); // the constructed size is not the default
    }
    expected.WriteValue(int32_t(0)); // animations
    expected.WriteValue(int32_t(0)); // attached animations
    expected.WriteValue(int32_t(0)); // children
    EXPECT_EQ(TBytes(expected.GetData(), expected.GetData() + expected.GetSize()), Save(*object));

    // A child is written with its type code, then its own form, which starts with the code again.
    CGameObject* child = CreateGameObject(1, "l");
    ASSERT_TRUE(child->SetParent(object.get()));
    const TBytes bytes = Save(*object);
    // The childless form ends with its 4-byte child count. All before that is unchanged by adding
    // a child, so the count sits at the old size minus 4.
    const size_t childAt = expected.GetSize() - 4;
    ASSERT_GT(bytes.size(), childAt + 12);
    // Compares only the lowest byte of each 4-byte value, which relies on that byte being stored
    // first.
    EXPECT_EQ(1, bytes[childAt]);     // child count 1
    EXPECT_EQ(1, bytes[childAt + 4]); // its type code
    EXPECT_EQ(1, bytes[childAt + 8]); // its own form's type code
}

// Saves a tree with IDs, a nested pair of counting objects and a running animation, loads it into
// a new location and saves again. Equal bytes show that no stored field is lost or changed on the
// way.
TEST_F(SceneForms, BinaryRoundTripGivesIdenticalBytesAndInitsChildrenFirst)
{
    std::vector<std::string> log;
    std::unique_ptr<CGameObject> root = LoadTree(ReadFixture("location_basic.xml"));
    // Registry IDs as a manager would have given them, and a counting object in the tree.
    int32_t id = 100;
    std::vector<CGameObject*> objects;
    CGameObjectCollectVisitor visitor(&objects);
    root->Accept(visitor);
    // IDs follow the pre-order: town gets 100, back 101 and sky 102, which is the number expected
    // of the sky after loading.
    for (CGameObject* object : objects)
        object->SetRegistryID(id++);
    CGameObject* counter = CreateGameObject(GameObjectTypeImage, "counter");
    CGameObject* inner = CreateGameObject(GameObjectTypeImage, "inner");
    // The inner object is placed first, so the pair enters the tree as one branch, and the log can
    // show which of the two is initialised first.
    ASSERT_TRUE(inner->SetParent(counter));
    ASSERT_TRUE(counter->SetParent(root->FindByPath("back/house")));
    // An animation that is registered, attached and playing.
    CAnimation* animation = CAnimation::Create(root->FindByPath("back/sky"), CTestAnimation::kTypeId);
    root->FindByPath("back/sky")->GetAnimations().Add(animation);
    mAnimations.mRegistry.Register(animation);
    animation->AttachToOwner();
    animation->Play();

    const TBytes first = Save(*root);
    // The loader registers the saved animations under their IDs: an emptied registry stands in for the new
    // game session.
    mAnimations.mRegistry.Clear();
    root.reset();
    // Destroying the tree must not bring anything back into the registry; a leftover entry could
    // be mistaken for a loaded animation further down.
    ASSERT_EQ(0u, mAnimations.mRegistry.GetCount());

    std::unique_ptr<CGameObject> loaded(CreateGameObject(GameObjectTypeLocation, std::string()));
    CMemoryStream stream(first.data(), uint32_t(first.size()));
    // Set after the root is made and right before the load, so the log holds nothing but what
    // Deserialize causes.
    gInitLog = &log;
    ASSERT_TRUE(loaded->Deserialize(stream));
    gInitLog = nullptr;
    // Each made unnamed by the factory (its first Init), then loaded and initialised once, inner first.
    EXPECT_EQ((std::vector<std::string>{"", "", "inner", "counter"}), log);
    EXPECT_EQ(first, Save(*loaded));

    EXPECT_EQ(102, loaded->FindByPath("back/sky")->GetRegistryID());
    // The trailing comma is the unnamed child, which survives the binary form too.
    EXPECT_EQ("sky,house,", Children(*loaded->FindByPath("back")));
    EXPECT_EQ("door,shadow,counter", Children(*loaded->FindByPath("back/house")));
    CGameObject* sky = loaded->FindByPath("back/sky");
    ASSERT_EQ(1u, sky->GetAnimations().GetCount());
    CAnimation* restored = sky->GetAnimations().GetAnimations().front();
    // The pointer comparison shows that the restored animation itself is registered under its
    // saved ID, and not merely that the number was read back.
    EXPECT_EQ(restored, mAnimations.mRegistry.Get(restored->GetRegistryID()));
    EXPECT_EQ(1u, sky->GetAttachedAnimations().GetCount());
    EXPECT_TRUE(restored->IsPlaying());
    // World placement is rebuilt by Init.
    EXPECT_EQ(loaded->FindByPath("front/boxy")->GetWorldBounds(), CRectF(-45, -195, -35, -185));
}

TEST_F(SceneForms, DamagedStreamsAreRefused)
{
    // Collects what the refused loads report; the last check of this test wants at least one
    // message.
    CMessageRecorder messages;
    std::unique_ptr<CGameObject> root = LoadTree(ReadFixture("location_basic.xml"));
    const TBytes good = Save(*root);

    // Every truncation fails, whatever field it cuts.
    for (size_t length = 0; length < good.size(); ++length)
    {
        // A new target for each length, so that nothing left by one failed load can influence the
        // next.
        std::unique_ptr<CGameObject> target(CreateGameObject(GameObjectTypeLocation, std::string()));
        CMemoryStream stream(good.data(), uint32_t(length));
        EXPECT_FALSE(target->Load(stream)) << length;
    }

    // A wrong type code is refused before anything is read.
    {
        CGameObject object("untouched");
        CMemoryStream stream(good.data(), uint32_t(good.size()));
        EXPECT_FALSE(object.Load(stream));
        // Four bytes is the type code alone: reading stops at the mismatch, and the name stays as
        // it was.
        EXPECT_EQ(4u, stream.GetPosition());
        EXPECT_EQ("untouched", object.GetName());
    }

    // Children whose codes the factory never makes, and counts that do not fit.
    auto objectWithChild = [](int32_t iChildCode, int32_t iCount)
    {
        std::unique_ptr<CGameObject> parent(CreateGameObject(0, "p"));
        TBytes bytes = Save(*parent);
        // Cuts off the parent's own child count of 0, the last four bytes, to put the count under
        // test in its place.
        bytes.resize(bytes.size() - 4);
        CMemoryStream stream(bytes.data(), uint32_t(bytes.size()));
        // A stream made from bytes starts at its beginning; without the seek the writes would go
        // over the parent's form.
        stream.Seek(0, CStream::SeekEnd);
        stream.WriteValue(iCount);
        stream.WriteValue(iChildCode);
        // One child form of type 0 is added whatever count and code were written before it.
        std::unique_ptr<CGameObject> child(CreateGameObject(0, "c"));
        child->Serialize(stream);
        return TBytes(stream.GetData(), stream.GetData() + stream.GetSize());
    };
    // The first case is the intact one and proves that the bytes are put together correctly. With
    // a count of 2 the stream ends after the only child; -1 and 0x7FFFFFFF can never fit.
    const struct
    {
        int32_t mCode;
        int32_t mCount;
        bool mLoads;
    } childCases[] = {{0, 1, true},   {3, 1, false}, {12, 1, false}, {24, 1, false},
                      {-1, 1, false}, {0, 2, false}, {0, -1, false}, {0, 0x7FFFFFFF, false}};
    for (const auto& c : childCases)
    {
        const TBytes bytes = objectWithChild(c.mCode, c.mCount);
        std::unique_ptr<CGameObject> target(CreateGameObject(0, "t"));
        CMemoryStream stream(bytes.data(), uint32_t(bytes.size()));
        EXPECT_EQ(c.mLoads, target->Load(stream)) << c.mCode << " x" << c.mCount;
    }

    // A property count the object does not have.
    {
        TBytes bytes = Save(*root);
        // Type code and registry ID take bytes 0 to 7, so byte 8 is the lowest byte of the
        // property count. Changing it from 33 to 32 leaves the other three bytes at zero.
        bytes[8] = 32; // a location has 33 properties
        std::unique_ptr<CGameObject> target(CreateGameObject(GameObjectTypeLocation, std::string()));
        CMemoryStream stream(bytes.data(), uint32_t(bytes.size()));
        EXPECT_FALSE(target->Load(stream));
    }

    // A chain nested deeper than any scene: refused, not a stack overflow.
    {
        // Builds 401 nested objects. Saving them works; only loading refuses the depth. The
        // loader's limit must still allow kMaxXmlDepth levels, which the last test loads from
        // bytes.
        std::unique_ptr<CGameObject> top(CreateGameObject(0, "n"));
        CGameObject* tip = top.get();
        for (int i = 0; i < 400; ++i)
        {
            CGameObject* next = CreateGameObject(0, "n");
            ASSERT_TRUE(next->SetParent(tip));
            tip = next;
        }
        const TBytes deep = Save(*top);
        std::unique_ptr<CGameObject> target(CreateGameObject(0, "t"));
        CMemoryStream stream(deep.data(), uint32_t(deep.size()));
        EXPECT_FALSE(target->Load(stream));
    }
    EXPECT_GT(messages.GetCount(), 0u);
}

// Loading from bytes replaces the children, while loading from XML adds to them.
TEST_F(SceneForms, ALoadReplacesTheChildren)
{
    std::unique_ptr<CGameObject> empty(CreateGameObject(0, "e"));
    const TBytes bytes = Save(*empty);
    CGameObject* target = CreateGameObject(0, "t");
    std::unique_ptr<CGameObject> owner(target);
    // The target has a child and a name of its own, and the saved form has no children, so both
    // leftovers would be noticed.
    ASSERT_TRUE(CreateGameObject(0, "old")->SetParent(target));
    CMemoryStream stream(bytes.data(), uint32_t(bytes.size()));
    ASSERT_TRUE(target->Deserialize(stream));
    EXPECT_EQ(0u, target->GetChildren().GetCount());
    EXPECT_EQ("e", target->GetName());
}

TEST_F(SceneForms, ClonesCopyPropertiesAnimationsAndChildren)
{
    CRecordingScriptRunner runner;
    std::unique_ptr<CGameObject> root = LoadTree(ReadFixture("location_basic.xml"));
    CGameObject* sky = root->FindByPath("back/sky");
    // Set by hand without registering the sky, so that the copied number can be told apart from a
    // registration.
    sky->SetRegistryID(42);
    CAnimation* playing = CAnimation::Create(sky, CTestAnimation::kTypeId);
    // The source animation is never started here; the flag alone must make the clone's copy play.
    dynamic_cast<CSimpleProperty<bool>*>(playing->GetProperties().FindByName("start_playing"))->Set(true);
    sky->GetAnimations().Add(playing);
    mAnimations.mRegistry.Register(playing);
    // The counterpart: neither registered nor marked to start, so its copy must stay still.
    sky->GetAnimations().Add(CAnimation::Create(sky, CTestAnimation::kTypeId));

    std::unique_ptr<CGameObject> copy(root->Clone());
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(Shape(*root), Shape(*copy));
    EXPECT_EQ(nullptr, copy->GetParent());
    CGameObject* skyCopy = copy->FindByPath("back/sky");
    // An object's ID is copied as a mere number: the clone carries 42 but is not in the registry.
    EXPECT_EQ(42, skyCopy->GetRegistryID());
    EXPECT_FALSE(mAnimations.mRegistry.Contains(skyCopy));
    EXPECT_EQ(CVector2(200, 100), skyCopy->GetSize());
    // The size 200 x 100 is centred on the origin, which gives 100 to each side and 50 up and
    // down.
    EXPECT_EQ(CRectF(-100, -50, 100, 50), skyCopy->GetWorldBounds()); // Init ran
    EXPECT_EQ(root->FindByPath("front/rotated")->GetWorldBounds(),
              copy->FindByPath("front/rotated")->GetWorldBounds());
    EXPECT_EQ("init()", dynamic_cast<CLocation*>(copy.get())->GetOnInit());

    ASSERT_EQ(2u, skyCopy->GetAnimations().GetCount());
    CAnimation* playingCopy = skyCopy->GetAnimations().GetAnimations().front();
    EXPECT_EQ(skyCopy, playingCopy->GetOwner());
    // Animations are treated differently from objects: the copy is registered anew and gets an ID
    // of its own.
    EXPECT_NE(-1, playingCopy->GetRegistryID());
    EXPECT_NE(playing->GetRegistryID(), playingCopy->GetRegistryID());
    EXPECT_TRUE(playingCopy->IsPlaying());
    EXPECT_TRUE(skyCopy->GetAttachedAnimations().Contains(playingCopy));
    EXPECT_FALSE(skyCopy->GetAnimations().GetAnimations().back()->IsPlaying());

    // The clone's handlers name the source's ID while the clone is unregistered.
    skyCopy->OnClick(1);
    // The list holds this one text, so starting the cloned animation ran no script.
    EXPECT_EQ(std::vector<std::string>{"sky(42)"}, runner.GetTexts());
}

TEST_F(SceneForms, AClassTheFactoryCannotMakeGivesNoClone)
{
    // The text control's code is never made by the factory (the camera's neither, see the camera tests).
    class CTextControlLike : public CGameObject
    {
    public:
        // The type code alone decides: Clone asks the factory for an object of that code and gives
        // null when there is none, even though the class itself could be constructed.
        CTextControlLike() : CGameObject("t") { SetTypeCode(GameObjectTypeTextControl); }
        ~CTextControlLike() override { NotifyDestroyOnce(); }
    } object;
    EXPECT_EQ(nullptr, object.Clone());
    CLayer layer("l");
    std::unique_ptr<CGameObject> copy(layer.Clone());
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(GameObjectTypeLayer, copy->GetTypeCode());
}

namespace
{
class CFakeFont : public CResource
{
public:
    explicit CFakeFont(const std::string& iName) : CResource(iName) {}
    // Done in this destructor, while virtual calls still reach this class; in the base destructor
    // they would not.
    ~CFakeFont() override { UnloadOnce(); }
    bool Load(CMemoryStream*) override { return true; }
    void Swap(CResource*) override {}
    bool IsValid() const override { return true; }
};

class CFakeFonts : public IFontLookup
{
public:
    // An unknown ID gives a null handle. For the known one the caller gets a handle of its own,
    // which counts as a further use of the same font.
    CResourceHandle GetFont(const std::string& iFontId) override
    {
        return iFontId == "hint" ? mHint : CResourceHandle();
    }
    // Keeps one use for as long as the lookup lives, so the use counts below never fall under 1.
    CResourceHandle mHint{new CFakeFont("hint")};
};
} // namespace

// Goes through the stages in order: a lookup without a renderer gives no font, Init tries again
// once a renderer exists, and a change of the font ID takes effect at once.
TEST_F(SceneForms, TheLocationTakesItsHintFontWhenFontsAndARendererExist)
{
    CFakeFonts fonts;
    SetFontLookup(&fonts);
    std::unique_ptr<TiXmlDocument> document = ParseXml("<LOCATION hint_font_id='hint'/>");
    std::unique_ptr<CGameObject> object(CreateGameObject(GameObjectTypeLocation, std::string()));
    auto* location = static_cast<CLocation*>(object.get());
    ASSERT_TRUE(location->LoadFromXml(document->RootElement()));
    EXPECT_TRUE(location->GetHintFont().IsNull()) << "no renderer";

    CRenderer renderer(EGfxBackend::Recording);
    SetRenderer(&renderer);
    location->Init();
    EXPECT_EQ(fonts.mHint.Get(), location->GetHintFont().Get());
    location->SetHintFontId("unknown");
    // The old font is given up although the new ID finds nothing, and the unknown ID itself is
    // kept.
    EXPECT_TRUE(location->GetHintFont().IsNull());
    EXPECT_EQ("unknown", location->GetHintFontId());
    location->SetHintFontId("hint");
    // One use is the lookup's own handle, the other the location's. The earlier font changes left
    // no extra use behind.
    EXPECT_EQ(2, fonts.mHint.GetUseCount());
    // Destroyed while the lookup and the renderer are still set; the count falling back to 1 shows
    // that the location released its font.
    object.reset();
    EXPECT_EQ(1, fonts.mHint.GetUseCount());
    // Both setters were given addresses of locals, so they are reset before those locals end.
    SetRenderer(nullptr);
    SetFontLookup(nullptr);
}

// A tree loads in one pass whatever its shape: each object's world is computed a few times, not once per
// ancestor, and registering the tree builds no path.
TEST_F(SceneForms, ADeepChainOrAWideLayerLoadsInOnePass)
{
    // Each link lies one unit to the right of its parent, so link i has world x = i + 1 and the
    // last one has kMaxXmlDepth.
    std::string chain;
    for (size_t i = 0; i < kMaxXmlDepth; ++i)
        chain += "<IMAGE name='c" + std::to_string(i) + "' position='1;0'>";
    for (size_t i = 0; i < kMaxXmlDepth; ++i)
        chain += "</IMAGE>";
    // All of these share one parent at x = 5, so the last one lies at 5 + 19999 = 20004.
    const size_t wide = 20000;
    std::string layer = "<IMAGE name='layer' position='5;5'>";
    for (size_t i = 0; i < wide; ++i)
        layer += "<IMAGE name='w" + std::to_string(i) + "' position='" + std::to_string(i) + ";0'/>";
    layer += "</IMAGE>";

    const struct
    {
        const char* mName;
        const std::string& mText;
        size_t mCount;
        float mLastX; // the world x of the last object in pre-order
        bool mBinary; // the binary form too (the chain: the deep case)
    } cases[] = {{"chain", chain, kMaxXmlDepth, float(kMaxXmlDepth), true},
                 {"layer", layer, wide + 1, 5.0f + float(wide - 1), false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mName);
        std::unique_ptr<TiXmlDocument> document = ParseXml(c.mText);
        ASSERT_TRUE(document->RootElement());
        std::unique_ptr<CGameObject> root(CreateGameObject(GameObjectTypeImage, std::string()));
        // Reset after the root is made, so the updates of its construction stay out of the count.
        gWorldUpdates = 0;
        ASSERT_TRUE(root->LoadFromXml(document->RootElement()));
        // Made (1), given its parent's world (1), placed after its values (1), initialised (1), added (1).
        EXPECT_LE(gWorldUpdates, 6 * c.mCount);

        std::vector<CGameObject*> objects;
        CGameObjectCollectVisitor visitor(&objects);
        root->Accept(visitor);
        ASSERT_EQ(c.mCount, objects.size());
        // Element 6 is the x translation. It adds up the positions of all ancestors, so a parent
        // placed after its children would show as a wrong sum.
        EXPECT_FLOAT_EQ(c.mLastX, objects.back()->GetWorldMatrix().m[6]);

        // Registered under the keys of their paths, which are built only when asked for.
        CRegistry registry;
        // Register answers -1 when it refuses an object, so each object of the tree has to get an
        // ID.
        for (CGameObject* object : objects)
            ASSERT_NE(-1, registry.Register(object));
        // Looks up the last object because its path is the longest in the chain and passes through
        // all the other links.
        EXPECT_EQ(objects.back(), registry.FindByName(objects.back()->GetPath()));
        EXPECT_EQ(CNameHash(objects.back()->GetPath()), objects.back()->GetRegistryKey());
        for (CGameObject* object : objects)
            EXPECT_TRUE(registry.Unregister(object));
        if (!c.mBinary)
            continue;

        // The binary form loads in one pass too, to the same places.
        const TBytes saved = Save(*root);
        std::unique_ptr<CGameObject> loaded(CreateGameObject(GameObjectTypeImage, std::string()));
        CMemoryStream stream(saved.data(), uint32_t(saved.size()));
        // As above, counted from after the root is made, so the same limit applies to the binary
        // form.
        gWorldUpdates = 0;
        ASSERT_TRUE(loaded->Deserialize(stream));
        EXPECT_LE(gWorldUpdates, 6 * c.mCount);
        std::vector<CGameObject*> loadedObjects;
        CGameObjectCollectVisitor loadedVisitor(&loadedObjects);
        loaded->Accept(loadedVisitor);
        ASSERT_EQ(c.mCount, loadedObjects.size());
        EXPECT_FLOAT_EQ(c.mLastX, loadedObjects.back()->GetWorldMatrix().m[6]);
    }
}

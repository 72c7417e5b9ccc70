/*
 * Exercises a registry that files objects under an ID and a name, using small named objects and a
 * listener that turns callbacks into text. Each test builds its own registry and objects, and
 * registering writes the ID into the object, so the expected numbers follow from the order of the
 * calls. Where refusals matter, a message recorder tells those that report a panic from the silent
 * ones. The last tests save and load an object's form through memory streams, alone and nested.
 */
#include "core/MemoryStream.h"
#include "core/Registry.h"
#include "tests/support/MessageRecorder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// The name is a public field, so a test can rename an object while it is registered and see that
// the registry goes on using the name it stored.
class CNamedObject : public CRegistryObject
{
public:
    // The default -1 means unregistered: Unregister puts it back and RegisterWithID refuses it.
    // Another value plays the part of an ID that was loaded before the object is registered.
    explicit CNamedObject(std::string iName, int32_t iID = -1) : mName(std::move(iName))
    {
        SetRegistryID(iID);
    }
    std::string GetRegistryName() override { return mName; }

    std::string mName;
};

// Writes a listener's calls as text, with what the registry showed at that moment.
class CRecordingListener : public IRegistryListener
{
public:
    void OnRegistered(CRegistry* iRegistry, CRegistryObject* iObject) override
    {
        mCalls.push_back("registered " + Describe(iRegistry, iObject));
    }
    void OnUnregistered(CRegistry* iRegistry, CRegistryObject* iObject) override
    {
        mCalls.push_back("unregistered " + Describe(iRegistry, iObject));
    }
    // The registry is already empty here and the objects' IDs are back at -1, so the old IDs can
    // be read only from the entries. For an object a that had ID 0 the text is "a:0:-1".
    void OnCleared(CRegistry* iRegistry, const TRegistryEntryList& iEntries) override
    {
        std::string call = "cleared count=" + std::to_string(iRegistry->GetCount());
        for (const TRegistryEntry& entry : iEntries)
        {
            // The entry keeps the key of the name the object had at registration.
            const std::string name = entry.mObject->GetRegistryName();
            call += " " + (entry.mKey == CNameHash(name) ? name : "(renamed)") + ":" +
                    std::to_string(entry.mID) + ":" + std::to_string(entry.mObject->GetRegistryID());
            mCleared.push_back(entry.mObject);
        }
        mCalls.push_back(call);
    }

    // Asks at the moment of the callback, so the text proves the order of work: "id=0
    // contained=yes" means the entry was in place before the call, "id=-1 contained=no" that it
    // was gone.
    static std::string Describe(CRegistry* iRegistry, CRegistryObject* iObject)
    {
        return iObject->GetRegistryName() + " id=" + std::to_string(iObject->GetRegistryID()) +
               " contained=" + (iRegistry->Contains(iObject) ? "yes" : "no");
    }

    std::vector<std::string> mCalls;
    // Kept in entry order, so a test can check the identity of the objects apart from the text.
    std::vector<CRegistryObject*> mCleared;
};
} // namespace

TEST(Registry, HandsOutIdsInOrderAndFindsObjectsEveryWay)
{
    CRegistry registry;
    CNamedObject a("a"), b("b"), c("c"), d("d");
    EXPECT_EQ(0, registry.Register(&a));
    EXPECT_EQ(1, registry.Register(&b));
    EXPECT_EQ(2, registry.Register(&c));
    EXPECT_EQ(3u, registry.GetCount());
    EXPECT_EQ(1, b.GetRegistryID());

    // Leaves a gap at ID 1. The counter already stands at 3, so d gets 3 and Get(1) stays null.
    EXPECT_TRUE(registry.Unregister(&b));
    EXPECT_EQ(-1, b.GetRegistryID());
    EXPECT_EQ(3, registry.Register(&d)) << "IDs are not reused";

    EXPECT_EQ(&c, registry.Get(2));
    EXPECT_EQ(nullptr, registry.Get(1));
    EXPECT_EQ(nullptr, registry.Get(-1));
    EXPECT_TRUE(registry.Contains(&a));
    EXPECT_FALSE(registry.Contains(&b));
    EXPECT_EQ(3, registry.GetID(&d));
    EXPECT_EQ(-1, registry.GetID(&b));
    EXPECT_EQ(&d, registry.FindByName("d"));
    EXPECT_EQ(nullptr, registry.FindByName("b"));
    EXPECT_EQ(2, registry.GetIDByName("c"));
    EXPECT_EQ(-1, registry.GetIDByName("b"));
    EXPECT_EQ(3u, registry.GetCount());
}

TEST(Registry, NameLookupsAreExactAndCaseSensitive)
{
    CRegistry registry;
    CNamedObject door("Door");
    registry.Register(&door);
    EXPECT_EQ(0, registry.GetIDByName("Door"));
    // Names are neither trimmed nor folded: a different case, an added space and the empty string
    // all miss.
    for (const char* other : {"door", "DOOR", "Door ", " Door", ""})
    {
        EXPECT_EQ(-1, registry.GetIDByName(other)) << other;
        EXPECT_EQ(nullptr, registry.FindByName(other)) << other;
    }
    CNamedObject lower("door");
    EXPECT_EQ(1, registry.Register(&lower)) << "names differing in case are different names";
}

TEST(Registry, DuplicateNameOrIdPanicsOnceAndChangesNothing)
{
    CMessageRecorder recorder;
    CRegistry registry;
    CNamedObject first("same"), second("same"), loaded("other", 0), fresh("fresh");
    CNamedObject empty1(""), empty2("");
    ASSERT_EQ(0, registry.Register(&first));

    // The ID would be free but the name is not, so second is refused and keeps its -1.
    EXPECT_EQ(-1, registry.Register(&second));
    EXPECT_EQ(-1, second.GetRegistryID());
    // The opposite case: the name "other" is free, but first holds ID 0.
    EXPECT_FALSE(registry.RegisterWithID(&loaded));
    EXPECT_EQ(0, loaded.GetRegistryID()) << "a refused object keeps its loaded ID";
    // An empty name is accepted like another one. It gets ID 1, because the two refusals before it
    // used none up.
    EXPECT_EQ(0, registry.Register(&empty1) - 1);
    EXPECT_EQ(-1, registry.Register(&empty2)) << "two empty names collide";

    auto messages = recorder.GetMessages();
    ASSERT_EQ(3u, messages.size());
    EXPECT_EQ("String already exists", messages[0].mText);
    // The number in the caption is part of the check: 122 for a taken name, 117 for a taken ID. If
    // the registry reports other numbers, these lines fail.
    EXPECT_EQ("Panic. File: Registry line: 122", messages[0].mCaption);
    EXPECT_EQ("ID already exists", messages[1].mText);
    EXPECT_EQ("Panic. File: Registry line: 117", messages[1].mCaption);
    EXPECT_EQ("String already exists", messages[2].mText);

    // The two entries are first and empty1, with IDs 0 and 1, so fresh gets 2 below.
    EXPECT_EQ(2u, registry.GetCount());
    EXPECT_EQ(&first, registry.FindByName("same"));
    EXPECT_EQ(2, registry.Register(&fresh)) << "failed registrations do not advance the counter";
}

TEST(Registry, NullObjectsRepeatsAndMinusOneFailSilently)
{
    CMessageRecorder recorder;
    CRegistry registry;
    CNamedObject a("a"), unloaded("u"), stranger("s");
    ASSERT_EQ(0, registry.Register(&a));

    EXPECT_EQ(-1, registry.Register(nullptr));
    EXPECT_FALSE(registry.RegisterWithID(nullptr));
    // A repeated object matches its own name and ID, yet it is refused without the panic that
    // another object with that name would cause.
    EXPECT_EQ(-1, registry.Register(&a));
    EXPECT_FALSE(registry.RegisterWithID(&a));
    EXPECT_EQ(0, a.GetRegistryID());
    EXPECT_FALSE(registry.RegisterWithID(&unloaded)) << "the ID -1 is never registered";
    EXPECT_FALSE(registry.Unregister(&stranger));
    EXPECT_FALSE(registry.Unregister(nullptr));
    EXPECT_EQ(nullptr, registry.FindByName("u"));

    EXPECT_EQ(0u, recorder.GetCount());
    EXPECT_EQ(1u, registry.GetCount());
    // Gets 1, the ID right after a: none of the refusals above moved the counter.
    EXPECT_EQ(1, registry.Register(&stranger));
}

TEST(Registry, RegisterWithIdContinuesAfterTheHighestId)
{
    CRegistry registry;
    CNamedObject seven("seven", 7), three("three", 3), next("next");
    EXPECT_TRUE(registry.RegisterWithID(&seven));
    // A lower ID that comes later must not pull the counter back: with 7 and 3 registered, the
    // next ID is 7 + 1 = 8.
    EXPECT_TRUE(registry.RegisterWithID(&three));
    EXPECT_EQ(7, seven.GetRegistryID());
    EXPECT_EQ(&three, registry.Get(3));
    EXPECT_EQ(8, registry.Register(&next));

    // Once the high IDs are gone the counter moves down again.
    CRegistry other;
    CNamedObject high("high", 10), low("low", 4), after("after");
    EXPECT_TRUE(other.RegisterWithID(&high));
    EXPECT_TRUE(other.Unregister(&high));
    // With 10 gone, the highest ID left is 4, so the next is 5 and not 11. It takes a
    // RegisterWithID to lower the counter: RenamedObjectIsRemovedUnderItsStoredName empties its
    // registry with Unregister alone and still gets 1 next.
    EXPECT_TRUE(other.RegisterWithID(&low));
    EXPECT_EQ(5, other.Register(&after));
}

TEST(Registry, CounterWrapsWithoutEverHandingOutMinusOne)
{
    CRegistry registry;
    CNamedObject loaded("loaded", -3), first("first"), second("second");
    // Negative IDs other than -1 are valid. From -3 the counter goes to -2, then steps over -1,
    // which means unregistered, and gives 0.
    ASSERT_TRUE(registry.RegisterWithID(&loaded));
    EXPECT_EQ(-2, registry.Register(&first));
    EXPECT_EQ(0, registry.Register(&second));

    CRegistry top;
    CNamedObject highest("highest", INT32_MAX), beyond("beyond");
    ASSERT_TRUE(top.RegisterWithID(&highest));
    // The counter goes from the largest value to the smallest. Overflow of a signed integer is
    // undefined in C++, so a plain signed increment cannot be relied on for this step.
    EXPECT_EQ(INT32_MIN, top.Register(&beyond));

    CRegistry minusTwo;
    CNamedObject below("below", -2), wrapped("wrapped");
    // Here the highest ID plus one is -1 at once, so the skip must also work when RegisterWithID
    // sets the counter.
    ASSERT_TRUE(minusTwo.RegisterWithID(&below));
    EXPECT_EQ(0, minusTwo.Register(&wrapped));
}

TEST(Registry, ClearHandsEveryEntryToTheListenerAndKeepsTheCounter)
{
    CRegistry registry;
    CRecordingListener listener;
    registry.SetListener(&listener);
    CNamedObject a("a"), b("b"), c("c"), later("later");
    registry.Register(&a);
    registry.Register(&b);
    registry.Register(&c);
    registry.Unregister(&b);
    // b comes back with ID 3, so the entries expected from Clear are a, c, b with IDs 0, 2, 3.
    registry.Register(&b);
    listener.mCalls.clear();

    registry.Clear();
    ASSERT_EQ(1u, listener.mCalls.size());
    EXPECT_EQ("cleared count=0 a:0:-1 c:2:-1 b:3:-1", listener.mCalls[0]);
    EXPECT_EQ((std::vector<CRegistryObject*>{&a, &c, &b}), listener.mCleared);

    for (int32_t id = 0; id < 4; ++id)
        EXPECT_EQ(nullptr, registry.Get(id));
    for (CNamedObject* object : {&a, &b, &c})
    {
        EXPECT_EQ(-1, object->GetRegistryID());
        EXPECT_FALSE(registry.Contains(object));
        EXPECT_EQ(nullptr, registry.FindByName(object->mName));
    }
    EXPECT_EQ(0u, registry.GetCount());
    // IDs 0 to 3 were handed out before Clear, and the counter goes on from there.
    EXPECT_EQ(4, registry.Register(&later));
    EXPECT_EQ(5, registry.Register(&a)) << "cleared names and objects are free again";
}

TEST(Registry, RenamedObjectIsRemovedUnderItsStoredName)
{
    CRegistry registry;
    CNamedObject object("old"), newcomer("old");
    registry.Register(&object);
    // The registry is not told of the change, so lookups still answer to "old" and not to "new".
    object.mName = "new";
    EXPECT_EQ(&object, registry.FindByName("old"));
    EXPECT_EQ(-1, registry.GetIDByName("new"));
    // Removal must go by the stored key. Going by the current name would look for "new" and leave
    // "old" taken, and newcomer would be refused.
    EXPECT_TRUE(registry.Unregister(&object));
    EXPECT_EQ(nullptr, registry.FindByName("old"));
    EXPECT_EQ(1, registry.Register(&newcomer)) << "the old name is free again";
    EXPECT_EQ(2, registry.Register(&object));
}

TEST(Registry, RekeyMovesTheEntryToTheNewNameKeepingItsIdAndTellsNobody)
{
    CRegistry registry;
    CRecordingListener listener;
    registry.SetListener(&listener);
    CNamedObject moved("old"), holder("taken"), stranger("stranger"), newcomer("old");
    registry.Register(&moved);
    registry.Register(&holder);
    // Drops the two registrations, so the empty list checked below speaks for Rekey alone.
    listener.mCalls.clear();

    moved.mName = "new";
    EXPECT_TRUE(registry.Rekey(&moved));
    EXPECT_EQ(0, moved.GetRegistryID());
    EXPECT_EQ(&moved, registry.Get(0));
    EXPECT_EQ(0, registry.GetIDByName("new"));
    EXPECT_EQ(nullptr, registry.FindByName("old"));
    // The key is already held by this very object, which must not count as a collision.
    EXPECT_TRUE(registry.Rekey(&moved)) << "the same name again";
    EXPECT_TRUE(listener.mCalls.empty());

    // A name another object holds keeps the entry where it was; an unregistered object is refused.
    moved.mName = "taken";
    // The object now calls itself "taken" while its entry stays under "new", so the stored key and
    // the current name differ from here on.
    EXPECT_FALSE(registry.Rekey(&moved));
    EXPECT_EQ(&holder, registry.FindByName("taken"));
    EXPECT_EQ(&moved, registry.FindByName("new"));
    EXPECT_FALSE(registry.Rekey(&stranger));
    EXPECT_EQ(-1, stranger.GetRegistryID());

    // The entry goes under its new key; the old name is free, the counter untouched.
    EXPECT_TRUE(registry.Unregister(&moved));
    EXPECT_EQ(nullptr, registry.FindByName("new"));
    EXPECT_EQ(2, registry.Register(&newcomer));
}

TEST(Registry, ListenerHearsEachChangeAfterItHappened)
{
    CMessageRecorder recorder;
    CRegistry registry;
    CRecordingListener listener;
    registry.SetListener(&listener);
    CNamedObject a("a"), b("b"), dup("a"), loaded("l", 9);
    registry.Register(&a);
    registry.RegisterWithID(&loaded);
    // Refused because a holds the name. This is the one panic counted below, and the listener
    // hears nothing of it.
    registry.Register(&dup);
    registry.Unregister(&a);
    // Already unregistered, so it fails without a second callback.
    registry.Unregister(&a);
    // The loaded object holds 9, which moved the counter to 10.
    registry.Register(&b);
    registry.Clear();

    const std::vector<std::string> expected = {
        "registered a id=0 contained=yes",   "registered l id=9 contained=yes",
        "unregistered a id=-1 contained=no", "registered b id=10 contained=yes",
        "cleared count=0 l:9:-1 b:10:-1",
    };
    EXPECT_EQ(expected, listener.mCalls);
    EXPECT_EQ(1u, recorder.GetCount());

    registry.SetListener(nullptr);
    EXPECT_EQ(11, registry.Register(&a));
    EXPECT_EQ(expected.size(), listener.mCalls.size());
}

TEST(Registry, DestroyingTheRegistryLeavesObjectsAlone)
{
    CNamedObject a("a");
    CRecordingListener listener;
    {
        // The inner scope ends the registry before its object and listener. The destructor neither
        // resets the ID nor calls the listener: a keeps 0, and the single call is its
        // registration.
        CRegistry registry;
        registry.SetListener(&listener);
        registry.Register(&a);
    }
    EXPECT_EQ(0, a.GetRegistryID());
    EXPECT_EQ(1u, listener.mCalls.size());
}

TEST(RegistryObject, FormIsTheIdFirst)
{
    // Four different bytes make the byte order visible: the low byte 4 is written first. The size
    // of 4 shows that the name is not part of the form.
    CNamedObject object("x", 0x01020304);
    CMemoryStream stream;
    EXPECT_TRUE(object.Serialize(stream));
    ASSERT_EQ(4u, stream.GetSize());
    EXPECT_EQ((std::vector<uint8_t>{4, 3, 2, 1}),
              std::vector<uint8_t>(stream.GetData(), stream.GetData() + 4));

    // Written behind the first form, at offset 4. An ID of -1 is saved as it is, as four 0xFF
    // bytes.
    CNamedObject unregistered("y");
    EXPECT_TRUE(unregistered.Serialize(stream));
    EXPECT_EQ((std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}),
              std::vector<uint8_t>(stream.GetData() + 4, stream.GetData() + 8));

    stream.Seek(0, CStream::SeekSet);
    CNamedObject restored("z");
    EXPECT_TRUE(restored.Deserialize(stream));
    EXPECT_EQ(0x01020304, restored.GetRegistryID());
}

namespace
{
// Saves its ID and then a child's form, as a composite object does.
class CParentObject : public CNamedObject
{
public:
    CParentObject() : CNamedObject("parent", 5), mChild("child", 6) {}
    bool Save(CStream& iStream) override
    {
        // Load must read in this same order. The && stops at the first failure, so the child is
        // not written when the parent's own ID could not be.
        return CRegistryObject::Save(iStream) && mChild.Serialize(iStream);
    }
    bool Load(CStream& iStream) override
    {
        return CRegistryObject::Load(iStream) && mChild.Deserialize(iStream);
    }

    CNamedObject mChild;
};
} // namespace

TEST(RegistryObject, NestedFailureReportsOncePerLevel)
{
    CMessageRecorder recorder;
    // Room for the parent's four-byte ID and two bytes of the child's, so the failure comes in the
    // inner object.
    uint8_t buffer[6] = {};
    CBindableMemoryStream stream(buffer, sizeof(buffer));
    CParentObject parent;
    EXPECT_FALSE(parent.Serialize(stream));
    // The child's Serialize reports first, then the parent's, because its Save returned false.
    EXPECT_EQ((std::vector<std::string>{"Serialization error", "Serialization error"}), recorder.GetTexts());

    recorder.Clear();
    // Reading meets the same limit: bytes 0 to 3 hold the parent's ID 5, and the child finds two
    // bytes where it needs four.
    stream.Seek(0, CStream::SeekSet);
    CParentObject loaded;
    EXPECT_FALSE(loaded.Deserialize(stream));
    EXPECT_EQ(5, loaded.GetRegistryID());
    EXPECT_EQ((std::vector<std::string>{"Deserialization error", "Deserialization error"}),
              recorder.GetTexts());
}

/*
 * Tests an ordered collection of objects keyed by name, and a visitor that flattens an object tree
 * into a list. The ordering test uses a fixture whose listener writes each callback as text, so
 * the successful calls can be compared with one expected sequence. The collections hold plain
 * pointers to objects that the tests own and that die before the collection does, so each test
 * empties its collection before it ends.
 */
#include "core/NameHash.h"
#include "scene/GameObject.h"
#include "scene/GameObjectCollection.h"
#include "scene/GameObjectVisitor.h"
#include "tests/support/MessageRecorder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// Records the listener calls as text, e.g. "added b", "moved a before c", "cleared [a b]".
class CRecordingListener : public IGameObjectCollectionListener
{
public:
    void OnChildAdded(CGameObjectCollection*, CGameObject* iChild) override
    {
        mCalls.push_back("added " + iChild->GetName());
    }
    void OnChildRemoved(CGameObjectCollection*, CGameObject* iChild) override
    {
        mCalls.push_back("removed " + iChild->GetName());
    }
    void OnCleared(CGameObjectCollection*, const TGameObjectList& iFormer) override
    {
        // Each name is followed by a space, so members d, a and c give "cleared [d a c ]" and an
        // empty list gives "cleared []".
        std::string text = "cleared [";
        for (CGameObject* object : iFormer)
            text += object->GetName() + " ";
        mCalls.push_back(text + "]");
    }
    void OnChildMoved(CGameObjectCollection*, CGameObject* iChild, CGameObject* iBefore) override
    {
        mCalls.push_back("moved " + iChild->GetName() + " before " + (iBefore ? iBefore->GetName() : "null"));
    }

    std::vector<std::string> mCalls;
};

std::string Order(const CGameObjectCollection& iCollection)
{
    std::string text;
    for (CGameObject* object : iCollection)
        text += object->GetName();
    return text;
}

// Objects outside any tree; the collection under test does not own them.
struct TFixture
{
    TFixture()
    {
        collection.SetListener(&listener);
        for (const char* name : {"a", "b", "c", "d"})
            objects.emplace_back(new CGameObject(name));
    }
    // Members die in reverse order of declaration, so the listener goes before the collection.
    // Detaching it first keeps the collection from holding a pointer to a dead listener.
    ~TFixture() { collection.SetListener(nullptr); }
    CGameObject* Get(int iIndex) { return objects[iIndex].get(); }

    CGameObjectCollection collection;
    CRecordingListener listener;
    std::vector<std::unique_ptr<CGameObject>> objects;
};
} // namespace

// Calls that return false must leave no trace in the record: the list at the end has no entry for
// a duplicate, a null, a move before itself, a move of a non-member or a second removal.
TEST(GameObjectCollection, AddRemoveMoveAndClearKeepOrderAndTellTheOwner)
{
    TFixture f;
    CGameObject* a = f.Get(0);
    CGameObject* b = f.Get(1);
    CGameObject* c = f.Get(2);
    CGameObject* d = f.Get(3);
    CGameObject outsider("x");

    EXPECT_TRUE(f.collection.Add(a));
    EXPECT_TRUE(f.collection.Add(c));
    EXPECT_TRUE(f.collection.Add(b, c));         // before a member
    EXPECT_TRUE(f.collection.Add(d, &outsider)); // before a non-member: at the end
    EXPECT_EQ("abcd", Order(f.collection));
    EXPECT_FALSE(f.collection.Add(a)); // a member
    EXPECT_FALSE(f.collection.Add(nullptr));

    EXPECT_FALSE(f.collection.MoveBefore(b, b)); // before itself
    EXPECT_FALSE(f.collection.MoveBefore(&outsider, a));
    EXPECT_TRUE(f.collection.MoveBefore(a, nullptr));
    EXPECT_EQ("bcda", Order(f.collection));
    EXPECT_TRUE(f.collection.MoveBefore(d, b)); // before the first member
    EXPECT_EQ("dbca", Order(f.collection));
    // A target that is not a member counts as the end, as it does for Add: dbca becomes dbac, and
    // the listener is told null instead of the outsider.
    EXPECT_TRUE(f.collection.MoveBefore(c, &outsider));
    EXPECT_EQ("dbac", Order(f.collection));

    EXPECT_TRUE(f.collection.Remove(b));
    EXPECT_FALSE(f.collection.Remove(b));
    EXPECT_EQ("dac", Order(f.collection));
    EXPECT_EQ(nullptr, f.collection.FindByName("b"));
    EXPECT_EQ(a, f.collection.FindByName("a"));

    // Clearing makes one call with the former members in order, not one removal for each.
    f.collection.Clear();
    EXPECT_EQ(0u, f.collection.GetCount());
    EXPECT_FALSE(f.collection.Contains(a));
    f.collection.Clear(); // still told, with nobody

    const std::vector<std::string> expected = {"added a",
                                               "added c",
                                               "added b",
                                               "added d",
                                               "moved a before null",
                                               "moved d before b",
                                               "moved c before null",
                                               "removed b",
                                               "cleared [d a c ]",
                                               "cleared []"};
    EXPECT_EQ(expected, f.listener.mCalls);
}

// The key is fixed when an object is added and does not follow SetName, so FindByName may return
// an object that now bears another name.
TEST(GameObjectCollection, NamesAreKeyedAsTheyWereWhenAdded)
{
    TFixture f;
    CGameObject* a = f.Get(0);
    ASSERT_TRUE(f.collection.Add(a));
    a->SetName("renamed");
    EXPECT_EQ(a, f.collection.FindByName("a"));
    EXPECT_EQ(nullptr, f.collection.FindByName("renamed"));
    EXPECT_TRUE(f.collection.IsNameFree("renamed"));
    EXPECT_TRUE(f.collection.HasName("a"));

    CGameObject other("renamed");
    // Both members now answer GetName with "renamed", but the first is still held under "a", so
    // the keys do not clash.
    EXPECT_TRUE(f.collection.Add(&other)); // the new name was never reserved
    EXPECT_TRUE(f.collection.Remove(a));   // frees the old name
    EXPECT_TRUE(f.collection.IsNameFree("a"));
    EXPECT_TRUE(f.collection.Remove(&other));
}

TEST(GameObjectCollection, OneMemberPerNameKeyIncludingTheEmptyNameAndCrcTwins)
{
    // The two words are a known CRC-32 collision. The assertion guards the rest of the test, which
    // would prove nothing about twins if the hashes differed.
    ASSERT_EQ(CNameHash(std::string("plumless")), CNameHash(std::string("buckeroo")));
    CGameObjectCollection collection;
    CGameObject first("plumless"), twin("buckeroo"), unnamed1(""), unnamed2("");
    EXPECT_TRUE(collection.Add(&first));
    EXPECT_FALSE(collection.Add(&twin));
    EXPECT_TRUE(collection.Add(&unnamed1));
    EXPECT_FALSE(collection.Add(&unnamed2));
    EXPECT_EQ(2u, collection.GetCount());
    // Only the hash decides, so asking for "buckeroo" finds the object called "plumless".
    EXPECT_EQ(&first, collection.FindByName("buckeroo"));
    collection.Clear();
}

TEST(GameObjectCollection, UniqueNamesTakeTheFirstFreeSuffix)
{
    CGameObjectCollection collection;
    CGameObject item("item"), item0("item_0");
    // A name that is free comes back unchanged; suffixes are tried for a taken one, from _0
    // upwards.
    EXPECT_EQ("free", collection.MakeUniqueName("free"));
    collection.Add(&item);
    EXPECT_EQ("item_0", collection.MakeUniqueName("item"));
    collection.Add(&item0);
    EXPECT_EQ("item_1", collection.MakeUniqueName("item"));
    collection.Clear();
}

TEST(GameObjectCollection, UniqueNameGivesUpAfterTenThousandCandidates)
{
    CGameObjectCollection collection;
    std::vector<std::unique_ptr<CGameObject>> objects;
    objects.emplace_back(new CGameObject("n"));
    // Together with plain "n" this fills n_0 to n_9999, so all 10001 names the search could return
    // are taken.
    for (int i = 0; i < 10000; ++i)
        objects.emplace_back(new CGameObject("n_" + std::to_string(i)));
    for (auto& object : objects)
        ASSERT_TRUE(collection.Add(object.get()));
    CMessageRecorder recorder;
    EXPECT_EQ("", collection.MakeUniqueName("n"));
    ASSERT_EQ(1u, recorder.GetCount());
    EXPECT_EQ("Could not set the unique name", recorder.GetMessages()[0].mText);
    EXPECT_EQ("GameObjectCollection", recorder.GetMessages()[0].mFile);
    EXPECT_EQ(140, recorder.GetMessages()[0].mLine);
    collection.Clear();
}

TEST(GameObjectVisitor, CollectsATreeInPreOrder)
{
    CGameObject root("root");
    CGameObject* a = new CGameObject("A");
    CGameObject* a1 = new CGameObject("A1");
    CGameObject* b = new CGameObject("B");
    ASSERT_TRUE(a->SetParent(&root));
    ASSERT_TRUE(a1->SetParent(a));
    ASSERT_TRUE(b->SetParent(&root));
    std::vector<CGameObject*> visited;
    CGameObjectCollectVisitor visitor(&visited);
    root.Accept(visitor);
    // A1 comes before B because a child's whole subtree is visited before its next sibling; going
    // level by level would give root, A, B, A1.
    EXPECT_EQ((std::vector<CGameObject*>{&root, a, a1, b}), visited);
}

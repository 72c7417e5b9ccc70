/*
 * Checks how named properties behave once grouped in a set or nested in composites: their full
 * names, lookups by name and path, membership, value copying, and the binary form written by Save
 * and read by Load. Two fixtures feed the tests: TTree gives a nested tree for names and paths,
 * and TLayout gives a flat set with one composite for the byte tests. TLayout, its Modify values
 * and the kModifiedLayout bytes describe the same data, so a change to one needs the same change
 * in the others. The truncation tests cut that byte table at chosen offsets and count the messages
 * caught by CMessageRecorder.
 */
#include "core/CompositeProperty.h"
#include "core/MemoryStream.h"
#include "core/PropertySet.h"
#include "core/SimpleProperty.h"
#include "tests/support/MessageRecorder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using TBytes = std::vector<uint8_t>;

TBytes Content(const CMemoryStream& iStream)
{
    // A stream without a buffer gives a null pointer, which becomes an empty vector, so callers
    // can compare the result with a byte list in either case.
    const uint8_t* data = iStream.GetData();
    return data ? TBytes(data, data + iStream.GetSize()) : TBytes();
}

// Stands in for the material property: a composite with the material's type id, which path lookups enter
// from a set but never from inside a composite.
class CMaterialLikeProperty : public CCompositeProperty
{
public:
    explicit CMaterialLikeProperty(const std::string& iName) : CCompositeProperty(iName)
    {
        // Runs after the base constructor, so the material id is the one the finished object
        // carries.
        SetTypeId(PropertyTypeMaterial);
    }
};

// Counts every hook call.
class CCountingOwner : public IPropertyEventHandler
{
public:
    void OnChanged(CProperty*) { ++mCalls; }
    // Stores the value itself as well as counting, so a property that goes through this hook still
    // receives the value and a test can tell the two effects apart.
    void IntSetter(CSimpleProperty<int>* iProperty, const int& iValue)
    {
        ++mCalls;
        iProperty->Store(iValue);
    }
    int mCalls = 0;
};

// An object-like tree:
//   a (int), outer { default { color }, mat2 (material) { color } }, mat (material) { color }
struct TTree
{
    TTree()
    {
        // outer and what lies below it are heap objects, while a and mat are members that already
        // exist when this body runs.
        outer = new CCompositeProperty("outer");
        defaults = new CCompositeProperty("default");
        // "default" goes into "outer" before it gets its colour, so the colour's full name has both levels.
        outer->GetSubProperties().AddProperty(defaults);
        color = new CSimpleProperty<CRGBA>("color", CRGBA(), CRGBA());
        defaults->GetSubProperties().AddProperty(color);
        mat2 = new CMaterialLikeProperty("mat2");
        outer->GetSubProperties().AddProperty(mat2);
        mat2Color = new CSimpleProperty<CRGBA>("color", CRGBA(), CRGBA());
        mat2->GetSubProperties().AddProperty(mat2Color);
        // matColor goes into mat before mat joins the set, the reverse of the order used for
        // "default". Its full name is still mat_color, because mat has no enclosing property whose
        // name could be missed.
        matColor = new CSimpleProperty<CRGBA>("color", CRGBA(), CRGBA());
        mat.GetSubProperties().AddProperty(matColor);
        set.AddProperties({&a, outer, &mat});
    }
    ~TTree()
    {
        // The properties leave the set before outer is deleted, so the set never holds a pointer
        // to a deleted property. outer is the one heap object deleted here; its children were
        // handed to composites when they were added.
        set.RemoveProperties({&a, outer, &mat});
        delete outer;
    }

    // Declared first and so destroyed last, after a and mat.
    CPropertySet set;
    CSimpleProperty<int> a{"a", 0, 0};
    CMaterialLikeProperty mat{"mat"};
    CCompositeProperty* outer = nullptr;
    CCompositeProperty* defaults = nullptr;
    CMaterialLikeProperty* mat2 = nullptr;
    CProperty* color = nullptr;
    CProperty* mat2Color = nullptr;
    CProperty* matColor = nullptr;
};

// A set of every kind of entry a saved object holds: b, i, s, group { f }, c.
struct TLayout
{
    TLayout()
    {
        f = new CSimpleProperty<float>("f", 1.0f, 1.0f);
        group.GetSubProperties().AddProperty(f);
        // The order of this list is the order of the entries in the saved bytes, so it has to
        // match kModifiedLayout.
        set.AddProperties({&b, &i, &s, &group, &c});
    }

    void Modify()
    {
        // Each value differs from its default, otherwise its entry would shrink to a single zero
        // byte and the offsets used by the truncation tests would shift.
        b.Store(true);
        i.Store(7);
        s.Store("hi");
        f->Store(0.5f);
        c.Store(CRGBA(255, 0, 0, 255));
    }
    bool AllAtDefaults() const
    {
        // f is covered through group, which counts as modified as soon as one of its
        // sub-properties is.
        return !b.IsModified() && !i.IsModified() && !s.IsModified() && !group.IsModified() &&
               !c.IsModified();
    }

    // The set is destroyed after the properties declared below it and is not emptied first. That
    // works because destroying a set touches no member, which ASetMayOutliveOrPredeceaseItsMembers
    // checks.
    CPropertySet set;
    CSimpleProperty<bool> b{"b", false, false};
    CSimpleProperty<int> i{"i", 0, 0};
    CSimpleProperty<std::string> s{"s", "", ""};
    CCompositeProperty group{"group"};
    CSimpleProperty<float>* f = nullptr;
    CSimpleProperty<CRGBA> c{"c", CRGBA(255, 255, 255, 255), CRGBA(255, 255, 255, 255)};
};

TBytes SaveSet(CPropertySet& iSet)
{
    // A failed Save is recorded as a test failure but does not stop the function, so the caller
    // still gets the bytes written up to then.
    CMemoryStream stream(nullptr, 0, 16);
    EXPECT_TRUE(iSet.Save(stream));
    return Content(stream);
}

// Numbers are little-endian: 0.5f is 0x3F000000 and appears as 00 00 00 3F. Counting from zero,
// the entries start at offsets 4 (b), 6 (i), 11 (s), 18 (group) and 28 (c), and the whole table is
// 33 bytes long. The lengths in the two truncation tests are positions in this table.
const TBytes kModifiedLayout = {
    5, 0,   0, 0,                                   // count
    1, 1,                                           // b
    1, 7,   0, 0, 0,                                // i
    1, 2,   0, 0, 0,   'h', 'i',                    // s
    1, 1,   0, 0, 0,   1,   0x00, 0x00, 0x00, 0x3F, // group: its own count, f = 0.5
    1, 255, 0, 0, 255,                              // c
};
} // namespace

// ---- full names ----

TEST(PropertyNames, FullNamesJoinTheEnclosingNamesOutermostFirst)
{
    TTree tree;
    EXPECT_EQ("a", tree.a.GetFullName());
    EXPECT_EQ("outer", tree.outer->GetFullName());
    EXPECT_EQ("outer_default", tree.defaults->GetFullName());
    EXPECT_EQ("outer_default_color", tree.color->GetFullName());
    EXPECT_EQ("outer_mat2_color", tree.mat2Color->GetFullName());
    EXPECT_EQ("mat_color", tree.matColor->GetFullName());
    // The separator defaults to an underscore; passing one changes only the joining character, not
    // the names or their order.
    EXPECT_EQ("outer/default/color", tree.color->GetFullName('/'));
    EXPECT_EQ(tree.defaults, tree.color->GetParent());
    EXPECT_EQ(nullptr, tree.a.GetParent());
}

TEST(PropertyNames, NeverAddedHasNoFullNameAndRemovedKeepsItsOwnName)
{
    // The full name is empty until the first add. Removal does not bring back that empty state:
    // the property keeps its own name without any enclosing part.
    CSimpleProperty<int> property("speed", 0, 0);
    EXPECT_EQ("", property.GetFullName());
    CPropertySet set;
    EXPECT_TRUE(set.AddProperty(&property));
    EXPECT_EQ("speed", property.GetFullName());
    EXPECT_TRUE(set.RemoveProperty(&property));
    EXPECT_EQ("speed", property.GetFullName());

    CCompositeProperty group("group");
    auto* inner = new CSimpleProperty<int>("inner", 0, 0);
    group.GetSubProperties().AddProperty(inner);
    EXPECT_EQ("group_inner", inner->GetFullName());
    group.GetSubProperties().RemoveProperty(inner);
    EXPECT_EQ("inner", inner->GetFullName());
    EXPECT_EQ(nullptr, inner->GetParent());
    // Once removed, inner no longer belongs to group, so the test has to delete it.
    delete inner;
}

TEST(PropertyNames, ReparentingAnEnclosingPropertyDoesNotRenameWhatIsInside)
{
    // Builds the tree from the inside out, the opposite of TTree. color is named while defaults
    // still stands alone, so it gets default_color and keeps it when defaults later moves into
    // outer.
    auto* defaults = new CCompositeProperty("default");
    auto* color = new CSimpleProperty<CRGBA>("color", CRGBA(), CRGBA());
    defaults->GetSubProperties().AddProperty(color);
    CCompositeProperty outer("outer");
    outer.GetSubProperties().AddProperty(defaults);
    EXPECT_EQ("outer_default", defaults->GetFullName());
    EXPECT_EQ("default_color", color->GetFullName());
    // Only adding or removing the property itself recomputes its name.
    defaults->GetSubProperties().RemoveProperty(color);
    defaults->GetSubProperties().AddProperty(color);
    EXPECT_EQ("outer_default_color", color->GetFullName());
}

// ---- lookups ----

TEST(PropertyLookup, PathsDescendIntoCompositesFromTheSet)
{
    TTree tree;
    struct TCase
    {
        const char* mPath;
        CProperty* mExpected;
    };
    // Repeated slashes count as one, and a trailing slash is ignored after "outer/default/".
    // "outer/" still finds nothing, because no name follows for the composite to look up. A
    // leading slash fails at the set. "color" fails because the set looks only among its direct
    // members and does not search the levels below.
    const TCase cases[] = {
        {"a", &tree.a},
        {"outer", tree.outer},
        {"outer/default/color", tree.color},
        {"outer//default///color", tree.color},
        {"outer/default/", tree.defaults},
        {"mat/color", tree.matColor},
        {"mat//color", tree.matColor},
        {"outer/mat2", tree.mat2},
        // a material inside a composite ends the descent
        {"outer/mat2/color", nullptr},
        {"a/b", nullptr},
        {"/a", nullptr},
        {"/outer/default", nullptr},
        {"outer/", nullptr},
        {"outer/missing", nullptr},
        {"outer/default/color/x", nullptr},
        {"missing/color", nullptr},
        {"", nullptr},
        {"color", nullptr},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(c.mExpected, tree.set.FindByPath(c.mPath)) << "path " << c.mPath;
    EXPECT_EQ(tree.set.FindByName("a"), tree.set.FindByPath("a"));
    // A lookup that starts at a composite is relative to it, so the path leaves out "outer".
    // Unlike the set, the composite accepts a leading slash, but a path made of slashes alone
    // names nothing.
    EXPECT_EQ(tree.color, tree.outer->FindByPath("default/color"));
    EXPECT_EQ(tree.color, tree.outer->FindByPath("/default/color/"));
    EXPECT_EQ(nullptr, tree.outer->FindByPath("//"));
}

TEST(PropertyLookup, NamesAreCaseSensitive)
{
    TTree tree;
    EXPECT_EQ(&tree.a, tree.set.FindByName("a"));
    EXPECT_EQ(nullptr, tree.set.FindByName("A"));
    EXPECT_EQ(nullptr, tree.set.FindByPath("Outer/default/color"));
}

TEST(PropertyLookup, MaterialClassCarriesCompositeAndMaterialFlags)
{
    CMaterialLikeProperty mat("default");
    EXPECT_EQ(PropertyTypeMaterial, mat.GetTypeId());
    // Compares the whole flag value, 0xC01, so an extra flag would fail the test just as a missing
    // one would.
    EXPECT_EQ(0x1u | 0x800u | 0x400u, mat.GetFlags());
}

// ---- membership ----

TEST(PropertySetMembership, DuplicateNamesStayInTheListAndTheLaterIsFound)
{
    // The constructor takes the current value and then the default, so 1 and 2 against a default
    // of 0 make both properties modified and both values appear in the saved bytes below.
    CSimpleProperty<int> first("x", 1, 0);
    CSimpleProperty<int> second("x", 2, 0);
    CPropertySet set;
    EXPECT_TRUE(set.AddProperty(&first));
    EXPECT_TRUE(set.AddProperty(&second));
    EXPECT_EQ(2u, set.GetCount());
    EXPECT_EQ((std::vector<CProperty*>{&first, &second}), set.GetProperties());
    EXPECT_EQ(&second, set.FindByName("x"));
    // A count of 2, then a flag byte of 1 and a four-byte integer for each property. Names are not
    // stored, so two entries with the same name are told apart by position alone.
    EXPECT_EQ((TBytes{2, 0, 0, 0, 1, 1, 0, 0, 0, 1, 2, 0, 0, 0}), SaveSet(set));

    EXPECT_TRUE(set.RemoveProperty(&second));
    // Removing by pointer also erases the name entry, and the earlier property does not take it
    // over. first is still a member, but it can no longer be found by name.
    EXPECT_EQ(nullptr, set.FindByName("x"));
    EXPECT_TRUE(set.Contains(&first));
    EXPECT_EQ(1u, set.GetCount());
}

TEST(PropertySetMembership, RemovingTheEarlierDuplicateAlsoErasesTheName)
{
    // The name entry belonged to second here, yet removing first erases it too: the erasure goes
    // by name and not by which property the entry points to.
    CSimpleProperty<int> first("x", 1, 0);
    CSimpleProperty<int> second("x", 2, 0);
    CPropertySet set;
    set.AddProperties({&first, &second});
    EXPECT_TRUE(set.RemoveProperty(&first));
    EXPECT_EQ(nullptr, set.FindByName("x"));
    EXPECT_TRUE(set.Contains(&second));
}

TEST(PropertySetMembership, AddAndRemoveRefuseWhatTheyCannotDo)
{
    CSimpleProperty<int> property("p", 0, 0);
    CSimpleProperty<int> stranger("q", 0, 0);
    CPropertySet set;
    EXPECT_FALSE(set.AddProperty(nullptr));
    EXPECT_TRUE(set.AddProperty(&property));
    // The same pointer is refused a second time, whereas a different property with an equal name
    // would be accepted.
    EXPECT_FALSE(set.AddProperty(&property));
    EXPECT_EQ(1u, set.GetCount());
    EXPECT_FALSE(set.RemoveProperty(nullptr));
    EXPECT_FALSE(set.RemoveProperty(&stranger));
    EXPECT_TRUE(set.RemoveProperty(&property));
    EXPECT_FALSE(set.RemoveProperty(&property));
    EXPECT_EQ(0u, set.GetCount());
}

TEST(PropertySetMembership, APropertyCannotBeAddedInsideItself)
{
    CCompositeProperty outer("outer");
    auto* inner = new CCompositeProperty("inner");
    outer.GetSubProperties().AddProperty(inner);
    // Covers three ways to close a loop: a composite put into itself, an outer one put into its
    // own child, and the child put into itself. A loop would leave any walk up the parents without
    // an end.
    EXPECT_FALSE(outer.GetSubProperties().AddProperty(&outer));
    EXPECT_FALSE(inner->GetSubProperties().AddProperty(&outer));
    EXPECT_FALSE(inner->GetSubProperties().AddProperty(inner));
    EXPECT_EQ(0u, inner->GetSubProperties().GetCount());
    // The form with a separator names outer although it was never added to a set. A parent gained
    // through one of the refused adds would show up here as a prefix.
    EXPECT_EQ("outer", outer.GetFullName('_'));
}

TEST(PropertySetMembership, ClearDetachesWithoutDeleting)
{
    CCompositeProperty group("group");
    // A stack object, so Clear must not delete it. Clearing also detaches it before either local
    // is destroyed.
    CSimpleProperty<int> member("m", 0, 0);
    group.GetSubProperties().AddProperty(&member);
    EXPECT_EQ(&group, member.GetParent());
    group.GetSubProperties().Clear();
    EXPECT_EQ(nullptr, member.GetParent());
    EXPECT_EQ("m", member.GetFullName());
    EXPECT_EQ(0u, group.GetSubProperties().GetCount());
    EXPECT_EQ(nullptr, group.GetSubProperties().FindByName("m"));
    EXPECT_FALSE(group.GetSubProperties().Contains(&member));
}

TEST(PropertySetMembership, ASetMayOutliveOrPredeceaseItsMembers)
{
    auto* set = new CPropertySet();
    {
        // Dies while the set still holds its pointer, so the delete below would read freed stack
        // memory if the destructor looked at its members.
        CSimpleProperty<int> shortLived("p", 0, 0);
        set->AddProperty(&shortLived);
    }
    delete set; // touches no member

    CSimpleProperty<int> longLived("q", 0, 0);
    {
        CPropertySet scoped;
        scoped.AddProperty(&longLived);
    }
    // The property has to stay fully usable after its set is gone, including a write through Set.
    longLived.Set(3);
    EXPECT_EQ(3, longLived.GetValue());
}

// ---- copying ----

TEST(PropertySetCopy, CopyValueByNameMatchesByNameAndCopiesOnlyTheSameType)
{
    CSimpleProperty<int> target("n", 1, 0);
    CPropertySet set;
    set.AddProperty(&target);
    CSimpleProperty<float> otherType("n", 5.0f, 0.0f);
    CSimpleProperty<int> sameType("n", 5, 0);
    EXPECT_FALSE(set.CopyValueByName("n", nullptr));
    EXPECT_FALSE(set.CopyValueByName("missing", &sameType));
    // The result says that the name was found and a source was given, not that a value was copied:
    // the float source returns true and leaves the integer at 1.
    EXPECT_TRUE(set.CopyValueByName("n", &otherType));
    EXPECT_EQ(1, target.GetValue());
    EXPECT_TRUE(set.CopyValueByName("n", &sameType));
    EXPECT_EQ(5, target.GetValue());
}

TEST(PropertySetCopy, CopyValuesCopiesSameNamedValuesWithoutHooks)
{
    CCountingOwner owner;
    CSimpleProperty<int> targetInt("i", 0, 0, &owner, PropertyHook<&CCountingOwner::OnChanged>,
                                   PropertyHook<&CCountingOwner::IntSetter>);
    CSimpleProperty<std::string> targetText("t", "old", "");
    CSimpleProperty<int> targetTyped("typed", 4, 0);
    CSimpleProperty<int> targetAlone("alone", 8, 0);
    CPropertySet target;
    target.AddProperties({&targetInt, &targetText, &targetTyped, &targetAlone});

    // The source lists its values in a different order from the target, so matching by position
    // would fail. "typed" has another type and keeps 4, "alone" has no partner and keeps 8, and
    // "extra" is not added to the target.
    CSimpleProperty<std::string> sourceText("t", "new", "");
    CSimpleProperty<int> sourceInt("i", 42, 0);
    CSimpleProperty<float> sourceTyped("typed", 1.0f, 0.0f);
    CSimpleProperty<int> sourceExtra("extra", 1, 0);
    CPropertySet source;
    source.AddProperties({&sourceText, &sourceInt, &sourceTyped, &sourceExtra});

    target.CopyValues(source);
    EXPECT_EQ(42, targetInt.GetValue());
    EXPECT_EQ("new", targetText.GetValue());
    EXPECT_EQ(4, targetTyped.GetValue());
    EXPECT_EQ(8, targetAlone.GetValue());
    EXPECT_EQ(nullptr, target.FindByName("extra"));
    EXPECT_EQ(0, owner.mCalls);

    // Copying a set onto itself must leave the values as they are.
    target.CopyValues(target);
    EXPECT_EQ(42, targetInt.GetValue());
}

// ---- composites ----

TEST(CompositeProperty, ModifiedWhenOneSubPropertyIsAndResetsReachEverySubProperty)
{
    // x starts at 0 with a default of 5 and y starts at its default, so x alone makes the group
    // modified.
    CCompositeProperty group("group");
    auto* x = new CSimpleProperty<int>("x", 0, 5);
    auto* y = new CSimpleProperty<int>("y", 5, 5);
    group.GetSubProperties().AddProperties({x, y});
    EXPECT_TRUE(group.IsModified());
    x->Store(5);
    EXPECT_FALSE(group.IsModified());
    // Reset gives the type's zero value and not the value passed to the constructor: y was built
    // with 5 and becomes 0. ResetToDefault is the call that brings back 5.
    group.Reset();
    EXPECT_EQ(0, x->GetValue());
    EXPECT_EQ(0, y->GetValue());
    group.ResetToDefault();
    EXPECT_EQ(5, x->GetValue());
    EXPECT_EQ(5, y->GetValue());
    CCompositeProperty empty("empty");
    EXPECT_FALSE(empty.IsModified());
}

TEST(CompositeProperty, CopyFromChangesNothing)
{
    CCompositeProperty target("group");
    auto* targetX = new CSimpleProperty<int>("x", 1, 0);
    target.GetSubProperties().AddProperty(targetX);
    CCompositeProperty source("group");
    source.GetSubProperties().AddProperty(new CSimpleProperty<int>("x", 9, 0));
    // Sub-property values do not travel with a composite copy, whether it is called directly or
    // reached through CopyValues on two sets whose composites share a name.
    target.CopyValue(&source);
    EXPECT_EQ(1, targetX->GetValue());

    CPropertySet targetSet;
    CPropertySet sourceSet;
    targetSet.AddProperty(&target);
    sourceSet.AddProperty(&source);
    targetSet.CopyValues(sourceSet);
    EXPECT_EQ(1, targetX->GetValue());
}

// ---- binary form ----

TEST(PropertySetBinary, AllDefaultsSaveAsTheCountAndOneZeroBytePerProperty)
{
    TLayout layout;
    // Four count bytes and five flags make nine bytes. The unmodified group takes a single zero
    // byte as well, without a nested count.
    EXPECT_EQ((TBytes{5, 0, 0, 0, 0, 0, 0, 0, 0}), SaveSet(layout.set));
    CPropertySet empty;
    EXPECT_EQ((TBytes{0, 0, 0, 0}), SaveSet(empty));
}

TEST(PropertySetBinary, ModifiedValuesFollowTheirFlagsAndReadBack)
{
    TLayout written;
    written.Modify();
    EXPECT_EQ(kModifiedLayout, SaveSet(written.set));

    CCountingOwner owner;
    TLayout read;
    // Hooks are attached to the reading side so that the zero calls expected below prove that Load
    // bypasses them.
    read.i.SetHooks<&CCountingOwner::OnChanged, &CCountingOwner::IntSetter>(&owner);
    CMemoryStream stream(kModifiedLayout.data(), uint32_t(kModifiedLayout.size()));
    CMessageRecorder recorder;
    EXPECT_TRUE(read.set.Load(stream));
    // The reader must stop exactly after byte 33, since data stored behind the set would otherwise
    // be read from the wrong place.
    EXPECT_EQ(kModifiedLayout.size(), stream.GetPosition());
    EXPECT_TRUE(read.b.GetValue());
    EXPECT_EQ(7, read.i.GetValue());
    EXPECT_EQ("hi", read.s.GetValue());
    EXPECT_EQ(0.5f, read.f->GetValue());
    EXPECT_TRUE(read.c.GetValue() == CRGBA(255, 0, 0, 255));
    EXPECT_EQ(0, owner.mCalls);
    EXPECT_EQ(0u, recorder.GetCount());
}

TEST(PropertySetBinary, LoadingAnAllDefaultsStreamResetsEveryProperty)
{
    TLayout layout;
    // Starts from modified values, so a zero flag is seen to reset a property and not merely to
    // skip it.
    layout.Modify();
    const TBytes bytes = {5, 0, 0, 0, 0, 0, 0, 0, 0};
    CMemoryStream stream(bytes.data(), uint32_t(bytes.size()));
    EXPECT_TRUE(layout.set.Load(stream));
    EXPECT_TRUE(layout.AllAtDefaults());
}

TEST(PropertySetBinary, AnyNonZeroFlagByteMeansAValueFollows)
{
    TLayout layout;
    // After the count, b has flag 0, i has flag 2 followed by the four bytes of 9, and the last
    // three zeros are the flags of s, group and c.
    const TBytes bytes = {5, 0, 0, 0, 0, 2, 9, 0, 0, 0, 0, 0, 0};
    CMemoryStream stream(bytes.data(), uint32_t(bytes.size()));
    EXPECT_TRUE(layout.set.Load(stream));
    EXPECT_EQ(9, layout.i.GetValue());
}

TEST(PropertySetBinary, AWrongCountFailsWithEveryPropertyAtItsDefault)
{
    // One too few, one too many, none, and -1 with all four count bytes set. The values behind the
    // count are valid in each case, so the count alone causes the failure, and it is reported
    // through the return value without a message.
    for (uint8_t count : {uint8_t(4), uint8_t(6), uint8_t(0), uint8_t(0xFF)})
    {
        SCOPED_TRACE(int(count));
        TLayout layout;
        layout.Modify();
        TBytes bytes = kModifiedLayout;
        bytes[0] = count;
        if (count == 0xFF)
            bytes[1] = bytes[2] = bytes[3] = 0xFF; // -1
        CMemoryStream stream(bytes.data(), uint32_t(bytes.size()));
        CMessageRecorder recorder;
        EXPECT_FALSE(layout.set.Load(stream));
        EXPECT_TRUE(layout.AllAtDefaults());
        EXPECT_EQ(0u, recorder.GetCount());
    }
    TLayout layout;
    layout.Modify();
    // Three bytes cannot hold the four-byte count, which ends the same way as a wrong count.
    CMemoryStream shortCount(kModifiedLayout.data(), 3);
    EXPECT_FALSE(layout.set.Load(shortCount));
    EXPECT_TRUE(layout.AllAtDefaults());
}

TEST(PropertySetBinary, ReadingStopsAtTheFirstFailureWithOnePanicPerLevel)
{
    struct TCase
    {
        const char* mName;
        size_t mLength; // bytes of kModifiedLayout given to the reader
        size_t mPanics; // "Deserialization error" boxes: one per enclosing level that fails
        int mKept;      // leading properties that keep what was read
    };
    // Length 5 ends after b's flag, so its value is missing. Length 11 ends right before the
    // string's flag, and a missing flag fails without a panic. Length 14 leaves two of the
    // string's four length bytes. Length 24 ends after f's flag, so f fails and then group fails
    // around it, which gives two panics.
    const TCase cases[] = {
        {"inside the first value", 5, 1, 0},
        {"before the string's flag", 11, 0, 2},
        {"inside the string", 14, 1, 2},
        {"inside the composite's value", 24, 2, 3},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.mName);
        TLayout layout;
        // With every property modified beforehand, a default found after the failure shows that
        // Load reset the rest and did not leave the old values in place.
        layout.Modify();
        CMemoryStream stream(kModifiedLayout.data(), uint32_t(c.mLength));
        CMessageRecorder recorder;
        EXPECT_FALSE(layout.set.Load(stream));
        EXPECT_EQ(c.mKept > 0, layout.b.GetValue());
        EXPECT_EQ(c.mKept > 1 ? 7 : 0, layout.i.GetValue());
        EXPECT_EQ(c.mKept > 2 ? "hi" : "", layout.s.GetValue());
        // Neither survives any of the cuts: a composite that was read in part falls back as a
        // whole, and c comes after the last cut.
        EXPECT_FALSE(layout.group.IsModified());
        EXPECT_FALSE(layout.c.IsModified());
        std::vector<TMessage> messages = recorder.GetMessages();
        // Stops the test on a wrong number of messages, before the loop looks at their contents.
        ASSERT_EQ(c.mPanics, messages.size());
        for (const TMessage& message : messages)
        {
            EXPECT_EQ("Deserialization error", message.mText);
            EXPECT_EQ("Serializable", message.mFile);
            EXPECT_EQ(24, message.mLine);
        }
    }
}

TEST(PropertySetBinary, WritingStopsAtTheFirstFailure)
{
    struct TCase
    {
        const char* mName;
        uint32_t mRoom;
        size_t mPanics;
    };
    // The same offsets seen from the writing side. Room for 25 bytes takes everything up to f's
    // flag and one of its four value bytes, so f and group each report a panic. A missing count or
    // flag fails silently, as it does when reading.
    const TCase cases[] = {
        {"no room for the count", 3, 0},
        {"no room for a flag", 11, 0},
        {"no room for the string", 14, 1},
        {"no room inside the composite", 25, 2},
        {"exactly enough", uint32_t(kModifiedLayout.size()), 0},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.mName);
        TLayout layout;
        layout.Modify();
        TBytes buffer(c.mRoom, 0xAA);
        CBindableMemoryStream stream(buffer.data(), c.mRoom);
        CMessageRecorder recorder;
        // Save may succeed only when all 33 bytes fit; a partial write has to return false.
        EXPECT_EQ(c.mRoom == kModifiedLayout.size(), layout.set.Save(stream));
        std::vector<TMessage> messages = recorder.GetMessages();
        ASSERT_EQ(c.mPanics, messages.size());
        for (const TMessage& message : messages)
        {
            EXPECT_EQ("Serialization error", message.mText);
            EXPECT_EQ("Serializable", message.mFile);
            EXPECT_EQ(13, message.mLine);
        }
    }
}

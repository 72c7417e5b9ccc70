/*
 * Checks how CSimpleProperty stores, copies, saves and loads its value, and which of these ways
 * run the owner's hooks. Set goes through the setter hook, if there is one, and then the changed
 * hook; Store, loading, resetting and copying write the value without either. A mirror is an
 * outside bit or float that follows the value on all of these paths. The hook tests read the order
 * of calls from the log in CHookOwner, and the binary tests compare exact bytes and then cut them
 * short at each length.
 */
#include "core/CompositeProperty.h"
#include "core/MemoryStream.h"
#include "core/PropertySet.h"
#include "core/SimpleProperty.h"
#include "tests/support/MessageRecorder.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{
using TBytes = std::vector<uint8_t>;

// Copies the bytes out, so the result does not depend on the stream's lifetime. A stream without a
// buffer gives an empty vector, as a null pointer must not be used as a range.
TBytes Content(const CMemoryStream& iStream)
{
    const uint8_t* data = iStream.GetData();
    return data ? TBytes(data, data + iStream.GetSize()) : TBytes();
}

// Something an owner class derives from before the handler interface, so that its IPropertyEventHandler
// part does not start at the object's address and every hook call must adjust `this`.
class CUnrelatedBase
{
public:
    virtual ~CUnrelatedBase() = default;
    int mPadding[5] = {};
};

// Records every hook call with the value the property holds at that moment.
class CHookOwner : public CUnrelatedBase, public IPropertyEventHandler
{
public:
    // The cast holds only for int properties, so this hook must not be attached to one of another
    // type. The value is read from the property itself, which shows whether the store came before
    // the call.
    void OnChanged(CProperty* iProperty)
    {
        mLog.push_back("changed " + iProperty->GetName() + " " +
                       std::to_string(static_cast<CSimpleProperty<int>*>(iProperty)->GetValue()));
    }
    // Stores the value clamped to 0..10.
    void ClampSetter(CSimpleProperty<int>* iProperty, const int& iValue)
    {
        mLog.push_back("setter " + std::to_string(iValue));
        // Store writes the value without running hooks. Calling Set here would enter this setter
        // again and never end.
        iProperty->Store(iValue < 0 ? 0 : (iValue > 10 ? 10 : iValue));
    }
    // Refuses every value.
    void IgnoreSetter(CSimpleProperty<int>* iProperty, const int& iValue)
    {
        // Without a call to Store the property keeps its old value, as Set leaves the storing to
        // the setter hook.
        mLog.push_back("ignored " + std::to_string(iValue));
    }

    // Both kinds of hook write to this one list, so it also shows the order in which they ran.
    std::vector<std::string> mLog;
};

// An owner whose hooks live in its base class.
class CDerivedOwner : public CHookOwner
{
public:
    CDerivedOwner() : mValue("value", 1, 0)
    {
        // The hooks are members of CHookOwner while the owner passed is the derived object, so the
        // call has to find the right base part of it.
        mValue.SetHooks<&CHookOwner::OnChanged, &CHookOwner::ClampSetter>(this);
    }
    CSimpleProperty<int> mValue;
};

// Saves the value through a property of its own and returns the bytes written. The default is T(),
// which for some callers equals the value; the bytes must be the same in either case.
template <class T> TBytes SaveBytes(const T& iValue)
{
    CSimpleProperty<T> property("p", iValue, T());
    CMemoryStream stream(nullptr, 0, 16);
    EXPECT_TRUE(property.Save(stream));
    return Content(stream);
}

// The property's form has exactly the bytes; they read back into the value, and every shorter stream fails
// leaving the value as it was.
template <class T>
void ExpectBinaryForm(const char* iName, const T& iValue, const T& iOther, const TBytes& iBytes)
{
    SCOPED_TRACE(iName);
    EXPECT_EQ(iBytes, SaveBytes(iValue));

    // iOther has to differ from iValue: otherwise a load that did nothing would pass here, and a
    // failed load that changed the value would go unseen below.
    CSimpleProperty<T> loaded("p", iOther, iOther);
    CMemoryStream full(iBytes.data(), uint32_t(iBytes.size()));
    EXPECT_TRUE(loaded.Load(full));
    EXPECT_TRUE(loaded.GetValue() == iValue);
    // Load must stop right after its own bytes, or whatever follows in the same stream would be
    // read from the wrong place.
    EXPECT_EQ(iBytes.size(), full.GetPosition());

    // For the string "abc", saved as 7 bytes, lengths 0 to 3 cut the count and lengths 4 to 6 cut
    // the characters. Each must fail before the value is touched, so a loader has to read
    // everything first and store last.
    for (size_t length = 0; length < iBytes.size(); ++length)
    {
        CSimpleProperty<T> shortRead("p", iOther, iOther);
        CMemoryStream stream(iBytes.data(), uint32_t(length));
        EXPECT_FALSE(shortRead.Load(stream)) << "length " << length;
        EXPECT_TRUE(shortRead.GetValue() == iOther) << "length " << length;
    }
}
} // namespace

// ---- hooks ----

TEST(PropertyHooks, SetWithoutHooksStoresTheValue)
{
    CSimpleProperty<int> property("n", 1, 0);
    property.Set(7);
    EXPECT_EQ(7, property.GetValue());
}

TEST(PropertyHooks, ChangedHookRunsAfterStoringOnEveryCallAlsoWithTheSameValue)
{
    CHookOwner owner;
    CSimpleProperty<int> property("n", 1, 0, &owner, PropertyHook<&CHookOwner::OnChanged>);
    property.Set(4);
    // Set does not compare with the old value, so the repeated 4 is reported again.
    property.Set(4);
    property.Set(1);
    EXPECT_EQ((std::vector<std::string>{"changed n 4", "changed n 4", "changed n 1"}), owner.mLog);
}

TEST(PropertyHooks, SetterHookReplacesTheStoreAndChangedHookFollows)
{
    CHookOwner owner;
    CSimpleProperty<int> property("n", 1, 0);
    // The changed hook is the first template argument and the setter the second.
    property.SetHooks<&CHookOwner::OnChanged, &CHookOwner::ClampSetter>(&owner);
    // The setter receives the raw 25 and stores 10; the changed hook then reads 10, not the value
    // asked for.
    property.Set(25);
    property.Set(10);
    property.Set(10);
    EXPECT_EQ(10, property.GetValue());
    EXPECT_EQ((std::vector<std::string>{"setter 25", "changed n 10", "setter 10", "changed n 10", "setter 10",
                                        "changed n 10"}),
              owner.mLog);
}

TEST(PropertyHooks, SetterHookThatStoresNothingKeepsTheValueAndChangedHookStillRuns)
{
    CHookOwner owner;
    CSimpleProperty<int> property("n", 3, 0, &owner, PropertyHook<&CHookOwner::OnChanged>,
                                  PropertyHook<&CHookOwner::IgnoreSetter>);
    // The changed hook reports that Set was called, not that the value differs: it logs the old 3
    // after the 8 was refused.
    property.Set(8);
    EXPECT_EQ(3, property.GetValue());
    EXPECT_EQ((std::vector<std::string>{"ignored 8", "changed n 3"}), owner.mLog);
}

TEST(PropertyHooks, HooksOfABaseClassRunOnTheDerivedOwner)
{
    CDerivedOwner owner;
    owner.mValue.Set(-3);
    EXPECT_EQ(0, owner.mValue.GetValue());
    EXPECT_EQ((std::vector<std::string>{"setter -3", "changed value 0"}), owner.mLog);
}

TEST(PropertyHooks, HooksWithoutOwnerDoNotRunAndSetStores)
{
    // IgnoreSetter would have dropped the 6, so finding it stored shows that a null owner turns
    // the setter off and Set falls back to a plain store.
    CSimpleProperty<int> property("n", 1, 0, nullptr, PropertyHook<&CHookOwner::OnChanged>,
                                  PropertyHook<&CHookOwner::IgnoreSetter>);
    property.Set(6);
    EXPECT_EQ(6, property.GetValue());
}

TEST(PropertyHooks, SetHooksReplacesOwnerAndBothHooks)
{
    CHookOwner first;
    CHookOwner second;
    CSimpleProperty<int> property("n", 1, 0, &first, PropertyHook<&CHookOwner::OnChanged>,
                                  PropertyHook<&CHookOwner::IgnoreSetter>);
    // With nullptr as the changed hook only the setter remains, so the log below holds a single
    // line for one Set. The owner changes in the same call, and the first one hears nothing more.
    property.SetHooks<nullptr, &CHookOwner::ClampSetter>(&second);
    property.Set(12);
    EXPECT_EQ(10, property.GetValue());
    EXPECT_TRUE(first.mLog.empty());
    EXPECT_EQ((std::vector<std::string>{"setter 12"}), second.mLog);
    // Three nulls detach everything: the same 12 that was clamped to 10 is now stored as it is.
    property.SetHooks(nullptr, nullptr, nullptr);
    property.Set(12);
    EXPECT_EQ(12, property.GetValue());
}

TEST(PropertyHooks, LoadingResettingAndCopyingRunNoHook)
{
    CHookOwner owner;
    CSimpleProperty<int> property("n", 5, 2, &owner, PropertyHook<&CHookOwner::OnChanged>,
                                  PropertyHook<&CHookOwner::ClampSetter>);
    // 40 lies outside 0 to 10, as does the 30 in the bytes below, so a clamped result would show
    // that the setter had run.
    CSimpleProperty<int> source("n", 40, 2);

    const uint8_t bytes[] = {30, 0, 0, 0};
    CMemoryStream stream(bytes, sizeof(bytes));
    EXPECT_TRUE(property.Load(stream));
    EXPECT_EQ(30, property.GetValue()); // stored as read, not clamped
    // Reset gives the zero of the type, while ResetToDefault further down gives the 2 passed to
    // the constructor.
    property.Reset();
    EXPECT_EQ(0, property.GetValue());
    property.CopyValue(&source);
    EXPECT_EQ(40, property.GetValue());
    property.ResetToDefault();
    EXPECT_EQ(2, property.GetValue());
    property.CopyFrom(source);
    EXPECT_EQ(40, property.GetValue());
    EXPECT_TRUE(owner.mLog.empty());
}

TEST(PropertyHooks, CopyTakesValueDefaultOwnerAndBothHooks)
{
    CHookOwner owner;
    CSimpleProperty<int> original("n", 5, 2, &owner, PropertyHook<&CHookOwner::OnChanged>,
                                  PropertyHook<&CHookOwner::ClampSetter>);
    CCompositeProperty parent("outer");
    // The parent's name goes before the property's own with an underscore between them, which
    // makes the full name "outer_n".
    original.SetParent(&parent);

    CSimpleProperty<int> copy(original);
    EXPECT_EQ("n", copy.GetName());
    EXPECT_EQ("outer_n", copy.GetFullName());
    EXPECT_EQ(&parent, copy.GetParent());
    EXPECT_EQ(5, copy.GetValue());
    EXPECT_EQ(2, copy.GetDefault());
    // The copy shares the owner with the original: its setter clamps 99 to 10 and both lines land
    // in the same log.
    copy.Set(99);
    EXPECT_EQ(10, copy.GetValue());
    EXPECT_EQ((std::vector<std::string>{"setter 99", "changed n 10"}), owner.mLog);

    CSimpleProperty<int> assigned("other", 0, 0);
    // Assignment replaces the name too, so "other" becomes "n".
    assigned = original;
    EXPECT_EQ("n", assigned.GetName());
    EXPECT_EQ(5, assigned.GetValue());
    EXPECT_EQ(2, assigned.GetDefault());
    EXPECT_EQ(original.GetSetterHook(), assigned.GetSetterHook());
    EXPECT_EQ(&owner, assigned.GetOwner());
}

TEST(PropertyMirror, EveryWayOfStoringABoolKeepsItsBitAndOnlyItsBit)
{
    // The upper four bits stand for flags of others in the same byte. With mask 0x02 the byte may
    // only move between 0xF0 and 0xF2.
    uint8_t flags = 0xF0;
    CSimpleProperty<bool> property("shown", true, false);
    CPropertySet set; // gives the property its attribute name
    set.AddProperty(&property);
    property.MirrorInto(&flags, 0x02);
    EXPECT_EQ(0xF2, flags) << "binding copies the current value";
    CSimpleProperty<bool> on("shown", true, true);
    CSimpleProperty<bool> off("shown", false, false);

    // Each step stores the opposite of what the bit shows.
    struct TStep
    {
        const char* mName;
        std::function<void()> mStore;
    };
    const uint8_t falseByte[] = {0};
    const uint8_t trueByte[] = {1};
    TiXmlElement withFalse("E"), withTrue("E");
    withFalse.SetAttribute("shown", "0");
    withTrue.SetAttribute("shown", "1");
    // The order matters: each entry relies on the bit left by the one before, so that a way of
    // storing that forgot the mirror would leave a stale bit.
    const TStep steps[] = {
        {"Set", [&] { property.Set(false); }},
        {"Store", [&] { property.Store(true); }},
        {"Load",
         [&]
         {
             CMemoryStream stream(falseByte, 1);
             EXPECT_TRUE(property.Load(stream));
         }},
        {"LoadFromXml", [&] { property.LoadFromXml(&withTrue); }},
        {"LoadFromXml", [&] { property.LoadFromXml(&withFalse); }},
        {"LoadFromXml without an element",
         [&]
         {
             // The bit is already clear after the step before, so Store(true) sets it first and
             // the load without an element starts from a set bit.
             property.ResetToDefault();
             property.Store(true);
             property.LoadFromXml(nullptr);
         }},
        {"CopyValue", [&] { property.CopyValue(&on); }},
        {"Reset", [&] { property.Reset(); }},
        {"CopyFrom", [&] { property.CopyFrom(on); }},
        {"assignment", [&] { property = off; }},
        {"Load",
         [&]
         {
             CMemoryStream stream(trueByte, 1);
             EXPECT_TRUE(property.Load(stream));
         }},
    };
    for (const TStep& step : steps)
    {
        SCOPED_TRACE(step.mName);
        step.mStore();
        // Comparing the whole byte also catches a write that disturbs the upper four bits.
        EXPECT_EQ(property.GetValue() ? 0xF2 : 0xF0, flags);
    }
    // A failed read keeps value and bit.
    CMemoryStream empty(nullptr, 0);
    EXPECT_FALSE(property.Load(empty));
    EXPECT_EQ(0xF2, flags);

    // A copy mirrors nowhere; an assigned property keeps its own byte.
    CSimpleProperty<bool> copy(property);
    // The property still holds true, so if the copy had taken over the mirror, this false would
    // have turned 0xF2 into 0xF0.
    copy.Set(false);
    EXPECT_EQ(0xF2, flags);
    off = property;
    EXPECT_EQ(0xF2, flags);
    // Unbinding leaves the bit as it was: it stays set although the property turns false next.
    property.MirrorInto(nullptr, 0);
    property.Set(false);
    EXPECT_EQ(0xF2, flags) << "unbound";

    // The counter counts changes of the bit, not stores.
    uint64_t changes = 7;
    // The byte still shows the old 1 while the property holds false, so binding corrects it to
    // 0xF0 and yet must leave the counter at 7.
    property.MirrorInto(&flags, 0x02, &changes);
    EXPECT_EQ(0xF0, flags);
    EXPECT_EQ(7u, changes) << "binding is no change";
    property.Set(false);
    property.ResetToDefault();
    EXPECT_EQ(7u, changes);
    property.Set(true);
    property.Store(true);
    property.LoadFromXml(&withFalse);
    // Set(true) raises the counter to 8, Store(true) finds the bit already set and adds nothing,
    // and loading "0" clears it and makes 9.
    EXPECT_EQ(9u, changes);
}

// A string property sets its bit while it holds a text, whatever way it is stored.
TEST(PropertyMirror, AStringMirrorsWhetherItHoldsAText)
{
    uint8_t flags = 0x81;
    CSimpleProperty<std::string> property("on_update", "go()", std::string());
    CPropertySet set;
    set.AddProperty(&property);
    property.MirrorInto(&flags, 0x10);
    EXPECT_EQ(0x91, flags) << "binding copies the current value";
    TiXmlElement empty("E"), withText("E");
    empty.SetAttribute("on_update", "");
    withText.SetAttribute("on_update", "x");
    // The expected bytes alternate between 0x81 and 0x91, so each step has to move the bit. A
    // single space counts as a text; only a string of length zero clears the bit.
    const std::pair<std::function<void()>, uint8_t> steps[] = {
        {[&] { property.Set(""); }, 0x81},
        {[&] { property.Store("a"); }, 0x91},
        {[&] { property.LoadFromXml(&empty); }, 0x81},
        {[&] { property.LoadFromXml(&withText); }, 0x91},
        {[&] { property.Reset(); }, 0x81},
        {[&] { property.Set(" "); }, 0x91},
        {[&] { property.ResetToDefault(); }, 0x81},
    };
    for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i)
    {
        steps[i].first();
        EXPECT_EQ(steps[i].second, flags) << "step " << i;
    }
}

// A float property's mirror follows every way of storing it; a copy mirrors nowhere.
TEST(PropertyMirror, EveryWayOfStoringAFloatKeepsItsMirror)
{
    // Starts at a value the property does not hold, so the first check can pass only if binding
    // wrote to it.
    float mirror = -1.0f;
    CSimpleProperty<float> property("duration", 2.0f, 0.5f);
    CPropertySet set;
    set.AddProperty(&property);
    property.MirrorInto(&mirror);
    EXPECT_EQ(2.0f, mirror) << "binding copies the current value";
    CSimpleProperty<float> other("duration", 7.0f, 7.0f);
    const float three = 3.0f;
    uint8_t threeBytes[sizeof(three)];
    // Takes the float's bytes in the machine's own order, which matches the property's
    // low-byte-first form on a little-endian machine.
    std::memcpy(threeBytes, &three, sizeof(three));
    TiXmlElement withValue("E");
    withValue.SetAttribute("duration", "4.25");
    const std::pair<const char*, std::function<void()>> steps[] = {
        {"Set", [&] { property.Set(1.0f); }},
        {"Store", [&] { property.Store(1.5f); }},
        {"Load",
         [&]
         {
             CMemoryStream stream(threeBytes, sizeof(threeBytes));
             EXPECT_TRUE(property.Load(stream));
         }},
        {"LoadFromXml", [&] { property.LoadFromXml(&withValue); }},
        {"LoadFromXml without an element", [&] { property.LoadFromXml(nullptr); }},
        {"Reset", [&] { property.Reset(); }},
        {"CopyValue", [&] { property.CopyValue(&other); }},
        {"ResetToDefault", [&] { property.ResetToDefault(); }},
        {"CopyFrom", [&] { property.CopyFrom(other); }},
        {"assignment", [&] { property = CSimpleProperty<float>("duration", 9.0f, 0.5f); }},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.first);
        step.second();
        // Compares with whatever the property now holds, so this finds a mirror left behind but
        // not a wrong value; the 9.0 after the loop pins the last step.
        EXPECT_EQ(property.GetValue(), mirror);
    }
    EXPECT_EQ(9.0f, mirror);
    CSimpleProperty<float> copy(property);
    copy.Set(11.0f);
    EXPECT_EQ(9.0f, mirror);
    property.MirrorInto(nullptr);
    property.Set(12.0f);
    EXPECT_EQ(9.0f, mirror) << "unbound";
}

// ---- type ids, flags, values ----

TEST(PropertyType, EachClassHasItsTypeIdAndFlags)
{
    struct TCase
    {
        const char* mName;
        int32_t mTypeId;
        uint32_t mFlags;
        // A reference, so the properties have to be declared before the table and outlive it.
        const CProperty& mProperty;
    };
    CSimpleProperty<bool> b("b", false, false);
    CSimpleProperty<int> i("i", 0, 0);
    CSimpleProperty<float> f("f", 0, 0);
    CSimpleProperty<std::string> s("s", "", "");
    CSimpleProperty<std::wstring> w("w", L"", L"");
    CSimpleProperty<CVector2> v("v", CVector2(), CVector2());
    CSimpleProperty<CRectF> rf("rf", CRectF(), CRectF());
    CSimpleProperty<CRect> r("r", CRect(), CRect());
    CSimpleProperty<CRGBA> c("c", CRGBA(), CRGBA());
    CCompositeProperty composite("composite");
    // The flags are the bit numbered by the type id together with bit 0. An int has id 2, which
    // gives 0x4 + 0x1 = 0x5, and the composite has id 11, which gives 0x800 + 0x1 = 0x801.
    const TCase cases[] = {
        {"bool", 1, 0x3, b},     {"int", 2, 0x5, i},
        {"float", 3, 0x9, f},    {"string", 4, 0x11, s},
        {"wstring", 5, 0x21, w}, {"vector", 6, 0x41, v},
        {"rectf", 7, 0x81, rf},  {"rect", 8, 0x101, r},
        {"rgba", 9, 0x201, c},   {"composite", 11, 0x801, composite},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.mName);
        EXPECT_EQ(c.mTypeId, c.mProperty.GetTypeId());
        EXPECT_EQ(c.mFlags, c.mProperty.GetFlags());
    }
}

TEST(PropertyType, TypeFlagIsTheBitOfTheIdForKnownIdsOnly)
{
    // Ids 1 to 11 give their own bit, and ids on either side fall back to 1. The range has to be
    // checked before the shift, because shifting a 32-bit value by -1 or 32 is undefined in C++.
    const std::pair<int32_t, uint32_t> cases[] = {{-1, 1},     {0, 1},  {1, 0x2}, {9, 0x200}, {10, 0x400},
                                                  {11, 0x800}, {12, 1}, {31, 1},  {32, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(c.second, GetPropertyTypeFlag(c.first)) << "id " << c.first;
}

TEST(PropertyValue, ResetGivesTheZeroValueAndResetToDefaultTheDefault)
{
    // A default other than zero is needed to tell Reset from ResetToDefault.
    const CRGBA white(255, 255, 255, 255);
    CSimpleProperty<CRGBA> color("color", CRGBA(1, 2, 3, 4), white);
    EXPECT_TRUE(color.IsModified());
    color.ResetToDefault();
    EXPECT_TRUE(color.GetValue() == white);
    EXPECT_FALSE(color.IsModified());
    color.Reset();
    EXPECT_TRUE(color.GetValue() == CRGBA(0, 0, 0, 0));
    // Modified means different from the default, so a property reset to zero still counts as
    // modified while its default is white.
    EXPECT_TRUE(color.IsModified());

    CSimpleProperty<std::wstring> text("text", L"a", L"b");
    text.Reset();
    EXPECT_EQ(L"", text.GetValue());
    CSimpleProperty<CRectF> rect("rect", CRectF(1, 1, -1, -1), CRectF(1, 1, -1, -1));
    rect.Reset();
    EXPECT_TRUE(rect.GetValue() == CRectF(0, 0, 0, 0));
}

TEST(PropertyValue, AFloatNaNAlwaysCountsAsModified)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    CSimpleProperty<float> property("f", nan, nan);
    // A NaN is unequal to itself, so the property differs from its default even though both were
    // given the same NaN.
    EXPECT_TRUE(property.IsModified());
    property.Store(0.5f);
    EXPECT_TRUE(property.IsModified());
    CSimpleProperty<float> plain("f", -0.0f, 0.0f);
    // -0.0 and 0.0 compare equal although their bits differ, so the comparison is by value and not
    // by bytes.
    EXPECT_FALSE(plain.IsModified());
}

TEST(PropertyValue, CopyValueNeedsTheSameTypeId)
{
    CSimpleProperty<int> target("n", 1, 0);
    CSimpleProperty<float> otherType("n", 9.0f, 0.0f);
    CSimpleProperty<int> sameType("n", 9, 0);
    target.CopyValue(nullptr);
    // The ids differ, 2 for int and 3 for float, so the call is ignored, as is the null before it.
    // No conversion of 9.0 to 9 takes place.
    target.CopyValue(&otherType);
    EXPECT_EQ(1, target.GetValue());
    target.CopyFrom(otherType); // the caller's promise broken: ignored rather than misread
    EXPECT_EQ(1, target.GetValue());
    target.CopyValue(&sameType);
    EXPECT_EQ(9, target.GetValue());
}

// ---- binary forms ----

TEST(PropertyBinary, EachTypeHasItsExactForm)
{
    ExpectBinaryForm<bool>("bool true", true, false, {1});
    ExpectBinaryForm<bool>("bool false", false, true, {0});
    // -2 in two's complement is 0xFFFFFFFE, written with the low byte first.
    ExpectBinaryForm<int>("int", -2, 5, {0xFE, 0xFF, 0xFF, 0xFF});
    ExpectBinaryForm<int>("int large", 0x01020304, 0, {4, 3, 2, 1});
    ExpectBinaryForm<float>("float", 1.5f, 0.0f, {0, 0, 0xC0, 0x3F});
    // A four-byte count comes first, then the characters without a closing zero.
    ExpectBinaryForm<std::string>("string", "abc", "zz", {3, 0, 0, 0, 'a', 'b', 'c'});
    ExpectBinaryForm<std::string>("empty string", "", "zz", {0, 0, 0, 0});
    // The count is in characters, not bytes: 2 here, followed by two bytes for each, so the whole
    // form takes 8 bytes.
    ExpectBinaryForm<std::wstring>("wide string", L"h\u00e9", L"zz", {2, 0, 0, 0, 'h', 0, 0xE9, 0});
    ExpectBinaryForm<std::wstring>("empty wide string", L"", L"zz", {0, 0, 0, 0});
    ExpectBinaryForm<CVector2>("vector", CVector2(1.5f, -2.0f), CVector2(),
                               {0, 0, 0xC0, 0x3F, 0, 0, 0, 0xC0});
    ExpectBinaryForm<CRectF>("float rectangle", CRectF(1.0f, 2.0f, -1.0f, 0.5f), CRectF(),
                             {0, 0, 0x80, 0x3F, 0, 0, 0, 0x40, 0, 0, 0x80, 0xBF, 0, 0, 0, 0x3F});
    ExpectBinaryForm<CRect>("rectangle", CRect(1, -1, 256, 0), CRect(),
                            {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 1, 0, 0, 0, 0, 0, 0});
    // One byte for each channel in the order of the constructor, with no count and no padding.
    ExpectBinaryForm<CRGBA>("colour", CRGBA(1, 2, 3, 4), CRGBA(), {1, 2, 3, 4});
}

TEST(PropertyBinary, TheDefaultIsNeverWritten)
{
    // The default differs from the value, so it would show as extra or wrong bytes if it were
    // saved. A reader therefore has to get the default from the property it loads into.
    CSimpleProperty<int> property("n", 7, 123456);
    CMemoryStream stream(nullptr, 0, 16);
    EXPECT_TRUE(property.Save(stream));
    EXPECT_EQ((TBytes{7, 0, 0, 0}), Content(stream));
}

TEST(PropertyBinary, AnyNonZeroBoolByteReadsAsTrue)
{
    // The lowest bit of 0x80 is clear, so a loader that tested that bit alone would read false.
    const uint8_t bytes[] = {0x80};
    CMemoryStream stream(bytes, sizeof(bytes));
    CSimpleProperty<bool> property("b", false, false);
    EXPECT_TRUE(property.Load(stream));
    EXPECT_TRUE(property.GetValue());
}

TEST(PropertyBinary, AStringCountBeyondTheDataFailsAndKeepsTheValue)
{
    // The count is 0x7FFFFFFF but a single character follows. The load has to fail on the missing
    // data and leave "kept" in place.
    const uint8_t bytes[] = {0xFF, 0xFF, 0xFF, 0x7F, 'a'};
    CMemoryStream stream(bytes, sizeof(bytes));
    CSimpleProperty<std::string> property("s", "kept", "");
    EXPECT_FALSE(property.Load(stream));
    EXPECT_EQ("kept", property.GetValue());
}

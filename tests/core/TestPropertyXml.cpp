/*
 * Checks how properties turn into XML attributes and back, using TinyXML elements built in memory.
 * An attribute is named after the property's full name, so the helpers first put a property into a
 * set, without which it would have no name to read or write under. ExpectXmlForm covers the round
 * trip for one type, and ExpectXmlRead covers reading from a given text. The later tests use whole
 * sets, where modified values are written, absent attributes bring back defaults, and hooks stay
 * silent.
 */
#include "core/CompositeProperty.h"
#include "core/PropertySet.h"
#include "core/SimpleProperty.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstring>
#include <string>

namespace
{
// The element as the settings writer prints it: one line, attributes in the order they were set.
std::string Print(const TiXmlElement& iElement)
{
    TiXmlPrinter printer;
    // Stream printing drops the indentation and line breaks, so the result can be compared with a
    // single string literal.
    printer.SetStreamPrinting();
    iElement.Accept(&printer);
    return printer.CStr();
}

std::string AttributeOf(const TiXmlElement& iElement, const char* iName)
{
    // Attribute returns null for a missing name, and the marker keeps that apart from an attribute
    // that is present but empty.
    const char* text = iElement.Attribute(iName);
    return text ? text : "<absent>";
}

// Puts the property into a top-level set so that its full name is its own name.
template <class T> struct TNamed
{
    TNamed(const T& iValue, const T& iDefault) : property("v", iValue, iDefault)
    {
        // Adding to the set is what gives the property the full name "v", which the helpers use as
        // the attribute name.
        set.AddProperty(&property);
    }
    CSimpleProperty<T> property;
    CPropertySet set;
};

// A value that differs from the default is written as the text and reads back into a property holding
// something else.
template <class T>
void ExpectXmlForm(const char* iName, const T& iValue, const T& iDefault, const char* iText,
                   bool iReadsBackExactly = true)
{
    SCOPED_TRACE(iName);
    // iValue must differ from iDefault, or nothing would be written and the text would come back
    // as "<absent>".
    TNamed<T> written(iValue, iDefault);
    TiXmlElement element("E");
    written.property.SaveToXml(&element);
    EXPECT_EQ(iText, AttributeOf(element, "v"));

    TNamed<T> read(iDefault, iDefault);
    read.property.LoadFromXml(&element);
    // Passed as false when the text has fewer digits than the value: one third is written as
    // 0.333333 and reads back as a slightly different float.
    if (iReadsBackExactly)
    {
        EXPECT_TRUE(read.property.GetValue() == iValue);
    }
}

// The attribute text gives the value when it parses; otherwise the property falls back to its default,
// whatever it held before.
template <class T>
void ExpectXmlRead(const char* iText, const T& iBefore, const T& iDefault, const T& iExpected)
{
    SCOPED_TRACE(iText ? iText : "no attribute");
    TNamed<T> named(iBefore, iDefault);
    TiXmlElement element("E");
    // A null text leaves the attribute out altogether, which is a different case from an empty
    // string.
    if (iText != nullptr)
        element.SetAttribute("v", iText);
    named.property.LoadFromXml(&element);
    EXPECT_TRUE(named.property.GetValue() == iExpected);
}

class CCountingOwner : public IPropertyEventHandler
{
public:
    void OnChanged(CProperty*) { ++mCalls; }
    // Counts without storing iValue, so a value that does arrive in the property cannot have come
    // from this setter.
    void IntSetter(CSimpleProperty<int>* iProperty, const int& iValue) { ++mCalls; }
    int mCalls = 0;
};
} // namespace

TEST(PropertyXml, EachTypeWritesItsTextAndReadsItBack)
{
    // Each value is paired with a different default so that it gets written; false, for instance,
    // needs a default of true.
    ExpectXmlForm<bool>("bool true", true, false, "1");
    ExpectXmlForm<bool>("bool false", false, true, "0");
    ExpectXmlForm<int>("int", -12, 0, "-12");
    ExpectXmlForm<float>("float tenth", 0.1f, 0.0f, "0.1");
    ExpectXmlForm<float>("float whole", 1024.0f, 0.0f, "1024");
    ExpectXmlForm<float>("float third", 1.0f / 3.0f, 0.0f, "0.333333", false);
    // The element holds the raw characters; TinyXML escapes them when it prints, not when the
    // attribute is set.
    ExpectXmlForm<std::string>("string", "a b&<\"c\"", "", "a b&<\"c\"");
    // 0xE9 becomes the two bytes C3 A9. The surrogate pair D83D DE00 is joined into the single
    // code point U+1F600 and written as the four bytes F0 9F 98 80, not as two separate
    // characters.
    ExpectXmlForm<std::wstring>("wide string", std::wstring{L'h', 0xE9, 0xD83D, 0xDE00}, L"",
                                "h\xC3\xA9\xF0\x9F\x98\x80");
    // Vectors and float rectangles use six fixed decimals, unlike a single float, which is written
    // without trailing zeros.
    ExpectXmlForm<CVector2>("vector", CVector2(1.5f, -2.0f), CVector2(1, 1), "1.500000;-2.000000");
    ExpectXmlForm<CRectF>("float rectangle", CRectF(0.0f, 0.5f, 1.0f, 2.0f), CRectF(),
                          "0.000000;0.500000;1.000000;2.000000");
    ExpectXmlForm<CRect>("rectangle", CRect(1, -2, 3, 4), CRect(), "1;-2;3;4");
    // The text puts alpha first, while the constructor takes it last: (10, 20, 30, 40) is written
    // as 40;10;20;30.
    ExpectXmlForm<CRGBA>("colour", CRGBA(10, 20, 30, 40), CRGBA(255, 255, 255, 255), "40;10;20;30");
}

TEST(PropertyXml, AValueAtItsDefaultIsNotWrittenAndLeavesTheAttributeAlone)
{
    TNamed<float> named(0.5f, 0.5f);
    TiXmlElement empty("E");
    named.property.SaveToXml(&empty);
    EXPECT_EQ("<E />", Print(empty));

    TiXmlElement element("E");
    // Saving does not remove an attribute that is already there, so an element reused for a second
    // save can keep text from before.
    element.SetAttribute("v", "keep");
    named.property.SaveToXml(&element);
    EXPECT_EQ("keep", AttributeOf(element, "v"));
}

TEST(PropertyXml, AMissingOrUnparsableAttributeGivesTheDefault)
{
    ExpectXmlRead<int>(nullptr, 5, 1, 1);
    // A leading number is enough, so "12abc" gives 12, while "abc" has none and falls back to the
    // default of 1.
    ExpectXmlRead<int>("12abc", 5, 1, 12);
    ExpectXmlRead<int>("abc", 5, 1, 1);
    // Booleans are read as numbers: the word "true" does not parse and gives the default, and any
    // of the non-zero numbers tried here gives true.
    ExpectXmlRead<bool>("true", true, false, false);
    ExpectXmlRead<bool>("2", false, false, true);
    ExpectXmlRead<bool>("-1", false, false, true);
    ExpectXmlRead<bool>("0", true, true, false);
    ExpectXmlRead<float>("x1", 2.0f, 0.25f, 0.25f);
    ExpectXmlRead<std::string>(nullptr, "set before", "dflt", "dflt");
    // An empty attribute is a valid string value and replaces the text; only a missing one gives
    // "dflt".
    ExpectXmlRead<std::string>("", "set before", "dflt", "");
    ExpectXmlRead<std::wstring>(nullptr, L"set before", L"dflt", L"dflt");
    // Types with several parts need every part. One bad or missing part gives the whole default,
    // not a mix of the parts that did parse.
    ExpectXmlRead<CVector2>("1;x", CVector2(7, 7), CVector2(1, 1), CVector2(1, 1));
    ExpectXmlRead<CRectF>("1;2;3", CRectF(9, 9, 9, 9), CRectF(1, 1, -1, -1), CRectF(1, 1, -1, -1));
    ExpectXmlRead<CRect>("1;2;3", CRect(9, 9, 9, 9), CRect(0, 0, 5, 5), CRect(0, 0, 5, 5));
    // Alpha comes first and parts are limited to 0..255: 128 is alpha, 300 becomes red 255, -5
    // becomes green 0 and 10 stays as blue.
    ExpectXmlRead<CRGBA>("128;300;-5;10", CRGBA(), CRGBA(), CRGBA(255, 0, 10, 128));
    ExpectXmlRead<CRGBA>("1;2;3", CRGBA(1, 1, 1, 1), CRGBA(9, 9, 9, 9), CRGBA(9, 9, 9, 9));
}

TEST(PropertyXml, APropertyNeverInASetReadsNoAttribute)
{
    // Without a set the full name is empty, so the attribute "v" is not matched and the property
    // takes its default of 1 instead of 3.
    CSimpleProperty<int> loose("v", 5, 1);
    TiXmlElement element("E");
    element.SetAttribute("v", "3");
    loose.LoadFromXml(&element);
    EXPECT_EQ(1, loose.GetValue());
    // Moves the value off its default again, so the load from a null element is seen to reset it.
    loose.Store(4);
    loose.LoadFromXml(nullptr);
    EXPECT_EQ(1, loose.GetValue());
}

TEST(PropertyXml, ASetWritesOnlyModifiedValuesUnderFullNamesAndReadsThemBack)
{
    struct TObject
    {
        TObject()
        {
            // size and visible join outer before outer joins the set, and their names still carry
            // the outer_ prefix because outer is the top level.
            auto* size = new CSimpleProperty<CVector2>("size", CVector2(1, 1), CVector2(1, 1));
            auto* visible = new CSimpleProperty<bool>("visible", true, true);
            outer.GetSubProperties().AddProperties({size, visible});
            set.AddProperties({&name, &count, &outer, &alpha});
        }
        CSimpleProperty<std::string> name{"name", "", ""};
        CSimpleProperty<int> count{"count", 3, 3};
        CCompositeProperty outer{"outer"};
        CSimpleProperty<float> alpha{"alpha", 1.0f, 1.0f};
        CPropertySet set;
    };

    TObject written;
    written.name.Store("door");
    static_cast<CSimpleProperty<CVector2>*>(written.set.FindByPath("outer/size"))->Store(CVector2(2, 0.5f));
    written.alpha.Store(0.25f);
    TiXmlElement element("OBJECT");
    written.set.SaveToXml(&element);
    // The composite adds no element of its own; its sub-properties become flat attributes of the
    // same element, in the order of the set. count and outer_visible are at their defaults and are
    // left out.
    EXPECT_EQ("<OBJECT name=\"door\" outer_size=\"2.000000;0.500000\" alpha=\"0.25\" />", Print(element));

    TObject read;
    // Set to something other than the default because the element has no count attribute: the load
    // must bring it back to 3.
    read.count.Store(9);
    read.set.LoadFromXml(&element);
    EXPECT_EQ("door", read.name.GetValue());
    EXPECT_EQ(3, read.count.GetValue());
    EXPECT_TRUE(static_cast<CSimpleProperty<CVector2>*>(read.set.FindByPath("outer/size"))->GetValue() ==
                CVector2(2, 0.5f));
    EXPECT_EQ(0.25f, read.alpha.GetValue());
    TiXmlElement again("OBJECT");
    read.set.SaveToXml(&again);
    EXPECT_EQ(Print(element), Print(again));
}

TEST(PropertyXml, DuplicateNamesBothReadTheAttribute)
{
    // Each property looks up its own name in the element, so the earlier one gets the value too,
    // although FindByName would return just the later.
    CSimpleProperty<int> first("x", 0, 0);
    CSimpleProperty<int> second("x", 0, 0);
    CPropertySet set;
    set.AddProperties({&first, &second});
    TiXmlElement element("E");
    element.SetAttribute("x", "6");
    set.LoadFromXml(&element);
    EXPECT_EQ(6, first.GetValue());
    EXPECT_EQ(6, second.GetValue());
}

TEST(PropertyXml, ReadingRunsNoHook)
{
    CCountingOwner owner;
    CSimpleProperty<int> property("n", 0, 0);
    property.SetHooks<&CCountingOwner::OnChanged, &CCountingOwner::IntSetter>(&owner);
    CPropertySet set;
    set.AddProperty(&property);
    TiXmlElement element("E");
    element.SetAttribute("n", "40");
    set.LoadFromXml(&element);
    EXPECT_EQ(40, property.GetValue());
    // The fallback to the default for a missing attribute must bypass the hooks as well, so the
    // call count is checked after both loads.
    TiXmlElement empty("E");
    set.LoadFromXml(&empty);
    EXPECT_EQ(0, property.GetValue());
    EXPECT_EQ(0, owner.mCalls);
}

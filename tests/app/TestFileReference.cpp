// The guide to a game's files (docs/files/*.md) against what the readers read: every XML attribute that an
// object, material, animation, sound, text style or config.xml reads through its properties has a row in
// the guide, and every row names an attribute that is read. A property added or removed without its row
// fails here, naming the attribute and the page to edit.
//
// The guide's form, which this test reads: a section is a heading that holds only an element name in
// backticks ("### `SPRITE`"); it runs to the next heading of its level or above. Its line "Builds on `A`,
// `B` ..." lists every section whose rows apply to it too. Its attribute tables have "Attribute" as their
// first header cell, and each row starts with the attribute in backticks; a material property's row is its
// name followed by "_*" (`hover_*`), its sub-attributes being the material's own section. A table with a
// "Default" column gives in it what a file without the attribute reads: a plain value in backticks, written
// as in the XML (`0`, `1;1`, `255;0;0;0`), or the word "empty" for the empty text; any other cell (words
// such as "plain white" or "the executable's folder") is a computed default that is not compared and is
// listed in the test's output.
#include "core/CompositeProperty.h"
#include "core/ConfigMan.h"
#include "core/Property.h"
#include "core/Settings.h"
#include "core/SimpleProperty.h"
#include "core/XmlHelpers.h"
#include "render/Material.h"
#include "render/MaterialProperty.h"
#include "scene/GameObject.h"
#include "scene/GameObjectFactory.h"
#include "scene/GameObjectTypes.h"
#include "scene/anim/Animation.h"
#include "sound/Sound.h"
#include "sound/SoundObject.h"
#include "ui/GUIControls.h"
#include "ui/TextStyle.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace
{
using TAttributes = std::set<std::string>;

// The XML attributes a property set reads: full names, a material property as "<name>_*".
void CollectAttributes(const CPropertySet& iSet, TAttributes& oAttributes)
{
    for (const CProperty* property : iSet)
    {
        if (property->GetFlags() & PropertyFlagMaterial)
            oAttributes.insert(property->GetFullName() + "_*");
        else if (const auto* composite = dynamic_cast<const CCompositeProperty*>(property))
            CollectAttributes(composite->GetSubProperties(), oAttributes);
        else
            oAttributes.insert(property->GetFullName());
    }
}

TAttributes AttributesOf(const CPropertySet& iSet)
{
    TAttributes attributes;
    CollectAttributes(iSet, attributes);
    return attributes;
}

// A row's default cell and the line it stands on.
struct TDefaultCell
{
    int mLine = 0;
    std::string mText;
};

struct TSection
{
    std::string mFile;
    std::vector<std::string> mBases;
    TAttributes mRows;
    std::map<std::string, TDefaultCell> mDefaults; // of the rows in tables with a "Default" column
};

// The cells of a table row, without the outer bars, trimmed.
std::vector<std::string> Cells(const std::string& iLine);

std::string Trim(const std::string& iText)
{
    const size_t first = iText.find_first_not_of(" \t");
    const size_t last = iText.find_last_not_of(" \t");
    return first == std::string::npos ? std::string() : iText.substr(first, last - first + 1);
}

// Every section of the guide's pages, by element name; a name with two sections goes to oErrors.
std::map<std::string, TSection> ReadSections(std::vector<std::string>& oErrors)
{
    const std::filesystem::path folder = std::filesystem::path(VELLOMIRE_SOURCE_DIR) / "docs" / "files";
    std::vector<std::filesystem::path> pages;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        if (entry.path().extension() == ".md")
            pages.push_back(entry.path());
    }
    std::sort(pages.begin(), pages.end());

    const std::regex heading("^(#+) +(.*)$");
    const std::regex sectionTitle("^`([A-Z][A-Z0-9_]*)`$");
    const std::regex backticked("`([A-Za-z_][A-Za-z0-9_]*\\*?)`");
    std::map<std::string, TSection> sections;
    for (const auto& page : pages)
    {
        const std::string file = "docs/files/" + page.filename().string();
        std::ifstream in(page);
        std::string line;
        TSection* section = nullptr;
        size_t sectionLevel = 0;
        bool inAttributeTable = false;
        size_t defaultColumn = 0; // 0: the table has no "Default" column
        int lineNumber = 0;
        while (std::getline(in, line))
        {
            ++lineNumber;
            std::smatch match;
            if (std::regex_match(line, match, heading))
            {
                const size_t level = match[1].length();
                const std::string title = Trim(match[2].str());
                std::smatch name;
                if (std::regex_match(title, name, sectionTitle))
                {
                    if (sections.count(name[1].str()))
                        oErrors.push_back("`" + name[1].str() + "` has a section in " +
                                          sections[name[1].str()].mFile + " and another in " + file);
                    section = &sections[name[1].str()];
                    section->mFile = file;
                    sectionLevel = level;
                }
                else if (section && level <= sectionLevel)
                    section = nullptr;
                inAttributeTable = false;
                continue;
            }
            if (!section)
                continue;
            if (line.rfind("Builds on ", 0) == 0)
            {
                for (std::sregex_iterator it(line.begin(), line.end(), backticked), end; it != end; ++it)
                    section->mBases.push_back((*it)[1].str());
                continue;
            }
            if (line.rfind("|", 0) != 0)
            {
                inAttributeTable = false;
                continue;
            }
            const std::string firstCell = Trim(line.substr(1, line.find('|', 1) - 1));
            const std::vector<std::string> cells = Cells(line);
            if (firstCell == "Attribute")
            {
                inAttributeTable = true;
                const auto column = std::find(cells.begin(), cells.end(), "Default");
                defaultColumn = column == cells.end() ? 0 : column - cells.begin();
                continue;
            }
            std::smatch cell;
            if (inAttributeTable && std::regex_match(firstCell, cell, std::regex("`([^`]+)`")))
            {
                section->mRows.insert(cell[1].str());
                if (defaultColumn != 0 && defaultColumn < cells.size())
                    section->mDefaults[cell[1].str()] = TDefaultCell{lineNumber, cells[defaultColumn]};
            }
        }
    }
    return sections;
}

std::vector<std::string> Cells(const std::string& iLine)
{
    std::vector<std::string> cells;
    size_t start = 1;
    for (size_t bar = iLine.find('|', start); bar != std::string::npos; bar = iLine.find('|', start))
    {
        cells.push_back(Trim(iLine.substr(start, bar - start)));
        start = bar + 1;
    }
    return cells;
}

// One family of elements: each real element's attributes against its section and the sections it builds
// on. A row of a section must be read by every element whose section is or builds on it.
void CheckFamily(const std::string& iFamily, const std::map<std::string, TAttributes>& iElements,
                 const std::map<std::string, TSection>& iSections, std::vector<std::string>& oErrors)
{
    std::map<std::string, std::vector<std::string>> users; // section -> the elements it applies to
    for (const auto& [element, attributes] : iElements)
    {
        const auto found = iSections.find(element);
        if (found == iSections.end())
        {
            std::string list;
            for (const std::string& attribute : attributes)
                list += " `" + attribute + "`";
            oErrors.push_back("the " + iFamily + " `" + element +
                              "` has no section (a heading \"### `" + element +
                              "`\" in a page of docs/files/); it reads:" + list);
            continue;
        }
        std::vector<std::string> applied = {element};
        // The sections built on are listed from the most general; the nearer ones stand for it.
    applied.insert(applied.end(), found->second.mBases.rbegin(), found->second.mBases.rend());
        TAttributes documented;
        for (const std::string& name : applied)
        {
            const auto section = iSections.find(name);
            if (section == iSections.end())
            {
                oErrors.push_back(found->second.mFile + ": `" + element + "` builds on `" + name +
                                  "`, which has no section");
                continue;
            }
            users[name].push_back(element);
            documented.insert(section->second.mRows.begin(), section->second.mRows.end());
        }
        for (const std::string& attribute : attributes)
        {
            if (!documented.count(attribute))
                oErrors.push_back("the " + iFamily + " `" + element + "` reads the attribute `" + attribute +
                                  "`, which has no row: add it to the section `" + element +
                                  "` (or one it builds on) in " + found->second.mFile);
        }
    }
    for (const auto& [name, elements] : users)
    {
        const TSection& section = iSections.at(name);
        for (const std::string& row : section.mRows)
        {
            for (const std::string& element : elements)
            {
                if (!iElements.at(element).count(row))
                    oErrors.push_back(section.mFile + ": the section `" + name + "` has a row `" + row +
                                      "`, but the " + iFamily + " `" + element +
                                      "` reads no such attribute: remove or rename the row");
            }
        }
    }
}

// The properties an element read from a file holds, by attribute; a material property's own are left out
// (its material is an element of its own).
using TLeaves = std::map<std::string, const CProperty*>;

void CollectLeaves(const CPropertySet& iSet, TLeaves& oLeaves)
{
    for (const CProperty* property : iSet)
    {
        if (property->GetFlags() & PropertyFlagMaterial)
            continue;
        if (const auto* composite = dynamic_cast<const CCompositeProperty*>(property))
            CollectLeaves(composite->GetSubProperties(), oLeaves);
        else
            oLeaves[property->GetFullName()] = property;
    }
}

TLeaves LeavesOf(const CPropertySet& iSet)
{
    TLeaves leaves;
    CollectLeaves(iSet, leaves);
    return leaves;
}

// When iProperty holds a T: true, and in oProblem why the cell iText is not its value (empty when it is).
// The cell is read by the reader that reads the attribute from a file; the property's value is written back
// by the writer of files (which takes its value by value or by reference).
template <class T, class TWrite>
bool CompareAs(const CProperty* iProperty, const std::string& iText,
               bool (*iRead)(const TiXmlElement*, const char*, T&), TWrite iWrite, std::string& oProblem)
{
    const auto* property = dynamic_cast<const CSimpleProperty<T>*>(iProperty);
    if (!property)
        return false;
    TiXmlElement cell("CELL");
    cell.SetAttribute("value", iText.c_str());
    T documented{};
    if (!iRead(&cell, "value", documented))
    {
        oProblem = "which a file cannot give as this attribute's value";
        return true;
    }
    if (documented == property->GetValue())
        return true;
    TiXmlElement value("VALUE");
    iWrite(&value, "value", property->GetValue());
    const char* text = value.Attribute("value");
    oProblem = text && *text ? std::string("but a file without the attribute reads `") + text + "`"
                             : std::string("but a file without the attribute reads the empty text");
    return true;
}

// Why the cell's value is not the property's (empty when it is).
std::string CompareDefault(const CProperty* iProperty, const std::string& iText)
{
    std::string problem;
    if (CompareAs<bool>(iProperty, iText, ReadXmlBool, WriteXmlBool, problem) ||
        CompareAs<int>(iProperty, iText, ReadXmlInt, WriteXmlInt, problem) ||
        CompareAs<float>(iProperty, iText, ReadXmlFloat, WriteXmlFloat, problem) ||
        CompareAs<std::string>(iProperty, iText, ReadXmlString, WriteXmlString, problem) ||
        CompareAs<std::wstring>(iProperty, iText, ReadXmlWString, WriteXmlWString, problem) ||
        CompareAs<CVector2>(iProperty, iText, ReadXmlVector2, WriteXmlVector2, problem) ||
        CompareAs<CRectF>(iProperty, iText, ReadXmlRectF, WriteXmlRectF, problem) ||
        CompareAs<CRect>(iProperty, iText, ReadXmlRect, WriteXmlRect, problem) ||
        CompareAs<CRGBA>(iProperty, iText, ReadXmlColor, WriteXmlColor, problem))
        return problem;
    return "but the attribute's property is of no kind this test reads";
}

// An element read from a file without attributes against the default cells of its section and the sections it
// builds on; a row of the element's own section stands for the rows of the same attribute in the sections it
// builds on (a control with a larger least size). A cell in words is a computed default: it goes to
// oSkipped; the rows compared go to oCompared.
void CheckDefaults(const std::string& iElement, const TLeaves& iLeaves,
                   const std::map<std::string, TSection>& iSections, std::set<std::string>& oErrors,
                   std::set<std::string>& oSkipped, std::set<std::string>& oCompared)
{
    const auto found = iSections.find(iElement);
    if (found == iSections.end())
        return; // the attribute tests report it
    std::vector<std::string> applied = {iElement};
    // The sections built on are listed from the most general; the nearer ones stand for it.
    applied.insert(applied.end(), found->second.mBases.rbegin(), found->second.mBases.rend());
    static const std::regex kPlain("`([^`]*)`");
    std::set<std::string> done;
    for (const std::string& name : applied)
    {
        const auto section = iSections.find(name);
        if (section == iSections.end())
            continue;
        for (const auto& [attribute, cell] : section->second.mDefaults)
        {
            const auto leaf = iLeaves.find(attribute);
            if (leaf == iLeaves.end() || !done.insert(attribute).second)
                continue;
            const std::string place = section->second.mFile + ":" + std::to_string(cell.mLine) + ": ";
            std::smatch plain;
            std::string text;
            if (cell.mText == "empty")
                text.clear();
            else if (std::regex_match(cell.mText, plain, kPlain))
                text = plain[1].str();
            else if (cell.mText.find(' ') == std::string::npos)
            {
                oErrors.insert(
                    place + "the default of `" + attribute + "` is \"" + cell.mText +
                    "\": write a plain value in backticks, \"empty\", or a computed default in words");
                continue;
            }
            else
            {
                oSkipped.insert(place + "`" + attribute + "`: " + cell.mText);
                continue;
            }
            oCompared.insert(place + attribute);
            const std::string problem = CompareDefault(leaf->second, text);
            if (!problem.empty())
                oErrors.insert(place + "`" + attribute + "` defaults to " + cell.mText + ", " + problem +
                               " in `" + iElement + "`");
        }
    }
}

std::string Join(const std::set<std::string>& iLines)
{
    std::string text;
    for (const std::string& line : iLines)
        text += "  " + line + "\n";
    return text;
}

std::string Join(const std::vector<std::string>& iLines)
{
    std::string text;
    for (const std::string& line : iLines)
        text += "  " + line + "\n";
    return text;
}

class FileReferenceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterGUIControlClasses();
        RegisterSoundObjectKind();
        mSections = ReadSections(mErrors);
    }

    void ExpectNoErrors()
    {
        EXPECT_TRUE(mErrors.empty()) << "The guide to a game's files and the engine disagree:\n" << Join(mErrors);
    }

    std::map<std::string, TSection> mSections;
    std::vector<std::string> mErrors;
};

TEST_F(FileReferenceTest, EveryObjectTypeHasItsAttributesAndItsBases)
{
    std::map<std::string, TAttributes> objects;
    std::map<std::string, uint32_t> classFlags;
    for (uint32_t code = 0; code < GameObjectTypeCount; ++code)
    {
        std::unique_ptr<CGameObject> object(CreateGameObject(code, std::string()));
        if (!object)
            continue;
        objects[object->GetTypeName()] = AttributesOf(object->GetProperties());
        classFlags[object->GetTypeName()] = object->GetClassFlags();
    }
    ASSERT_GE(objects.size(), 22u) << "the factory made fewer object types than the engine has";
    CheckFamily("object type", objects, mSections, mErrors);

    // "Builds on" names exactly the classes the type derives from, so that a reader finds every attribute.
    for (const auto& [name, flags] : classFlags)
    {
        const auto section = mSections.find(name);
        if (section == mSections.end())
            continue;
        std::set<std::string> expected, listed(section->second.mBases.begin(), section->second.mBases.end());
        for (uint32_t code = 0; code < GameObjectTypeCount; ++code)
        {
            const uint32_t bit = GetGameObjectClassFlag(code);
            if ((flags & bit) && GetGameObjectTypeName(code) != name)
                expected.insert(GetGameObjectTypeName(code));
        }
        for (const std::string& base : expected)
        {
            if (!listed.count(base))
                mErrors.push_back(section->second.mFile + ": `" + name + "` derives from `" + base +
                                  "`, which its \"Builds on\" line does not name");
        }
        for (const std::string& base : listed)
        {
            if (!expected.count(base))
                mErrors.push_back(section->second.mFile + ": `" + name + "` builds on `" + base +
                                  "`, which it does not derive from");
        }
    }
    ExpectNoErrors();
}

TEST_F(FileReferenceTest, EveryMaterialKindHasItsAttributes)
{
    std::map<std::string, TAttributes> materials;
    for (int32_t kind = 0;; ++kind)
    {
        std::unique_ptr<CMaterial> material(CMaterial::Create(kind));
        if (!material)
            break;
        TAttributes attributes;
        for (const CProperty* property : material->GetProperties())
            attributes.insert(property->GetName());
        // Read by the property that holds the material, which makes a material of that kind.
        attributes.insert("type");
        materials[material->GetTypeKey()] = attributes;
    }
    ASSERT_GE(materials.size(), 2u);
    CheckFamily("material", materials, mSections, mErrors);
    ExpectNoErrors();
}

TEST_F(FileReferenceTest, EveryAnimationKindHasItsAttributes)
{
    // The kinds by type id; each section whose name the factory knows as a tag names its kind.
    std::map<int32_t, std::string> tags;
    for (const auto& [name, section] : mSections)
    {
        std::unique_ptr<CAnimation> animation(CAnimation::CreateFromTag(nullptr, name));
        if (animation)
            tags[animation->GetTypeId()] = name;
    }
    std::map<std::string, TAttributes> animations;
    for (int32_t id = 0; id < AnimationTypeCount; ++id)
    {
        std::unique_ptr<CAnimation> animation(CAnimation::Create(nullptr, id));
        if (!animation)
            continue;
        const std::string name =
            tags.count(id) ? tags[id] : "(the animation kind of type id " + std::to_string(id) + ")";
        animations[name] = AttributesOf(animation->GetProperties());
    }
    ASSERT_GE(animations.size(), 8u);
    CheckFamily("animation", animations, mSections, mErrors);
    ExpectNoErrors();
}

TEST_F(FileReferenceTest, SoundsTextStylesAndTheConfigurationHaveTheirAttributes)
{
    CSound sound;
    CTextStyle style;
    CSettings settings;
    CConfigMan config;
    const std::map<std::string, TAttributes> elements = {
        {"SOUND", AttributesOf(sound.GetProperties())},
        {"STYLE", AttributesOf(style.GetProperties())},
        {"SETTINGS", AttributesOf(settings.GetProperties())},
        {"CONFIG", AttributesOf(config.GetProperties())}};
    CheckFamily("element", elements, mSections, mErrors);
    ExpectNoErrors();
}

// Every documented default is what an element read from a file without the attribute holds: each object type,
// material kind, animation kind, sound, text style, SETTINGS and CONFIG.
TEST_F(FileReferenceTest, EveryDocumentedDefaultIsWhatAFileWithoutTheAttributeReads)
{
    std::set<std::string> errors;
    std::set<std::string> skipped;
    std::set<std::string> compared; // the rows
    // The least an element needs to load: an empty INTERNAL for the controls with built-in children, a spline
    // for the spline object, nothing for the others.
    const std::map<std::string, std::string> contents = {
        {"BEZIER_SPLINE_OBJECT", "<INTERNAL><BEZIER_SPLINE/></INTERNAL>"},
        {"SCROLLBAR", "<INTERNAL/>"},
        {"LISTBOX", "<INTERNAL/>"},
        {"SCROLLABLEWINDOW", "<INTERNAL/>"},
        {"LAYOUTWINDOW", "<INTERNAL/>"}};
    const auto parse = [&contents](const std::string& iName)
    {
        const auto content = contents.find(iName);
        auto document = std::make_unique<TiXmlDocument>();
        document->Parse(
            ("<" + iName + ">" + (content != contents.end() ? content->second : "") + "</" + iName + ">")
                .c_str());
        return document;
    };
    for (uint32_t code = 0; code < GameObjectTypeCount; ++code)
    {
        std::unique_ptr<CGameObject> made(CreateGameObject(code, std::string()));
        if (!made)
            continue;
        const std::string name = made->GetTypeName();
        std::unique_ptr<CGameObject> object(CreateGameObjectByName(name, std::string()));
        ASSERT_TRUE(object) << name;
        const auto document = parse(name);
        EXPECT_TRUE(object->LoadFromXml(document->RootElement())) << name;
        CheckDefaults(name, LeavesOf(object->GetProperties()), mSections, errors, skipped, compared);
    }
    // A material as a sprite's `default_*` reads it.
    for (int32_t kind = 0;; ++kind)
    {
        std::unique_ptr<CMaterial> made(CMaterial::Create(kind));
        if (!made)
            break;
        std::unique_ptr<CGameObject> sprite(CreateGameObjectByName("SPRITE", std::string()));
        ASSERT_TRUE(sprite);
        TiXmlDocument document;
        document.Parse(("<SPRITE default_type=\"" + made->GetTypeKey() + "\"/>").c_str());
        ASSERT_TRUE(sprite->LoadFromXml(document.RootElement()));
        const auto* property =
            dynamic_cast<const CMaterialProperty*>(sprite->GetProperties().FindByName("default"));
        ASSERT_TRUE(property && property->GetMaterial()) << made->GetTypeKey();
        TLeaves leaves;
        for (const CProperty* leaf : property->GetMaterial()->GetProperties())
            leaves[leaf->GetName()] = leaf;
        CheckDefaults(made->GetTypeKey(), leaves, mSections, errors, skipped, compared);
    }
    for (const auto& [name, section] : mSections)
    {
        std::unique_ptr<CAnimation> animation(CAnimation::CreateFromTag(nullptr, name));
        if (!animation)
            continue;
        const auto document = parse(name);
        animation->LoadFromXml(document->RootElement());
        CheckDefaults(name, LeavesOf(animation->GetProperties()), mSections, errors, skipped, compared);
    }
    {
        CSound sound;
        CTextStyle style;
        CSettings settings;
        CConfigMan config;
        sound.LoadFromXml(parse("SOUND")->RootElement());
        style.Load(parse("STYLE")->RootElement());
        settings.LoadFromXml(parse("SETTINGS")->RootElement());
        // config.xml is read from the program's folder; without the file its values are these.
        config.ResetToDefaults();
        CheckDefaults("SOUND", LeavesOf(sound.GetProperties()), mSections, errors, skipped, compared);
        CheckDefaults("STYLE", LeavesOf(style.GetProperties()), mSections, errors, skipped, compared);
        CheckDefaults("SETTINGS", LeavesOf(settings.GetProperties()), mSections, errors, skipped, compared);
        CheckDefaults("CONFIG", LeavesOf(config.GetProperties()), mSections, errors, skipped, compared);
    }
    std::cout << compared.size() << " documented defaults compared; computed ones, not compared:\n"
              << Join(skipped);
    EXPECT_GT(compared.size(), 100u);
    EXPECT_TRUE(errors.empty())
        << "Defaults in the guide to a game's files that a file without the attribute "
           "does not give:\n"
        << Join(errors);
}

// The checker itself: a page that forgets an attribute, documents one that is not read, or builds on a
// section that does not exist is caught, each with the attribute and the page named.
TEST(FileReferenceCheck, NamesMissingExtraAndUnknownBases)
{
    const std::map<std::string, TAttributes> elements = {{"BASE", {"name"}},
                                                         {"LEAF", {"name", "size", "colour"}}};
    std::map<std::string, TSection> sections;
    sections["BASE"] = TSection{"docs/files/a.md", {}, {"name"}, {}};
    sections["LEAF"] = TSection{"docs/files/a.md", {"BASE", "GHOST"}, {"size", "color"}, {}};
    std::vector<std::string> errors;
    CheckFamily("thing", elements, sections, errors);
    const std::string all = Join(errors);
    EXPECT_NE(all.find("`LEAF` reads the attribute `colour`, which has no row"), std::string::npos) << all;
    EXPECT_NE(all.find("has a row `color`, but the thing `LEAF` reads no such attribute"), std::string::npos)
        << all;
    EXPECT_NE(all.find("`LEAF` builds on `GHOST`, which has no section"), std::string::npos) << all;
    EXPECT_EQ(errors.size(), 3u) << all;
}
} // namespace

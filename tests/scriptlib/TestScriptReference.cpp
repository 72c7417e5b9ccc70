// The authors' script reference (docs/script-api.md and docs/script-api/*.md) against the tables the game
// registers: every entry has exactly one heading "### `table.entry(arguments)`", no heading names an entry
// that does not exist, and the links between the pages lead somewhere.
#include "scripting/LuaMan.h"
#include "scriptlib/ScriptTables.h"

#include <gtest/gtest.h>
#include <lua.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

const fs::path kDocs = fs::path(VELLOMIRE_SOURCE_DIR) / "docs";
const fs::path kIntroduction = kDocs / "script-api.md";
const fs::path kPages = kDocs / "script-api";

// A place in the docs, as the failure messages name it: "docs/script-api/objects.md:12".
struct TPlace
{
    std::string mFile; // relative to the source tree
    int mLine = 0;

    std::string Text() const { return mFile + ":" + std::to_string(mLine); }
};

std::string Relative(const fs::path& iPath)
{
    return fs::relative(iPath, fs::path(VELLOMIRE_SOURCE_DIR)).generic_string();
}

// The lines of a Markdown file outside its fenced code blocks, numbered from 1.
std::vector<std::pair<int, std::string>> ProseLines(const fs::path& iPath)
{
    std::ifstream file(iPath);
    std::vector<std::pair<int, std::string>> lines;
    std::string line;
    bool fenced = false;
    for (int number = 1; std::getline(file, line); ++number)
    {
        if (line.rfind("```", 0) == 0)
            fenced = !fenced;
        else if (!fenced)
            lines.emplace_back(number, line);
    }
    return lines;
}

std::vector<fs::path> ReferencePages()
{
    std::vector<fs::path> pages;
    if (fs::is_directory(kPages))
    {
        for (const fs::directory_entry& entry : fs::directory_iterator(kPages))
        {
            if (entry.is_regular_file() && entry.path().extension() == ".md")
                pages.push_back(entry.path());
        }
    }
    std::sort(pages.begin(), pages.end());
    return pages;
}

// "table.entry" of every function the registered tables hold, through the script manager over the engine's
// own list, as the game makes it.
std::set<std::string> RegisteredEntries()
{
    CLuaMan luaMan(GetScriptTables());
    std::set<std::string> entries;
    if (!luaMan.Init())
    {
        ADD_FAILURE() << "the script manager did not start";
        return entries;
    }
    lua_State* L = luaMan.GetState();
    for (const TScriptTable& table : kScriptTables)
    {
        // A dotted name is a field of its parent table.
        lua_pushvalue(L, LUA_GLOBALSINDEX);
        std::stringstream words(table.mName);
        std::string word;
        while (std::getline(words, word, '.'))
        {
            lua_getfield(L, -1, word.c_str());
            lua_remove(L, -2);
        }
        EXPECT_TRUE(lua_istable(L, -1)) << table.mName << " is not registered as a table";
        if (lua_istable(L, -1))
        {
            lua_pushnil(L);
            while (lua_next(L, -2) != 0)
            {
                if (lua_type(L, -2) == LUA_TSTRING && lua_isfunction(L, -1))
                    entries.insert(std::string(table.mName) + "." + lua_tostring(L, -2));
                lua_pop(L, 1);
            }
        }
        lua_pop(L, 1);
    }
    return entries;
}

// The table part of "table.entry" ("layoutWindow.gui" of "layoutWindow.gui.getX").
std::string TableOf(const std::string& iEntry)
{
    return iEntry.substr(0, iEntry.rfind('.'));
}

// Every entry heading of the reference pages with where it stands; a heading that starts like one but is
// not of the form "### `table.entry(arguments)`" is reported.
std::map<std::string, std::vector<TPlace>> DocumentedEntries()
{
    static const std::regex kEntryHeading(
        R"(### `([A-Za-z_][A-Za-z0-9_]*(\.[A-Za-z_][A-Za-z0-9_]*)+)\([^`]*\)`)");
    std::map<std::string, std::vector<TPlace>> entries;
    for (const fs::path& page : ReferencePages())
    {
        for (const auto& [number, line] : ProseLines(page))
        {
            if (line.rfind("### `", 0) != 0)
                continue;
            const TPlace place{Relative(page), number};
            std::smatch match;
            if (std::regex_match(line, match, kEntryHeading))
                entries[match[1]].push_back(place);
            else
                ADD_FAILURE() << place.Text() << ": the heading \"" << line
                              << "\" is not of the form ### `table.entry(arguments)` with nothing after it";
        }
    }
    return entries;
}

// The page that documents most of a table's entries, where its missing ones belong.
std::map<std::string, std::string>
PagesOfTables(const std::map<std::string, std::vector<TPlace>>& iDocumented)
{
    std::map<std::string, std::map<std::string, int>> counts;
    for (const auto& [entry, places] : iDocumented)
    {
        for (const TPlace& place : places)
            ++counts[TableOf(entry)][place.mFile];
    }
    std::map<std::string, std::string> pages;
    for (const auto& [table, files] : counts)
    {
        pages[table] = std::max_element(files.begin(), files.end(),
                                        [](const auto& a, const auto& b) { return a.second < b.second; })
                           ->first;
    }
    return pages;
}

// GitHub's anchor of a heading: lower case, without punctuation but "-" and "_", spaces as "-"; a repeated
// one gets "-1", "-2", ...
std::set<std::string> Anchors(const fs::path& iPage)
{
    std::set<std::string> anchors;
    std::map<std::string, int> seen;
    for (const auto& [number, line] : ProseLines(iPage))
    {
        const size_t hashes = line.find_first_not_of('#');
        if (hashes == 0 || hashes == std::string::npos || hashes > 6 || line[hashes] != ' ')
            continue;
        std::string anchor;
        for (char c : line.substr(hashes + 1))
        {
            const unsigned char u = static_cast<unsigned char>(c);
            if (std::isalnum(u) || c == '-' || c == '_' || u >= 0x80)
                anchor += static_cast<char>(std::tolower(u));
            else if (c == ' ')
                anchor += '-';
        }
        const int count = seen[anchor]++;
        anchors.insert(count == 0 ? anchor : anchor + "-" + std::to_string(count));
    }
    return anchors;
}
} // namespace

TEST(ScriptReference, EveryRegisteredEntryIsDocumentedExactlyOnce)
{
    const std::set<std::string> registered = RegisteredEntries();
    ASSERT_FALSE(registered.empty());
    const std::map<std::string, std::vector<TPlace>> documented = DocumentedEntries();
    const std::map<std::string, std::string> pages = PagesOfTables(documented);

    // Grouped by the page to edit.
    std::map<std::string, std::string> missingByPage;
    for (const std::string& entry : registered)
    {
        if (documented.count(entry))
            continue;
        const auto page = pages.find(TableOf(entry));
        const std::string where = page != pages.end() ? page->second
                                                      : "no page documents the table \"" + TableOf(entry) +
                                                            "\" yet: add one to docs/script-api/ and link it "
                                                            "from docs/script-api.md";
        missingByPage[where] += "\n    " + entry;
    }
    std::string missing;
    for (const auto& [where, entries] : missingByPage)
        missing += "\n  " + where + ":" + entries;
    EXPECT_TRUE(missing.empty()) << "script entries the game registers but the reference does not document "
                                    "(add a heading ### `table.entry(arguments)` to the page named):"
                                 << missing;

    std::string extra;
    std::string twice;
    for (const auto& [entry, places] : documented)
    {
        if (!registered.count(entry))
        {
            for (const TPlace& place : places)
                extra += "\n  " + place.Text() + ": " + entry;
        }
        if (places.size() > 1)
        {
            twice += "\n  " + entry + ":";
            for (const TPlace& place : places)
                twice += " " + place.Text();
        }
    }
    EXPECT_TRUE(extra.empty()) << "headings that name no registered script entry (mistyped, or the entry is "
                                  "gone: fix or remove the heading):"
                               << extra;
    EXPECT_TRUE(twice.empty()) << "script entries documented more than once (keep one heading, link to it "
                                  "from the others):"
                               << twice;
}

// Links from the introduction and between the pages lead to a file that exists and, with an anchor, to a
// heading on it; the introduction links every page.
TEST(ScriptReference, LinksBetweenThePagesLeadSomewhere)
{
    ASSERT_TRUE(fs::is_regular_file(kIntroduction)) << Relative(kIntroduction) << " is missing";
    std::vector<fs::path> pages = ReferencePages();
    std::set<fs::path> linked;
    static const std::regex kLink(R"(\]\(([^)\s]+)\))");
    std::string broken;
    pages.push_back(kIntroduction);
    for (const fs::path& page : pages)
    {
        for (const auto& [number, line] : ProseLines(page))
        {
            for (std::sregex_iterator it(line.begin(), line.end(), kLink), end; it != end; ++it)
            {
                const std::string target = (*it)[1];
                if (target.find("://") != std::string::npos || target.rfind("mailto:", 0) == 0)
                    continue;
                const size_t hash = target.find('#');
                const std::string file = target.substr(0, hash);
                const fs::path targetPath =
                    file.empty() ? page : fs::weakly_canonical(page.parent_path() / file);
                const std::string place = Relative(page) + ":" + std::to_string(number) + ": ";
                if (!fs::exists(targetPath))
                {
                    broken += "\n  " + place + target + " (no such file)";
                    continue;
                }
                if (page == kIntroduction)
                    linked.insert(targetPath);
                if (hash == std::string::npos || targetPath.extension() != ".md")
                    continue;
                if (!Anchors(targetPath).count(target.substr(hash + 1)))
                    broken += "\n  " + place + target + " (no such heading on " + Relative(targetPath) + ")";
            }
        }
    }
    EXPECT_TRUE(broken.empty()) << "links of the script reference that lead nowhere:" << broken;

    std::string unlinked;
    for (const fs::path& page : ReferencePages())
    {
        if (!linked.count(fs::weakly_canonical(page)))
            unlinked += "\n  " + Relative(page);
    }
    EXPECT_TRUE(unlinked.empty())
        << "reference pages the introduction does not link (add them to the index of "
        << Relative(kIntroduction) << "):" << unlinked;
}

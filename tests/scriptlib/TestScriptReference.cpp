// The authors' script reference (docs/script-api.md and docs/script-api/*.md) against the tables the game
// registers: every entry has exactly one heading "### `table.entry(arguments)`", no heading names an entry
// that does not exist, and the links between the pages lead somewhere. The Lua examples of README.md and of
// every page under docs/ call no entry that the tables lack.
#include "scripting/LuaMan.h"
#include "scripting/ScriptArgs.h"
#include "scriptlib/ScriptTables.h"
#include "tests/scriptlib/ScriptLibWorld.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <lua.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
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
std::map<std::string, std::vector<TPlace>>
DocumentedEntries(std::map<std::string, std::string>* oArguments = nullptr)
{
    static const std::regex kEntryHeading(
        R"(### `([A-Za-z_][A-Za-z0-9_]*(\.[A-Za-z_][A-Za-z0-9_]*)+)\(([^`]*)\)`)");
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
            {
                entries[match[1]].push_back(place);
                if (oArguments)
                    (*oArguments)[match[1]] = match[3];
            }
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

// README.md and every Markdown file under docs/, the README first.
std::vector<fs::path> GuidePages()
{
    std::vector<fs::path> pages;
    if (fs::is_directory(kDocs))
    {
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(kDocs))
        {
            if (entry.is_regular_file() && entry.path().extension() == ".md")
                pages.push_back(entry.path());
        }
    }
    std::sort(pages.begin(), pages.end());
    pages.insert(pages.begin(), fs::path(VELLOMIRE_SOURCE_DIR) / "README.md");
    return pages;
}

// The lines of a Markdown file's fenced Lua code blocks ("```lua"), numbered from 1.
std::vector<std::pair<int, std::string>> LuaCodeLines(const fs::path& iPath)
{
    std::ifstream file(iPath);
    std::vector<std::pair<int, std::string>> lines;
    std::string line;
    bool fenced = false;
    bool lua = false;
    for (int number = 1; std::getline(file, line); ++number)
    {
        if (line.rfind("```", 0) == 0)
        {
            lua = !fenced && line.find_last_not_of(" \t") == 5 && line.compare(3, 3, "lua") == 0;
            fenced = !fenced;
        }
        else if (lua)
            lines.emplace_back(number, line);
    }
    return lines;
}

// The calls "name.entry(" of a line of Lua whose first word is that of a script table ("level",
// "cursor.primary") and that call no registered entry. A name that is a field of something else
// ("t.sound.x(", "a[1].level.y(") and the calls of other tables (string, steps) are not the script tables'.
std::vector<std::string> UnknownEntryCalls(const std::string& iLine, const std::set<std::string>& iEntries)
{
    static const std::regex kCall(R"(([A-Za-z_][A-Za-z0-9_]*(\.[A-Za-z_][A-Za-z0-9_]*)+)\s*\()");
    static const std::set<std::string> tables = []
    {
        std::set<std::string> words;
        for (const TScriptTable& table : kScriptTables)
        {
            const std::string name = table.mName;
            words.insert(name.substr(0, name.find('.')));
        }
        return words;
    }();
    std::vector<std::string> unknown;
    for (std::sregex_iterator it(iLine.begin(), iLine.end(), kCall), end; it != end; ++it)
    {
        const size_t at = static_cast<size_t>(it->position(0));
        const unsigned char before = at > 0 ? static_cast<unsigned char>(iLine[at - 1]) : ' ';
        if (std::isalnum(before) || std::strchr("_.:])", before))
            continue;
        const std::string call = (*it)[1];
        if (tables.count(call.substr(0, call.find('.'))) && !iEntries.count(call))
            unknown.push_back(call);
    }
    return unknown;
}

// Argument counts are compared up to this many; "any number" stands for every count up to it.
constexpr int kMostCounted = 12;
using TCounts = std::set<int>;

// Every sum of a count of iFirst and one of iSecond, up to kMostCounted.
TCounts Sums(const TCounts& iFirst, const TCounts& iSecond)
{
    TCounts sums;
    for (int first : iFirst)
    {
        for (int second : iSecond)
        {
            if (first + second <= kMostCounted)
                sums.insert(first + second);
        }
    }
    return sums;
}

// The counts an argument list of a heading allows, read from iText at ioAt up to its end or, inside square
// brackets, up to the closing bracket: each name is one argument; "[...]" may be left out as a whole, so
// "a[, b, c]" takes 1 or 3 and "a[, b[, c]]" 1, 2 or 3; a "..." makes it any number of arguments (an entry
// that checks no count: the names before it are those it reads). False with oError for a list that cannot
// be read.
bool ReadArgumentCounts(const std::string& iText, size_t& ioAt, bool iInBrackets, TCounts& oCounts,
                        std::string& oError)
{
    oCounts = {0};
    bool any = false;
    while (ioAt < iText.size())
    {
        const char c = iText[ioAt];
        if (c == ' ' || c == ',')
            ++ioAt;
        else if (c == ']')
        {
            if (!iInBrackets)
                break;
            ++ioAt;
            return true;
        }
        else if (c == '[')
        {
            TCounts inner;
            ++ioAt;
            if (!ReadArgumentCounts(iText, ioAt, true, inner, oError))
                return false;
            const TCounts longer = Sums(oCounts, inner);
            oCounts.insert(longer.begin(), longer.end());
        }
        else if (iText.compare(ioAt, 3, "...") == 0)
        {
            ioAt += 3;
            any = true;
        }
        else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_')
        {
            while (ioAt < iText.size() &&
                   (std::isalnum(static_cast<unsigned char>(iText[ioAt])) || iText[ioAt] == '_'))
                ++ioAt;
            oCounts = Sums(oCounts, {1});
        }
        else
            break;
        if (any)
        {
            for (int count = 0; count <= kMostCounted; ++count)
                oCounts.insert(count);
        }
    }
    if (iInBrackets || ioAt < iText.size())
    {
        oError =
            ioAt < iText.size() ? "unexpected \"" + iText.substr(ioAt, 1) + "\"" : "a \"[\" is not closed";
        return false;
    }
    return true;
}

std::string CountsText(const TCounts& iCounts)
{
    if (iCounts.size() == kMostCounted + 1)
        return "any number";
    std::string text;
    for (int count : iCounts)
        text += (text.empty() ? "" : ", ") + std::to_string(count);
    if (!iCounts.empty() && *iCounts.rbegin() == kMostCounted)
        text += " or more";
    return text;
}

// Pushes the registered function "table.entry"; false (nothing pushed) when there is none.
bool PushEntry(lua_State* L, const std::string& iEntry)
{
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    std::stringstream words(iEntry);
    std::string word;
    while (std::getline(words, word, '.'))
    {
        if (!lua_istable(L, -1))
        {
            lua_pop(L, 1);
            return false;
        }
        lua_getfield(L, -1, word.c_str());
        lua_remove(L, -2);
    }
    if (lua_isfunction(L, -1))
        return true;
    lua_pop(L, 1);
    return false;
}

// The counts an entry accepts, as its argument-count check gives them: the entry is called once under the
// count probe, which stops it before its work. An entry that checks no count (is not stopped) is called with
// every count up to kMostCounted under the probe; the counts it did not refuse with "Invalid number of
// arguments" are its counts.
TCounts AcceptedCounts(lua_State* L, const std::string& iEntry, std::string& oNote, bool* oChecks = nullptr)
{
    std::vector<int> probed;
    bool wasProbed = false;
    SetArgCountProbe(
        [&](const std::vector<int>& iCounts)
        {
            probed = iCounts;
            wasProbed = true;
        });
    TCounts counts;
    for (int count = 0; count <= kMostCounted; ++count)
    {
        if (!PushEntry(L, iEntry))
            break;
        for (int i = 0; i < count; ++i)
            lua_pushnil(L);
        const bool failed = lua_pcall(L, count, 0, 0) != 0;
        const std::string error = failed && lua_isstring(L, -1) ? lua_tostring(L, -1) : std::string();
        if (failed)
            lua_pop(L, 1);
        if (wasProbed)
        {
            counts.insert(probed.begin(), probed.end());
            break;
        }
        if (error.find("Invalid number of arguments") == std::string::npos)
            counts.insert(count);
        if (!error.empty())
            oNote += "\n      with " + std::to_string(count) + ": " + error;
    }
    SetArgCountProbe(nullptr);
    if (oChecks)
        *oChecks = wasProbed;
    return counts;
}
// The folders of the engine's own code, whose string literals are the texts it can raise or print.
const char* const kEngineFolders[] = {"app",   "audio",     "core",      "particles", "platform", "render",
                                      "scene", "scripting", "scriptlib", "sound",     "ui"};

// A source file: its string literals (adjacent ones joined, escapes read) and the files it includes.
struct TSourceFile
{
    std::vector<std::string> mLiterals;
    std::vector<std::string> mIncludes; // as written: "scriptlib/ObjectLibImpl.h"
    std::vector<std::string> mWordy;    // the literals with three letters of their own (IsWordy)
    std::set<std::string> mMacroWords;  // function words of qualified names that macros piece together
};

bool IsWordy(const std::string& iLiteral);

// The function words that macros of C++ text piece together from a qualified prefix and an argument
// (`"CProgressBarLib::" #iGet`): the arguments in that place of each use of the macro.
std::set<std::string> MacroFunctionWords(const std::string& iText)
{
    static const std::regex kPieced(R"x("C\w*::"\s*#\s*(\w+))x");
    const auto split = [](const std::string& iList)
    {
        std::vector<std::string> parts;
        std::stringstream stream(iList);
        std::string part;
        while (std::getline(stream, part, ','))
        {
            const size_t first = part.find_first_not_of(" \t\n\\");
            const size_t last = part.find_last_not_of(" \t\n\\");
            parts.push_back(first == std::string::npos ? std::string()
                                                       : part.substr(first, last - first + 1));
        }
        return parts;
    };
    std::set<std::string> words;
    for (size_t at = iText.find("#define "); at != std::string::npos; at = iText.find("#define ", at + 1))
    {
        // The name, the parameters and the body up to the first line that does not end in "\".
        const size_t open = iText.find('(', at);
        const size_t close = iText.find(')', open == std::string::npos ? at : open);
        const size_t lineEnd = iText.find('\n', at);
        if (open == std::string::npos || close == std::string::npos || open > lineEnd)
            continue;
        const std::string name = iText.substr(at + 8, open - at - 8);
        if (name.find_first_of(" \t") != std::string::npos)
            continue; // no function-like macro
        size_t bodyEnd = close;
        do
            bodyEnd = iText.find('\n', bodyEnd + 1);
        while (bodyEnd != std::string::npos && iText[bodyEnd - 1] == '\\');
        const std::vector<std::string> parameters = split(iText.substr(open + 1, close - open - 1));
        const std::string body = iText.substr(close + 1, std::min(bodyEnd, iText.size()) - close - 1);
        std::sregex_iterator end;
        for (std::sregex_iterator pieced(body.begin(), body.end(), kPieced); pieced != end; ++pieced)
        {
            const auto parameter = std::find(parameters.begin(), parameters.end(), (*pieced)[1].str());
            if (parameter == parameters.end())
                continue;
            const std::regex use("\\b" + name + "\\(([^()]*)\\)");
            for (std::sregex_iterator call(iText.begin(), iText.end(), use); call != end; ++call)
            {
                const std::vector<std::string> arguments = split((*call)[1]);
                if (arguments.size() == parameters.size())
                    words.insert(arguments[parameter - parameters.begin()]);
            }
        }
    }
    return words;
}

// The string literals of C++ text, outside comments and character literals.
std::vector<std::string> StringLiterals(const std::string& iText)
{
    std::vector<std::string> literals;
    std::string current;
    bool open = false; // a literal ended and another may join it
    size_t at = 0;
    const size_t size = iText.size();
    while (at < size)
    {
        const char c = iText[at];
        if (iText.compare(at, 2, "//") == 0)
            at = std::min(iText.find('\n', at), size);
        else if (iText.compare(at, 2, "/*") == 0)
            at = std::min(iText.find("*/", at + 2), size - 2) + 2;
        else if (c == '\'')
        {
            for (++at; at < size && iText[at] != '\''; ++at)
                at += iText[at] == '\\' ? 1 : 0;
            ++at;
        }
        else if (c == '"' && at > 0 && iText[at - 1] == 'R' && iText.compare(at, 2, "\"(") == 0)
        {
            const size_t end = iText.find(")\"", at + 2);
            current += iText.substr(at + 2, std::min(end, size) - at - 2);
            open = true;
            at = std::min(end, size - 2) + 2;
        }
        else if (c == '"')
        {
            for (++at; at < size && iText[at] != '"'; ++at)
            {
                if (iText[at] != '\\' || at + 1 >= size)
                {
                    current += iText[at];
                    continue;
                }
                const char escaped = iText[++at];
                current += escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped;
            }
            ++at;
            open = true;
        }
        else
        {
            if (open && !std::isspace(static_cast<unsigned char>(c)))
            {
                literals.push_back(current);
                current.clear();
                open = false;
            }
            ++at;
        }
    }
    if (open)
        literals.push_back(current);
    return literals;
}

// Every source file of the engine by its path from the source tree ("scriptlib/ObjectLib.cpp").
const std::map<std::string, TSourceFile>& EngineSources()
{
    static const std::map<std::string, TSourceFile> sources = []
    {
        std::map<std::string, TSourceFile> files;
        const fs::path root(VELLOMIRE_SOURCE_DIR);
        static const std::regex kInclude(R"x(^\s*#\s*include\s*"([^"]+)")x");
        for (const char* folder : kEngineFolders)
        {
            if (!fs::is_directory(root / folder))
                continue;
            for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root / folder))
            {
                const std::string extension = entry.path().extension().string();
                if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h"))
                    continue;
                std::ifstream in(entry.path());
                std::stringstream text;
                text << in.rdbuf();
                TSourceFile& file = files[Relative(entry.path())];
                std::string line;
                std::istringstream lines(text.str());
                while (std::getline(lines, line))
                {
                    std::smatch include;
                    if (line.find("include") != std::string::npos &&
                        std::regex_search(line, include, kInclude))
                        file.mIncludes.push_back(include[1]);
                }
                file.mLiterals = StringLiterals(text.str());
                file.mMacroWords = MacroFunctionWords(text.str());
                for (const std::string& literal : file.mLiterals)
                {
                    if (IsWordy(literal))
                        file.mWordy.push_back(literal);
                }
            }
        }
        return files;
    }();
    return sources;
}

// Whether iText is what the literal iFormat can give: its printf conversions ("%s", "%d", "%.2f") stand for
// any text of one character or more, "%%" for "%".
bool FormatGives(const std::string& iFormat, const std::string& iText, size_t iF = 0, size_t iT = 0)
{
    while (iF < iFormat.size())
    {
        if (iFormat[iF] == '%' && iF + 1 < iFormat.size() && iFormat[iF + 1] != '%')
        {
            size_t end = iF + 1;
            while (end < iFormat.size() && std::strchr("-+ #0123456789.lhz", iFormat[end]))
                ++end;
            if (end >= iFormat.size() || !std::strchr("sdiufgxXcp", iFormat[end]))
                return false;
            for (size_t taken = iT + 1; taken <= iText.size(); ++taken)
            {
                if (FormatGives(iFormat, iText, end + 1, taken))
                    return true;
            }
            return false;
        }
        const size_t step = iFormat[iF] == '%' ? 2 : 1;
        if (iT >= iText.size() || iText[iT] != iFormat[iF])
            return false;
        iF += step;
        ++iT;
    }
    return iT == iText.size();
}

// The files a table's entries and the helpers they call are in: those that hold the table's library word as
// a literal ("object", "layoutWindow.gui"), and the engine's script-table files they include, each header
// with the source file beside it, and so on.
std::set<std::string> FilesOfLibrary(const std::string& iLibrary)
{
    const std::map<std::string, TSourceFile>& sources = EngineSources();
    std::vector<std::string> pending;
    for (const auto& [path, file] : sources)
    {
        if (path.rfind("scriptlib/", 0) == 0 &&
            std::find(file.mLiterals.begin(), file.mLiterals.end(), iLibrary) != file.mLiterals.end())
            pending.push_back(path);
    }
    std::set<std::string> files;
    while (!pending.empty())
    {
        const std::string path = pending.back();
        pending.pop_back();
        if (!sources.count(path) || !files.insert(path).second)
            continue;
        for (const std::string& include : sources.at(path).mIncludes)
        {
            if (include.rfind("scriptlib/", 0) != 0)
                continue;
            pending.push_back(include);
            pending.push_back(include.substr(0, include.rfind('.')) + ".cpp");
        }
    }
    return files;
}

// Whether the literal has three letters of its own: shorter ones ("%s", "%s: %s", "\"") give nearly any text.
bool IsWordy(const std::string& iLiteral)
{
    static const std::regex kConversion("%[-+ #0-9.lhz]*[sdiufgxXcp]");
    const std::string fixed = std::regex_replace(iLiteral, kConversion, "");
    return std::count_if(fixed.begin(), fixed.end(),
                         [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }) >= 3;
}

// Whether a wordy literal of the files gives iText (FormatGives), or the text is pieced together, as the
// code does with "+", from wordy literals that hold no conversion and gaps without spaces between them
// (the names and numbers put in: `Level "Main" not loaded: no folder "Levels/Main"`).
bool LiteralGives(const std::set<std::string>& iFiles, const std::string& iText)
{
    std::vector<const std::string*> plain;
    for (const std::string& path : iFiles)
    {
        for (const std::string& literal : EngineSources().at(path).mWordy)
        {
            if (FormatGives(literal, iText))
                return true;
            if (literal.find('%') == std::string::npos)
                plain.push_back(&literal);
        }
    }
    // reached[i]: the text's first i characters are pieced together.
    std::vector<bool> reached(iText.size() + 1, false);
    reached[0] = true;
    for (size_t at = 0; at < iText.size(); ++at)
    {
        if (!reached[at])
            continue;
        if (iText[at] != ' ')
            reached[at + 1] = true; // a gap goes on
        for (const std::string* literal : plain)
        {
            if (iText.compare(at, literal->size(), *literal) == 0)
                reached[at + literal->size()] = true;
        }
    }
    return reached[iText.size()];
}

// The function words of the qualified-name literals of the files ("delete_" of "CObjectLib::delete_"), and
// those their macros piece together.
std::set<std::string> FunctionWords(const std::set<std::string>& iFiles)
{
    static const std::regex kQualified(R"(C[A-Za-z0-9_]*::([A-Za-z_][A-Za-z0-9_]*))");
    std::set<std::string> words;
    for (const std::string& path : iFiles)
    {
        const TSourceFile& file = EngineSources().at(path);
        for (const std::string& literal : file.mLiterals)
        {
            std::smatch match;
            if (std::regex_match(literal, match, kQualified))
                words.insert(match[1]);
        }
        words.insert(file.mMacroWords.begin(), file.mMacroWords.end());
    }
    return words;
}
} // namespace

TEST(ScriptReference, EveryHeadingTakesTheCountsOfArgumentsItsEntryAccepts)
{
    CScriptLibWorld world;
    ASSERT_TRUE(world.IsStarted());
    lua_State* L = SLuaMan()->GetState();
    std::map<std::string, std::string> arguments;
    const std::map<std::string, std::vector<TPlace>> documented = DocumentedEntries(&arguments);
    ASSERT_FALSE(arguments.empty());
    std::string wrong;
    for (const auto& [entry, text] : arguments)
    {
        size_t at = 0;
        TCounts written;
        std::string error;
        const std::string place = documented.at(entry).front().Text();
        if (!ReadArgumentCounts(text, at, false, written, error))
        {
            wrong +=
                "\n  " + place + ": " + entry + "(" + text + "): the argument list cannot be read: " + error;
            continue;
        }
        std::string note;
        const TCounts accepted = AcceptedCounts(L, entry, note);
        if (accepted.empty() && note.empty())
            continue; // not registered: the test of names reports it
        if (written != accepted)
            wrong += "\n  " + place + ": " + entry + "(" + text + ") takes " + CountsText(written) +
                     " arguments, the entry accepts " + CountsText(accepted) + note;
    }
    std::cout << arguments.size() << " headings compared with their entries' counts\n";
    EXPECT_TRUE(wrong.empty())
        << "headings whose arguments are not the counts their entries accept (required "
           "ones, optional ones in square brackets, \"...\" for any number):"
        << wrong;
}

// The error texts the pages quote (in backticks, outside code) are ones the engine can give:
// - "<table>.<entry> failed: <reason>": the table's word, the entry's word and the reason are literals of
//   the files of the table's entries and of what they include (FilesOfLibrary); "<entry>" stands for any
//   entry of the table, and "<...>" in a reason for what a printf conversion puts there;
// - "<table>.<entry>: Invalid number of arguments": the entry checks its count ("<entry>": the table exists);
// - any other quoted text that starts with a capital letter, or is words ending in " not found" (a reason on
//   its own), and has a space, no "(" or "=" (which are code) and no path before its first space (Lua's
//   positions): literals of the engine's code give it (LiteralGives); "..." there leaves a part out.
// What cannot be checked so: whether a reason is raised by that very entry rather than by another entry of
// the files of its table, and when a quoted text is raised (those are the prose's business).
TEST(ScriptReference, EveryQuotedErrorIsOneTheEngineCanGive)
{
    CScriptLibWorld world;
    ASSERT_TRUE(world.IsStarted());
    lua_State* L = SLuaMan()->GetState();
    const std::set<std::string> registered = RegisteredEntries();
    ASSERT_FALSE(EngineSources().empty());
    std::set<std::string> everyFile;
    for (const auto& [path, file] : EngineSources())
        everyFile.insert(path);

    static const std::regex kSpan("`([^`]+)`");
    static const std::regex kAlone("^[A-Za-z][A-Za-z ]* not found$");
    static const std::regex kFailure(
        R"(([A-Za-z_<][A-Za-z0-9_<>]*(?:\.[A-Za-z_<][A-Za-z0-9_<>]*)+) failed: (.+)$)");
    static const std::regex kCount(
        R"(([A-Za-z_<][A-Za-z0-9_<>]*(?:\.[A-Za-z_<][A-Za-z0-9_<>]*)+): Invalid number of arguments$)");
    std::map<std::string, std::set<std::string>> filesOfLibraries;
    std::map<std::string, std::set<std::string>> wordsOfLibraries;
    std::vector<fs::path> pages = ReferencePages();
    pages.push_back(kIntroduction);
    std::string wrong;
    int checked = 0;
    for (const fs::path& page : pages)
    {
        for (const auto& [number, line] : ProseLines(page))
        {
            for (std::sregex_iterator it(line.begin(), line.end(), kSpan), end; it != end; ++it)
            {
                const std::string quoted = (*it)[1];
                const std::string place =
                    "\n  " + Relative(page) + ":" + std::to_string(number) + ": `" + quoted + "`";
                std::smatch match;
                if (std::regex_search(quoted, match, kFailure))
                {
                    const std::string name = match[1];
                    const std::string table = TableOf(name);
                    const std::string word = name.substr(table.size() + 1);
                    if (table.find('<') != std::string::npos)
                        continue;
                    ++checked;
                    if (!filesOfLibraries.count(table))
                    {
                        filesOfLibraries[table] = FilesOfLibrary(table);
                        wordsOfLibraries[table] = FunctionWords(filesOfLibraries[table]);
                    }
                    const std::set<std::string>& files = filesOfLibraries[table];
                    if (files.empty())
                        wrong += place + ": no script table raises failures as \"" + table + "\"";
                    else if (word != "<entry>" && !wordsOfLibraries[table].count(word))
                        wrong +=
                            place + ": no entry of \"" + table + "\" raises failures as \"" + word + "\"";
                    else if (!std::regex_match(match[2].str(), std::regex("<[^>]*>")) &&
                             !LiteralGives(files, match[2]))
                        wrong += place + ": \"" + match[2].str() + "\" is no reason the entries of \"" +
                                 table + "\" raise";
                }
                else if (std::regex_search(quoted, match, kCount))
                {
                    const std::string name = match[1];
                    const std::string table = TableOf(name);
                    if (table.find('<') != std::string::npos)
                        continue;
                    ++checked;
                    if (name.substr(table.size() + 1) == "<entry>")
                    {
                        const auto next = registered.lower_bound(table + ".");
                        if (next == registered.end() || next->rfind(table + ".", 0) != 0)
                            wrong += place + ": no script table \"" + table + "\" is registered";
                        continue;
                    }
                    bool checks = false;
                    std::string note;
                    if (!registered.count(name))
                        wrong += place + ": no entry \"" + name + "\" is registered";
                    else if (AcceptedCounts(L, name, note, &checks), !checks)
                        wrong += place + ": \"" + name + "\" does not check its argument count";
                }
                else if ((std::isupper(static_cast<unsigned char>(quoted[0])) ||
                          std::regex_search(quoted, kAlone)) &&
                         quoted.find(' ') != std::string::npos &&
                         quoted.find_first_of("(=") == std::string::npos &&
                         quoted.substr(0, quoted.find(' ')).find('/') == std::string::npos)
                {
                    ++checked;
                    // "..." leaves out a part.
                    if (!LiteralGives(everyFile, std::regex_replace(quoted, std::regex("\\.\\.\\."), "\x01")))
                        wrong += place + ": no text of the engine's code gives it";
                }
            }
        }
    }
    EXPECT_GT(checked, 100);
    std::cout << checked << " quoted error texts checked\n";
    EXPECT_TRUE(wrong.empty())
        << "error texts the script reference quotes that the engine cannot give (a typo, "
           "or the text changed in the code):"
        << wrong;
}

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

// The Lua examples call only entries the tables have: one that calls another raises an error where an author
// copies it.
TEST(ScriptReference, TheCodeBlocksCallOnlyEntriesThatExist)
{
    const std::set<std::string> registered = RegisteredEntries();
    ASSERT_FALSE(registered.empty());
    std::string unknown;
    size_t lines = 0;
    for (const fs::path& page : GuidePages())
    {
        for (const auto& [number, line] : LuaCodeLines(page))
        {
            ++lines;
            for (const std::string& call : UnknownEntryCalls(line, registered))
                unknown += "\n  " + TPlace{Relative(page), number}.Text() + ": " + call;
        }
    }
    std::cout << lines << " lines of Lua examples checked" << std::endl;
    EXPECT_GT(lines, 100u) << "the README's and the guide's Lua examples were not found";
    EXPECT_TRUE(unknown.empty())
        << "Lua code blocks that call a script entry no table has (look up the entry "
           "in docs/script-api/ and call the one that exists):"
        << unknown;
}

// The reading of argument lists: names count one each, a bracketed part goes as a whole, "..." is any count.
TEST(ScriptReferenceCheck, ReadsTheCountsOfArgumentLists)
{
    const TCounts any = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const struct
    {
        std::string mList;
        TCounts mCounts;
    } cases[] = {
        {"", {0}},
        {"id", {1}},
        {"id, x, y", {3}},
        {"[default]", {0, 1}},
        {"name[, default]", {1, 2}},
        {"id, splineID, duration[, follow, degreesOffset, reverse]", {3, 6}},
        {"dataID[, priority[, fadeIn[, fadeOut]]]", {1, 2, 3, 4}},
        {"id, ...", any},
    };
    for (const auto& c : cases)
    {
        size_t at = 0;
        TCounts counts;
        std::string error;
        EXPECT_TRUE(ReadArgumentCounts(c.mList, at, false, counts, error)) << c.mList << ": " << error;
        EXPECT_EQ(counts, c.mCounts) << c.mList;
    }
    for (const std::string list : {"id[, x", "id], x", "id; x", "id, x = 1"})
    {
        size_t at = 0;
        TCounts counts;
        std::string error;
        EXPECT_FALSE(ReadArgumentCounts(list, at, false, counts, error)) << list;
    }
}

// The reading of code blocks: only calls through a script table's word count, nested tables' included.
TEST(ScriptReferenceCheck, FindsTheCallsOfEntriesNoTableHas)
{
    const std::set<std::string> entries = {"level.load", "cursor.primary.setVisible", "object.getIDByPath",
                                           "utility.scheduleCommand"};
    const struct
    {
        std::string mLine;
        std::vector<std::string> mUnknown;
    } cases[] = {
        {"level.load('Main')", {}},
        {"level.setLocation(\"Cellar\")", {"level.setLocation"}},
        {"  function() level.setLocation ('Cellar') end,", {"level.setLocation"}},
        {"cursor.primary.setVisible(true) cursor.primary.hide() cursor.nope.x()",
         {"cursor.primary.hide", "cursor.nope.x"}},
        {"utility.scheduleCommand(1, \"object.getIDByPath('a') object.find('b')\")", {"object.find"}},
        {"string.format('%d', 1) steps.run() table.insert(t, 1) local x = math.max(1, 2)", {}},
        {"t.level.setLocation() a[1].sound.nope() f().object.nope() self:level.x()", {}},
        {"-- level.load and level.unload, without a call", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UnknownEntryCalls(c.mLine, entries), c.mUnknown) << c.mLine;

    CTempDir temp;
    const fs::path page = fs::path(temp.GetPath()) / "page.md";
    std::ofstream(page) << "level.nope()\n```lua\nlevel.load()\n```\n```xml\n<A on_load=\"x.y()\"/>\n```\n"
                           "```lua\n\nsound.play(s)\n```\nlevel.nope()\n";
    EXPECT_EQ(LuaCodeLines(page), (std::vector<std::pair<int, std::string>>{
                                      {3, "level.load()"}, {9, ""}, {10, "sound.play(s)"}}));
}

// The reading of the engine's texts: literals joined and unescaped, comments and characters passed over;
// printf conversions stand for any text.
TEST(ScriptReferenceCheck, ReadsLiteralsAndTheTextsTheyGive)
{
    const std::vector<std::string> literals =
        StringLiterals("f(\"a\" \"b\"); // \"c\"\n/* \"d\" */ g('\"'); h(\"x\\\"y\", R\"(r\"aw)\");");
    EXPECT_EQ(literals, (std::vector<std::string>{"ab", "x\"y", "r\"aw"}));

    EXPECT_TRUE(FormatGives("standard cursor '%s' not found", "standard cursor '<name>' not found"));
    EXPECT_TRUE(FormatGives("%d%% done", "12% done"));
    EXPECT_FALSE(FormatGives("standard cursor '%s' not found", "standard cursor '' not found"));
    EXPECT_FALSE(FormatGives("Sound not found", "Sound data not found"));

    const std::string macros = "#define PAIR(iGet, iSet, iWhich) \\\n"
                               "    int iGet() { return F(\"CBarLib::\" #iGet); } \\\n"
                               "    int iSet() { return F(\"CBarLib::\" #iSet); }\n"
                               "PAIR(getMin, setMin, 0)\nPAIR(getMax, setMax, 1)\n";
    EXPECT_EQ(MacroFunctionWords(macros),
              (std::set<std::string>{"getMax", "getMin", "iGet", "iSet", "setMax", "setMin"}));
}

/*
 * Gives scripts a set of helpers for time, maths, queued commands, localised text, credits and
 * opening a web address. Each function checks its argument count first, then reads its arguments
 * and, where it needs one, asks for a manager. Functions return the number of values they pushed
 * for Lua. A missing manager gives a zero, an empty string or no action, except in the credits
 * function, which raises a script failure. The link helpers at the top serve openLink, which reads
 * the address from a file rather than from the script.
 */
#include "app/GUIMan.h"
#include "core/Log.h"
#include "core/MathUtils.h"
#include "core/MemoryStream.h"
#include "core/PathValidator.h"
#include "core/Quad.h"
#include "core/Random.h"
#include "core/Source.h"
#include "core/Store.h"
#include "core/StringUtils.h"
#include "core/System.h"
#include "core/TimeMan.h"
#include "scene/GameObject.h"
#include "scripting/LuaMan.h"
#include "scripting/ScriptArgs.h"
#include "scriptlib/ScriptTables.h"
#include "ui/CreditsMan.h"
#include "ui/TextMan.h"

#include <lua.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

namespace
{
const char* const kLibrary = "utility";

// The longest link utility.openLink passes on.
constexpr size_t kMaxLinkLength = 2048;

// A text argument, empty when it is none.
std::string StringArg(lua_State* L, int iIndex)
{
    std::string text;
    ReadStringArg(L, iIndex, text);
    return text;
}

// Compares characters directly, so the result does not depend on the locale and a negative char
// value is no problem, as it would be for isspace.
bool IsAsciiBlank(char iChar)
{
    return iChar == ' ' || iChar == '\t' || iChar == '\n' || iChar == '\r' || iChar == '\v' || iChar == '\f';
}

bool StartsWithNoCase(const std::string& iText, const char* iPrefix)
{
    size_t i = 0;
    for (; iPrefix[i] != '\0'; ++i)
    {
        // The text may be shorter than the prefix; running out of it is a mismatch, and the test
        // must come before iText[i] is read.
        if (i >= iText.size())
            return false;
        char c = iText[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != iPrefix[i])
            return false;
    }
    return true;
}

// The content of a link file as the web address it must be: trimmed of ASCII blanks, one http:// or
// https:// address (the scheme in any case) of printable ASCII without blanks, at most kMaxLinkLength bytes,
// with something after the scheme. Empty when the content is anything else.
std::string WebAddressOf(std::string iContent)
{
    size_t begin = 0;
    size_t end = iContent.size();
    while (begin < end && IsAsciiBlank(iContent[begin]))
        ++begin;
    while (end > begin && IsAsciiBlank(iContent[end - 1]))
        --end;
    std::string link = iContent.substr(begin, end - begin);
    if (link.empty() || link.size() > kMaxLinkLength)
        return std::string();
    for (char c : link)
    {
        // The cast gives both limits the same meaning whether char is signed or not. Outer blanks
        // are gone by now, so a blank or line break found here lies inside the text: a file with
        // two addresses on separate lines is refused as a whole.
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F)
            return std::string();
    }
    const size_t scheme = StartsWithNoCase(link, "http://") ? 7 : StartsWithNoCase(link, "https://") ? 8 : 0;
    if (scheme == 0 || link.size() == scheme)
        return std::string();
    return link;
}

int getTime(lua_State* L)
{
    CheckArgCount(L, 0);
    CTimeMan* timeMan = STimeMan();
    lua_pushnumber(L, timeMan ? timeMan->GetGameTime() : 0.0);
    return 1;
}

int getIdleTime(lua_State* L)
{
    CheckArgCount(L, 0);
    CTimeMan* timeMan = STimeMan();
    lua_pushnumber(L, timeMan ? timeMan->GetIdleTime() : 0.0);
    return 1;
}

int degToRad(lua_State* L)
{
    CheckArgCount(L, 1);
    // The float argument is widened so that the product and the quotient are computed in double
    // and rounded to float just once; 180 gives about 3.14159.
    const double degrees = GetFloatArg(L, 1, 0.0f);
    lua_pushnumber(L, static_cast<float>(degrees * PI / 180.0));
    return 1;
}

int radToDeg(lua_State* L)
{
    CheckArgCount(L, 1);
    const double radians = GetFloatArg(L, 1, 0.0f);
    lua_pushnumber(L, static_cast<float>(radians * 180.0 / PI));
    return 1;
}

int rand(lua_State* L)
{
    CheckArgCount(L, 0);
    // The divisor is cast to double because an integer division would give 0 for every value below
    // kRandomMax. Both ends, 0 and 1, can occur.
    lua_pushnumber(L, static_cast<float>(Random() / static_cast<double>(kRandomMax)));
    return 1;
}

int randIntRange(lua_State* L)
{
    CheckArgCount(L, 2);
    // In 64 bits, so that no pair of 32-bit arguments overflows.
    const int64_t low = GetIntArg(L, 1, 0);
    // Both bounds are inclusive. With 5 and 8 the remainder is taken by 4, giving 0..3, and adding
    // low gives 5..8. Equal bounds take the remainder by 1 and return that bound.
    int64_t high = GetIntArg(L, 2, 0);
    // The generator gives 0..kRandomMax, so the range is cut to what it can reach.
    if (high - low >= kRandomMax)
        high = low + kRandomMax - 1;
    // A reversed range has a negative difference, so the cut above leaves it alone and it is still
    // caught here. This test must precede the remainder below, whose divisor would be 0 for low =
    // high + 1.
    if (low > high)
        return RaiseFailure(L, kLibrary, "CUtilityLib::randIntRange", "Min>Max");
    lua_pushnumber(L, static_cast<double>(Random() % (high - low + 1) + low));
    return 1;
}

int round(lua_State* L)
{
    const int count = CheckArgCount(L, {1, 2});
    const double value = GetFloatArg(L, 1, 0.0f);
    const int digits = count == 2 ? GetClampedIntArg(L, 2, 0, 8, 0) : 0;
    // Integer parts truncate toward zero: halves of negative values round up.
    const double scale = std::pow(10.0, digits);
    // Scaling moves the wanted digits in front of the decimal point, and the division moves them
    // back: 2.25 with one digit becomes 22.5, then 23 after adding the half and truncating, then
    // 2.3.
    lua_pushnumber(L, std::trunc(scale * value + 0.5) / scale);
    return 1;
}

int intersectsLines(lua_State* L)
{
    CheckArgCount(L, 8);
    float values[8];
    for (int i = 0; i < 8; ++i)
        values[i] = GetFloatArg(L, i + 1, 0.0f);
    // The eight numbers are read as x, y pairs: arguments 1 to 4 are the ends of the first
    // segment, 5 to 8 those of the second.
    lua_pushboolean(L, SegmentsIntersect(CVector2(values[0], values[1]), CVector2(values[2], values[3]),
                                         CVector2(values[4], values[5]), CVector2(values[6], values[7])));
    return 1;
}

int appendCommand(lua_State* L)
{
    CheckArgCount(L, 1);
    if (CLuaMan* luaMan = SLuaMan())
        luaMan->AppendCommand(StringArg(L, 1));
    return 0;
}

int deleteCommand(lua_State* L)
{
    CheckArgCount(L, 1);
    if (CLuaMan* luaMan = SLuaMan())
        luaMan->DeleteCommand(StringArg(L, 1));
    return 0;
}

int scheduleCommand(lua_State* L)
{
    const int count = CheckArgCount(L, {2, 3});
    const float delay = GetFloatArg(L, 1, 0.0f);
    // The optional flag is argument 3, after the delay and the command text; a call with two
    // arguments counts as true.
    const bool keepOnLoad = count == 3 ? GetBoolArg(L, 3, true) : true;
    if (CLuaMan* luaMan = SLuaMan())
        luaMan->ScheduleCommand(delay, StringArg(L, 2), keepOnLoad);
    return 0;
}

int deleteScheduledCommand(lua_State* L)
{
    CheckArgCount(L, 1);
    if (CLuaMan* luaMan = SLuaMan())
        luaMan->DeleteScheduledCommand(StringArg(L, 1));
    return 0;
}

int clearCommands(lua_State* L)
{
    CheckArgCount(L, 0);
    if (CLuaMan* luaMan = SLuaMan())
        luaMan->ClearCommands();
    return 0;
}

int clearScheduledCommands(lua_State* L)
{
    CheckArgCount(L, 0);
    if (CLuaMan* luaMan = SLuaMan())
        luaMan->ClearScheduledCommands();
    return 0;
}

int getStringByID(lua_State* L)
{
    CheckArgCount(L, 1);
    CTextMan* texts = STextMan();
    const std::string text =
        texts ? WideToUtf8(texts->GetLocaleTable().GetText(StringArg(L, 1))) : std::string();
    // The length is passed explicitly, so the text need not end at its first zero byte. Lua makes
    // its own copy, which lets the local string go on return.
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

int fillGUIControlByCredits(lua_State* L)
{
    CheckArgCount(L, 1);
    CGUIMan* guiMan = SGUIMan();
    // The control is looked up in the GUI manager's own registry, not in that of the level. A
    // missing GUI manager and a failed lookup both end in the failure below.
    CGameObject* control =
        guiMan ? GetObjectArg<CGameObject>(L, &guiMan->GetObjectRegistry(), 1, 0) : nullptr;
    if (!control)
        return RaiseFailure(L, kLibrary, "CUtilityLib::fillGUIControlByCredits", "GUI control not found");
    CTextMan* texts = STextMan();
    // Without a text manager the call still goes ahead, with an empty credits table.
    CreateCreditsLabels(texts ? texts->GetCredits() : CCreditsTable(), control);
    return 0;
}

int openLink(lua_State* L)
{
    CheckArgCount(L, 1);
    const std::string fileName = StringArg(L, 1);
    const std::wstring path = Utf8ToWide(fileName);
    CStore* store = SStore();
    CSource* source = store ? store->GetExecutableFolderSource() : nullptr;
    if (!source)
        return 0;
    // The name comes from a script, so it must pass this check before Open sees it. A refusal is
    // logged but raises no script failure.
    if (!IsSafeRelativePath(path, false))
    {
        Log("utility.openLink: refused the file name \"" + fileName + "\"");
        return 0;
    }
    std::unique_ptr<CMemoryStream> content(source->Open(path));
    // A missing or empty file does nothing.
    if (!content || content->GetSize() == 0)
        return 0;
    // The bytes are copied with their size, so the file data needs no terminating zero.
    const std::string link =
        WebAddressOf(std::string(reinterpret_cast<const char*>(content->GetData()), content->GetSize()));
    if (link.empty())
    {
        Log("utility.openLink: \"" + fileName + "\" holds no http:// or https:// address; nothing opened");
        return 0;
    }
    // The link is pure ASCII at this point, so the conversion only widens its characters.
    OpenLink(Utf8ToWide(link));
    return 0;
}

int trimString(lua_State* L)
{
    CheckArgCount(L, 1);
    std::string text = StringArg(L, 1);
    TrimSpaces(text);
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

// Read their argument as an ID and do nothing more.
int getChilds(lua_State* L)
{
    CheckArgCount(L, 1);
    GetUIntArg(L, 1, 0xFFFFFFFF);
    return 0;
}

int getParent(lua_State* L)
{
    CheckArgCount(L, 1);
    GetUIntArg(L, 1, 0xFFFFFFFF);
    return 0;
}

int findObject(lua_State* L)
{
    CheckArgCount(L, 2);
    return 0;
}
} // namespace

// The "utility" table.
const CScriptEntry CUtilityLib::kEntries[] = {
    ScriptEntry<getTime>("getTime"),
    ScriptEntry<getIdleTime>("getIdleTime"),
    ScriptEntry<degToRad>("degToRad"),
    ScriptEntry<radToDeg>("radToDeg"),
    ScriptEntry<rand>("rand"),
    ScriptEntry<randIntRange>("randIntRange"),
    ScriptEntry<round>("round"),
    ScriptEntry<intersectsLines>("intersectsLines"),
    ScriptEntry<appendCommand>("appendCommand"),
    ScriptEntry<deleteCommand>("deleteCommand"),
    ScriptEntry<scheduleCommand>("scheduleCommand"),
    ScriptEntry<deleteScheduledCommand>("deleteScheduledCommand"),
    ScriptEntry<clearCommands>("clearCommands"),
    ScriptEntry<clearScheduledCommands>("clearScheduledCommands"),
    ScriptEntry<getStringByID>("getStringByID"),
    ScriptEntry<fillGUIControlByCredits>("fillGUIControlByCredits"),
    ScriptEntry<openLink>("openLink"),
    ScriptEntry<trimString>("trimString"),
    ScriptEntry<getChilds>("getChilds"),
    ScriptEntry<getParent>("getParent"),
    ScriptEntry<findObject>("findObject"),
    kEndOfTable,
};

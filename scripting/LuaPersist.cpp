#include "scripting/LuaPersist.h"

#include "core/MemoryStream.h"
#include "core/Random.h"
#include "core/StringUtils.h"
#include "scripting/LuaChunk.h"
#include "scripting/SavedCodeGuard.h"
#include "scripting/UpvalueGroups.h"

#include <lauxlib.h>
#include <lua.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace
{
// "Vellomire Lua state", then the format version. Version 1 had no shared upvalues and no __persist; its
// blobs still load.
const char kMagic[4] = {'V', 'L', 'S', 'T'};
constexpr uint32_t kVersion = 2;
constexpr uint32_t kFirstVersion = 1;

// One byte in front of every value.
enum ETag : uint8_t
{
    TagNil = 0, // also ends a table's pairs
    TagFalse = 1,
    TagTrue = 2,
    TagNumber = 3,    // 8 bytes, the double as it lies in memory (little-endian)
    TagString = 4,    // u32 length, the bytes
    TagReference = 5, // u32 index of a string, table, function, coroutine or permanent met before
    TagPermanent = 6, // u32 length, the name
    TagTable = 7,     // metatable value, key/value pairs, TagNil
    TagFunction = 8,  // source value; u32 length, bytecode without source; u8 count, upvalues; environment
    TagThread = 9,    // u8 0 finished, 1 never started followed by its function
    // From version 2 on:
    TagClosures = 10, // functions sharing upvalue cells: counts, each one's code and cells, cell values
    TagMade = 11,     // a table or userdata its __persist function stood for: the function it gave
    TagUserdata = 12, // a userdata whose __persist is true: u32 length, the bytes; its metatable (or nil)
};

// Longest key or permanent name quoted in a message.
constexpr size_t kMaxQuoted = 64;

bool IsReferenceType(int iType)
{
    return iType == LUA_TTABLE || iType == LUA_TFUNCTION || iType == LUA_TUSERDATA || iType == LUA_TTHREAD;
}

int AbsoluteIndex(lua_State* L, int iIndex)
{
    return iIndex < 0 && iIndex > LUA_REGISTRYINDEX ? lua_gettop(L) + iIndex + 1 : iIndex;
}

std::string Quoted(const char* iText, size_t iLength)
{
    return iLength > kMaxQuoted ? std::string(iText, kMaxQuoted) + "..." : std::string(iText, iLength);
}

bool IsIdentifier(const std::string& iText)
{
    if (iText.empty() || (iText[0] >= '0' && iText[0] <= '9'))
        return false;
    for (char c : iText)
    {
        if (!(c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// A path longer than this is shortened to its first and last steps.
constexpr size_t kMaxPath = 160;
constexpr size_t kPathEnd = 60;

// The steps [iBegin, iEnd) of the path as text.
std::string JoinSteps(const std::vector<std::string>& iSteps, size_t iBegin, size_t iEnd)
{
    std::string text;
    for (size_t i = iBegin; i < iEnd; ++i)
    {
        if (i != iBegin && iSteps[i][0] != '[')
            text += '.';
        text += iSteps[i];
    }
    return text;
}
} // namespace

// Never converts the key in place (that would break lua_next).
std::string PersistKeyText(lua_State* L, int iKey)
{
    switch (lua_type(L, iKey))
    {
    case LUA_TSTRING:
    {
        size_t length = 0;
        const char* text = lua_tolstring(L, iKey, &length);
        std::string key = Quoted(text, length);
        return IsIdentifier(key) ? key : "[\"" + key + "\"]";
    }
    case LUA_TNUMBER:
        return FormatString("[%.14g]", lua_tonumber(L, iKey));
    case LUA_TBOOLEAN:
        return lua_toboolean(L, iKey) ? "[true]" : "[false]";
    default:
        return std::string("[") + lua_typename(L, lua_type(L, iKey)) + "]";
    }
}

std::string PersistPathText(const std::vector<std::string>& iSteps)
{
    if (iSteps.empty())
        return "the globals";
    std::string text = JoinSteps(iSteps, 0, iSteps.size());
    if (text.size() <= kMaxPath)
        return text;
    size_t head = 1;
    size_t headLength = iSteps[0].size();
    while (head < iSteps.size() && headLength + iSteps[head].size() + 1 <= kPathEnd)
        headLength += iSteps[head++].size() + 1;
    size_t tail = iSteps.size() - 1;
    size_t tailLength = iSteps[tail].size();
    while (tail > head && tailLength + iSteps[tail - 1].size() + 1 <= kPathEnd)
        tailLength += iSteps[--tail].size() + 1;
    return JoinSteps(iSteps, 0, head) + "..." + JoinSteps(iSteps, tail, iSteps.size());
}

namespace
{

// ---------------------------------------------------------------------------------------------------------
// Saving

int DumpWriter(lua_State*, const void* iData, size_t iSize, void* iStream)
{
    CMemoryStream* stream = static_cast<CMemoryStream*>(iStream);
    return iSize <= UINT32_MAX && stream->Write(iData, static_cast<uint32_t>(iSize)) ? 0 : 1;
}

class CPersister
{
public:
    // Stack: 1 inverted permanents, 2 root. iAsMade: no __persist function is called, and every table and
    // userdata is written as it is (a userdata with its bytes and its metatable, or none).
    CPersister(lua_State* L, bool iAsMade) : mL(L), mAsMade(iAsMade) {}

    // Appends the blob to iOut. A pass walks the values and writes them; it learns which functions share
    // upvalue cells, and when it wrote one of those apart (not knowing better yet), another pass follows.
    void Run(CMemoryStream& iOut)
    {
        lua_settop(mL, 2);
        mRootIsGlobals = lua_rawequal(mL, kRoot, LUA_GLOBALSINDEX) != 0;
        for (int slot = kReplacements; slot <= kStrings; ++slot)
            lua_newtable(mL);
        CMemoryStream blob(nullptr, 0, 0x200000);
        for (int pass = 1;; ++pass)
        {
            BeginPass(blob);
            Write(kMagic, sizeof(kMagic));
            WriteU32(kVersion);
            WriteValue(kRoot, 0);
            // What a pass wrote holds when it met no function the pass before did not sort (or none shares
            // a cell with another) and no __persist function ran: what those change shows in the next pass,
            // which calls them no more.
            const bool learned = mUnknownMet && Learn();
            if (!learned && !mPersistCalled)
                break;
            if (pass == kMaxPasses && mPersistCalled)
            {
                // Each pass met values whose __persist had not run yet: the last one it called names them.
                mPath.assign(1, mLastPersistPath);
                Refuse("a __persist function that keeps adding values to save");
            }
            if (pass == kMaxPasses)
                luaL_error(mL, "Script state not saved: the values changed while they were saved");
        }
        mOut = nullptr;
        if (!blob.IsOpen() || !iOut.Write(blob.GetData(), blob.GetSize()))
            luaL_error(mL, "Script state not saved: out of memory");
    }

private:
    enum
    {
        kPermanents = 1,
        kRoot = 2,
        kReplacements = 3,   // table or userdata -> the function its __persist gave (it is called once)
        kKnown = 4,          // function -> its group's number in mGroups from 1, 0 for none
        kKnownFunctions = 5, // number -> each function the last pass that learned met
        kRefs = 6,           // value -> index, this pass, but for strings (mStringIndices)
        kFunctions = 7,      // number -> each Lua function this pass wrote
        kStrings = 8,        // number -> each string this pass wrote, which keeps it (and its address) alive
    };
    static constexpr int kMaxPasses = 4;

    // Names one step of the path from the root while it lives.
    class CStep
    {
    public:
        CStep(CPersister& iOwner, std::string iStep) : mOwner(iOwner)
        {
            mOwner.mPath.push_back(std::move(iStep));
        }
        ~CStep() { mOwner.mPath.pop_back(); }
        CStep(const CStep&) = delete;
        CStep& operator=(const CStep&) = delete;

    private:
        CPersister& mOwner;
    };

    // Puts another path in place while it lives: that of a function written with the group of one met here.
    class CPathScope
    {
    public:
        CPathScope(CPersister& iOwner, const std::string* iPath) : mOwner(iOwner), mActive(iPath != nullptr)
        {
            if (!mActive)
                return;
            mSaved.swap(mOwner.mPath);
            mOwner.mPath.push_back(*iPath);
        }
        ~CPathScope()
        {
            if (mActive)
                mSaved.swap(mOwner.mPath);
        }
        CPathScope(const CPathScope&) = delete;
        CPathScope& operator=(const CPathScope&) = delete;

    private:
        CPersister& mOwner;
        bool mActive;
        std::vector<std::string> mSaved;
    };

    void BeginPass(CMemoryStream& iBlob)
    {
        if (!iBlob.Assign(nullptr, 0))
            luaL_error(mL, "Script state not saved: out of memory");
        mOut = &iBlob;
        if (mRootIsGlobals)
        {
            // The globals as they are now, after what the __persist functions of the last pass changed.
            lua_newtable(mL);                            // ... root
            CopyPairs(LUA_GLOBALSINDEX, lua_gettop(mL)); // ... root
            lua_replace(mL, kRoot);                      // ...
        }
        lua_newtable(mL);
        lua_replace(mL, kRefs);
        lua_newtable(mL);
        lua_replace(mL, kFunctions);
        lua_newtable(mL);
        lua_replace(mL, kStrings);
        mStringIndices.clear();
        mNextIndex = 0;
        mFunctionCount = 0;
        mFunctionPaths.clear();
        mUnknownMet = false;
        mPersistCalled = false;
        mBuilding.clear();
    }

    std::string PathText() const { return PersistPathText(mPath); }

    // Sets every pair of the table at iFrom into the table at iTo, raw.
    void CopyPairs(int iFrom, int iTo)
    {
        lua_pushnil(mL); // ... nil
        while (lua_next(mL, iFrom) != 0)
        {
            // ... key value
            lua_pushvalue(mL, -2); // ... key value key
            lua_insert(mL, -2);    // ... key key value
            lua_rawset(mL, iTo);   // ... key
        }
    }

    void Refuse(const char* iWhat)
    {
        luaL_error(mL, "%s",
                   FormatString("Script state not saved: %s at %s", iWhat, PathText().c_str()).c_str());
    }

    void Write(const void* iData, size_t iLength)
    {
        if (iLength > UINT32_MAX || !mOut->Write(iData, static_cast<uint32_t>(iLength)))
            luaL_error(mL, "Script state not saved: out of memory");
    }
    void WriteByte(uint8_t iByte) { Write(&iByte, 1); }
    void WriteU32(uint32_t iValue) { Write(&iValue, sizeof(iValue)); }
    void WriteBytes(const char* iData, size_t iLength)
    {
        if (iLength > UINT32_MAX)
            Refuse("a string longer than 4 GiB");
        WriteU32(static_cast<uint32_t>(iLength));
        Write(iData, iLength);
    }

    void Enter(int iDepth)
    {
        if (iDepth >= kMaxPersistDepth)
            Refuse(FormatString("nesting deeper than %d levels", kMaxPersistDepth).c_str());
        if (!lua_checkstack(mL, 8))
            Refuse("nesting too deep for the Lua stack");
    }

    // Gives the value at iIndex the next index. Strings are found by their address, which is theirs alone
    // while they live: in a table, those whose hashes Lua makes alike (long ones that differ where its hash
    // does not look) would cost all the others each.
    void Register(int iIndex)
    {
        if (lua_type(mL, iIndex) == LUA_TSTRING)
        {
            mStringIndices.emplace(lua_tostring(mL, iIndex), mNextIndex++);
            lua_pushvalue(mL, iIndex);                                          // ... string
            lua_rawseti(mL, kStrings, static_cast<int>(mStringIndices.size())); // ...
            return;
        }
        lua_pushvalue(mL, iIndex);                           // ... value
        lua_pushnumber(mL, static_cast<double>(mNextIndex)); // ... value index
        lua_rawset(mL, kRefs);                               // ...
        ++mNextIndex;
    }

    // A reference to a value met before, or a permanent (indexed on first use); false for a new value.
    bool WriteKnown(int iIndex)
    {
        if (lua_type(mL, iIndex) == LUA_TSTRING)
        {
            const auto known = mStringIndices.find(lua_tostring(mL, iIndex));
            if (known != mStringIndices.end())
            {
                WriteByte(TagReference);
                WriteU32(known->second);
                return true;
            }
            lua_pushnil(mL); // ... nil
        }
        else
        {
            lua_pushvalue(mL, iIndex); // ... value
            lua_rawget(mL, kRefs);     // ... index?
        }
        if (lua_isnumber(mL, -1))
        {
            const uint32_t index = static_cast<uint32_t>(lua_tonumber(mL, -1));
            lua_pop(mL, 1);
            // The loader makes such a value only after its function: the function cannot hold it.
            if (std::find(mBuilding.begin(), mBuilding.end(), index) != mBuilding.end())
                Refuse("a value reached from the function its own __persist gave");
            WriteByte(TagReference);
            WriteU32(index);
            return true;
        }
        lua_pop(mL, 1);
        lua_pushvalue(mL, iIndex);   // ... value
        lua_rawget(mL, kPermanents); // ... name?
        if (lua_type(mL, -1) == LUA_TSTRING)
        {
            size_t length = 0;
            const char* name = lua_tolstring(mL, -1, &length);
            Register(iIndex);
            WriteByte(TagPermanent);
            WriteBytes(name, length);
            lua_pop(mL, 1);
            return true;
        }
        lua_pop(mL, 1);
        return false;
    }

    void WriteValue(int iIndex, int iDepth)
    {
        iIndex = AbsoluteIndex(mL, iIndex);
        const int type = lua_type(mL, iIndex);
        switch (type)
        {
        case LUA_TNIL:
            WriteByte(TagNil);
            return;
        case LUA_TBOOLEAN:
            WriteByte(lua_toboolean(mL, iIndex) ? TagTrue : TagFalse);
            return;
        case LUA_TNUMBER:
        {
            const double value = lua_tonumber(mL, iIndex);
            WriteByte(TagNumber);
            Write(&value, sizeof(value));
            return;
        }
        case LUA_TSTRING:
        {
            // Strings are indexed too: a script's text, the source of each of its functions, is written once.
            if (WriteKnown(iIndex))
                return;
            Register(iIndex);
            size_t length = 0;
            const char* text = lua_tolstring(mL, iIndex, &length);
            WriteByte(TagString);
            WriteBytes(text, length);
            return;
        }
        case LUA_TLIGHTUSERDATA:
            Refuse("light userdata");
            return;
        default:
            break;
        }
        if (WriteKnown(iIndex))
            return;
        switch (type)
        {
        case LUA_TTABLE:
            if (!WriteByPersist(iIndex, iDepth))
                WriteTable(iIndex, iDepth);
            break;
        case LUA_TFUNCTION:
            WriteFunction(iIndex, iDepth);
            break;
        case LUA_TTHREAD:
            WriteThread(iIndex, iDepth);
            break;
        default:
            if (!WriteByPersist(iIndex, iDepth))
                Refuse("userdata");
        }
    }

    // A table or userdata whose metatable has a __persist field that says how to save it: false refuses, a
    // function stands for it, true writes a userdata's bytes. False when it has none of these.
    bool WriteByPersist(int iIndex, int iDepth)
    {
        if (mAsMade && lua_type(mL, iIndex) == LUA_TUSERDATA)
        {
            WriteUserdata(iIndex, iDepth);
            return true;
        }
        if (mAsMade || !lua_getmetatable(mL, iIndex)) // ... metatable
            return false;
        lua_pushliteral(mL, "__persist"); // ... metatable "__persist"
        lua_rawget(mL, -2);               // ... metatable persist
        lua_remove(mL, -2);               // ... persist
        const int kind = lua_type(mL, -1);
        const bool on = lua_toboolean(mL, -1) != 0;
        lua_pop(mL, 1); // ...
        if (kind == LUA_TBOOLEAN && !on)
            Refuse(FormatString("a %s whose __persist is false", luaL_typename(mL, iIndex)).c_str());
        if (kind == LUA_TFUNCTION)
        {
            WriteMade(iIndex, iDepth);
            return true;
        }
        if (kind == LUA_TBOOLEAN && lua_type(mL, iIndex) == LUA_TUSERDATA)
        {
            WriteUserdata(iIndex, iDepth);
            return true;
        }
        return false;
    }

    // The function __persist gave for the value at iIndex, written in its place; __persist is called once
    // for all passes.
    void WriteMade(int iIndex, int iDepth)
    {
        Enter(iDepth);
        lua_pushvalue(mL, iIndex);     // ... value
        lua_rawget(mL, kReplacements); // ... function?
        if (lua_isnil(mL, -1))
        {
            lua_pop(mL, 1);                   // ...
            lua_getmetatable(mL, iIndex);     // ... metatable
            lua_pushliteral(mL, "__persist"); // ... metatable "__persist"
            lua_rawget(mL, -2);               // ... metatable persist
            lua_remove(mL, -2);               // ... persist
            lua_pushvalue(mL, iIndex);        // ... persist value
            lua_call(mL, 1, 1);               // ... function?
            mPersistCalled = true;
            mLastPersistPath = PathText();
            if (!lua_isfunction(mL, -1))
                Refuse(
                    FormatString("a %s whose __persist gave no function", luaL_typename(mL, iIndex)).c_str());
            lua_pushvalue(mL, iIndex);     // ... function value
            lua_pushvalue(mL, -2);         // ... function value function
            lua_rawset(mL, kReplacements); // ... function
        }
        Register(iIndex);
        mBuilding.push_back(mNextIndex - 1);
        WriteByte(TagMade);
        {
            CStep step(*this, "<__persist>");
            WriteValue(-1, iDepth + 1);
        }
        mBuilding.pop_back();
        lua_pop(mL, 1); // ...
    }

    void WriteUserdata(int iIndex, int iDepth)
    {
        Enter(iDepth);
        Register(iIndex);
        WriteByte(TagUserdata);
        WriteBytes(static_cast<const char*>(lua_touserdata(mL, iIndex)), lua_objlen(mL, iIndex));
        if (!lua_getmetatable(mL, iIndex)) // ... metatable
            lua_pushnil(mL);               // ... nil
        {
            CStep step(*this, "<metatable>");
            WriteValue(-1, iDepth + 1);
        }
        lua_pop(mL, 1); // ...
    }

    void WriteTable(int iIndex, int iDepth)
    {
        Enter(iDepth);
        Register(iIndex);
        WriteByte(TagTable);
        if (lua_getmetatable(mL, iIndex)) // ... metatable
        {
            CStep step(*this, "<metatable>");
            WriteValue(-1, iDepth + 1);
            lua_pop(mL, 1); // ...
        }
        else
        {
            WriteByte(TagNil);
        }
        // The pairs as they are now: a __persist function met among them may change the table, which a walk
        // with lua_next would not survive. What it changes is saved by the next pass.
        lua_newtable(mL); // ... pairs
        const int pairs = lua_gettop(mL);
        int count = 0;
        lua_pushnil(mL); // ... pairs nil
        while (lua_next(mL, iIndex) != 0)
        {
            // ... pairs key value
            lua_pushvalue(mL, -2);           // ... pairs key value key
            lua_rawseti(mL, pairs, ++count); // ... pairs key value
            lua_rawseti(mL, pairs, ++count); // ... pairs key
        }
        for (int i = 1; i < count; i += 2)
        {
            lua_rawgeti(mL, pairs, i);     // ... pairs key
            lua_rawgeti(mL, pairs, i + 1); // ... pairs key value
            const int key = lua_gettop(mL) - 1;
            std::string keyText = PersistKeyText(mL, key);
            {
                CStep step(*this, "<key " + keyText + ">");
                WriteValue(key, iDepth + 1);
            }
            {
                CStep step(*this, keyText);
                WriteValue(-1, iDepth + 1);
            }
            lua_pop(mL, 2); // ... pairs
        }
        lua_pop(mL, 1); // ...
        WriteByte(TagNil);
    }

    // Adds the Lua function at iIndex to those this pass wrote, under the path it was met at.
    void NoteFunction(int iIndex)
    {
        mFunctionPaths.push_back(PathText());
        lua_pushvalue(mL, iIndex);                     // ... function
        lua_rawseti(mL, kFunctions, ++mFunctionCount); // ...
    }

    void WriteFunction(int iIndex, int iDepth)
    {
        if (lua_iscfunction(mL, iIndex))
            Refuse("a C function that is no permanent");
        lua_pushvalue(mL, iIndex); // ... function
        lua_rawget(mL, kKnown);    // ... group?
        const int group = static_cast<int>(lua_tointeger(mL, -1));
        mUnknownMet = mUnknownMet || lua_isnil(mL, -1);
        lua_pop(mL, 1); // ...
        if (group > 0 && group <= static_cast<int>(mGroups.size()))
        {
            WriteClosures(mGroups[group - 1], iIndex, iDepth);
            return;
        }
        Enter(iDepth);
        lua_Debug info;
        lua_pushvalue(mL, iIndex); // ... function
        lua_getinfo(mL, ">u", &info);
        // Lua reaches the upvalues of a function only through their names, which stripped code lacks.
        if (info.nups > 0 && !lua_getupvalue(mL, iIndex, info.nups))
            Refuse("a function of stripped code that has upvalues");
        if (info.nups > 0)
            lua_pop(mL, 1); // ...
        WriteByte(TagFunction);
        NoteFunction(iIndex);
        WriteCode(iIndex, iDepth, true);
        WriteByte(static_cast<uint8_t>(info.nups));
        for (int number = 1; number <= info.nups; ++number)
            WriteUpvalue(iIndex, number, iDepth);
        WriteEnvironment(iIndex, iDepth);
    }

    // The source name as a value, then the code. The source name (for a handler or a script, the whole text
    // that defined the function) goes apart as a string value, so that the functions of one text share it;
    // the code keeps an empty one. With iRegister the function is indexed between the two, as the loader
    // of a single function can index it only once it has the code.
    void WriteCode(int iIndex, int iDepth, bool iRegister)
    {
        iIndex = AbsoluteIndex(mL, iIndex);
        CMemoryStream code(nullptr, 0, 4096);
        lua_pushvalue(mL, iIndex); // ... function
        const int status = lua_dump(mL, &DumpWriter, &code);
        lua_pop(mL, 1); // ...
        if (status != 0 || !code.IsOpen())
            luaL_error(mL, "Script state not saved: out of memory");
        const uint8_t* bytes = code.GetData();
        size_t source = 0;
        if (code.GetSize() < kChunkSourceBytesAt)
            luaL_error(mL, "Script state not saved: unexpected function code");
        std::memcpy(&source, bytes + kChunkSourceAt, sizeof(source));
        if (source > code.GetSize() - kChunkSourceBytesAt)
            luaL_error(mL, "Script state not saved: unexpected function code");
        if (source > 0)
        {
            lua_pushlstring(mL, reinterpret_cast<const char*>(bytes + kChunkSourceBytesAt),
                            source - 1); // ... source
            WriteValue(-1, iDepth + 1);
            lua_pop(mL, 1); // ...
        }
        else
        {
            WriteByte(TagNil);
        }
        if (iRegister)
            Register(iIndex);
        const size_t noSource = 0;
        WriteU32(static_cast<uint32_t>(code.GetSize() - source));
        Write(bytes, kChunkSourceAt);
        Write(&noSource, sizeof(noSource));
        Write(bytes + kChunkSourceBytesAt + source, code.GetSize() - kChunkSourceBytesAt - source);
    }

    void WriteUpvalue(int iFunction, int iNumber, int iDepth)
    {
        const char* name = lua_getupvalue(mL, iFunction, iNumber); // ... upvalue
        CStep step(*this, std::string("<upvalue ") + (name && name[0] ? name : "?") + ">");
        WriteValue(-1, iDepth + 1);
        lua_pop(mL, 1); // ...
    }

    void WriteEnvironment(int iFunction, int iDepth)
    {
        lua_getfenv(mL, iFunction); // ... environment
        CStep step(*this, "<environment>");
        WriteValue(-1, iDepth + 1);
        lua_pop(mL, 1); // ...
    }

    // The group of the function at iIndex, all its members at once: their code and upvalue cells, then (all
    // indexed) the value of each cell and each member's environment.
    void WriteClosures(const TUpvalueGroup& iGroup, int iIndex, int iDepth)
    {
        Enter(iDepth);
        const int members = static_cast<int>(iGroup.mMembers.size());
        uint32_t place = 0;
        for (int i = 0; i < members; ++i)
        {
            lua_rawgeti(mL, kKnownFunctions, iGroup.mMembers[i]); // ... member
            if (lua_rawequal(mL, -1, iIndex))
                place = static_cast<uint32_t>(i);
            lua_pop(mL, 1); // ...
        }
        WriteByte(TagClosures);
        WriteU32(static_cast<uint32_t>(members));
        WriteU32(iGroup.mCellCount);
        WriteU32(place);
        for (int i = 0; i < members; ++i)
        {
            lua_rawgeti(mL, kKnownFunctions, iGroup.mMembers[i]); // ... member
            CPathScope scope(*this, MemberPath(iGroup, i, place));
            WriteCode(-1, iDepth, false);
            WriteByte(static_cast<uint8_t>(iGroup.mCells[i].size()));
            for (uint32_t cell : iGroup.mCells[i])
                WriteU32(cell);
            lua_pop(mL, 1); // ...
        }
        for (int i = 0; i < members; ++i)
        {
            lua_rawgeti(mL, kKnownFunctions, iGroup.mMembers[i]); // ... member
            const int member = lua_gettop(mL);
            CPathScope scope(*this, MemberPath(iGroup, i, place));
            Register(member);
            NoteFunction(member);
            lua_pop(mL, 1); // ...
        }
        for (const std::pair<size_t, int>& owner : iGroup.mCellOwners)
        {
            lua_rawgeti(mL, kKnownFunctions, iGroup.mMembers[owner.first]); // ... member
            CPathScope scope(*this, MemberPath(iGroup, owner.first, place));
            WriteUpvalue(lua_gettop(mL), owner.second, iDepth);
            lua_pop(mL, 1); // ...
        }
        for (int i = 0; i < members; ++i)
        {
            lua_rawgeti(mL, kKnownFunctions, iGroup.mMembers[i]); // ... member
            CPathScope scope(*this, MemberPath(iGroup, i, place));
            WriteEnvironment(lua_gettop(mL), iDepth);
            lua_pop(mL, 1); // ...
        }
    }

    // The path of a group member other than the one met here, as the pass that learned found it.
    const std::string* MemberPath(const TUpvalueGroup& iGroup, size_t iMember, uint32_t iPlace) const
    {
        return iMember == iPlace ? nullptr : &mKnownPaths[iGroup.mMembers[iMember] - 1];
    }

    void WriteThread(int iIndex, int iDepth)
    {
        lua_State* thread = lua_tothread(mL, iIndex);
        if (thread == mL)
            Refuse("the running coroutine");
        const int status = lua_status(thread);
        if (status == LUA_YIELD)
            Refuse("a suspended coroutine");
        lua_Debug frame;
        bool notStarted = false;
        if (status == 0)
        {
            if (lua_getstack(thread, 0, &frame) > 0)
                Refuse("a running coroutine");
            // Made by coroutine.create and never resumed: its function alone on its stack.
            notStarted = lua_gettop(thread) > 0;
            if (notStarted &&
                (lua_gettop(thread) != 1 || !lua_isfunction(thread, 1) || lua_iscfunction(thread, 1)))
                Refuse("a suspended coroutine");
        }
        Enter(iDepth);
        Register(iIndex);
        WriteByte(TagThread);
        WriteByte(notStarted ? 1 : 0);
        if (!notStarted)
            return;
        if (!lua_checkstack(thread, 1))
            luaL_error(mL, "Script state not saved: out of memory");
        lua_pushvalue(thread, 1); // (thread) function function
        lua_xmove(thread, mL, 1); // ... function
        {
            CStep step(*this, "<coroutine function>");
            WriteValue(-1, iDepth + 1);
        }
        lua_pop(mL, 1); // ...
    }

    // Finds which functions this pass wrote share upvalue cells, and makes that what the next pass knows.
    // False when no two upvalues share a cell.
    bool Learn()
    {
        std::vector<int> groupOf;
        if (!FindUpvalueGroups(mL, kFunctions, mFunctionCount, mGroups, groupOf))
            return false;
        for (const TUpvalueGroup& group : mGroups)
        {
            if (!CClosureLinker::Fits(group.mCells, group.mCellCount))
            {
                CPathScope scope(*this, &mFunctionPaths[group.mMembers[0] - 1]);
                Refuse("functions that share more upvalues at once than can be loaded");
            }
        }
        lua_newtable(mL); // ... known
        for (int function = 1; function <= mFunctionCount; ++function)
        {
            lua_rawgeti(mL, kFunctions, function);  // ... known function
            lua_pushinteger(mL, groupOf[function]); // ... known function group
            lua_rawset(mL, -3);                     // ... known
        }
        lua_replace(mL, kKnown);
        lua_pushvalue(mL, kFunctions);
        lua_replace(mL, kKnownFunctions);
        mKnownPaths = mFunctionPaths;
        return true;
    }

    lua_State* mL;
    bool mAsMade;
    std::unordered_map<const char*, uint32_t> mStringIndices;
    CMemoryStream* mOut = nullptr;
    uint32_t mNextIndex = 0;
    std::vector<std::string> mPath;
    int mFunctionCount = 0;
    std::vector<std::string> mFunctionPaths; // each function this pass wrote, by its number from 1
    bool mUnknownMet = false;                // a function the last pass did not sort was written
    bool mPersistCalled = false;             // a __persist function ran in this pass
    std::vector<uint32_t> mBuilding;         // indices of values whose __persist function is being written
    std::vector<TUpvalueGroup> mGroups;
    std::vector<std::string> mKnownPaths;
    bool mRootIsGlobals = false;  // the root is copied from the globals at the start of each pass
    std::string mLastPersistPath; // where the last __persist function called was met
};

// ---------------------------------------------------------------------------------------------------------
// Loading

struct TChunk
{
    const char* mData;
    size_t mSize;
};

const char* ChunkReader(lua_State*, void* iChunk, size_t* oSize)
{
    TChunk* chunk = static_cast<TChunk*>(iChunk);
    *oSize = chunk->mSize;
    const char* data = chunk->mData;
    chunk->mData = nullptr;
    chunk->mSize = 0;
    return data;
}

// A saved function's code as the blob holds it, and its source name (null for none; the string lives in the
// loader's index).
struct TSavedCode
{
    TChunk mCode;
    const char* mSource;
    size_t mSourceLength;
};

class CUnpersister
{
public:
    // Stack: 1 permanents, 2 the blob, 3 an empty table for the values made (index -> value).
    CUnpersister(lua_State* L, TPersistBlob& ioBlob, CSavedCodeGuard& ioGuard)
        : mL(L), mBlob(ioBlob), mData(ioBlob.mData), mSize(ioBlob.mSize), mGuard(ioGuard)
    {
    }

    // Leaves the saved value on top.
    void Run()
    {
        lua_settop(mL, 3); // 1 2 refs
        if (Remaining() < sizeof(kMagic) || std::memcmp(mData, kMagic, sizeof(kMagic)) != 0)
            luaL_error(mL, "Script state not loaded: not a saved script state");
        mPosition = sizeof(kMagic);
        mVersion = ReadU32();
        if (mVersion < kFirstVersion || mVersion > kVersion)
            luaL_error(mL, "Script state not loaded: unknown version");
        ReadValue(0);
        // The root is the globals' table; the saver writes nothing else there.
        if (mPosition != mSize || !lua_istable(mL, -1))
            Damaged();
    }

private:
    enum
    {
        kPermanents = 1,
        kRefs = 3, // index -> value
    };
    // How often the loader looks at the clock: every so many values, and after each function's code and each
    // string as long as Lua hashes in part (a crafted save's strings of one hash each cost their length).
    static constexpr uint32_t kValuesPerTimeCheck = 64;
    static constexpr size_t kLongString = 32;

    // One step of the path from the root to the value being read, while it lives: a label, the key at a
    // stack index, or an upvalue of the function at a stack index. Told as text only when code runs.
    struct TStep
    {
        const char* mLabel;
        int mIndex;
        int mUpvalue;
    };
    class CStep
    {
    public:
        CStep(CUnpersister& iOwner, const TStep& iStep) : mOwner(iOwner) { mOwner.mSteps.push_back(iStep); }
        ~CStep() { mOwner.mSteps.pop_back(); }
        CStep(const CStep&) = delete;
        CStep& operator=(const CStep&) = delete;

    private:
        CUnpersister& mOwner;
    };
    static TStep Label(const char* iLabel) { return {iLabel, 0, 0}; }
    static TStep Key(int iIndex) { return {nullptr, iIndex, 0}; }
    static TStep Upvalue(int iFunction, int iNumber) { return {nullptr, iFunction, iNumber}; }

    std::string PathText() const
    {
        std::vector<std::string> steps;
        for (const TStep& step : mSteps)
        {
            if (step.mLabel)
            {
                steps.push_back(step.mLabel);
            }
            else if (step.mUpvalue != 0)
            {
                const char* name = lua_getupvalue(mL, step.mIndex, step.mUpvalue); // ... value?
                steps.push_back(std::string("<upvalue ") + (name && name[0] ? name : "?") + ">");
                if (name)
                    lua_pop(mL, 1); // ...
            }
            else
            {
                steps.push_back(PersistKeyText(mL, step.mIndex));
            }
        }
        return PersistPathText(steps);
    }

    uint32_t Remaining() const { return mSize - mPosition; }

    void Damaged()
    {
        luaL_error(mL, "%s",
                   FormatString("Script state not loaded: damaged data at byte %u", mPosition).c_str());
    }
    void DamagedCode()
    {
        luaL_error(
            mL, "%s",
            FormatString("Script state not loaded: damaged function code before byte %u", mPosition).c_str());
    }
    const uint8_t* Take(uint32_t iLength)
    {
        if (iLength > Remaining())
            Damaged();
        const uint8_t* data = mData + mPosition;
        mPosition += iLength;
        return data;
    }
    uint8_t ReadByte() { return *Take(1); }
    uint32_t ReadU32()
    {
        uint32_t value = 0;
        std::memcpy(&value, Take(sizeof(value)), sizeof(value));
        return value;
    }
    // A u32 length and that many bytes, all of which must remain.
    TChunk ReadBytes()
    {
        const uint32_t length = ReadU32();
        return {reinterpret_cast<const char*>(Take(length)), length};
    }

    void Enter(int iDepth)
    {
        if (iDepth >= kMaxPersistDepth)
            luaL_error(mL, "Script state not loaded: nesting deeper than %d levels", kMaxPersistDepth);
        if (!lua_checkstack(mL, 8))
            luaL_error(mL, "Script state not loaded: nesting too deep for the Lua stack");
    }

    // Gives the value on top the next index.
    void Register()
    {
        if (mNextIndex >= INT_MAX)
            Damaged();
        lua_pushvalue(mL, -1);                // ... value value
        lua_rawseti(mL, kRefs, ++mNextIndex); // ... value
    }

    // Refuses a load that has run past its time. The loader's own work grows with what the blob holds (a
    // long text that many functions share is copied into each), so it is bounded as the code is.
    void CheckTime()
    {
        if (mGuard.IsLate())
            luaL_error(mL, "%s", mGuard.GetLateRefusal(PathText()).c_str());
    }

    // Pushes one value.
    void ReadValue(int iDepth)
    {
        if (--mValuesToClock == 0)
        {
            mValuesToClock = kValuesPerTimeCheck;
            CheckTime();
        }
        const uint8_t tag = ReadByte();
        if (tag > TagThread && mVersion < 2)
        {
            mPosition -= 1;
            Damaged();
        }
        switch (tag)
        {
        case TagNil:
            lua_pushnil(mL);
            break;
        case TagFalse:
        case TagTrue:
            lua_pushboolean(mL, tag == TagTrue);
            break;
        case TagNumber:
        {
            double value = 0.0;
            std::memcpy(&value, Take(sizeof(value)), sizeof(value));
            lua_pushnumber(mL, value);
            break;
        }
        case TagString:
        {
            const TChunk text = ReadBytes();
            lua_pushlstring(mL, text.mData, text.mSize);
            Register();
            if (text.mSize >= kLongString)
                CheckTime();
            break;
        }
        case TagReference:
        {
            const uint32_t index = ReadU32();
            if (index >= static_cast<uint32_t>(mNextIndex) ||
                std::binary_search(mBuilding.begin(), mBuilding.end(), index + 1))
                Damaged();
            lua_rawgeti(mL, kRefs, static_cast<int>(index) + 1);
            break;
        }
        case TagPermanent:
            ReadPermanent();
            break;
        case TagTable:
            ReadTable(iDepth);
            break;
        case TagFunction:
            ReadFunction(iDepth);
            break;
        case TagThread:
            ReadThread(iDepth);
            break;
        case TagClosures:
            ReadClosures(iDepth);
            break;
        case TagMade:
            ReadMade(iDepth);
            break;
        case TagUserdata:
            ReadUserdata(iDepth);
            break;
        default:
            mPosition -= 1;
            Damaged();
        }
    }

    void ReadPermanent()
    {
        const TChunk name = ReadBytes();
        lua_pushlstring(mL, name.mData, name.mSize); // ... name
        lua_rawget(mL, kPermanents);                 // ... value
        if (lua_isnil(mL, -1))
            luaL_error(mL, "%s",
                       ("Script state not loaded: unknown permanent '" + Quoted(name.mData, name.mSize) + "'")
                           .c_str());
        Register();
    }

    void ReadTable(int iDepth)
    {
        Enter(iDepth);
        lua_newtable(mL); // ... table
        Register();
        const int table = lua_gettop(mL);
        {
            CStep step(*this, Label("<metatable>"));
            ReadValue(iDepth + 1); // ... table metatable
        }
        if (!lua_isnil(mL, -1) && !lua_istable(mL, -1))
            Damaged();
        // The pairs end at a nil tag; a key made on load may be nil itself, which ends nothing.
        while (Remaining() == 0 || mData[mPosition] != TagNil)
        {
            const uint8_t keyTag = Remaining() != 0 ? mData[mPosition] : static_cast<uint8_t>(TagNil);
            {
                CStep step(*this, Label("<key>"));
                ReadValue(iDepth + 1); // ... table metatable key
            }
            if (lua_isnil(mL, -1) ||
                (lua_type(mL, -1) == LUA_TNUMBER && lua_tonumber(mL, -1) != lua_tonumber(mL, -1)))
            {
                // Only a made value (or a reference to one) can be nil or NaN in a blob the saver wrote.
                if (keyTag != TagMade && keyTag != TagReference)
                    Damaged();
                luaL_error(mL, "Script state not loaded: a value made on load for a table key is nil or NaN");
            }
            {
                CStep step(*this, Key(lua_gettop(mL)));
                ReadValue(iDepth + 1); // ... table metatable key value
            }
            lua_rawset(mL, table); // ... table metatable
        }
        mPosition += 1;
        // Set last, so that nothing of it can see the table half filled.
        if (lua_istable(mL, -1))
            lua_setmetatable(mL, table); // ... table
        else
            lua_pop(mL, 1); // ... table
    }

    // A function's source name and code, checked to be a chunk whose source name was taken out.
    TSavedCode ReadCode(int iDepth)
    {
        ReadValue(iDepth + 1); // ... source
        if (!lua_isnil(mL, -1) && lua_type(mL, -1) != LUA_TSTRING)
            Damaged();
        TSavedCode saved;
        saved.mSourceLength = 0;
        // The string stays alive in the index.
        saved.mSource = lua_tolstring(mL, -1, &saved.mSourceLength);
        lua_pop(mL, 1); // ...
        saved.mCode = ReadBytes();
        if (ChunkUpvalueCount(reinterpret_cast<const uint8_t*>(saved.mCode.mData), saved.mCode.mSize) < 0)
            DamagedCode();
        return saved;
    }

    // Loads a chunk, checked first, and pushes its function.
    void LoadChunk(const CMemoryStream& iChunk)
    {
        if (!IsSoundChunk(iChunk.GetData(), iChunk.GetSize()))
            DamagedCode();
        TChunk code = {reinterpret_cast<const char*>(iChunk.GetData()), iChunk.GetSize()};
        if (lua_load(mL, &ChunkReader, &code, "=saved function") != 0) // ... function | message
        {
            const char* message = lua_tostring(mL, -1);
            luaL_error(mL, "Script state not loaded: %s", message ? message : "bad function code");
        }
        CheckTime();
    }

    void ReadFunction(int iDepth)
    {
        Enter(iDepth);
        const TSavedCode saved = ReadCode(iDepth);
        // The chunk as lua_dump wrote it, with its source put back.
        const size_t sourceSize = saved.mSource ? saved.mSourceLength + 1 : 0;
        const TChunk& stored = saved.mCode;
        CMemoryStream chunk(nullptr, 0,
                            static_cast<uint32_t>(std::min<size_t>(stored.mSize + sourceSize, 1u << 30)));
        chunk.Write(stored.mData, kChunkSourceAt);
        chunk.Write(&sourceSize, sizeof(sourceSize));
        if (saved.mSource)
            chunk.Write(saved.mSource, static_cast<uint32_t>(sourceSize));
        const bool built =
            chunk.Write(stored.mData + kChunkSourceBytesAt, stored.mSize - kChunkSourceBytesAt);
        if (!built || sourceSize > UINT32_MAX)
            luaL_error(mL, "Script state not loaded: out of memory");
        LoadChunk(chunk); // ... function
        CheckUpvalueNames(-1);
        Register();
        const int function = lua_gettop(mL);
        const uint8_t count = ReadByte();
        if (ChunkUpvalueCount(reinterpret_cast<const uint8_t*>(stored.mData), stored.mSize) != count)
            Damaged();
        for (int number = 1; number <= count; ++number)
        {
            CStep step(*this, Upvalue(function, number));
            ReadValue(iDepth + 1);                // ... function value
            lua_setupvalue(mL, function, number); // ... function
        }
        ReadEnvironment(function, iDepth);
    }

    // Upvalues are set through their names: code without them (stripped) is none the saver writes.
    void CheckUpvalueNames(int iFunction)
    {
        lua_Debug info;
        lua_pushvalue(mL, iFunction); // ... function
        lua_getinfo(mL, ">u", &info);
        if (info.nups == 0)
            return;
        if (!lua_getupvalue(mL, iFunction, info.nups)) // ... upvalue?
            DamagedCode();
        lua_pop(mL, 1); // ...
    }

    void ReadEnvironment(int iFunction, int iDepth)
    {
        CStep step(*this, Label("<environment>"));
        ReadValue(iDepth + 1); // ... environment
        if (!lua_istable(mL, -1))
            Damaged();
        lua_setfenv(mL, iFunction); // ...
    }

    // Functions sharing upvalue cells: a generated linker makes them all (see CClosureLinker), then the
    // cells get their values through the first member that has each.
    void ReadClosures(int iDepth)
    {
        Enter(iDepth);
        const uint32_t count = ReadU32();
        const uint32_t cellCount = ReadU32();
        const uint32_t place = ReadU32();
        if (count == 0 || place >= count || count > Remaining() || cellCount > Remaining())
            Damaged();
        CClosureLinker linker;
        CClosureLinker::TCells memberCells;
        // Lua's loader gets the code of every member at once; sources other than the first one's are copied
        // into it, as much as the blob itself at most.
        size_t copied = 0;
        const char* firstSource = nullptr;
        for (uint32_t member = 0; member < count; ++member)
        {
            const TSavedCode saved = ReadCode(iDepth);
            if (member == 0)
                firstSource = saved.mSource;
            else if (saved.mSource && saved.mSource != firstSource)
                copied += saved.mSourceLength;
            copied += saved.mCode.mSize;
            if (copied > 2 * static_cast<size_t>(mSize))
                Damaged();
            const uint8_t upvalues = ReadByte();
            if (ChunkUpvalueCount(reinterpret_cast<const uint8_t*>(saved.mCode.mData), saved.mCode.mSize) !=
                upvalues)
                DamagedCode();
            std::vector<uint32_t> cells(upvalues);
            for (uint32_t& cell : cells)
            {
                cell = ReadU32();
                if (cell >= cellCount)
                    Damaged();
            }
            linker.Add(reinterpret_cast<const uint8_t*>(saved.mCode.mData), saved.mCode.mSize, saved.mSource,
                       saved.mSourceLength, cells);
            memberCells.push_back(std::move(cells));
        }
        CheckTime();
        // Every cell is used (Build checks it), so the cells are no more than the upvalues read.
        CMemoryStream chunk(nullptr, 0, 1u << 16);
        if (!linker.Build(cellCount, chunk))
            Damaged();
        std::vector<std::pair<uint32_t, int>> owners(cellCount, {count, 0}); // member, upvalue number
        for (uint32_t member = count; member-- > 0;)
        {
            for (size_t number = memberCells[member].size(); number-- > 0;)
                owners[memberCells[member][number]] = {member, static_cast<int>(number + 1)};
        }
        LoadChunk(chunk);                                // ... linker
        lua_createtable(mL, static_cast<int>(count), 0); // ... linker made
        lua_insert(mL, -2);                              // ... made linker
        const int made = lua_gettop(mL) - 1;
        lua_pushvalue(mL, made); // ... made linker made
        // The linker only makes closures and stores them: no script code runs.
        lua_call(mL, 1, 0); // ... made
        for (uint32_t member = 1; member <= count; ++member)
        {
            lua_rawgeti(mL, made, static_cast<int>(member)); // ... made function
            CheckUpvalueNames(-1);
            Register();
            lua_pop(mL, 1); // ... made
        }
        for (const std::pair<uint32_t, int>& owner : owners)
        {
            lua_rawgeti(mL, made, static_cast<int>(owner.first + 1)); // ... made function
            CStep step(*this, Upvalue(lua_gettop(mL), owner.second));
            ReadValue(iDepth + 1);                // ... made function value
            lua_setupvalue(mL, -2, owner.second); // ... made function
            lua_pop(mL, 1);                       // ... made
        }
        for (uint32_t member = 1; member <= count; ++member)
        {
            lua_rawgeti(mL, made, static_cast<int>(member)); // ... made function
            ReadEnvironment(lua_gettop(mL), iDepth);
            lua_pop(mL, 1); // ... made
        }
        lua_rawgeti(mL, made, static_cast<int>(place + 1)); // ... made function
        lua_remove(mL, made);                               // ... function
    }

    // A value its __persist function stood for: made now by calling that function. Its index is taken
    // before the function is read, and nothing in the function may refer to it.
    void ReadMade(int iDepth)
    {
        Enter(iDepth);
        if (mNextIndex >= INT_MAX)
            Damaged();
        const int index = ++mNextIndex;
        mBuilding.push_back(static_cast<uint32_t>(index));
        {
            CStep step(*this, Label("<__persist>"));
            ReadValue(iDepth + 1); // ... function
        }
        if (!lua_isfunction(mL, -1))
            Damaged();
        if (!mBlob.mRunsCode)
            luaL_error(
                mL, "%s",
                (std::string(kSavedStateRefusal) + "holds code that runs on load, which only its check runs")
                    .c_str());
        // The saved code runs here only, kept to making values.
        const std::string path = PathText();
        mGuard.SetMaking(path);
        mBlob.mRanCode = true;
        const int status = lua_pcall(mL, 0, 1, 0); // ... value | error
        // One step of it may have run long: it is named, not what the loader reads next.
        mGuard.NoteLate();
        mGuard.RaiseIfRefused();
        if (status != 0)
            RaiseCodeError(path);
        mGuard.DoneMaking();
        lua_pushvalue(mL, -1);         // ... value value
        lua_rawseti(mL, kRefs, index); // ... value
        mBuilding.pop_back();
    }

    // The error the code raised, on top, as its refusal. Only a string or a number is quoted: no metamethod
    // runs out of the guard.
    void RaiseCodeError(const std::string& iPath)
    {
        const int type = lua_type(mL, -1);
        std::string error;
        if (type == LUA_TSTRING || type == LUA_TNUMBER)
        {
            size_t length = 0;
            const char* text = lua_tolstring(mL, -1, &length);
            error = "\"" + std::string(text, length) + "\"";
        }
        else
        {
            error = std::string("a ") + lua_typename(mL, type);
        }
        luaL_error(mL, "%s",
                   (kSavedCodeRefusal + ("raises an error while it makes " + iPath + ": ") + error).c_str());
    }

    // A userdata's bytes mean what the C functions of its metatable make of them: its metatable must be one
    // the save made, never one of the state's own (an io file's, say).
    void ReadUserdata(int iDepth)
    {
        Enter(iDepth);
        const TChunk bytes = ReadBytes();
        void* data = lua_newuserdata(mL, bytes.mSize); // ... userdata
        if (bytes.mSize != 0)
            std::memcpy(data, bytes.mData, bytes.mSize);
        Register();
        {
            CStep step(*this, Label("<metatable>"));
            ReadValue(iDepth + 1); // ... userdata metatable
        }
        // One made on load may have none: what the check hands to the game holds such.
        if (lua_isnil(mL, -1))
        {
            lua_pop(mL, 1); // ... userdata
            return;
        }
        if (!lua_istable(mL, -1))
            Damaged();
        if (mGuard.IsShared(-1))
            luaL_error(mL, "%s",
                       ("Script state not loaded: a userdata whose metatable is not its own at " + PathText())
                           .c_str());
        mGuard.NoteMetatable(-1);
        lua_setmetatable(mL, -2); // ... userdata
    }

    void ReadThread(int iDepth)
    {
        Enter(iDepth);
        const uint8_t kind = ReadByte();
        if (kind > 1)
            Damaged();
        lua_State* thread = lua_newthread(mL); // ... thread
        Register();
        if (kind == 0)
            return;
        {
            CStep step(*this, Label("<coroutine function>"));
            ReadValue(iDepth + 1); // ... thread function
        }
        if (!lua_isfunction(mL, -1) || lua_iscfunction(mL, -1))
            Damaged();
        // As coroutine.create leaves it: the function alone on the new coroutine's stack.
        lua_xmove(mL, thread, 1); // ... thread
    }

    lua_State* mL;
    TPersistBlob& mBlob;
    const uint8_t* mData;
    uint32_t mSize;
    uint32_t mPosition = 0;
    uint32_t mVersion = 0;
    int mNextIndex = 0;
    std::vector<uint32_t> mBuilding; // indices (from 1) of values whose function is being read, ascending
    uint32_t mValuesToClock = kValuesPerTimeCheck;
    CSavedCodeGuard& mGuard;
    std::vector<TStep> mSteps;
};

// The unpersister's run, protected: arguments 1 the permanents, 2 the blob, 3 the table of the values made,
// 4 the guard (light userdata). Pushes the saved value.
int RunUnpersister(lua_State* L)
{
    TPersistBlob* blob = static_cast<TPersistBlob*>(lua_touserdata(L, 2));
    CSavedCodeGuard* guard = static_cast<CSavedCodeGuard*>(lua_touserdata(L, 4));
    guard->Start();
    CUnpersister(L, *blob, *guard).Run();
    return 1;
}
} // namespace

int PersistLuaValue(lua_State* L)
{
    CMemoryStream* out = static_cast<CMemoryStream*>(lua_touserdata(L, 3));
    if (!out || !lua_istable(L, 1))
        return luaL_error(L, "Script state not saved: bad arguments");
    CPersister(L, lua_toboolean(L, 4) != 0).Run(*out);
    return 0;
}

int UnpersistLuaValue(lua_State* L)
{
    const TPersistBlob* blob = static_cast<const TPersistBlob*>(lua_touserdata(L, 2));
    if (!blob || !lua_istable(L, 1) || (!blob->mData && blob->mSize != 0))
        return luaL_error(L, "Script state not loaded: bad arguments");
    const ELoadedStateUse use = static_cast<ELoadedStateUse>(lua_tointeger(L, 3));
    const bool thrownAway = use == ELoadedStateUse::ThrownAway;
    lua_settop(L, 2);
    lua_newtable(L); // 1 2 made
    CSavedCodeGuard guard(L, 1);
    guard.SetChecking(use != ELoadedStateUse::Kept);
    guard.Prepare(); // 1 2 made copies
    int status = 0;
    {
        // The code draws math.random's numbers from a sequence of its own: the game's stays where it stood.
        const CSeparateLibraryRandom random;
        lua_pushcfunction(L, &RunUnpersister); // ... RunUnpersister
        lua_pushvalue(L, 1);                   // ... RunUnpersister permanents
        lua_pushvalue(L, 2);                   // ... RunUnpersister permanents blob
        lua_pushvalue(L, 3);                   // ... RunUnpersister permanents blob made
        lua_pushlightuserdata(L, &guard);      // ... RunUnpersister permanents blob made guard
        status = lua_pcall(L, 4, 1, 0);        // ... value | error
    }
    guard.Stop();
    std::string refusal = guard.GetRefusal();
    if (status == 0 && refusal.empty())
        refusal = guard.FindSharedChange();
    if (status != 0 || !refusal.empty() || thrownAway)
    {
        guard.DisarmFinalizers();
    }
    else
    {
        // What the value does not reach was made for nothing: its finalizers do not run.
        lua_replace(L, 3); // 1 2 value copies
        lua_settop(L, 3);  // 1 2 value
        guard.DisarmGarbage();
    }
    guard.Forget();
    if (use != ELoadedStateUse::HandedOn)
        guard.RestartCollector();
    if (!refusal.empty())
    {
        lua_pushlstring(L, refusal.data(), refusal.size()); // ... refusal
        return lua_error(L);
    }
    if (status != 0)
        return lua_error(L);
    return 1;
}

void AddPermanentPaths(lua_State* L, int iIndex, const std::vector<std::string>& iNestedTables)
{
    const int permanents = AbsoluteIndex(L, iIndex);
    lua_newtable(L); // ... named
    const int named = lua_gettop(L);
    std::vector<std::string> tables;
    lua_pushnil(L); // ... named nil
    while (lua_next(L, permanents) != 0)
    {
        // ... named key value
        if (IsReferenceType(lua_type(L, -1)))
        {
            lua_pushvalue(L, -1);  // ... named key value value
            lua_pushboolean(L, 1); // ... named key value value true
            lua_rawset(L, named);  // ... named key value
        }
        if (lua_type(L, -2) == LUA_TSTRING && lua_istable(L, -1))
            tables.push_back(lua_tostring(L, -2));
        lua_pop(L, 1); // ... named key
    }

    // Adds the value on top under iName unless it has a name; pops it.
    auto addNamed = [&](const std::string& iName) -> bool
    {
        lua_pushvalue(L, -1); // ... value value
        lua_rawget(L, named); // ... value named?
        const bool known = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1); // ... value
        if (!known)
        {
            lua_pushvalue(L, -1);             // ... value value
            lua_pushboolean(L, 1);            // ... value value true
            lua_rawset(L, named);             // ... value
            lua_pushstring(L, iName.c_str()); // ... value name
            lua_pushvalue(L, -2);             // ... value name value
            lua_rawset(L, permanents);        // ... value
        }
        lua_pop(L, 1); // ...
        return !known;
    };

    for (const std::string& name : iNestedTables)
    {
        std::vector<std::string> words;
        SplitString(name, '.', words);
        lua_pushvalue(L, LUA_GLOBALSINDEX); // ... table
        for (const std::string& word : words)
        {
            if (!lua_istable(L, -1))
                break;
            lua_pushstring(L, word.c_str()); // ... table word
            lua_rawget(L, -2);               // ... table field
            lua_remove(L, -2);               // ... field
        }
        if (!lua_istable(L, -1))
            lua_pop(L, 1); // ...
        else if (addNamed(name))
            tables.push_back(name);
    }

    for (const std::string& table : tables)
    {
        lua_pushstring(L, table.c_str()); // ... name
        lua_rawget(L, permanents);        // ... table
        const int tableIndex = lua_gettop(L);
        std::vector<std::string> functions;
        lua_pushnil(L); // ... table nil
        while (lua_next(L, tableIndex) != 0)
        {
            // ... table key value
            if (lua_type(L, -2) == LUA_TSTRING && lua_iscfunction(L, -1))
                functions.push_back(lua_tostring(L, -2));
            lua_pop(L, 1); // ... table key
        }
        for (const std::string& key : functions)
        {
            lua_pushstring(L, key.c_str()); // ... table key
            lua_rawget(L, tableIndex);      // ... table function
            addNamed(table + "." + key);    // ... table
        }
        lua_pop(L, 1); // ...
    }
    lua_pop(L, 1); // ...
}

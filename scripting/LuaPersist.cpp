#include "scripting/LuaPersist.h"

#include "core/Log.h"
#include "core/MemoryStream.h"
#include "core/StringUtils.h"

#include <lauxlib.h>
#include <lua.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>

namespace
{
// "Vellomire Lua state", then the format version.
const char kMagic[4] = {'V', 'L', 'S', 'T'};
constexpr uint32_t kVersion = 1;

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
};

// The header lua_dump writes in this build; lua_load refuses chunks of other builds with it.
const uint8_t kChunkHeader[12] = {0x1B,
                                  'L',
                                  'u',
                                  'a',
                                  0x51, // Lua 5.1
                                  0,    // official format
                                  1,    // little-endian
                                  sizeof(int),
                                  sizeof(size_t),
                                  4, // instruction size
                                  sizeof(lua_Number),
                                  0}; // floating-point numbers
// Where the source name lies in a dumped chunk: after the header, a size_t length (0 for none, else the
// length with its terminating NUL), then the bytes.
constexpr size_t kSourceAt = sizeof(kChunkHeader);
constexpr size_t kSourceBytesAt = kSourceAt + sizeof(size_t);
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

// A table key as a path step: "name", "[3]", "[\"two words\"]", "[table]". Never converts the key in place
// (that would break lua_next).
std::string KeyText(lua_State* L, int iKey)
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
    // Stack: 1 inverted permanents, 2 root, 3 the output stream.
    CPersister(lua_State* L, CMemoryStream& iOut) : mL(L), mOut(iOut) {}

    void Run()
    {
        lua_settop(mL, 3);
        lua_newtable(mL); // 1 2 3 refs
        lua_newtable(mL); // 1 2 3 refs functions
        Write(kMagic, sizeof(kMagic));
        WriteU32(kVersion);
        WriteValue(kRoot, 0);
        NoteSharedUpvalues();
    }

private:
    enum
    {
        kPermanents = 1,
        kRoot = 2,
        kRefs = 4,      // value -> index
        kFunctions = 5, // number -> each Lua function written, for the upvalue check
    };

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

    // An upvalue of a written function: its place in the functions list, its number and name.
    struct TUpvalue
    {
        int mFunction;
        int mNumber;
        std::string mName;
    };

    std::string PathText() const
    {
        std::string text;
        for (const std::string& step : mPath)
        {
            if (!text.empty() && step[0] != '[')
                text += '.';
            text += step;
        }
        return text.empty() ? "the globals" : text;
    }

    void Refuse(const char* iWhat)
    {
        luaL_error(mL, "%s",
                   FormatString("Script state not saved: %s at %s", iWhat, PathText().c_str()).c_str());
    }

    void Write(const void* iData, size_t iLength)
    {
        if (iLength > UINT32_MAX || !mOut.Write(iData, static_cast<uint32_t>(iLength)))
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

    // Gives the value at iIndex the next index.
    void Register(int iIndex)
    {
        lua_pushvalue(mL, iIndex);                           // ... value
        lua_pushnumber(mL, static_cast<double>(mNextIndex)); // ... value index
        lua_rawset(mL, kRefs);                               // ...
        ++mNextIndex;
    }

    // A reference to a value met before, or a permanent (indexed on first use); false for a new value.
    bool WriteKnown(int iIndex)
    {
        lua_pushvalue(mL, iIndex); // ... value
        lua_rawget(mL, kRefs);     // ... index?
        if (lua_isnumber(mL, -1))
        {
            const uint32_t index = static_cast<uint32_t>(lua_tonumber(mL, -1));
            lua_pop(mL, 1);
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
            WriteTable(iIndex, iDepth);
            break;
        case LUA_TFUNCTION:
            WriteFunction(iIndex, iDepth);
            break;
        case LUA_TTHREAD:
            WriteThread(iIndex, iDepth);
            break;
        default:
            Refuse("userdata");
        }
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
        lua_pushnil(mL); // ... nil
        while (lua_next(mL, iIndex) != 0)
        {
            // ... key value
            const int key = lua_gettop(mL) - 1;
            std::string keyText = KeyText(mL, key);
            {
                CStep step(*this, "<key " + keyText + ">");
                WriteValue(key, iDepth + 1);
            }
            {
                CStep step(*this, keyText);
                WriteValue(-1, iDepth + 1);
            }
            lua_pop(mL, 1); // ... key
        }
        WriteByte(TagNil);
    }

    void WriteFunction(int iIndex, int iDepth)
    {
        if (lua_iscfunction(mL, iIndex))
            Refuse("a C function that is no permanent");
        Enter(iDepth);
        WriteByte(TagFunction);

        mFunctionPaths.push_back(PathText());
        const int function = static_cast<int>(mFunctionPaths.size());
        lua_pushvalue(mL, iIndex);             // ... function
        lua_rawseti(mL, kFunctions, function); // ...

        CMemoryStream code(nullptr, 0, 4096);
        lua_pushvalue(mL, iIndex); // ... function
        const int status = lua_dump(mL, &DumpWriter, &code);
        lua_pop(mL, 1); // ...
        if (status != 0 || !code.IsOpen())
            luaL_error(mL, "Script state not saved: out of memory");
        // The source name (for a handler or a script, the whole text that defined the function) goes apart
        // as a string value, so that the functions of one text share it; the code keeps an empty one.
        const uint8_t* bytes = code.GetData();
        size_t source = 0;
        if (code.GetSize() < kSourceBytesAt)
            luaL_error(mL, "Script state not saved: unexpected function code");
        std::memcpy(&source, bytes + kSourceAt, sizeof(source));
        if (source > code.GetSize() - kSourceBytesAt)
            luaL_error(mL, "Script state not saved: unexpected function code");
        if (source > 0)
        {
            lua_pushlstring(mL, reinterpret_cast<const char*>(bytes + kSourceBytesAt),
                            source - 1); // ... source
            WriteValue(-1, iDepth + 1);
            lua_pop(mL, 1); // ...
        }
        else
        {
            WriteByte(TagNil);
        }
        // Indexed only now, as the loader can only index it once it has the code.
        Register(iIndex);
        const size_t noSource = 0;
        WriteU32(static_cast<uint32_t>(code.GetSize() - source));
        Write(bytes, kSourceAt);
        Write(&noSource, sizeof(noSource));
        Write(bytes + kSourceBytesAt + source, code.GetSize() - kSourceBytesAt - source);

        lua_Debug info;
        lua_pushvalue(mL, iIndex); // ... function
        lua_getinfo(mL, ">u", &info);
        WriteByte(static_cast<uint8_t>(info.nups));
        for (int number = 1; number <= info.nups; ++number)
        {
            const char* name = lua_getupvalue(mL, iIndex, number); // ... upvalue
            std::string upvalueName = name && name[0] ? name : "?";
            {
                CStep step(*this, "<upvalue " + upvalueName + ">");
                WriteValue(-1, iDepth + 1);
            }
            lua_pop(mL, 1); // ...
            mUpvalues.push_back({function, number, upvalueName});
        }
        lua_getfenv(mL, iIndex); // ... environment
        {
            CStep step(*this, "<environment>");
            WriteValue(-1, iDepth + 1);
        }
        lua_pop(mL, 1); // ...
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

    // A key under which raw-equal values fall together (a NaN number too).
    std::string ValueKey(int iIndex)
    {
        const int type = lua_type(mL, iIndex);
        std::string key(1, static_cast<char>('a' + type));
        if (type == LUA_TBOOLEAN)
        {
            key += lua_toboolean(mL, iIndex) ? '1' : '0';
        }
        else if (type == LUA_TNUMBER)
        {
            const double value = lua_tonumber(mL, iIndex);
            key.append(reinterpret_cast<const char*>(&value), sizeof(value));
        }
        else if (type == LUA_TSTRING)
        {
            size_t length = 0;
            const char* text = lua_tolstring(mL, iIndex, &length);
            key.append(text, length);
        }
        else if (type != LUA_TNIL)
        {
            const void* pointer = lua_topointer(mL, iIndex);
            key.append(reinterpret_cast<const char*>(&pointer), sizeof(pointer));
        }
        return key;
    }

    // Whether upvalue iB is the very cell of upvalue iA: iA is set to a fresh table for the test and
    // given its value back at once.
    bool ShareCell(const TUpvalue& iA, const TUpvalue& iB)
    {
        lua_newtable(mL);                          // ... mark
        lua_rawgeti(mL, kFunctions, iA.mFunction); // ... mark a
        lua_getupvalue(mL, -1, iA.mNumber);        // ... mark a old
        lua_pushvalue(mL, -3);                     // ... mark a old mark
        lua_setupvalue(mL, -3, iA.mNumber);        // ... mark a old
        lua_rawgeti(mL, kFunctions, iB.mFunction); // ... mark a old b
        lua_getupvalue(mL, -1, iB.mNumber);        // ... mark a old b value
        const bool shared = lua_rawequal(mL, -1, -5) != 0;
        lua_pop(mL, 2);                     // ... mark a old
        lua_setupvalue(mL, -2, iA.mNumber); // ... mark a
        lua_pop(mL, 2);                     // ...
        return shared;
    }

    // Lua 5.1 cannot join upvalue cells of closures made apart, so closures that share one come back with a
    // cell each: say which.
    void NoteSharedUpvalues()
    {
        std::map<std::string, std::vector<size_t>> groups;
        for (size_t i = 0; i < mUpvalues.size(); ++i)
        {
            lua_rawgeti(mL, kFunctions, mUpvalues[i].mFunction); // ... function
            lua_getupvalue(mL, -1, mUpvalues[i].mNumber);        // ... function value
            groups[ValueKey(-1)].push_back(i);
            lua_pop(mL, 2); // ...
        }
        for (const auto& group : groups)
        {
            const std::vector<size_t>& members = group.second;
            std::vector<bool> placed(members.size(), false);
            for (size_t a = 0; a < members.size(); ++a)
            {
                if (placed[a])
                    continue;
                const TUpvalue& first = mUpvalues[members[a]];
                std::vector<std::string> names = {mFunctionPaths[first.mFunction - 1]};
                for (size_t b = a + 1; b < members.size(); ++b)
                {
                    const TUpvalue& other = mUpvalues[members[b]];
                    if (placed[b] || other.mFunction == first.mFunction || !ShareCell(first, other))
                        continue;
                    placed[b] = true;
                    names.push_back(mFunctionPaths[other.mFunction - 1]);
                }
                if (names.size() > 1)
                    LogShared(first.mName, names);
            }
        }
    }

    static void LogShared(const std::string& iUpvalue, const std::vector<std::string>& iFunctions)
    {
        constexpr size_t kMaxNamed = 8;
        std::string list;
        for (size_t i = 0; i < iFunctions.size() && i < kMaxNamed; ++i)
            list += (i == 0 ? "" : ", ") + iFunctions[i];
        if (iFunctions.size() > kMaxNamed)
            list += FormatString(" and %zu more", iFunctions.size() - kMaxNamed);
        Log(FormatString("Script state: %s share the upvalue '%s'; after loading each has a copy of its own",
                         list.c_str(), iUpvalue.c_str()));
    }

    lua_State* mL;
    CMemoryStream& mOut;
    uint32_t mNextIndex = 0;
    std::vector<std::string> mPath;
    std::vector<std::string> mFunctionPaths;
    std::vector<TUpvalue> mUpvalues;
};

// ---------------------------------------------------------------------------------------------------------
// Loading

// Walks a bytecode chunk as lua_load will read it and checks every count against the bytes that remain, so
// a damaged chunk is refused before Lua allocates for it.
class CChunkCheck
{
public:
    CChunkCheck(const uint8_t* iData, size_t iSize) : mData(iData), mSize(iSize) {}

    bool Check()
    {
        if (mSize < sizeof(kChunkHeader) || std::memcmp(mData, kChunkHeader, sizeof(kChunkHeader)) != 0)
            return false;
        mPosition = sizeof(kChunkHeader);
        return Function(0) && mPosition == mSize;
    }

private:
    // Lua refuses deeper nesting of functions when it compiles them.
    static constexpr int kMaxNesting = 200;

    size_t Remaining() const { return mSize - mPosition; }
    bool Skip(size_t iLength)
    {
        if (iLength > Remaining())
            return false;
        mPosition += iLength;
        return true;
    }
    // An int count of elements of iElementSize bytes each, all of which must remain.
    bool Vector(size_t iElementSize, int32_t& oCount)
    {
        if (!Count(oCount))
            return false;
        return Skip(static_cast<size_t>(oCount) * iElementSize);
    }
    // An int count of elements of at least one byte each.
    bool Count(int32_t& oCount)
    {
        if (Remaining() < sizeof(oCount))
            return false;
        std::memcpy(&oCount, mData + mPosition, sizeof(oCount));
        mPosition += sizeof(oCount);
        return oCount >= 0 && static_cast<size_t>(oCount) <= Remaining();
    }
    // A size_t length (0 for none) and the bytes.
    bool String()
    {
        size_t length = 0;
        if (Remaining() < sizeof(length))
            return false;
        std::memcpy(&length, mData + mPosition, sizeof(length));
        mPosition += sizeof(length);
        return Skip(length);
    }
    bool Function(int iDepth)
    {
        int32_t count = 0;
        if (iDepth > kMaxNesting || !String() || !Skip(2 * sizeof(int32_t) + 4) || !Vector(4, count))
            return false;
        if (!Count(count))
            return false;
        for (int32_t i = 0; i < count; ++i)
        {
            if (!Constant())
                return false;
        }
        if (!Count(count))
            return false;
        for (int32_t i = 0; i < count; ++i)
        {
            if (!Function(iDepth + 1))
                return false;
        }
        // Debug information: line numbers, locals (name, start, end), upvalue names.
        if (!Vector(sizeof(int32_t), count) || !Count(count))
            return false;
        for (int32_t i = 0; i < count; ++i)
        {
            if (!String() || !Skip(2 * sizeof(int32_t)))
                return false;
        }
        if (!Count(count))
            return false;
        for (int32_t i = 0; i < count; ++i)
        {
            if (!String())
                return false;
        }
        return true;
    }
    bool Constant()
    {
        if (Remaining() < 1)
            return false;
        const uint8_t type = mData[mPosition++];
        switch (type)
        {
        case LUA_TNIL:
            return true;
        case LUA_TBOOLEAN:
            return Skip(1);
        case LUA_TNUMBER:
            return Skip(sizeof(lua_Number));
        case LUA_TSTRING:
        {
            // Lua would keep a string constant of length 0 as a null string, which its collector cannot mark.
            size_t length = 0;
            if (Remaining() < sizeof(length))
                return false;
            std::memcpy(&length, mData + mPosition, sizeof(length));
            return length != 0 && String();
        }
        default:
            return false;
        }
    }

    const uint8_t* mData;
    size_t mSize;
    size_t mPosition = 0;
};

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

class CUnpersister
{
public:
    // Stack: 1 permanents, 2 the blob.
    CUnpersister(lua_State* L, const TPersistBlob& iBlob) : mL(L), mData(iBlob.mData), mSize(iBlob.mSize) {}

    // Leaves the saved value on top.
    void Run()
    {
        lua_settop(mL, 2);
        lua_newtable(mL); // 1 2 refs
        if (Remaining() < sizeof(kMagic) || std::memcmp(mData, kMagic, sizeof(kMagic)) != 0)
            luaL_error(mL, "Script state not loaded: not a saved script state");
        mPosition = sizeof(kMagic);
        if (ReadU32() != kVersion)
            luaL_error(mL, "Script state not loaded: unknown version");
        ReadValue(0);
        if (mPosition != mSize)
            Damaged();
    }

private:
    enum
    {
        kPermanents = 1,
        kRefs = 3, // index -> value
    };

    uint32_t Remaining() const { return mSize - mPosition; }

    void Damaged()
    {
        luaL_error(mL, "%s",
                   FormatString("Script state not loaded: damaged data at byte %u", mPosition).c_str());
    }
    void DamagedCode()
    {
        luaL_error(mL, "Script state not loaded: damaged function code before byte %u", mPosition);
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

    // Pushes one value.
    void ReadValue(int iDepth)
    {
        const uint8_t tag = ReadByte();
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
            break;
        }
        case TagReference:
        {
            const uint32_t index = ReadU32();
            if (index >= static_cast<uint32_t>(mNextIndex))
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
        ReadValue(iDepth + 1); // ... table metatable
        if (!lua_isnil(mL, -1) && !lua_istable(mL, -1))
            Damaged();
        for (;;)
        {
            ReadValue(iDepth + 1); // ... table metatable key
            if (lua_isnil(mL, -1))
            {
                lua_pop(mL, 1); // ... table metatable
                break;
            }
            ReadValue(iDepth + 1); // ... table metatable key value
            lua_rawset(mL, table); // ... table metatable (a NaN key raises)
        }
        // Set last, so that nothing of it can see the table half filled.
        if (lua_istable(mL, -1))
            lua_setmetatable(mL, table); // ... table
        else
            lua_pop(mL, 1); // ... table
    }

    void ReadFunction(int iDepth)
    {
        Enter(iDepth);
        ReadValue(iDepth + 1); // ... source
        if (!lua_isnil(mL, -1) && lua_type(mL, -1) != LUA_TSTRING)
            Damaged();
        const TChunk stored = ReadBytes();
        size_t emptySource = 1;
        if (stored.mSize >= kSourceBytesAt)
            std::memcpy(&emptySource, stored.mData + kSourceAt, sizeof(emptySource));
        if (emptySource != 0)
            DamagedCode();
        // The chunk as lua_dump wrote it, with its source put back.
        size_t sourceLength = 0;
        const char* source = lua_tolstring(mL, -1, &sourceLength);
        const size_t sourceSize = source ? sourceLength + 1 : 0;
        CMemoryStream chunk(nullptr, 0,
                            static_cast<uint32_t>(std::min<size_t>(stored.mSize + sourceSize, 1u << 30)));
        chunk.Write(stored.mData, kSourceAt);
        chunk.Write(&sourceSize, sizeof(sourceSize));
        if (source)
            chunk.Write(source, static_cast<uint32_t>(sourceSize));
        const bool built = chunk.Write(stored.mData + kSourceBytesAt, stored.mSize - kSourceBytesAt);
        lua_pop(mL, 1); // ...
        if (!built || sourceSize > UINT32_MAX)
            luaL_error(mL, "Script state not loaded: out of memory");
        if (!CChunkCheck(chunk.GetData(), chunk.GetSize()).Check())
            DamagedCode();
        TChunk code = {reinterpret_cast<const char*>(chunk.GetData()), chunk.GetSize()};
        if (lua_load(mL, &ChunkReader, &code, "=saved function") != 0) // ... function | message
        {
            const char* message = lua_tostring(mL, -1);
            luaL_error(mL, "Script state not loaded: %s", message ? message : "bad function code");
        }
        Register();
        const int function = lua_gettop(mL);
        const uint8_t count = ReadByte();
        lua_Debug info;
        lua_pushvalue(mL, function); // ... function function
        lua_getinfo(mL, ">u", &info);
        if (info.nups != count)
            Damaged();
        for (int number = 1; number <= count; ++number)
        {
            ReadValue(iDepth + 1);                // ... function value
            lua_setupvalue(mL, function, number); // ... function
        }
        ReadValue(iDepth + 1); // ... function environment
        if (!lua_istable(mL, -1))
            Damaged();
        lua_setfenv(mL, function); // ... function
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
        ReadValue(iDepth + 1); // ... thread function
        if (!lua_isfunction(mL, -1) || lua_iscfunction(mL, -1))
            Damaged();
        // As coroutine.create leaves it: the function alone on the new coroutine's stack.
        lua_xmove(mL, thread, 1); // ... thread
    }

    lua_State* mL;
    const uint8_t* mData;
    uint32_t mSize;
    uint32_t mPosition = 0;
    int mNextIndex = 0;
};
} // namespace

int PersistLuaValue(lua_State* L)
{
    CMemoryStream* out = static_cast<CMemoryStream*>(lua_touserdata(L, 3));
    if (!out || !lua_istable(L, 1))
        return luaL_error(L, "Script state not saved: bad arguments");
    CPersister(L, *out).Run();
    return 0;
}

int UnpersistLuaValue(lua_State* L)
{
    const TPersistBlob* blob = static_cast<const TPersistBlob*>(lua_touserdata(L, 2));
    if (!blob || !lua_istable(L, 1) || (!blob->mData && blob->mSize != 0))
        return luaL_error(L, "Script state not loaded: bad arguments");
    CUnpersister(L, *blob).Run();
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

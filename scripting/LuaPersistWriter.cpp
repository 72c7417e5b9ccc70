#include "scripting/LuaPersist.h"

#include "core/MemoryStream.h"
#include "core/StringUtils.h"
#include "scripting/LuaChunk.h"
#include "scripting/LuaPersistFormat.h"
#include "scripting/UpvalueGroups.h"

#include <lauxlib.h>
#include <lua.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <unordered_map>
#include <vector>

// The writer of a saved state (PersistLuaValue, LuaPersist.h): one value as a blob of the format
// LuaPersistFormat.h describes.

namespace
{
// Cuts a stream back to the size it had when this was made, unless kept: a save that fails adds nothing.
class CCutBack
{
public:
    explicit CCutBack(CMemoryStream& ioStream) : mStream(ioStream), mSize(ioStream.GetSize()) {}
    ~CCutBack()
    {
        if (!mKept)
            mStream.Truncate(mSize);
    }
    CCutBack(const CCutBack&) = delete;
    CCutBack& operator=(const CCutBack&) = delete;

    uint32_t GetSize() const { return mSize; }
    void Keep() { mKept = true; }

private:
    CMemoryStream& mStream;
    uint32_t mSize;
    bool mKept = false;
};

class CPersister
{
public:
    // Stack: 1 inverted permanents, 2 root. iAsMade: no __persist function is called, and every table and
    // userdata is written as it is (a userdata with its bytes and its metatable, or none).
    CPersister(lua_State* L, bool iAsMade) : mL(L), mAsMade(iAsMade) {}

    // Appends the blob to ioOut. A pass walks the values and writes them; it learns which functions share
    // upvalue cells, and when it wrote one of those apart (not knowing better yet), another pass follows,
    // written from the same place over what the last one wrote. A failure leaves ioOut as it was.
    void Run(CMemoryStream& ioOut)
    {
        lua_settop(mL, 2);
        mRootIsGlobals = lua_rawequal(mL, kRoot, LUA_GLOBALSINDEX) != 0;
        for (int slot = kReplacements; slot <= kStrings; ++slot)
            lua_newtable(mL);
        ioOut.Seek(0, CStream::SeekEnd);
        CCutBack cutBack(ioOut);
        mOut = &ioOut;
        for (int pass = 1;; ++pass)
        {
            BeginPass(cutBack.GetSize());
            Write(kPersistMagic, sizeof(kPersistMagic));
            WriteU32(kPersistVersion);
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
        cutBack.Keep();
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
        kStrings = 8,        // number -> each string value this pass wrote, which keeps it (and its address)
                      // alive; a source name lives in its function, which kFunctions or kKnownFunctions
                      // keeps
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

    // Takes what lua_dump writes of one function and writes it to the blob as it comes: the chunk's header
    // and source name, which it writes as the source value (PutSource), then the rest as the code, whose
    // length is filled in at the end. lua_dump hands over the bytes of the source string itself, so a long
    // text that many functions share is neither copied nor made a Lua string again for each.
    class CCodeWriter
    {
    public:
        CCodeWriter(CPersister& iOwner, bool iRegister) : mOwner(iOwner), mRegister(iRegister) {}
        CCodeWriter(const CCodeWriter&) = delete;
        CCodeWriter& operator=(const CCodeWriter&) = delete;

        // lua_dump's writer.
        static int Write(lua_State*, const void* iData, size_t iSize, void* iWriter)
        {
            return static_cast<CCodeWriter*>(iWriter)->Take(static_cast<const uint8_t*>(iData), iSize) ? 0
                                                                                                       : 1;
        }
        // Fills in the code's length; raises when lua_dump failed (iStatus) or gave no whole chunk.
        void Finish(int iStatus)
        {
            if (mUnexpected || (iStatus == 0 && mPhase != PhaseCode))
                luaL_error(mOwner.mL, "Script state not saved: unexpected function code");
            if (iStatus != 0 || mCodeSize > UINT32_MAX)
                luaL_error(mOwner.mL, "Script state not saved: out of memory");
            const uint32_t length = static_cast<uint32_t>(mCodeSize);
            std::memcpy(mOwner.mOut->GetData() + mLengthAt, &length, sizeof(length));
        }
        uint32_t GetFunctionIndex() const { return mFunctionIndex; }

    private:
        enum EPhase
        {
            PhaseHead,   // the header and the source name's length, in pieces of their own
            PhaseSource, // the source name's bytes with their NUL, in one piece
            PhaseCode,   // the rest
        };

        bool Take(const uint8_t* iData, size_t iSize)
        {
            if (mPhase == PhaseHead)
            {
                const size_t part = std::min(iSize, sizeof(mHead) - mHeadSize);
                std::memcpy(mHead + mHeadSize, iData, part);
                mHeadSize += part;
                iData += part;
                iSize -= part;
                if (mHeadSize < sizeof(mHead))
                    return true;
                std::memcpy(&mSourceSize, mHead + kChunkSourceAt, sizeof(mSourceSize));
                if (mSourceSize == 0 && !Begin(nullptr, 0))
                    return false;
                mPhase = mSourceSize == 0 ? PhaseCode : PhaseSource;
                if (iSize == 0)
                    return true;
            }
            if (mPhase == PhaseSource)
            {
                mUnexpected = iSize != mSourceSize || iData[iSize - 1] != 0;
                mPhase = PhaseCode;
                return !mUnexpected && Begin(reinterpret_cast<const char*>(iData), mSourceSize - 1);
            }
            mCodeSize += iSize;
            return mOwner.Put(iData, iSize);
        }
        // Writes the source value, the function's index taken after it, and the start of the code: its length
        // to be filled in, the header and an empty source name.
        bool Begin(const char* iSource, size_t iLength)
        {
            if (!mOwner.PutSource(iSource, iLength))
                return false;
            if (mRegister)
                mFunctionIndex = mOwner.mNextIndex++;
            const uint32_t length = 0;
            const size_t noSource = 0;
            mLengthAt = mOwner.mOut->GetSize();
            mCodeSize = kChunkSourceBytesAt;
            return mOwner.Put(&length, sizeof(length)) && mOwner.Put(mHead, kChunkSourceAt) &&
                   mOwner.Put(&noSource, sizeof(noSource));
        }

        CPersister& mOwner;
        bool mRegister;
        EPhase mPhase = PhaseHead;
        uint8_t mHead[kChunkSourceBytesAt] = {};
        size_t mHeadSize = 0;
        size_t mSourceSize = 0; // with the NUL; 0 for none
        bool mUnexpected = false;
        uint32_t mFunctionIndex = 0;
        uint32_t mLengthAt = 0; // where the code's length lies in the blob
        size_t mCodeSize = 0;
    };

    // Starts a pass at byte iStart of the stream.
    void BeginPass(uint32_t iStart)
    {
        mOut->Truncate(iStart);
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
        mKeptStrings = 0;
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

    // Appends to the blob; false when it cannot take the bytes.
    bool Put(const void* iData, size_t iLength)
    {
        return iLength <= UINT32_MAX && mOut->Write(iData, static_cast<uint32_t>(iLength));
    }
    void Write(const void* iData, size_t iLength)
    {
        if (!Put(iData, iLength))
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
            lua_pushvalue(mL, iIndex);                 // ... string
            lua_rawseti(mL, kStrings, ++mKeptStrings); // ...
            return;
        }
        SetIndex(iIndex, mNextIndex++);
    }
    // Gives the value at iIndex, no string, an index taken before.
    void SetIndex(int iIndex, uint32_t iNumber)
    {
        lua_pushvalue(mL, iIndex);                        // ... value
        lua_pushnumber(mL, static_cast<double>(iNumber)); // ... value index
        lua_rawset(mL, kRefs);                            // ...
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
        iIndex = PersistAbsoluteIndex(mL, iIndex);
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
    // function stands for it, true writes a userdata's bytes. False when it has none of these. Written as
    // made, what a later save of the game could not save is refused alike: a userdata is written as it is
    // only when its __persist is true or a Lua function (which that save calls), and a __persist that is a
    // C function is refused.
    bool WriteByPersist(int iIndex, int iDepth)
    {
        const bool userdata = lua_type(mL, iIndex) == LUA_TUSERDATA;
        int kind = LUA_TNIL;
        bool on = false;
        bool cFunction = false;
        if (lua_getmetatable(mL, iIndex)) // ... metatable
        {
            lua_pushliteral(mL, "__persist"); // ... metatable "__persist"
            lua_rawget(mL, -2);               // ... metatable persist
            kind = lua_type(mL, -1);
            on = lua_toboolean(mL, -1) != 0;
            cFunction = lua_iscfunction(mL, -1) != 0;
            lua_pop(mL, 2); // ...
        }
        if (kind == LUA_TBOOLEAN && !on)
            Refuse(FormatString("a %s whose __persist is false", luaL_typename(mL, iIndex)).c_str());
        if (mAsMade && cFunction)
            Refuse(FormatString("a %s whose __persist is a C function", luaL_typename(mL, iIndex)).c_str());
        if (kind == LUA_TFUNCTION && !mAsMade)
        {
            WriteMade(iIndex, iDepth);
            return true;
        }
        if (userdata && (kind == LUA_TFUNCTION || kind == LUA_TBOOLEAN))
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
        WriteCode(iIndex, true);
        WriteByte(static_cast<uint8_t>(info.nups));
        for (int number = 1; number <= info.nups; ++number)
            WriteUpvalue(iIndex, number, iDepth);
        WriteEnvironment(iIndex, iDepth);
    }

    // The source name as a value, then the code, as lua_dump gives them (CCodeWriter). The source name (for a
    // handler or a script, the whole text that defined the function) goes apart as a string value, so that
    // the functions of one text share it; the code keeps an empty one. With iRegister the function is
    // indexed between the two, as the loader of a single function can index it only once it has the code.
    void WriteCode(int iIndex, bool iRegister)
    {
        iIndex = PersistAbsoluteIndex(mL, iIndex);
        CCodeWriter code(*this, iRegister);
        lua_pushvalue(mL, iIndex); // ... function
        const int status = lua_dump(mL, &CCodeWriter::Write, &code);
        lua_pop(mL, 1); // ...
        code.Finish(status);
        if (iRegister)
            SetIndex(iIndex, code.GetFunctionIndex());
    }

    // The source name of a function's code as a value: a reference when its string was written before, which
    // the address of its bytes finds, else the string. False when the blob cannot take it.
    bool PutSource(const char* iSource, size_t iLength)
    {
        const uint8_t tag[] = {TagNil, TagReference, TagString};
        if (!iSource)
            return Put(&tag[0], 1);
        const auto known = mStringIndices.find(iSource);
        if (known != mStringIndices.end())
            return Put(&tag[1], 1) && Put(&known->second, sizeof(known->second));
        const uint32_t length = static_cast<uint32_t>(iLength);
        if (iLength > UINT32_MAX)
            return false;
        mStringIndices.emplace(iSource, mNextIndex++);
        return Put(&tag[2], 1) && Put(&length, sizeof(length)) && Put(iSource, iLength);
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
            WriteCode(-1, false);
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
    std::unordered_map<const char*, uint32_t> mStringIndices; // each string this pass wrote, by its bytes
    int mKeptStrings = 0;                                     // the strings kStrings keeps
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
} // namespace

int PersistLuaValue(lua_State* L)
{
    CMemoryStream* out = static_cast<CMemoryStream*>(lua_touserdata(L, 3));
    if (!out || !lua_istable(L, 1))
        return luaL_error(L, "Script state not saved: bad arguments");
    CPersister(L, lua_toboolean(L, 4) != 0).Run(*out);
    return 0;
}

#include "scripting/LuaPersist.h"

#include "core/MemoryStream.h"
#include "core/Random.h"
#include "core/StringUtils.h"
#include "scripting/LuaChunk.h"
#include "scripting/LuaPersistFormat.h"
#include "scripting/SavedCodeGuard.h"
#include "scripting/UpvalueGroups.h"

#include <lauxlib.h>
#include <lua.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

// The reader of a saved state (UnpersistLuaValue, LuaPersist.h): the value a blob of the format
// LuaPersistFormat.h describes, made again in a Lua state.

namespace
{
struct TChunk
{
    const char* mData;
    size_t mSize;
};

// A saved function's code as the blob holds it, its source name (null for none; the string lives in the
// loader's index) and its code number.
struct TSavedCode
{
    TChunk mCode;
    const char* mSource;
    size_t mSourceLength;
    uint32_t mNumber;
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
        lua_newtable(mL);  // 1 2 refs makers
        lua_newtable(mL);  // 1 2 refs makers pools
        lua_newtable(mL);  // 1 2 refs makers pools linked
        if (Remaining() < sizeof(kPersistMagic) ||
            std::memcmp(mData, kPersistMagic, sizeof(kPersistMagic)) != 0)
            luaL_error(mL, "Script state not loaded: not a saved script state");
        mPosition = sizeof(kPersistMagic);
        mVersion = ReadU32();
        if (mVersion < kPersistFirstVersion || mVersion > kPersistVersion)
            luaL_error(mL, "Script state not loaded: unknown version");
        // The scan decides what reads whole, for this reader as for the check's: the root is the globals'
        // table, which the saver writes as a table (no permanent, no value made on load). The reader reads
        // no value where the scan stopped, and refuses what it did not read whole at its end at the latest;
        // short of that, a damaged blob is refused for what the reader finds.
        ScanPersistBlob(mData, mSize, true, mScan);
        PremakeGroups();
        ReadValue(0);
        if (mPosition != mSize || !mScan.mWhole || !lua_istable(mL, -1))
            Damaged();
        CheckLateMetatables();
    }

private:
    enum
    {
        kPermanents = 1,
        kRefs = 3,   // index -> value
        kMakers = 4, // number -> the maker of closures of code read (mMakers, mLoneMakers)
        kPools = 5,  // number -> the closures a maker of lone closures made last (mLoneMakers)
        kLinked = 6, // number -> the closures of the groups a linker made (mPremade)
    };
    // What Lua may read of the group linkers' code and sources beyond twice the blob's size.
    static constexpr size_t kLinkerBytes = size_t(1) << 20;
    // A maker of lone closures makes this many at first, then as many as it made before, up to the most: the
    // closures made for nothing are at most as many as the blob's functions of that code, or the first few.
    static constexpr int kFirstPool = 16;
    static constexpr int kLargestPool = 1 << 14;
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

    // Refuses a load that has run past its time. The loader's own work grows with what the blob holds (Lua
    // reads a long text that many distinct functions share for each), so it is bounded as the code is.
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
        if (mPosition >= mScan.mEnd && !mScan.mWhole)
            Damaged();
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
            luaL_error(
                mL, "%s",
                ("Script state not loaded: unknown permanent '" + PersistQuoted(name.mData, name.mSize) + "'")
                    .c_str());
        Register();
    }

    // A table made at the size its keys call for, so that no insert rehashes it, and refused before any of
    // its pairs is read when their inserts would cost more than the load may spend (LuaTableKeys.h).
    void ReadTable(int iDepth)
    {
        Enter(iDepth);
        if (mNextTable >= mScan.mTables.size())
            Damaged();
        const size_t number = mNextTable++;
        const TLuaTableSize size = mScan.mTables[number];
        if (IsTableTooCostly(size))
            luaL_error(mL, "%s",
                       (std::string(kSavedStateRefusal) +
                        "holds a table whose keys would take too long to insert, at " + PathText())
                           .c_str());
        lua_createtable(mL, static_cast<int>(size.mArray), static_cast<int>(size.mHash)); // ... table
        Register();
        const int table = lua_gettop(mL);
        const int index = mNextIndex;
        mOpenTables.push_back(index);
        const bool openMetatable = ReadMetatable(iDepth); // ... table metatable
        if (!lua_isnil(mL, -1) && !lua_istable(mL, -1))
            Damaged();
        // A table filled grouped, in an order other than the blob's, keeps its pairs at 1..2n of a table of its
        // own until they are all read.
        const bool grouped = mScan.mFillOrderAt.count(number) != 0;
        if (grouped)
            lua_createtable(mL, static_cast<int>(2 * size.mHash), 0); // ... table metatable pairs
        const int pairs = lua_gettop(mL);
        int read = 0;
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
            if (!grouped)
            {
                lua_rawset(mL, table); // ... table metatable
                continue;
            }
            if (read >= INT_MAX / 2)
                Damaged();
            lua_rawseti(mL, pairs, 2 * read + 2); // ... table metatable pairs key
            lua_rawseti(mL, pairs, 2 * read + 1); // ... table metatable pairs
            ++read;
        }
        mPosition += 1;
        if (grouped)
        {
            FillGrouped(table, pairs, read, number);
            lua_pop(mL, 1); // ... table metatable
        }
        mOpenTables.pop_back();
        // Set last, so that nothing of it can see the table half filled.
        if (lua_istable(mL, -1))
        {
            CheckSavable(table, index, openMetatable);
            lua_setmetatable(mL, table); // ... table
        }
        else
        {
            lua_pop(mL, 1); // ... table
        }
    }

    // Sets the iCount pairs held at iPairs into the table at iTable, number iNumber of the scan's, in the
    // order the scan worked out its cost for (LuaTableFillOrder).
    void FillGrouped(int iTable, int iPairs, int iCount, size_t iNumber)
    {
        const auto at = mScan.mFillOrderAt.find(iNumber);
        if (mScan.mFillOrders[at->second] != static_cast<uint32_t>(iCount))
            Damaged();
        const uint32_t* const order = mScan.mFillOrders.data() + at->second + 1;
        for (int i = 0; i < iCount; ++i)
        {
            const int pair = static_cast<int>(order[i]);
            lua_rawgeti(mL, iPairs, 2 * pair + 1); // ... key
            lua_rawgeti(mL, iPairs, 2 * pair + 2); // ... key value
            lua_rawset(mL, iTable);                // ...
            if ((i & 1023) == 1023)
                CheckTime();
        }
    }

    // Pushes the metatable of the table or userdata being read; true when it is a table whose pairs are still
    // being read (the value is reached from it).
    bool ReadMetatable(int iDepth)
    {
        bool open = false;
        if (Remaining() > sizeof(uint32_t) && mData[mPosition] == TagReference)
        {
            uint32_t index = 0;
            std::memcpy(&index, mData + mPosition + 1, sizeof(index));
            open = std::binary_search(mOpenTables.begin(), mOpenTables.end(), static_cast<int>(index) + 1);
        }
        CStep step(*this, Label("<metatable>"));
        ReadValue(iDepth + 1); // ... value metatable
        return open;
    }

    // Refuses the table or userdata at iValue (index iIndex), whose metatable is on top, when no later save
    // of the game could save it (UnsavableOf); one whose metatable is still being read is looked at once the
    // whole blob is.
    void CheckSavable(int iValue, int iIndex, bool iOpenMetatable)
    {
        if (iOpenMetatable)
        {
            mLateMetatables.push_back({iIndex, PathText()});
            return;
        }
        const char* const unsavable = UnsavableOf(iValue, lua_gettop(mL));
        if (unsavable)
            RefuseUnsavable(unsavable, PathText());
    }
    void CheckLateMetatables()
    {
        for (const TLateMetatable& late : mLateMetatables)
        {
            lua_rawgeti(mL, kRefs, late.mIndex); // ... value
            lua_getmetatable(mL, -1);            // ... value metatable
            const char* const unsavable = UnsavableOf(lua_gettop(mL) - 1, lua_gettop(mL));
            if (unsavable)
                RefuseUnsavable(unsavable, late.mPath);
            lua_pop(mL, 2); // ...
        }
    }

    // What the writer refuses of the table or userdata at iValue, with the metatable at iMetatable (0 for
    // none): a __persist that is false or a C function, and a userdata whose __persist is neither true nor a
    // Lua function (only a check's hand-on wrote one without a metatable). Null when it saves.
    const char* UnsavableOf(int iValue, int iMetatable)
    {
        const bool userdata = lua_type(mL, iValue) == LUA_TUSERDATA;
        if (iMetatable == 0)
            return userdata ? "userdata" : nullptr;
        lua_pushliteral(mL, "__persist"); // ... "__persist"
        lua_rawget(mL, iMetatable);       // ... persist
        const int type = lua_type(mL, -1);
        const bool off = type == LUA_TBOOLEAN && !lua_toboolean(mL, -1);
        const bool cFunction = lua_iscfunction(mL, -1) != 0;
        const bool on = (type == LUA_TBOOLEAN && !off) || (type == LUA_TFUNCTION && !cFunction);
        lua_pop(mL, 1); // ...
        if (off)
            return userdata ? "a userdata whose __persist is false" : "a table whose __persist is false";
        if (cFunction)
            return userdata ? "a userdata whose __persist is a C function"
                            : "a table whose __persist is a C function";
        return userdata && !on ? "userdata" : nullptr;
    }
    void RefuseUnsavable(const char* iWhat, const std::string& iPath)
    {
        luaL_error(mL, "%s",
                   (std::string(kSavedStateRefusal) + "holds what the game cannot save again: " + iWhat +
                    " at " + iPath)
                       .c_str());
    }

    // A function's source name and code, checked to be a chunk whose source name was taken out; or the code
    // of that number read before.
    TSavedCode ReadCode(int iDepth)
    {
        if (mVersion >= 3 && Remaining() != 0 && mData[mPosition] == TagCodeReference)
        {
            mPosition += 1;
            const uint32_t number = ReadU32();
            if (number >= mCodes.size())
                Damaged();
            return mCodes[number];
        }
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
        saved.mNumber = static_cast<uint32_t>(mCodes.size());
        mCodes.push_back(saved);
        mLoneMakers.emplace_back();
        return saved;
    }

    // Loads a chunk written with empty source names and the names that go in it, checked first, and pushes
    // its function.
    void LoadChunk(const CMemoryStream& iChunk, const std::vector<TChunkSource>& iSources)
    {
        if (!IsSoundChunk(iChunk.GetData(), iChunk.GetSize()))
            DamagedCode();
        LoadSoundChunk(iChunk, iSources);
    }
    // The same, for a chunk checked before.
    void LoadSoundChunk(const CMemoryStream& iChunk, const std::vector<TChunkSource>& iSources)
    {
        CChunkPieces pieces(iChunk.GetData(), iChunk.GetSize(), iSources);
        if (lua_load(mL, &CChunkPieces::Read, &pieces, "=saved function") != 0) // ... function | message
        {
            const char* message = lua_tostring(mL, -1);
            luaL_error(mL, "Script state not loaded: %s", message ? message : "bad function code");
        }
        CheckTime();
    }

    // Pushes a table of closures of the functions' code, at 1..n, whose upvalues have the cells given
    // (0..iCellCount-1, the same cell shared), for the lone functions of versions 1 and 2, where each closure
    // has its own copy of its code. They are made by a generated linker (CClosureLinker), one for each
    // distinct code (told by its bytes), sources and cells in this load: that of code met before makes fresh
    // closures of it again, so that Lua loads the code, and it is checked, once however many functions it
    // makes. The sources are strings of the index, the same bytes for the same text.
    void PushClosures(const std::vector<TSavedCode>& iFunctions, const CClosureLinker::TCells& iCells,
                      uint32_t iCellCount)
    {
        std::string key(reinterpret_cast<const char*>(&iCellCount), sizeof(iCellCount));
        for (size_t i = 0; i < iFunctions.size(); ++i)
        {
            const TSavedCode& code = iFunctions[i];
            if (mVersion >= 3)
            {
                const uint32_t numbers[] = {code.mNumber, static_cast<uint32_t>(iCells[i].size())};
                key.append(reinterpret_cast<const char*>(numbers), sizeof(numbers));
            }
            else
            {
                const size_t sizes[] = {code.mSourceLength, code.mCode.mSize, iCells[i].size()};
                key.append(reinterpret_cast<const char*>(&code.mSource), sizeof(code.mSource));
                key.append(reinterpret_cast<const char*>(sizes), sizeof(sizes));
                key.append(code.mCode.mData, code.mCode.mSize);
            }
            key.append(reinterpret_cast<const char*>(iCells[i].data()), iCells[i].size() * sizeof(uint32_t));
        }
        auto maker = mMakers.find(key);
        if (maker == mMakers.end())
        {
            CClosureLinker linker;
            for (size_t i = 0; i < iFunctions.size(); ++i)
            {
                const TSavedCode& code = iFunctions[i];
                linker.Add(reinterpret_cast<const uint8_t*>(code.mCode.mData), code.mCode.mSize, code.mSource,
                           code.mSourceLength, iCells[i]);
            }
            CMemoryStream chunk(nullptr, 0, 1u << 16);
            std::vector<TChunkSource> sources;
            if (!linker.Build(iCellCount, chunk, sources))
                Damaged();
            LoadChunk(chunk, sources);                                      // ... linker
            lua_rawseti(mL, kMakers, ++mMakerSlots); // ...
            maker = mMakers.emplace(std::move(key), mMakerSlots).first;
        }
        lua_createtable(mL, static_cast<int>(iFunctions.size()), 0); // ... made
        lua_rawgeti(mL, kMakers, maker->second);                     // ... made linker
        lua_pushvalue(mL, -2);                                       // ... made linker made
        // The linker only makes closures and stores them: no script code runs.
        lua_call(mL, 1, 0); // ... made
    }

    // Makes the closures of the blob's groups (TagClosures) up front, group after group in the order of their
    // tags, so that Lua loads each distinct code once for all the groups that use it, whatever their shapes:
    // one linker (CClosureLinker) for the groups of each source name (its functions take the linker's), and
    // another when one function could make no more. Stops at the first group the loader would refuse, or
    // whose code would have Lua read more than twice the blob beside the linkers': ReadClosures refuses it.
    void PremakeGroups()
    {
        std::vector<CClosureLinker> linkers;
        std::map<uint32_t, size_t> linkerOfSource; // the linker taking the groups of a source, by where it lies
        size_t bytes = 0;                          // what Lua reads of the linkers' code and sources
        for (const TPersistBlobScan::TGroup& group : mScan.mGroups)
        {
            std::vector<TSavedCode> members;
            CClosureLinker::TCells cells;
            uint32_t cellCount = 0;
            size_t upvalues = 0;
            if (!ReadScannedGroup(group, members, cells, cellCount, upvalues))
                break;
            const uint32_t sourceAt = mScan.mCodes[mScan.mMembers[group.mFirstMember].mCode].mSourceAt;
            auto linker = linkerOfSource.find(sourceAt);
            if (linker == linkerOfSource.end() || !linkers[linker->second].CanTake(members.size(), upvalues))
            {
                linkers.emplace_back();
                linker = linkerOfSource.insert_or_assign(sourceAt, linkers.size() - 1).first;
                bytes += members[0].mSourceLength;
            }
            CClosureLinker& maker = linkers[linker->second];
            const size_t nestedBytes = maker.GetNestedBytes();
            const int first = static_cast<int>(maker.GetFunctionCount());
            for (size_t i = 0; i < members.size(); ++i)
            {
                maker.Add(reinterpret_cast<const uint8_t*>(members[i].mCode.mData), members[i].mCode.mSize,
                          members[i].mSource, members[i].mSourceLength, std::move(cells[i]));
            }
            if (!maker.EndGroup(cellCount))
                break;
            bytes += maker.GetNestedBytes() - nestedBytes;
            if (bytes > 2 * static_cast<size_t>(mSize) + kLinkerBytes)
            {
                mPremadeTooLarge = true;
                break;
            }
            mPremade.push_back({static_cast<int>(linker->second + 1), first});
        }
        // A linker whose code is unsound makes nothing: ReadClosures refuses its groups' code where it lies.
        for (size_t i = 0; i < linkers.size(); ++i)
        {
            CMemoryStream chunk(nullptr, 0, 1u << 16);
            std::vector<TChunkSource> sources;
            if (linkers[i].GetFunctionCount() == 0 || !linkers[i].Build(chunk, sources) ||
                !IsSoundChunk(chunk.GetData(), chunk.GetSize()))
                continue;
            LoadSoundChunk(chunk, sources);                                           // ... linker
            lua_createtable(mL, static_cast<int>(linkers[i].GetFunctionCount()), 0); // ... linker made
            lua_pushvalue(mL, -1);                                                    // ... linker made made
            lua_rawseti(mL, kLinked, static_cast<int>(i + 1));                        // ... linker made
            // The linker only makes closures and stores them: no script code runs.
            lua_call(mL, 1, 0); // ...
            CheckTime();
        }
    }

    // A group as the scan found it, with what ReadClosures checks of it: false for one it refuses (or one
    // whose source name the scan cannot tell, which no saver writes).
    bool ReadScannedGroup(const TPersistBlobScan::TGroup& iGroup, std::vector<TSavedCode>& oMembers,
                          CClosureLinker::TCells& oCells, uint32_t& oCellCount, size_t& oUpvalues) const
    {
        if (iGroup.mMemberCount == 0)
            return false;
        oCellCount = U32At(iGroup.mAt + 4);
        if (oCellCount > mSize)
            return false;
        for (uint32_t i = 0; i < iGroup.mMemberCount; ++i)
        {
            const TPersistBlobScan::TMember& member = mScan.mMembers[iGroup.mFirstMember + i];
            if (member.mCode >= mScan.mCodes.size())
                return false;
            const TPersistBlobScan::TCode& code = mScan.mCodes[member.mCode];
            TSavedCode saved = {};
            saved.mCode = {reinterpret_cast<const char*>(mData + code.mCodeAt + 4), U32At(code.mCodeAt)};
            saved.mNumber = member.mCode;
            if (code.mSourceAt == TPersistBlobScan::kUnknownSource)
                return false;
            if (code.mSourceAt != 0)
            {
                saved.mSource = reinterpret_cast<const char*>(mData + code.mSourceAt + 4);
                saved.mSourceLength = U32At(code.mSourceAt);
            }
            const uint8_t upvalues = mData[member.mCellsAt];
            if (ChunkUpvalueCount(reinterpret_cast<const uint8_t*>(saved.mCode.mData), saved.mCode.mSize) !=
                upvalues)
                return false;
            std::vector<uint32_t> cells(upvalues);
            for (uint32_t number = 0; number < upvalues; ++number)
            {
                cells[number] = U32At(member.mCellsAt + 1 + 4 * number);
                if (cells[number] >= oCellCount)
                    return false;
            }
            oUpvalues += upvalues;
            oMembers.push_back(saved);
            oCells.push_back(std::move(cells));
        }
        return true;
    }
    uint32_t U32At(uint32_t iPosition) const
    {
        uint32_t value = 0;
        std::memcpy(&value, mData + iPosition, sizeof(value));
        return value;
    }

    // Pushes a closure of the code with cells of its own. From version 3 on, where each code is written once,
    // a maker of the code's (CClosureLinker::BuildMaker), loaded once, makes them in bulk into a pool from
    // which they are taken in turn: no key, no lookup and no call for each.
    void PushLoneClosure(const TSavedCode& iSaved, int iUpvalues)
    {
        if (mVersion < 3)
        {
            CClosureLinker::TCells cells(1);
            for (int cell = 0; cell < iUpvalues; ++cell)
                cells[0].push_back(static_cast<uint32_t>(cell));
            PushClosures({iSaved}, cells, static_cast<uint32_t>(iUpvalues)); // ... made
            lua_rawgeti(mL, -1, 1);                                          // ... made function
            lua_remove(mL, -2);                                              // ... function
            CheckUpvalueNames(-1);
            return;
        }
        TLoneMaker& maker = mLoneMakers[iSaved.mNumber];
        if (maker.mSlot == 0)
        {
            CMemoryStream chunk(nullptr, 0, 1u << 12);
            std::vector<TChunkSource> sources;
            if (!CClosureLinker::BuildMaker(reinterpret_cast<const uint8_t*>(iSaved.mCode.mData),
                                            iSaved.mCode.mSize, iSaved.mSource, iSaved.mSourceLength, chunk,
                                            sources))
                DamagedCode();
            LoadChunk(chunk, sources); // ... maker
            maker.mSlot = ++mMakerSlots;
            lua_rawseti(mL, kMakers, maker.mSlot); // ...
        }
        if (maker.mNext == maker.mSize)
        {
            const int size = std::min(std::max(maker.mMade, kFirstPool), kLargestPool);
            lua_rawgeti(mL, kMakers, maker.mSlot);  // ... maker
            lua_createtable(mL, size, 0);           // ... maker pool
            lua_pushvalue(mL, -1);                  // ... maker pool pool
            lua_rawseti(mL, kPools, maker.mSlot);   // ... maker pool
            lua_pushinteger(mL, 1);                 // ... maker pool 1
            lua_pushinteger(mL, size);              // ... maker pool 1 size
            lua_pushinteger(mL, 1);                 // ... maker pool 1 size 1
            // The maker only makes closures and stores them: no script code runs.
            lua_call(mL, 4, 0); // ...
            maker.mNext = 0;
            maker.mSize = size;
        }
        lua_rawgeti(mL, kPools, maker.mSlot);  // ... pool
        lua_rawgeti(mL, -1, ++maker.mNext);    // ... pool function
        lua_remove(mL, -2);                    // ... function
        // The names are the code's: looked at in its first closure.
        if (maker.mMade++ == 0)
            CheckUpvalueNames(-1);
    }

    void ReadFunction(int iDepth)
    {
        Enter(iDepth);
        const TSavedCode saved = ReadCode(iDepth);
        const TChunk& stored = saved.mCode;
        // A function with cells of its own.
        const int upvalues = ChunkUpvalueCount(reinterpret_cast<const uint8_t*>(stored.mData), stored.mSize);
        PushLoneClosure(saved, upvalues); // ... function
        Register();
        const int function = lua_gettop(mL);
        const uint8_t count = ReadByte();
        if (upvalues != count)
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

    // Functions sharing upvalue cells: made up front (PremakeGroups), then the cells get their values through
    // the first member that has each.
    void ReadClosures(int iDepth)
    {
        Enter(iDepth);
        const size_t group = mNextGroup++;
        const uint32_t count = ReadU32();
        const uint32_t cellCount = ReadU32();
        const uint32_t place = ReadU32();
        if (count == 0 || place >= count || count > Remaining() || cellCount > Remaining())
            Damaged();
        CClosureLinker::TCells memberCells;
        for (uint32_t member = 0; member < count; ++member)
        {
            const TSavedCode saved = ReadCode(iDepth);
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
            memberCells.push_back(std::move(cells));
        }
        CheckTime();
        // Every cell of a group made is used (the linker checks it), so the cells are no more than the
        // upvalues read.
        if (group >= mPremade.size())
        {
            if (mPremadeTooLarge)
                luaL_error(mL, "%s",
                           (std::string(kSavedStateRefusal) +
                            "holds functions sharing upvalues whose code would take far more memory to load "
                            "than the save holds, at " +
                            PathText())
                               .c_str());
            Damaged();
        }
        const TPremade premade = mPremade[group];
        lua_rawgeti(mL, kLinked, premade.mLinker); // ... made
        if (lua_isnil(mL, -1))
            DamagedCode();
        const int made = lua_gettop(mL);
        // The members' closures lie at first + 1..count of the linker's table.
        const int first = premade.mFirst;
        std::vector<std::pair<uint32_t, int>> owners(cellCount, {count, 0}); // member, upvalue number
        for (uint32_t member = count; member-- > 0;)
        {
            for (size_t number = memberCells[member].size(); number-- > 0;)
                owners[memberCells[member][number]] = {member, static_cast<int>(number + 1)};
        }
        for (uint32_t member = 1; member <= count; ++member)
        {
            lua_rawgeti(mL, made, first + static_cast<int>(member)); // ... made function
            CheckUpvalueNames(-1);
            Register();
            lua_pop(mL, 1); // ... made
        }
        for (const std::pair<uint32_t, int>& owner : owners)
        {
            lua_rawgeti(mL, made, first + static_cast<int>(owner.first + 1)); // ... made function
            CStep step(*this, Upvalue(lua_gettop(mL), owner.second));
            ReadValue(iDepth + 1);                // ... made function value
            lua_setupvalue(mL, -2, owner.second); // ... made function
            lua_pop(mL, 1);                       // ... made
        }
        for (uint32_t member = 1; member <= count; ++member)
        {
            lua_rawgeti(mL, made, first + static_cast<int>(member)); // ... made function
            ReadEnvironment(lua_gettop(mL), iDepth);
            lua_pop(mL, 1); // ... made
        }
        lua_rawgeti(mL, made, first + static_cast<int>(place + 1)); // ... made function
        lua_remove(mL, made);                                       // ... function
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
    // the save made, never one of the state's own (an io file's, say), and one a later save could save it by.
    void ReadUserdata(int iDepth)
    {
        Enter(iDepth);
        const TChunk bytes = ReadBytes();
        void* data = lua_newuserdata(mL, bytes.mSize); // ... userdata
        if (bytes.mSize != 0)
            std::memcpy(data, bytes.mData, bytes.mSize);
        Register();
        const int userdata = lua_gettop(mL);
        const int index = mNextIndex;
        const bool openMetatable = ReadMetatable(iDepth); // ... userdata metatable
        if (lua_isnil(mL, -1))
            RefuseUnsavable(UnsavableOf(userdata, 0), PathText());
        if (!lua_istable(mL, -1))
            Damaged();
        if (mGuard.IsShared(-1))
            luaL_error(mL, "%s",
                       ("Script state not loaded: a userdata whose metatable is not its own at " + PathText())
                           .c_str());
        mGuard.NoteMetatable(-1);
        CheckSavable(userdata, index, openMetatable);
        lua_setmetatable(mL, userdata); // ... userdata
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
    std::vector<TSavedCode> mCodes;    // each code read in full, by its number
    // Each group whose closures were made up front, in the order of their tags: the linker's number (from 1,
    // in kLinked) and where its closures start in the linker's table (from 0).
    struct TPremade
    {
        int mLinker;
        int mFirst;
    };
    std::vector<TPremade> mPremade;
    bool mPremadeTooLarge = false; // whether they stopped for what Lua would read
    size_t mNextGroup = 0;         // the next group's number, in the order of their tags

    std::map<std::string, int> mMakers; // each linker made for PushClosures, by its code, sources and cells
    // The maker of lone closures of each code (by number), from version 3 on: its place in kMakers and
    // kPools (0 before it is made), the closures of its pool taken and made, and all it made.
    struct TLoneMaker
    {
        int mSlot = 0;
        int mNext = 0;
        int mSize = 0;
        int mMade = 0;
    };
    std::vector<TLoneMaker> mLoneMakers;
    int mMakerSlots = 0; // the places taken in kMakers
    TPersistBlobScan mScan;
    size_t mNextTable = 0;        // the next table of the scan's
    std::vector<int> mOpenTables; // indices of the tables whose pairs are being read, ascending
    struct TLateMetatable
    {
        int mIndex;
        std::string mPath;
    };
    std::vector<TLateMetatable> mLateMetatables; // values whose metatable was still being read
};

// The unpersister's run, protected: arguments 1 the permanents, 2 the blob, 3 the table of the values made,
// 4 the guard (light userdata). Pushes the saved value. A container of the loader's own that lacks memory is
// Lua's lack of memory.
int RunUnpersister(lua_State* L)
{
    return RunNamingLackOfMemory(L,
                                 [](lua_State* L)
                                 {
                                     TPersistBlob* blob = static_cast<TPersistBlob*>(lua_touserdata(L, 2));
                                     CSavedCodeGuard* guard =
                                         static_cast<CSavedCodeGuard*>(lua_touserdata(L, 4));
                                     guard->Start();
                                     CUnpersister(L, *blob, *guard).Run();
                                     return 1;
                                 });
}

int Unpersist(lua_State* L);
} // namespace

int UnpersistLuaValue(lua_State* L)
{
    return RunNamingLackOfMemory(L, &Unpersist);
}

namespace
{
int Unpersist(lua_State* L)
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
    std::string refusal;
    // The finalizers are disarmed whatever lacks memory here.
    bool lacksMemory = false;
    try
    {
        refusal = guard.GetRefusal();
        if (status == 0 && refusal.empty())
            refusal = guard.FindSharedChange();
    }
    catch (const std::bad_alloc&)
    {
        lacksMemory = true;
    }
    if (status != 0 || !refusal.empty() || lacksMemory || thrownAway)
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
    if (lacksMemory)
        return RaiseLuaLackOfMemory(L);
    if (!refusal.empty())
    {
        lua_pushlstring(L, refusal.data(), refusal.size()); // ... refusal
        return lua_error(L);
    }
    if (status != 0)
        return lua_error(L);
    return 1;
}
} // namespace

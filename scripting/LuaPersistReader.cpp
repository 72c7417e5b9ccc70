#include "scripting/LuaPersist.h"

#include "core/Random.h"
#include "core/StringUtils.h"
#include "scripting/LuaChunk.h"
#include "scripting/LuaClosureMaker.h"
#include "scripting/LuaPersistFormat.h"
#include "scripting/SavedCodeGuard.h"
#include "scripting/UpvalueGroups.h"

#include <lauxlib.h>
#include <lua.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <string>
#include <vector>

// The reader of a saved state (UnpersistLuaValue, LuaPersist.h): the value a blob of the format
// LuaPersistFormat.h describes, made again in a Lua state.

namespace
{
class CUnpersister final : public ISavedStateReader
{
public:
    // Stack: 1 permanents, 2 the blob, 3 an empty table for the values made (index -> value).
    CUnpersister(lua_State* L, TPersistBlob& ioBlob, CSavedCodeGuard& ioGuard)
        : mL(L), mBlob(ioBlob), mData(ioBlob.mData), mSize(ioBlob.mSize), mGuard(ioGuard),
          mClosures(L, *this, ioBlob.mData, ioBlob.mSize, mScan)
    {
    }

    // Leaves the saved value on top.
    void Run()
    {
        lua_settop(mL, 3);      // 1 2 refs
        lua_pushnil(mL);        // 1 2 refs codeStrings
        mClosures.PushTables(); // 1 2 refs codeStrings makers pools linked
        if (Remaining() < sizeof(kPersistMagic) ||
            std::memcmp(mData, kPersistMagic, sizeof(kPersistMagic)) != 0)
            luaL_error(mL, "Script state not loaded: not a saved script state");
        mPosition = sizeof(kPersistMagic);
        mVersion = ReadU32();
        if (mVersion < kPersistFirstVersion || mVersion > kPersistVersion)
            luaL_error(mL, "Script state not loaded: unknown version");
        mClosures.SetVersion(mVersion);
        // The scan decides what reads whole, for this reader as for the check's: the root is the globals'
        // table, which the saver writes as a table (no permanent, no value made on load). The reader reads
        // no value where the scan stopped, and refuses what it did not read whole at its end at the latest;
        // short of that, a damaged blob is refused for what the reader finds.
        if (mBlob.mScan && mBlob.mScan->mData == mData && mBlob.mScan->mSize == mSize)
        {
            mScan = std::move(*mBlob.mScan);
            *mBlob.mScan = TPersistBlobScan();
        }
        else
            ScanPersistBlob(mData, mSize, true, mScan);
        RefuseCostly();
        mGuard.AllowSteps(mScan.mCost.GetWalked());
        PremakeStrings();
        mClosures.PremakeGroups();
        ReadValue(0);
        if (mPosition != mSize || !mScan.mWhole || !lua_istable(mL, -1))
            Damaged();
        CheckLateMetatables();
    }

private:
    enum
    {
        kPermanents = 1,
        kRefs = 3,        // index -> value
        kCodeStrings = 4, // the strings of the functions' code, made up front; the closure maker's tables follow
                          // (CLuaClosureMaker::PushTables)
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

    void Damaged() override
    {
        luaL_error(mL, "%s",
                   FormatString("Script state not loaded: damaged data at byte %u", mPosition).c_str());
    }
    void DamagedCode() override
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
    void CheckTime() override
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
            PushString(text);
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

    // Makes, before any value, every string of the blob and of its functions' code in the order the scan gives
    // them (TPersistBlobScan::mStrings), which puts the strings of one hash together: a string value at its
    // index in the table of the values made, which keeps it, a string of code in a table that keeps it until
    // Lua finds it loading the code.
    void PremakeStrings()
    {
        lua_createtable(mL, static_cast<int>(std::min<uint32_t>(mScan.mValueCount, INT_MAX)), 0); // ... refs
        lua_replace(mL, kRefs);
        lua_newtable(mL); // ... codeStrings
        lua_replace(mL, kCodeStrings);
        int codeStrings = 0;
        uint32_t toClock = kValuesPerTimeCheck;
        for (const TPersistBlobScan::TString& string : mScan.mStrings)
        {
            lua_pushlstring(mL, reinterpret_cast<const char*>(mData + string.mTextAt), string.mLength);
            if (string.mIndex == TPersistBlobScan::kCodeString)
                lua_rawseti(mL, kCodeStrings, ++codeStrings);
            else
                lua_rawseti(mL, kRefs, static_cast<int>(string.mIndex) + 1);
            const bool look = --toClock == 0 || string.mLength >= kLongString;
            if (toClock == 0)
                toClock = kValuesPerTimeCheck;
            // Late, it names the value or the function whose string it makes.
            if (look && mGuard.IsLate())
                luaL_error(mL, "%s", mGuard.GetLateRefusal(PersistPathAt(mData, mSize, string.mAt)).c_str());
        }
        std::vector<TPersistBlobScan::TString>().swap(mScan.mStrings);
    }

    // Pushes the string of these bytes, made up front (PremakeStrings), with the next index.
    void PushString(const TChunk& iText)
    {
        if (mNextIndex >= INT_MAX)
            Damaged();
        lua_rawgeti(mL, kRefs, mNextIndex + 1); // ... string
        if (lua_type(mL, -1) == LUA_TSTRING && lua_objlen(mL, -1) == iText.mSize)
        {
            ++mNextIndex;
            return;
        }
        // Past where the scan stopped in a damaged blob.
        lua_pop(mL, 1);
        lua_pushlstring(mL, iText.mData, iText.mSize);
        Register();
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

    // Refuses, before any value is made, a blob whose load would spend more than a load may (CLuaLoadCost),
    // naming the table or the string where the scan found that it passes the bound.
    void RefuseCostly()
    {
        const std::string refusal = PersistCostlyRefusal(mScan);
        if (!refusal.empty())
            luaL_error(mL, "%s", refusal.c_str());
    }

    // A table made at the size its keys call for, so that no insert rehashes it (LuaTableKeys.h). A pair
    // whose value is nil sets nothing, as in Lua, and takes no node (where Lua would chain keys through it).
    void ReadTable(int iDepth)
    {
        Enter(iDepth);
        if (mNextTable >= mScan.mTables.size())
            Damaged();
        const size_t number = mNextTable++;
        const TLuaTableSize size = mScan.mTables[number];
        lua_createtable(mL, static_cast<int>(size.mArray), static_cast<int>(size.mHash)); // ... table
        Register();
        const int table = lua_gettop(mL);
        const int index = mNextIndex;
        mOpenTables.push_back(index);
        const bool openMetatable = ReadMetatable(iDepth); // ... table metatable
        if (!lua_isnil(mL, -1) && !lua_istable(mL, -1))
            Damaged();
        // A table filled grouped, in an order other than the blob's, keeps its pairs at 1..2n of a table of
        // its own until they are all read.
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
            const bool nilValue = Remaining() != 0 && mData[mPosition] == TagNil;
            {
                CStep step(*this, Key(lua_gettop(mL)));
                ReadValue(iDepth + 1); // ... table metatable key value
            }
            // A nil value sets nothing. In a table filled grouped, one made on load keeps its place among
            // the pairs, as the scan counted it by its tag, and FillGrouped skips it.
            if (lua_isnil(mL, -1) && (!grouped || nilValue))
            {
                lua_pop(mL, 2); // ... table metatable
                continue;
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
            if (lua_isnil(mL, -1))
                lua_pop(mL, 2); // ...
            else
                lua_rawset(mL, iTable); // ...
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
        mClosures.AddCode();
        return saved;
    }

    void ReadFunction(int iDepth)
    {
        Enter(iDepth);
        const TSavedCode saved = ReadCode(iDepth);
        const TChunk& stored = saved.mCode;
        // A function with cells of its own.
        const int upvalues = ChunkUpvalueCount(reinterpret_cast<const uint8_t*>(stored.mData), stored.mSize);
        mClosures.PushLoneClosure(saved, upvalues); // ... function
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

    void ReadEnvironment(int iFunction, int iDepth)
    {
        CStep step(*this, Label("<environment>"));
        ReadValue(iDepth + 1); // ... environment
        if (!lua_istable(mL, -1))
            Damaged();
        lua_setfenv(mL, iFunction); // ...
    }

    // Functions sharing upvalue cells: made up front (CLuaClosureMaker::PremakeGroups), then the cells get
    // their values through the first member that has each.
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
        if (!mClosures.IsPremade(group))
        {
            if (mClosures.IsPremadeTooLarge())
                luaL_error(mL, "%s",
                           (std::string(kSavedStateRefusal) +
                            "holds functions sharing upvalues whose code would take far more memory to load "
                            "than the save holds, at " +
                            PathText())
                               .c_str());
            Damaged();
        }
        // The members' closures lie at first + 1..count of the linker's table.
        const int first = mClosures.PushPremade(group); // ... made
        const int made = lua_gettop(mL);
        std::vector<std::pair<uint32_t, int>> owners(cellCount, {count, 0}); // member, upvalue number
        for (uint32_t member = count; member-- > 0;)
        {
            for (size_t number = memberCells[member].size(); number-- > 0;)
                owners[memberCells[member][number]] = {member, static_cast<int>(number + 1)};
        }
        for (uint32_t member = 1; member <= count; ++member)
        {
            lua_rawgeti(mL, made, first + static_cast<int>(member)); // ... made function
            mClosures.CheckUpvalueNames(-1);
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
    std::vector<TSavedCode> mCodes; // each code read in full, by its number
    size_t mNextGroup = 0;          // the next group's number, in the order of their tags
    TPersistBlobScan mScan;
    CLuaClosureMaker mClosures;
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
    guard.SetLoadTimed(blob->mRunsCode);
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

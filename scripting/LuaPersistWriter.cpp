#include "scripting/LuaPersist.h"

#include "core/MemoryStream.h"
#include "core/StringUtils.h"
#include "scripting/LuaChunk.h"
#include "scripting/LuaClosureLayout.h"
#include "scripting/LuaPersistFormat.h"
#include "scripting/LuaTableKeys.h"
#include "scripting/PointerIndices.h"
#include "scripting/UpvalueGroups.h"

#include <lauxlib.h>
#include <lua.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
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

// A hash of bytes, eight at a time: cheap beside what lua_dump costs to give them.
uint64_t HashBytes(const uint8_t* iData, size_t iSize)
{
    constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15u;
    uint64_t hash = iSize;
    size_t at = 0;
    for (; at + sizeof(uint64_t) <= iSize; at += sizeof(uint64_t))
    {
        uint64_t word = 0;
        std::memcpy(&word, iData + at, sizeof(word));
        hash = (hash ^ word) * kMultiplier;
        hash ^= hash >> 29;
    }
    for (; at < iSize; ++at)
        hash = (hash ^ iData[at]) * kMultiplier;
    return hash ^ (hash >> 32);
}

class CPersister
{
public:
    // Stack: 1 inverted permanents, 2 root. iAsMade: no __persist function is called, and every table and
    // userdata is written as it is (a userdata with its bytes and its metatable, or none).
    CPersister(lua_State* L, bool iAsMade) : mL(L), mAsMade(iAsMade) {}

    // Appends the blob to ioOut. A pass walks the values and writes them, then calls the __persist functions
    // of the values it met whose functions had not run, and learns
    // which functions share upvalue cells. When it wrote one of those apart (not knowing better yet) or
    // called a __persist function, another pass follows, written from the same place over what the last one
    // wrote. A failure leaves ioOut as it was.
    void Run(CMemoryStream& ioOut)
    {
        lua_settop(mL, 2);
        mRootIsGlobals = lua_rawequal(mL, kRoot, LUA_GLOBALSINDEX) != 0;
        for (int slot = kReplacements; slot <= kPending; ++slot)
            lua_newtable(mL);
        lua_pushliteral(mL, "__persist");
        ioOut.Seek(0, CStream::SeekEnd);
        CCutBack cutBack(ioOut);
        mOut = &ioOut;
        for (mPass = 1;; ++mPass)
        {
            BeginPass(cutBack.GetSize());
            Write(kPersistMagic, sizeof(kPersistMagic));
            WriteU32(kPersistVersion);
            WriteValue(kRoot, 0);
            CallPersist();
            // What a pass wrote holds when it met no function the pass before did not sort (or none shares
            // a cell with another) and no __persist function ran: what those change shows in the next pass,
            // which calls them no more.
            const bool learned = mUnknownMet && Learn();
            if (!learned && !mPersistPending)
                break;
            // Each pass met values whose __persist had not run yet: the last one it called names them.
            if (mPass == kMaxPasses && mPersistPending)
                RefuseAt("a __persist function that keeps adding values to save", mLastPersistPath);
            if (mPass == kMaxPasses)
                luaL_error(mL, "Script state not saved: the values changed while they were saved");
        }
        if (!Flush())
            RaiseNoRoom();
        if (!mAsMade)
            RefuseCostly(cutBack.GetSize());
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
        kRefs = 6,           // value -> index, this pass, but for strings (mStringIndices); a permanent not
                             // met yet -> its name
        kFunctions = 7,      // number -> each Lua function this pass wrote
        kStrings = 8,        // number -> each string value this pass wrote, which keeps it (and its address)
                             // alive; a source name lives in its function, which kFunctions or
                             // kKnownFunctions keeps
        kPathValues = 9,     // number -> the keys and functions that the kept steps of paths name (TNode)
        kPending = 10,       // number -> each value this pass met whose __persist function has not run
        kPersistName = 11,   // "__persist", made before the walk (PushPersistField)
    };
    static constexpr int kMaxPasses = 4;
    // Bytes that are gathered before they are written (Write).
    static constexpr size_t kFewBytes = 256;

    // One step of the path from the root to the value being written, while it lives: a label, a table key at
    // a stack index (itself, or the value under it), an upvalue of the function at a stack index, or a kept
    // path (TNode). Told as text only when a save is refused.
    enum EStep : uint8_t
    {
        StepLabel,
        StepKey,   // the key itself: "<key [3]>"
        StepValue, // the value under the key: "[3]"
        StepUpvalue,
        StepNode, // the kept path mIndex (-1: the root); the steps before it do not count
    };
    struct TStep
    {
        EStep mKind;
        const char* mLabel;
        int mIndex;  // the key's or the function's stack index; the node of StepNode
        int mNumber; // the upvalue's number
        int mNode;   // the node that keeps it once a path through it was kept; -1 before (and for StepNode)
    };
    // A step kept past its life, for the path of a function met before (a group member written where
    // another one was met, or one whose group is refused): its key or function lies at mSlot in kPathValues.
    struct TNode
    {
        int mParent; // -1 at the root
        EStep mKind;
        const char* mLabel;
        int mSlot;
        int mNumber;
    };

    // Names one step of the path from the root while it lives.
    class CStep
    {
    public:
        CStep(CPersister& iOwner, const TStep& iStep) : mOwner(iOwner) { mOwner.mSteps.push_back(iStep); }
        ~CStep() { mOwner.mSteps.pop_back(); }
        CStep(const CStep&) = delete;
        CStep& operator=(const CStep&) = delete;

    private:
        CPersister& mOwner;
    };
    // Puts the kept path of a group member met elsewhere in place while it lives; kPathHere keeps the path
    // as it is (the member met here).
    static constexpr int kPathHere = -2;
    class CPathScope
    {
    public:
        CPathScope(CPersister& iOwner, int iNode) : mOwner(iOwner), mActive(iNode != kPathHere)
        {
            if (mActive)
                mOwner.mSteps.push_back(Node(iNode));
        }
        ~CPathScope()
        {
            if (mActive)
                mOwner.mSteps.pop_back();
        }
        CPathScope(const CPathScope&) = delete;
        CPathScope& operator=(const CPathScope&) = delete;

    private:
        CPersister& mOwner;
        bool mActive;
    };
    static TStep Label(const char* iLabel) { return {StepLabel, iLabel, 0, 0, -1}; }
    static TStep KeyStep(EStep iKind, int iKey) { return {iKind, nullptr, iKey, 0, -1}; }
    static TStep Upvalue(int iFunction, int iNumber)
    {
        return {StepUpvalue, nullptr, iFunction, iNumber, -1};
    }
    static TStep Node(int iNode) { return {StepNode, nullptr, iNode, 0, -1}; }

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
        // Fills in the code's length, all of the code in the stream; raises when lua_dump failed (iStatus) or
        // gave no whole chunk.
        void Finish(int iStatus)
        {
            if (mUnexpected || (iStatus == 0 && mPhase != PhaseCode))
                luaL_error(mOwner.mL, "Script state not saved: unexpected function code");
            if (iStatus != 0 || mCodeSize > UINT32_MAX || !mOwner.Flush())
                mOwner.RaiseNoRoom();
            const uint32_t length = static_cast<uint32_t>(mCodeSize);
            std::memcpy(mOwner.mOut->GetData() + mLengthAt, &length, sizeof(length));
        }
        uint32_t GetFunctionIndex() const { return mFunctionIndex; }
        const char* GetSource() const { return mSource; }
        // Where the code's bytes lie in the blob, and how many.
        uint32_t GetCodeAt() const { return mLengthAt + sizeof(uint32_t); }
        uint32_t GetCodeSize() const { return static_cast<uint32_t>(mCodeSize); }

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
            return mOwner.Append(iData, iSize);
        }
        // Writes the source value, the function's index taken after it, and the start of the code: its length
        // to be filled in, the header and an empty source name.
        bool Begin(const char* iSource, size_t iLength)
        {
            mSource = iSource;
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
        const char* mSource = nullptr;
        bool mUnexpected = false;
        uint32_t mFunctionIndex = 0;
        uint32_t mLengthAt = 0; // where the code's length lies in the blob
        size_t mCodeSize = 0;
    };

    // A value met whose __persist function has not run: where it was met, how deep, and its index.
    struct TPending
    {
        int mNode;
        int mDepth;
        uint32_t mIndex;
    };

    // A function's code written in full this pass: its source name's bytes (the string's own) and where its
    // bytes lie in the blob.
    struct TCode
    {
        const char* mSource;
        uint32_t mAt;
        uint32_t mSize;
    };

    // Starts a pass at byte iStart of the stream.
    void BeginPass(uint32_t iStart)
    {
        mGatheredSize = 0;
        mOut->Truncate(iStart);
        if (mRootIsGlobals)
        {
            // The globals as they are now, after what the __persist functions of the last pass changed.
            lua_newtable(mL);                            // ... root
            CopyPairs(LUA_GLOBALSINDEX, lua_gettop(mL)); // ... root
            lua_replace(mL, kRoot);                      // ...
        }
        // The permanents are found where the values met are: one look for each.
        lua_newtable(mL);                       // ... refs
        CopyPairs(kPermanents, lua_gettop(mL)); // ... refs
        lua_replace(mL, kRefs);                 // ...
        lua_newtable(mL);
        lua_replace(mL, kFunctions);
        lua_newtable(mL);
        lua_replace(mL, kStrings);
        mStringIndices.Clear();
        mKeptStrings = 0;
        mCodes.clear();
        mCodesByHash.clear();
        mCodesByPrototype.clear();
        mNextIndex = 0;
        mFunctionCount = 0;
        mFunctionNodes.clear();
        mUnknownMet = false;
        mPersistPending = false;
        mBuilding.clear();
        lua_newtable(mL);
        lua_replace(mL, kPending);
        mPending.clear();
    }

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

    // The text of a step of kind iKind whose key or function is at iIndex.
    std::string StepText(EStep iKind, const char* iLabel, int iIndex, int iNumber) const
    {
        switch (iKind)
        {
        case StepLabel:
            return iLabel;
        case StepKey:
            return "<key " + PersistKeyText(mL, iIndex) + ">";
        case StepValue:
            return PersistKeyText(mL, iIndex);
        default:
        {
            const char* name = lua_getupvalue(mL, iIndex, iNumber); // ... value?
            std::string text = std::string("<upvalue ") + (name && name[0] ? name : "?") + ">";
            if (name)
                lua_pop(mL, 1); // ...
            return text;
        }
        }
    }
    // Appends the texts of the kept path iNode, from the root.
    void AppendNodeTexts(int iNode, std::vector<std::string>& ioTexts) const
    {
        const size_t first = ioTexts.size();
        for (int node = iNode; node >= 0; node = mNodes[node].mParent)
        {
            const TNode& kept = mNodes[node];
            if (kept.mKind == StepLabel)
            {
                ioTexts.push_back(kept.mLabel);
                continue;
            }
            lua_rawgeti(mL, kPathValues, kept.mSlot); // ... key or function
            ioTexts.push_back(StepText(kept.mKind, nullptr, lua_gettop(mL), kept.mNumber));
            lua_pop(mL, 1); // ...
        }
        std::reverse(ioTexts.begin() + static_cast<std::ptrdiff_t>(first), ioTexts.end());
    }
    std::string NodeText(int iNode) const
    {
        std::vector<std::string> texts;
        AppendNodeTexts(iNode, texts);
        return PersistPathText(texts);
    }
    std::string PathText() const
    {
        size_t from = mSteps.size();
        while (from > 0 && mSteps[from - 1].mKind != StepNode)
            --from;
        std::vector<std::string> texts;
        if (from > 0)
            AppendNodeTexts(mSteps[from - 1].mIndex, texts);
        for (size_t i = from; i < mSteps.size(); ++i)
        {
            const TStep& step = mSteps[i];
            texts.push_back(StepText(step.mKind, step.mLabel, step.mIndex, step.mNumber));
        }
        return PersistPathText(texts);
    }
    // Keeps the path as it is now (the steps not kept yet, with their keys and functions); its node, -1 for
    // the root.
    int KeepPath()
    {
        auto nodeOf = [this](size_t iStep)
        {
            const TStep& step = mSteps[iStep];
            return step.mKind == StepNode ? step.mIndex : step.mNode;
        };
        size_t first = mSteps.size();
        while (first > 0 && mSteps[first - 1].mKind != StepNode && mSteps[first - 1].mNode < 0)
            --first;
        for (size_t i = first; i < mSteps.size(); ++i)
        {
            TStep& step = mSteps[i];
            TNode node = {i == 0 ? -1 : nodeOf(i - 1), step.mKind, step.mLabel, 0, step.mNumber};
            if (step.mKind != StepLabel)
            {
                lua_pushvalue(mL, step.mIndex);                  // ... key or function
                lua_rawseti(mL, kPathValues, ++mPathValueCount); // ...
                node.mSlot = mPathValueCount;
            }
            step.mNode = static_cast<int>(mNodes.size());
            mNodes.push_back(node);
        }
        return mSteps.empty() ? -1 : nodeOf(mSteps.size() - 1);
    }

    void RefuseAt(const char* iWhat, const std::string& iPath)
    {
        luaL_error(mL, "%s", FormatString("Script state not saved: %s at %s", iWhat, iPath.c_str()).c_str());
    }
    void Refuse(const char* iWhat) { RefuseAt(iWhat, PathText()); }

    // Appends what was gathered to the blob; false when it cannot take the bytes.
    bool Flush()
    {
        const uint32_t size = mGatheredSize;
        mGatheredSize = 0;
        return size == 0 || mOut->Write(mGathered, size);
    }
    // Appends to the blob straight, after what was gathered; false when it cannot take the bytes.
    bool Put(const void* iData, size_t iLength)
    {
        return Flush() && iLength <= UINT32_MAX && mOut->Write(iData, static_cast<uint32_t>(iLength));
    }
    // Appends to the blob: a few bytes are gathered first, so that each small value costs no write of the
    // stream; more go straight, not copied twice. False when it cannot take the bytes.
    bool Append(const void* iData, size_t iLength)
    {
        if (iLength == 0) // lua_dump hands over empty pieces without their bytes
            return true;
        if (iLength <= kFewBytes && iLength <= sizeof(mGathered) - mGatheredSize)
        {
            std::memcpy(mGathered + mGatheredSize, iData, iLength);
            mGatheredSize += static_cast<uint32_t>(iLength);
            return true;
        }
        return Put(iData, iLength);
    }
    void Write(const void* iData, size_t iLength)
    {
        if (!Append(iData, iLength))
            RaiseNoRoom();
    }
    // Raises for bytes the blob could not take: a stream still open has no room left in the 4 GiB a saved
    // game's lengths can tell, one that closed lacked the memory.
    void RaiseNoRoom()
    {
        luaL_error(mL, mOut->IsOpen() ? "Script state not saved: more than a saved game can hold (4 GiB)"
                                      : "Script state not saved: not enough memory");
    }
    void WriteByte(uint8_t iByte) { Write(&iByte, 1); }
    void WriteU32(uint32_t iValue) { Write(&iValue, sizeof(iValue)); }
    // A tag and a u32, at once.
    void WriteTagged(uint8_t iTag, uint32_t iValue)
    {
        uint8_t bytes[1 + sizeof(iValue)] = {iTag};
        std::memcpy(bytes + 1, &iValue, sizeof(iValue));
        Write(bytes, sizeof(bytes));
    }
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
        if (lua_type(mL, iIndex) == LUA_TSTRING)
        {
            mStringIndices.Add(lua_tostring(mL, iIndex), mNextIndex++);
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

    // A reference to a value met before, or a permanent (indexed on first use); false for a new value, which
    // is no string.
    bool WriteKnown(int iIndex)
    {
        lua_pushvalue(mL, iIndex); // ... value
        lua_rawget(mL, kRefs);     // ... index or name?
        const int type = lua_type(mL, -1);
        if (type == LUA_TNUMBER)
        {
            const uint32_t index = static_cast<uint32_t>(lua_tonumber(mL, -1));
            lua_pop(mL, 1); // ...
            // The loader makes such a value only after its function: the function cannot hold it.
            if (std::find(mBuilding.begin(), mBuilding.end(), index) != mBuilding.end())
                Refuse("a value reached from the function its own __persist gave");
            WriteTagged(TagReference, index);
            return true;
        }
        if (type == LUA_TSTRING)
        {
            size_t length = 0;
            const char* name = lua_tolstring(mL, -1, &length);
            Register(iIndex);
            WriteByte(TagPermanent);
            WriteBytes(name, length);
            lua_pop(mL, 1); // ...
            return true;
        }
        lua_pop(mL, 1); // ...
        return false;
    }

    // Strings are indexed too: a script's text, the source of each of its functions, is written once.
    void WriteString(int iIndex)
    {
        size_t length = 0;
        const char* text = lua_tolstring(mL, iIndex, &length);
        uint32_t index = 0;
        if (mStringIndices.Find(text, index))
        {
            WriteTagged(TagReference, index);
            return;
        }
        Register(iIndex);
        if (length > UINT32_MAX)
            Refuse("a string longer than 4 GiB");
        WriteTagged(TagString, static_cast<uint32_t>(length));
        Write(text, length);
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
            uint8_t bytes[1 + sizeof(double)] = {TagNumber};
            const double value = lua_tonumber(mL, iIndex);
            std::memcpy(bytes + 1, &value, sizeof(value));
            Write(bytes, sizeof(bytes));
            return;
        }
        case LUA_TSTRING:
            WriteString(iIndex);
            return;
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
        if (!PushPersistField(iIndex)) // ... persist
            return false;
        const bool userdata = lua_type(mL, iIndex) == LUA_TUSERDATA;
        const int kind = lua_type(mL, -1);
        const bool on = lua_toboolean(mL, -1) != 0;
        const bool cFunction = lua_iscfunction(mL, -1) != 0;
        lua_pop(mL, 1); // ...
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

    // Pushes the __persist field (read raw) of the metatable of the value at iIndex, an absolute index;
    // false, pushing nothing, for a value without a metatable. It allocates nothing, as nothing in a walk
    // may: an allocation can step the collector, whose finalizers are script code that may change a table
    // lua_next is walking.
    bool PushPersistField(int iIndex)
    {
        if (!lua_getmetatable(mL, iIndex)) // ... metatable?
            return false;
        lua_pushvalue(mL, kPersistName); // ... metatable "__persist"
        lua_rawget(mL, -2);              // ... metatable persist
        lua_remove(mL, -2);              // ... persist
        return true;
    }

    // The function __persist gave for the value at iIndex, written in its place. __persist is called once for
    // all passes, after the walk of the pass that first met the value (CallPersist): no code runs while
    // tables are walked (no __persist function, and no finalizer, as the walk allocates nothing that could
    // step the collector), which a change of the table walked would break. That pass writes nil in its place
    // and is written again.
    void WriteMade(int iIndex, int iDepth)
    {
        Enter(iDepth);
        Register(iIndex);
        WriteByte(TagMade);
        lua_pushvalue(mL, iIndex);     // ... value
        lua_rawget(mL, kReplacements); // ... function?
        if (lua_isnil(mL, -1))
        {
            lua_pop(mL, 1); // ...
            mPersistPending = true;
            lua_pushvalue(mL, iIndex);                                        // ... value
            lua_rawseti(mL, kPending, static_cast<int>(mPending.size() + 1)); // ...
            mPending.push_back({KeepPath(), iDepth, mNextIndex - 1});
            WriteByte(TagNil);
            return;
        }
        WriteMadeFunction(mNextIndex - 1, iDepth);
        lua_pop(mL, 1); // ...
    }
    // The function on top, which __persist gave for the value of index iIndex.
    void WriteMadeFunction(uint32_t iIndex, int iDepth)
    {
        mBuilding.push_back(iIndex);
        CStep step(*this, Label("<__persist>"));
        WriteValue(-1, iDepth + 1);
        mBuilding.pop_back();
    }

    // Calls the __persist functions of the values this pass met whose functions had not run, in the order
    // met, and walks what each gives (into this pass, which is written again), so that the __persist
    // functions of the values reached from it run in this pass too.
    void CallPersist()
    {
        for (size_t i = 0; i < mPending.size(); ++i)
        {
            const TPending pending = mPending[i];
            lua_rawgeti(mL, kPending, static_cast<int>(i + 1)); // ... value
            const int value = lua_gettop(mL);
            CPathScope scope(*this, pending.mNode);
            // An earlier one may have changed its metatable: the next pass sees it as it is.
            if (!PushPersistField(value)) // ... value persist?
            {
                lua_pop(mL, 1); // ...
                continue;
            }
            if (!lua_isfunction(mL, -1))
            {
                lua_pop(mL, 2); // ...
                continue;
            }
            lua_pushvalue(mL, value); // ... value persist value
            lua_call(mL, 1, 1);       // ... value function?
            // Only the last pass's is told.
            if (mPass == kMaxPasses)
                mLastPersistPath = PathText();
            if (!lua_isfunction(mL, -1))
                Refuse(
                    FormatString("a %s whose __persist gave no function", luaL_typename(mL, value)).c_str());
            lua_pushvalue(mL, value);      // ... value function value
            lua_pushvalue(mL, -2);         // ... value function value function
            lua_rawset(mL, kReplacements); // ... value function
            WriteMadeFunction(pending.mIndex, pending.mDepth);
            lua_pop(mL, 2); // ...
        }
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
            CStep step(*this, Label("<metatable>"));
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
            CStep step(*this, Label("<metatable>"));
            WriteValue(-1, iDepth + 1);
            lua_pop(mL, 1); // ...
        }
        else
        {
            WriteByte(TagNil);
        }
        // The pairs as lua_next gives them: nothing runs meanwhile that could change the table. Each key lies
        // where the last one did: one step names them all in turn.
        {
            lua_pushnil(mL); // ... nil
            const int key = lua_gettop(mL);
            CStep step(*this, KeyStep(StepKey, key));
            const size_t at = mSteps.size() - 1;
            while (lua_next(mL, iIndex) != 0)
            {
                // ... key value
                mSteps[at] = KeyStep(StepKey, key);
                WriteValue(key, iDepth + 1);
                mSteps[at] = KeyStep(StepValue, key);
                WriteValue(key + 1, iDepth + 1);
                lua_pop(mL, 1); // ... key
            }
        }
        WriteByte(TagNil);
    }

    // Refuses the blob written from iStart on when its load would spend more than a load may, as the loader's
    // scan counts it: the game says so when it saves, naming the table or the string where the count passes
    // the bound, rather than writing a save that would not load. (What a load made is refused by the game's
    // own load of it.)
    void RefuseCostly(uint32_t iStart)
    {
        TPersistBlobScan scan;
        CountPersistBlobCost(mOut->GetData() + iStart, mOut->GetSize() - iStart, scan);
        if (scan.mCostly == TPersistBlobScan::NotCostly)
            return;
        const char* const what = scan.mCostly == TPersistBlobScan::CostlyTable
                                     ? "a table whose keys would take too long to insert"
                                     : "strings that would take too long to make";
        luaL_error(
            mL, "%s",
            FormatString("Script state not saved: %s when it is loaded at %s", what, scan.mCostlyPath.c_str())
                .c_str());
    }

    // Adds the Lua function at iIndex to those this pass wrote, under the path it was met at when it has
    // upvalues (iUpvalues): only such a function can be in a group, whose members are told by their paths.
    void NoteFunction(int iIndex, bool iUpvalues)
    {
        mFunctionNodes.push_back(iUpvalues ? KeepPath() : -1);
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
        NoteFunction(iIndex, info.nups > 0);
        WriteCode(iIndex, true);
        WriteByte(static_cast<uint8_t>(info.nups));
        for (int number = 1; number <= info.nups; ++number)
            WriteUpvalue(iIndex, number, iDepth);
        WriteEnvironment(iIndex, iDepth);
    }

    // The source name as a value, then the code, as lua_dump gives them (CCodeWriter); or, for code written
    // before in this pass (closures of one function), a reference to it. The source name (for a handler or a
    // script, the whole text that defined the function) goes apart as a string value, so that the functions
    // of one text share it; the code keeps an empty one. With iRegister the function is indexed between the
    // two (or after the reference), as the loader of a single function can index it only once it has the
    // code. A function whose prototype was met before in this pass is a closure of its function: its code is
    // not dumped again, so that a save dumps each distinct code once, however many closures of it it holds.
    void WriteCode(int iIndex, bool iRegister)
    {
        iIndex = PersistAbsoluteIndex(mL, iIndex);
        const void* prototype = LuaFunctionPrototype(mL, iIndex);
        if (prototype)
        {
            const auto known = mCodesByPrototype.find(prototype);
            if (known != mCodesByPrototype.end())
            {
                WriteTagged(TagCodeReference, known->second);
                if (iRegister)
                    SetIndex(iIndex, mNextIndex++);
                return;
            }
        }
        if (!Flush())
            RaiseNoRoom();
        const uint32_t start = mOut->GetSize();
        CCodeWriter code(*this, iRegister);
        lua_pushvalue(mL, iIndex); // ... function
        const int status = lua_dump(mL, &CCodeWriter::Write, &code);
        lua_pop(mL, 1); // ...
        code.Finish(status);
        const uint32_t number = ShareCode(start, code);
        if (prototype)
            mCodesByPrototype.emplace(prototype, number);
        if (iRegister)
            SetIndex(iIndex, code.GetFunctionIndex());
    }

    // Puts a reference in place of the code just written from byte iStart on, when the same code of the same
    // source was written before; else numbers it. Returns the code's number. Functions of other prototypes
    // (or any, where this Lua tells none) are found by the bytes lua_dump gives: a hash of them, then the
    // bytes and the sources compared, as the same code may stand for texts of other names. (The same source
    // has the same bytes, its string's own, and was written before: the code written over took no index.)
    uint32_t ShareCode(uint32_t iStart, const CCodeWriter& iCode)
    {
        const uint8_t* bytes = mOut->GetData() + iCode.GetCodeAt();
        const uint32_t size = iCode.GetCodeSize();
        const uint64_t hash = HashBytes(bytes, size);
        const auto same = mCodesByHash.equal_range(hash);
        for (auto code = same.first; code != same.second; ++code)
        {
            const TCode& written = mCodes[code->second];
            if (written.mSource == iCode.GetSource() && written.mSize == size &&
                std::memcmp(mOut->GetData() + written.mAt, bytes, size) == 0)
            {
                mOut->Truncate(iStart);
                WriteTagged(TagCodeReference, code->second);
                return code->second;
            }
        }
        if (mCodes.size() >= UINT32_MAX)
            luaL_error(mL, "Script state not saved: not enough memory");
        const uint32_t number = static_cast<uint32_t>(mCodes.size());
        mCodesByHash.emplace(hash, number);
        mCodes.push_back({iCode.GetSource(), iCode.GetCodeAt(), size});
        return number;
    }

    // The source name of a function's code as a value: a reference when its string was written before, which
    // the address of its bytes finds, else the string. False when the blob cannot take it.
    bool PutSource(const char* iSource, size_t iLength)
    {
        const uint8_t tag[] = {TagNil, TagReference, TagString};
        if (!iSource)
            return Put(&tag[0], 1);
        uint32_t index = 0;
        if (mStringIndices.Find(iSource, index))
            return Put(&tag[1], 1) && Put(&index, sizeof(index));
        const uint32_t length = static_cast<uint32_t>(iLength);
        if (iLength > UINT32_MAX)
            return false;
        mStringIndices.Add(iSource, mNextIndex++);
        return Put(&tag[2], 1) && Put(&length, sizeof(length)) && Put(iSource, iLength);
    }

    void WriteUpvalue(int iFunction, int iNumber, int iDepth)
    {
        lua_getupvalue(mL, iFunction, iNumber); // ... upvalue
        CStep step(*this, Upvalue(iFunction, iNumber));
        WriteValue(-1, iDepth + 1);
        lua_pop(mL, 1); // ...
    }

    void WriteEnvironment(int iFunction, int iDepth)
    {
        lua_getfenv(mL, iFunction); // ... environment
        CStep step(*this, Label("<environment>"));
        WriteValue(-1, iDepth + 1);
        lua_pop(mL, 1); // ...
    }

    // The group of the function at iIndex, all its members at once: their code and upvalue cells, then (all
    // indexed) the value of each cell and each member's environment. A member other than the one met here
    // is told by the path the pass that learned met it at.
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
        auto memberPath = [&](size_t iMember)
        { return iMember == place ? kPathHere : mKnownNodes[iGroup.mMembers[iMember] - 1]; };
        for (int i = 0; i < members; ++i)
        {
            lua_rawgeti(mL, kKnownFunctions, iGroup.mMembers[i]); // ... member
            CPathScope scope(*this, memberPath(i));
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
            CPathScope scope(*this, memberPath(i));
            Register(member);
            NoteFunction(member, true);
            lua_pop(mL, 1); // ...
        }
        for (const std::pair<size_t, int>& owner : iGroup.mCellOwners)
        {
            lua_rawgeti(mL, kKnownFunctions, iGroup.mMembers[owner.first]); // ... member
            CPathScope scope(*this, memberPath(owner.first));
            WriteUpvalue(lua_gettop(mL), owner.second, iDepth);
            lua_pop(mL, 1); // ...
        }
        for (int i = 0; i < members; ++i)
        {
            lua_rawgeti(mL, kKnownFunctions, iGroup.mMembers[i]); // ... member
            CPathScope scope(*this, memberPath(i));
            WriteEnvironment(lua_gettop(mL), iDepth);
            lua_pop(mL, 1); // ...
        }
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
            luaL_error(mL, "Script state not saved: not enough memory");
        lua_pushvalue(thread, 1); // (thread) function function
        lua_xmove(thread, mL, 1); // ... function
        {
            CStep step(*this, Label("<coroutine function>"));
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
                RefuseAt("functions that share more upvalues at once than can be loaded",
                         NodeText(mFunctionNodes[group.mMembers[0] - 1]));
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
        mKnownNodes = mFunctionNodes;
        return true;
    }

    lua_State* mL;
    bool mAsMade;
    int mPass = 0;
    CPointerIndices mStringIndices; // each string this pass wrote, by the address of its bytes
    int mKeptStrings = 0;           // the strings kStrings keeps
    std::vector<TCode> mCodes;      // each code this pass wrote in full, by its number
    std::unordered_multimap<uint64_t, uint32_t> mCodesByHash;    // their numbers, by the hash of the code
    std::unordered_map<const void*, uint32_t> mCodesByPrototype; // their numbers, by the functions' prototype
    CMemoryStream* mOut = nullptr;
    uint8_t mGathered[4096]; // bytes written and not yet appended to mOut
    uint32_t mGatheredSize = 0;
    uint32_t mNextIndex = 0;
    std::vector<TStep> mSteps;
    std::vector<TNode> mNodes; // the steps kept, of every pass
    int mPathValueCount = 0;   // in kPathValues
    int mFunctionCount = 0;
    std::vector<int> mFunctionNodes; // the path of each function this pass wrote, by its number from 1
    bool mUnknownMet = false;        // a function the last pass did not sort was written
    bool mPersistPending = false;    // this pass met a value whose __persist function had not run
    std::vector<TPending> mPending;  // the values of kPending
    std::vector<uint32_t> mBuilding; // indices of values whose __persist function is being written
    std::vector<TUpvalueGroup> mGroups;
    std::vector<int> mKnownNodes;
    bool mRootIsGlobals = false;  // the root is copied from the globals at the start of each pass
    std::string mLastPersistPath; // where the last __persist function called in the last pass was met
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

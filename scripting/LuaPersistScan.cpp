#include "scripting/LuaPersist.h"

#include "scripting/LuaChunk.h"
#include "scripting/LuaPersistFormat.h"
#include "scripting/SavedCodeGuard.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <unordered_map>

// The scan of a saved state (ScanPersistBlob, LuaPersist.h): the structure of a blob of the format
// LuaPersistFormat.h describes, walked without a Lua state and without making any value. It gives the values
// indices as the loader does, so that a key that refers to a string met before is known by its hash, and
// counts what the loader would spend in the order it pays it (CLuaLoadCost). Where that passes the bound, a
// second scan, which keeps the path to the value it reads, walks the blob again up to there to tell it.

namespace
{
class CBlobScan
{
public:
    static constexpr uint32_t kNoPath = UINT32_MAX;

    // What the scan works out: the structure alone; the tables' sizes and the load's cost, kept for the
    // loader (Load) or counted only (Cost); or, tracking the path, where the value lies whose path it tells.
    enum EMode
    {
        Structure,
        Load,
        Cost,
        Tracking,
    };
    // iPathTo: where the value lies whose path a scan of mode Tracking tells (GetPath).
    CBlobScan(const uint8_t* iData, uint32_t iSize, EMode iMode, TPersistBlobScan& oScan,
              uint32_t iPathTo = kNoPath)
        : mData(iData), mSize(iSize), mSizeTables(iMode == Load || iMode == Cost), mKeep(iMode == Load),
          mPathTo(iPathTo), mTracking(iMode == Tracking), mScan(oScan)
    {
    }

    const std::string& GetPath() const { return mPath; }
    uint32_t GetCostlyAt() const { return mCostlyAt; }

    void Run()
    {
        mScan.mCost.SetBlobSize(mSize);
        uint32_t version = 0;
        if (Skip(sizeof(kPersistMagic)) && std::memcmp(mData, kPersistMagic, sizeof(kPersistMagic)) == 0 &&
            U32(version) && version >= kPersistFirstVersion && version <= kPersistVersion)
        {
            mVersion = version;
            // The root is the globals' table, which the saver writes as a table.
            mScan.mWhole =
                mPosition < mSize && mData[mPosition] == TagTable && Value(0) && mPosition == mSize;
        }
        mScan.mEnd = mPosition;
        mScan.mValueCount = static_cast<uint32_t>(mIndexed.size());
        CountStrings();
        mScan.mCost.EndStrings();
        if (!mKeep)
            std::vector<TPersistBlobScan::TString>().swap(mScan.mStrings);
    }

private:
    // The code the loader loads, up front for the groups and in turn for lone functions, in its order: its
    // strings, or its source name (mSource), and where the function's or the group's tag lies.
    struct TLoad
    {
        uint32_t mCode;
        uint32_t mAt;
        bool mSource;
    };

    bool Skip(uint32_t iLength)
    {
        if (iLength > mSize - mPosition)
            return false;
        mPosition += iLength;
        return true;
    }
    bool Byte(uint8_t& oByte)
    {
        if (mPosition == mSize)
            return false;
        oByte = mData[mPosition++];
        return true;
    }
    bool U32(uint32_t& oValue)
    {
        if (mSize - mPosition < sizeof(oValue))
            return false;
        std::memcpy(&oValue, mData + mPosition, sizeof(oValue));
        mPosition += sizeof(oValue);
        return true;
    }
    uint32_t U32At(uint32_t iPosition) const
    {
        uint32_t value = 0;
        std::memcpy(&value, mData + iPosition, sizeof(value));
        return value;
    }
    // A u32 length and that many bytes.
    bool Bytes()
    {
        uint32_t length = 0;
        return U32(length) && Skip(length);
    }
    // Gives the next index to a value of the tag, a string by where its length lies.
    void Index(uint8_t iTag, uint32_t iStringAt = 0)
    {
        if (!mSizeTables && !mTracking)
            return;
        mIndexed.push_back(iStringAt);
        if (mTracking)
            mIndexedTags.push_back(iTag);
    }
    bool IsStringIndex(uint32_t iIndex) const { return iIndex < mIndexed.size() && mIndexed[iIndex] != 0; }
    // A function's code: its source name as a value, then its bytecode; or the number of a code before.
    // oNumber is its code number.
    // iLone: the code of a function that shares no upvalue, which the loader loads with its source name when
    // it first meets one of its functions; else of one that shares upvalues, which it loads up front. iAt:
    // where the function's or the group's tag lies.
    bool Code(int iDepth, bool iLone, uint32_t iAt, uint32_t& oNumber)
    {
        if (mVersion >= 3 && mPosition < mSize && mData[mPosition] == TagCodeReference)
        {
            if (!Skip(1) || !U32(oNumber) || oNumber >= mCodes)
                return false;
            if (mSizeTables)
                NoteLoad(oNumber, iLone, iAt);
            return true;
        }
        const uint32_t sourceAt = mPosition;
        if (!Value(iDepth + 1))
            return false;
        const uint32_t codeAt = mPosition;
        if (!Bytes())
            return false;
        oNumber = mCodes++;
        if (!mSizeTables && !mTracking)
            return true;
        mScan.mCodes.push_back({SourceAt(sourceAt), codeAt, TPersistBlobScan::kNotLone});
        mLoaded.push_back(0);
        if (mSizeTables)
        {
            ForEachChunkString(mData + codeAt + 4, U32At(codeAt),
                               [&](const char* iText, size_t iLength)
                               {
                                   mScan.mStrings.push_back({static_cast<uint32_t>(iText - Text(0)),
                                                             static_cast<uint32_t>(iLength),
                                                             TPersistBlobScan::kCodeString, iAt});
                               });
            NoteLoad(oNumber, iLone, iAt);
        }
        return true;
    }
    // The loader loads code iNumber for a lone function, or up front for a group, the first time it meets it so
    // (from version 3 on; before, each function holds its code): Lua finds its strings, made up front, and for a
    // lone function the source name it reads again (LoadsSourceAgain).
    void NoteLoad(uint32_t iNumber, bool iLone, uint32_t iAt)
    {
        const uint8_t use = iLone ? kLoadedLone : kLoadedUpFront;
        if ((mLoaded[iNumber] & use) != 0 && mVersion >= 3)
            return;
        mLoaded[iNumber] |= use;
        std::vector<TLoad>& loads = iLone ? mInTurnLoads : mUpFrontLoads;
        loads.push_back({iNumber, iAt, false});
        const TPersistBlobScan::TCode& code = mScan.mCodes[iNumber];
        if (iLone && code.mSourceAt != 0 && code.mSourceAt != TPersistBlobScan::kUnknownSource &&
            LoadsSourceAgain(iNumber))
            loads.push_back({iNumber, iAt, true});
    }
    // Whether Lua reads the source name again to load lone code iNumber, first met now: from version 3 on, the
    // makers of the lone codes of one source are loaded together (TPersistBlobScan::mLoneOfSource), so that
    // Lua makes the source name once for each CClosureLinker::kMostMakers of them, as it does once for a text
    // that loadstring compiled.
    bool LoadsSourceAgain(uint32_t iNumber)
    {
        if (mVersion < 3)
            return true;
        const uint32_t source = mScan.mCodes[iNumber].mSourceAt;
        const uint32_t rank = mLoneCounts[source]++;
        if (mKeep)
        {
            mScan.mCodes[iNumber].mLoneRank = rank;
            mScan.mLoneOfSource[source].push_back(iNumber);
        }
        return rank % CClosureLinker::kMostMakers == 0;
    }
    // Where the string of the source name whose value's tag lies at iTagAt lies (TPersistBlobScan::TCode).
    uint32_t SourceAt(uint32_t iTagAt) const
    {
        switch (mData[iTagAt])
        {
        case TagNil:
            return 0;
        case TagString:
            return iTagAt + 1;
        case TagReference:
        {
            const uint32_t index = U32At(iTagAt + 1);
            if (IsStringIndex(index))
                return mIndexed[index];
            return TPersistBlobScan::kUnknownSource;
        }
        default:
            return TPersistBlobScan::kUnknownSource;
        }
    }
    // iCount values.
    bool Values(uint32_t iCount, int iDepth)
    {
        for (uint32_t i = 0; i < iCount; ++i)
        {
            if (!Value(iDepth))
                return false;
        }
        return true;
    }

    // One value, as the loader reads it, nested no deeper than the loader takes.
    bool Value(int iDepth)
    {
        const uint32_t at = mPosition;
        if (at == mPathTo)
        {
            mPath = PathText();
            return false;
        }
        uint8_t tag = 0;
        if (!Byte(tag) || (tag > TagThread && mVersion < 2))
            return false;
        // Tables, functions, coroutines and userdata nest.
        if (tag >= TagTable && iDepth >= kMaxPersistDepth)
            return false;
        switch (tag)
        {
        case TagNil:
        case TagFalse:
        case TagTrue:
            return true;
        case TagNumber:
            return Skip(8);
        case TagReference:
            return Skip(4);
        case TagString:
        {
            const uint32_t lengthAt = mPosition;
            if (!Bytes())
                return false;
            Index(tag, lengthAt);
            if (mSizeTables)
                mScan.mStrings.push_back({lengthAt + 4, U32At(lengthAt),
                                          static_cast<uint32_t>(mIndexed.size() - 1), at});
            return true;
        }
        case TagPermanent:
            if (!Bytes())
                return false;
            Index(tag);
            return true;
        case TagTable:
            return Table(iDepth, at);
        case TagFunction:
            return Function(iDepth, at);
        case TagThread:
        {
            uint8_t kind = 0;
            if (!Byte(kind))
                return false;
            Index(tag);
            const CStep step(*this, Label("<coroutine function>"));
            return kind == 0 || (kind == 1 && Value(iDepth + 1));
        }
        case TagClosures:
            return Closures(iDepth, at);
        case TagMade:
        {
            mScan.mMade = true;
            Index(tag);
            const CStep step(*this, Label("<__persist>"));
            return Value(iDepth + 1);
        }
        case TagUserdata:
        {
            if (!Bytes())
                return false;
            Index(tag);
            const CStep step(*this, Label("<metatable>"));
            return Value(iDepth + 1);
        }
        default:
            return false;
        }
    }

    // A function's code, its upvalues' values and its environment.
    bool Function(int iDepth, uint32_t iAt)
    {
        uint8_t upvalues = 0;
        uint32_t code = 0;
        if (!Code(iDepth, true, iAt, code))
            return false;
        Index(TagFunction);
        if (!Byte(upvalues))
            return false;
        for (uint8_t number = 1; number <= upvalues; ++number)
        {
            const CStep step(*this, {TStep::Upvalue, code, nullptr, number});
            if (!Value(iDepth + 1))
                return false;
        }
        const CStep step(*this, Label("<environment>"));
        return Value(iDepth + 1);
    }

    // The metatable, then pairs up to a nil where a key would start. The table's sizes are those its keys
    // call for, those read so far where the blob stops reading inside it.
    bool Table(int iDepth, uint32_t iAt)
    {
        Index(TagTable);
        const size_t table = mScan.mTables.size();
        const size_t keys = mKeys.size();
        if (mKeep)
            mScan.mTables.push_back(TLuaTableSize{});
        bool read = false;
        {
            const CStep step(*this, Label("<metatable>"));
            read = Value(iDepth + 1);
        }
        read = read && Pairs(iDepth) && Skip(1);
        if (!mSizeTables || mScan.mCostly != TPersistBlobScan::NotCostly)
            return read;
        TLuaTableSize size = {};
        const uint64_t spent = mScan.mCost.GetSpent();
        const bool fits = mScan.mCost.TakeTable(mKeys.data() + keys, mKeys.size() - keys, size);
        if (mScan.mCost.GetSpent() != spent)
            mTableSpends.push_back({mScan.mCost.GetSpent(), iAt});
        if (!fits)
            return Costly(TPersistBlobScan::CostlyTable, iAt);
        if (mKeep)
        {
            mScan.mTables[table] = size;
            if (LuaTableFillsGrouped(size))
                NoteFillOrder(table, keys, size);
        }
        mKeys.resize(keys);
        return read;
    }
    // A table's pairs, up to the nil that ends them; a key whose value is nil is none of the table's, as the
    // loader sets no such pair.
    bool Pairs(int iDepth)
    {
        const CStep step(*this, Label("<key>"));
        const size_t pair = mSteps.size() - 1;
        while (mPosition < mSize && mData[mPosition] != TagNil)
        {
            const uint32_t keyAt = mPosition;
            if (mTracking)
                mSteps[pair] = Label("<key>");
            if (!Value(iDepth + 1))
                return false;
            if (mSizeTables)
                mKeys.push_back(KeyAt(keyAt));
            if (mTracking)
                mSteps[pair] = {TStep::Value, keyAt, nullptr, 0};
            const uint32_t valueAt = mPosition;
            if (!Value(iDepth + 1))
                return false;
            if (mSizeTables && mData[valueAt] == TagNil)
                mKeys.pop_back();
        }
        return true;
    }

    // The order the loader sets the pairs of table number iTable in, whose keys are those from iFirst on,
    // where it is not the order they come in.
    void NoteFillOrder(size_t iTable, size_t iFirst, TLuaTableSize iSize)
    {
        LuaTableFillOrder(mKeys.data() + iFirst, mKeys.size() - iFirst, iSize, mOrder);
        // Keys Lua places by address, which keep their order, set as they come.
        bool asTheyCome = true;
        for (size_t i = 0; i < mOrder.size() && asTheyCome; ++i)
            asTheyCome = mOrder[i] == i;
        if (asTheyCome)
            return;
        mScan.mFillOrderAt[iTable] = mScan.mFillOrders.size();
        mScan.mFillOrders.push_back(static_cast<uint32_t>(mOrder.size()));
        mScan.mFillOrders.insert(mScan.mFillOrders.end(), mOrder.begin(), mOrder.end());
    }

    // The key whose tag lies at iTagAt, read whole: numbers, booleans and strings as Lua places them, and any
    // other value (a table, a function, a permanent, a value made on load or a reference to one) as placed by
    // its address.
    TLuaTableKey KeyAt(uint32_t iTagAt) const
    {
        switch (mData[iTagAt])
        {
        case TagNumber:
        {
            double number = 0.0;
            std::memcpy(&number, mData + iTagAt + 1, sizeof(number));
            return LuaNumberKey(number);
        }
        case TagFalse:
        case TagTrue:
            return LuaBooleanKey(mData[iTagAt] == TagTrue);
        case TagString:
            return StringKeyAt(iTagAt + 1);
        case TagReference:
        {
            const uint32_t index = U32At(iTagAt + 1);
            if (IsStringIndex(index))
                return StringKeyAt(mIndexed[index]);
            return LuaPlacedKey();
        }
        default:
            return LuaPlacedKey();
        }
    }
    TLuaTableKey StringKeyAt(uint32_t iLengthAt) const
    {
        return LuaStringKey(reinterpret_cast<const char*>(mData + iLengthAt + 4), U32At(iLengthAt));
    }

    // The functions' code and cells, each cell's value, each function's environment. The functions take
    // their indices once all their code is read. A group is counted at its tag, as the loader meets it; its
    // functions are noted once read (a crafted source name may hold groups of its own).
    bool Closures(int iDepth, uint32_t iAt)
    {
        uint32_t count = 0;
        uint32_t cells = 0;
        uint32_t place = 0;
        const size_t group = mScan.mGroups.size();
        if (mKeep)
            mScan.mGroups.push_back({mPosition, 0, 0});
        if (!U32(count) || !U32(cells) || !U32(place) || count == 0 || place >= count)
            return false;
        std::vector<TPersistBlobScan::TMember> members;
        for (uint32_t member = 0; member < count; ++member)
        {
            uint8_t upvalues = 0;
            uint32_t code = 0;
            if (!Code(iDepth, false, iAt, code))
                return false;
            const uint32_t cellsAt = mPosition;
            if (!Byte(upvalues) || !Skip(4 * upvalues))
                return false;
            if (mKeep)
                members.push_back({code, cellsAt});
        }
        if (mKeep)
        {
            mScan.mGroups[group].mFirstMember = static_cast<uint32_t>(mScan.mMembers.size());
            mScan.mGroups[group].mMemberCount = count;
            mScan.mMembers.insert(mScan.mMembers.end(), members.begin(), members.end());
        }
        for (uint32_t member = 0; member < count; ++member)
            Index(TagFunction);
        {
            const CStep step(*this, Label("<upvalue>"));
            if (!Values(cells, iDepth + 1))
                return false;
        }
        const CStep step(*this, Label("<environment>"));
        return Values(count, iDepth + 1);
    }

    // Counts what Lua spends on strings in the order the loader has it make and find them: every string the blob
    // holds and those of its code, made before any value, the strings of one hash one after another
    // (TPersistBlobScan::mStrings); then the strings of the code it loads, up front for the groups and in turn
    // for lone functions, and the source names it reads again, all of which Lua finds among those. All of it
    // comes before the tables, counted as the scan met them: where the whole passes the bound at a table, the
    // table is named; where the tables alone passed it and the strings do too, the strings are.
    void CountStrings()
    {
        if (!mSizeTables)
            return;
        OrderStrings();
        mScan.mCost.StartStrings();
        if (!ChargeStrings() || mScan.mCost.AddTables())
            return;
        const uint64_t strings = mScan.mCost.GetSpent() - mTableSpends.back().first;
        for (const std::pair<uint64_t, uint32_t>& table : mTableSpends)
        {
            if (table.first > mScan.mCost.GetBound() - std::min(strings, mScan.mCost.GetBound()))
            {
                Costly(TPersistBlobScan::CostlyTable, table.second);
                return;
            }
        }
    }
    bool ChargeStrings()
    {
        for (size_t i = 0; i < mScan.mStrings.size(); ++i)
        {
            const TPersistBlobScan::TString& string = mScan.mStrings[i];
            if (!mScan.mCost.TakeString(Text(string.mTextAt), string.mLength, mHashes[i], EStringBytes::Own))
                return Costly(TPersistBlobScan::CostlyStrings, string.mAt);
        }
        std::vector<uint32_t>().swap(mHashes);
        for (const std::vector<TLoad>* loads : {&mUpFrontLoads, &mInTurnLoads})
        {
            for (const TLoad& load : *loads)
            {
                if (!ChargeLoad(load))
                    return false;
            }
        }
        return true;
    }
    // Puts the strings of one hash together where the first of them lies, each in the order the blob holds it,
    // the others as the blob holds them, which its tables then read in turn (mHashes, their hashes, in that
    // order).
    void OrderStrings()
    {
        std::vector<TPersistBlobScan::TString>& strings = mScan.mStrings;
        const uint32_t count = static_cast<uint32_t>(strings.size());
        mHashes.resize(count);
        for (uint32_t i = 0; i < count; ++i)
            mHashes[i] = LuaStringHash(Text(strings[i].mTextAt), strings[i].mLength);
        // The first string of each one's hash.
        std::vector<uint32_t> byHash = SortedBy(mHashes);
        std::vector<uint32_t> first(count);
        for (uint32_t at = 0; at < count; ++at)
        {
            const bool starts = at == 0 || mHashes[byHash[at]] != mHashes[byHash[at - 1]];
            first[byHash[at]] = starts ? byHash[at] : first[byHash[at - 1]];
        }
        const std::vector<uint32_t> order = SortedBy(first);
        std::vector<TPersistBlobScan::TString> ordered(count);
        for (uint32_t at = 0; at < count; ++at)
        {
            ordered[at] = strings[order[at]];
            byHash[at] = mHashes[order[at]];
        }
        strings.swap(ordered);
        mHashes.swap(byHash);
    }
    // The places 0..n-1 of iKeys in the order of their keys, those of one key in their own order: a byte at a
    // time from the lowest, each pass keeping the order of the one before.
    static std::vector<uint32_t> SortedBy(const std::vector<uint32_t>& iKeys)
    {
        const size_t count = iKeys.size();
        std::vector<uint32_t> order(count);
        std::vector<uint32_t> sorted(count);
        for (size_t i = 0; i < count; ++i)
            order[i] = static_cast<uint32_t>(i);
        for (unsigned shift = 0; shift < 32; shift += 8)
        {
            size_t starts[257] = {};
            for (size_t i = 0; i < count; ++i)
                ++starts[((iKeys[order[i]] >> shift) & 0xff) + 1];
            for (size_t digit = 1; digit < 257; ++digit)
                starts[digit] += starts[digit - 1];
            for (size_t i = 0; i < count; ++i)
                sorted[starts[(iKeys[order[i]] >> shift) & 0xff]++] = order[i];
            order.swap(sorted);
        }
        return order;
    }
    // The strings Lua finds when the loader loads a code: those of the code, or its source name.
    bool ChargeLoad(const TLoad& iLoad)
    {
        const TPersistBlobScan::TCode& code = mScan.mCodes[iLoad.mCode];
        bool fits = true;
        if (iLoad.mSource)
        {
            fits = mScan.mCost.TakeString(Text(code.mSourceAt + 4), U32At(code.mSourceAt), EStringBytes::Again);
        }
        else
        {
            ForEachChunkString(mData + code.mCodeAt + 4, U32At(code.mCodeAt),
                               [&](const char* iText, size_t iLength) {
                                   fits = fits && mScan.mCost.TakeString(iText, static_cast<uint32_t>(iLength),
                                                                         EStringBytes::Again);
                               });
        }
        return fits || Costly(TPersistBlobScan::CostlyStrings, iLoad.mAt);
    }
    const char* Text(uint32_t iAt) const { return reinterpret_cast<const char*>(mData + iAt); }

    // Stops the scan where the load passes its bound, at the value whose tag lies at iAt.
    bool Costly(TPersistBlobScan::ECostly iWhat, uint32_t iAt)
    {
        mScan.mCostly = iWhat;
        mCostlyAt = iAt;
        return false;
    }

    // One step of the path to the value being read: a label, the key whose tag lies at mAt (a value of a
    // table's), or upvalue mNumber of the function of code mAt.
    struct TStep
    {
        enum EKind : uint8_t
        {
            Labelled,
            Value,
            Upvalue,
        };
        EKind mKind;
        uint32_t mAt;
        const char* mLabel;
        int mNumber;
    };
    static TStep Label(const char* iLabel) { return {TStep::Labelled, 0, iLabel, 0}; }
    class CStep
    {
    public:
        CStep(CBlobScan& iOwner, const TStep& iStep) : mOwner(iOwner)
        {
            if (mOwner.mTracking)
                mOwner.mSteps.push_back(iStep);
        }
        ~CStep()
        {
            if (mOwner.mTracking)
                mOwner.mSteps.pop_back();
        }
        CStep(const CStep&) = delete;
        CStep& operator=(const CStep&) = delete;

    private:
        CBlobScan& mOwner;
    };

    std::string PathText() const
    {
        std::vector<std::string> steps;
        for (const TStep& step : mSteps)
        {
            if (step.mKind == TStep::Labelled)
                steps.push_back(step.mLabel);
            else if (step.mKind == TStep::Value)
                steps.push_back(KeyText(step.mAt));
            else
                steps.push_back("<upvalue " + UpvalueName(step.mAt, step.mNumber) + ">");
        }
        return PersistPathText(steps);
    }
    // The key whose tag lies at iTagAt as a step of a path, as the loader tells a key it made.
    std::string KeyText(uint32_t iTagAt) const
    {
        uint32_t index = 0;
        switch (mData[iTagAt])
        {
        case TagString:
            return StringText(iTagAt + 1);
        case TagNumber:
        {
            double number = 0.0;
            std::memcpy(&number, mData + iTagAt + 1, sizeof(number));
            return PersistNumberKeyText(number);
        }
        case TagFalse:
            return "[false]";
        case TagTrue:
            return "[true]";
        case TagReference:
            index = U32At(iTagAt + 1);
            if (IsStringIndex(index))
                return StringText(mIndexed[index]);
            return TypeText(index < mIndexedTags.size() ? mIndexedTags[index] : uint8_t(TagNil));
        default:
            return TypeText(mData[iTagAt]);
        }
    }
    std::string StringText(uint32_t iLengthAt) const
    {
        return PersistStringKeyText(reinterpret_cast<const char*>(mData + iLengthAt + 4), U32At(iLengthAt));
    }
    static std::string TypeText(uint8_t iTag)
    {
        switch (iTag)
        {
        case TagTable:
            return "[table]";
        case TagFunction:
        case TagClosures:
            return "[function]";
        case TagThread:
            return "[thread]";
        case TagUserdata:
            return "[userdata]";
        case TagPermanent:
            return "[permanent]";
        default:
            return "[value made on load]";
        }
    }
    std::string UpvalueName(uint32_t iCode, int iNumber) const
    {
        const TPersistBlobScan::TCode& code = mScan.mCodes[iCode];
        const std::string name = ChunkUpvalueName(mData + code.mCodeAt + 4, U32At(code.mCodeAt), iNumber);
        return name.empty() ? "?" : name;
    }

    const uint8_t* mData;
    uint32_t mSize;
    bool mSizeTables; // working out the sizes and the cost
    bool mKeep;       // keeping the sizes, fill orders and groups for the loader
    uint32_t mPathTo;
    bool mTracking; // keeping the path's steps, to tell the path to mPathTo
    TPersistBlobScan& mScan;
    uint32_t mPosition = 0;
    uint32_t mVersion = 0;
    // For each index, where the string's length lies in the blob (0 for a value of another kind), and the
    // value's tag.
    std::vector<uint32_t> mIndexed;
    std::vector<uint8_t> mIndexedTags;
    // The keys of the tables the scan is in, from the outermost.
    std::vector<TLuaTableKey> mKeys;
    std::vector<uint32_t> mOrder;
    uint32_t mCodes = 0; // the codes read in full
    // For each code, whether the loader has loaded it for lone functions, and up front.
    static constexpr uint8_t kLoadedLone = 1;
    static constexpr uint8_t kLoadedUpFront = 2;
    std::vector<uint8_t> mLoaded;
    // The lone codes whose source name lies at a place, counted as the loader first meets them.
    std::unordered_map<uint32_t, uint32_t> mLoneCounts;
    std::vector<TLoad> mUpFrontLoads;
    std::vector<TLoad> mInTurnLoads;
    // The hashes of the strings made up front, in their order, while they are counted.
    std::vector<uint32_t> mHashes;
    // After each table that spent beyond what its keys pay for: what the tables have spent, and where its tag
    // lies.
    std::vector<std::pair<uint64_t, uint32_t>> mTableSpends;
    // The path's steps from the root to the value being read, kept while tracking; the path found.
    std::vector<TStep> mSteps;
    std::string mPath;
    uint32_t mCostlyAt = 0;
};
} // namespace

namespace
{
void Scan(const uint8_t* iData, uint32_t iSize, CBlobScan::EMode iMode, TPersistBlobScan& oScan)
{
    oScan = TPersistBlobScan();
    oScan.mData = iData;
    oScan.mSize = iSize;
    if (!iData)
        return;
    oScan.mCost = CLuaLoadCost(GetSavedCodeLimits().mLoadSteps);
    CBlobScan scan(iData, iSize, iMode, oScan);
    scan.Run();
    if (oScan.mCostly == TPersistBlobScan::NotCostly)
        return;
    oScan.mCostlyPath = PersistPathAt(iData, iSize, scan.GetCostlyAt());
}
} // namespace

std::string PersistPathAt(const uint8_t* iData, uint32_t iSize, uint32_t iAt)
{
    TPersistBlobScan tracked;
    CBlobScan tracking(iData, iSize, CBlobScan::Tracking, tracked, iAt);
    tracking.Run();
    return tracking.GetPath();
}

namespace
{
std::atomic<uint64_t> gScans{0};
} // namespace

uint64_t CountPersistBlobScans()
{
    return gScans.load(std::memory_order_relaxed);
}

void ScanPersistBlob(const uint8_t* iData, uint32_t iSize, bool iSizeTables, TPersistBlobScan& oScan)
{
    gScans.fetch_add(1, std::memory_order_relaxed);
    Scan(iData, iSize, iSizeTables ? CBlobScan::Load : CBlobScan::Structure, oScan);
}

void CountPersistBlobCost(const uint8_t* iData, uint32_t iSize, TPersistBlobScan& oScan)
{
    Scan(iData, iSize, CBlobScan::Cost, oScan);
}

std::string PersistCostlyRefusal(const TPersistBlobScan& iScan)
{
    if (iScan.mCostly == TPersistBlobScan::NotCostly)
        return std::string();
    const char* const what = iScan.mCostly == TPersistBlobScan::CostlyTable
                                 ? "holds a table whose keys would take too long to insert, at "
                                 : "holds strings that would take too long to make, at ";
    return kSavedStateRefusal + (what + iScan.mCostlyPath);
}

bool PersistBlobHoldsCode(const uint8_t* iData, uint32_t iSize)
{
    TPersistBlobScan scan;
    ScanPersistBlob(iData, iSize, false, scan);
    return scan.mWhole && scan.mMade;
}

#include "scripting/LuaPersist.h"

#include "scripting/LuaPersistFormat.h"

#include <cstring>

// The scan of a saved state (ScanPersistBlob, LuaPersist.h): the structure of a blob of the format
// LuaPersistFormat.h describes, walked without a Lua state and without making any value. It gives the values
// indices as the loader does, so that a key that refers to a string met before is known by its hash.

namespace
{
class CBlobScan
{
public:
    CBlobScan(const uint8_t* iData, uint32_t iSize, bool iSizeTables, TPersistBlobScan& oScan)
        : mData(iData), mSize(iSize), mSizeTables(iSizeTables), mScan(oScan)
    {
    }

    void Run()
    {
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
    }

private:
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
    // Gives the next index, to a string by where its length lies, to any other value as 0.
    void Index(uint32_t iStringAt)
    {
        if (mSizeTables)
            mIndexed.push_back(iStringAt);
    }
    // A function's code: its source name as a value, then its bytecode; or the number of a code before.
    // oNumber is its code number.
    bool Code(int iDepth, uint32_t& oNumber)
    {
        if (mVersion >= 3 && mPosition < mSize && mData[mPosition] == TagCodeReference)
            return Skip(1) && U32(oNumber) && oNumber < mCodes;
        const uint32_t sourceAt = mPosition;
        if (!Value(iDepth + 1))
            return false;
        const uint32_t codeAt = mPosition;
        if (!Bytes())
            return false;
        if (mSizeTables)
            mScan.mCodes.push_back({SourceAt(sourceAt), codeAt});
        oNumber = mCodes++;
        return true;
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
            if (index < mIndexed.size() && mIndexed[index] != 0)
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
            const uint32_t at = mPosition;
            if (!Bytes())
                return false;
            Index(at);
            return true;
        }
        case TagPermanent:
            if (!Bytes())
                return false;
            Index(0);
            return true;
        case TagTable:
            return Table(iDepth);
        case TagFunction:
        {
            uint8_t upvalues = 0;
            uint32_t code = 0;
            if (!Code(iDepth, code))
                return false;
            Index(0);
            return Byte(upvalues) && Values(upvalues, iDepth + 1) && Value(iDepth + 1);
        }
        case TagThread:
        {
            uint8_t kind = 0;
            if (!Byte(kind))
                return false;
            Index(0);
            return kind == 0 || (kind == 1 && Value(iDepth + 1));
        }
        case TagClosures:
            return Closures(iDepth);
        case TagMade:
            mScan.mMade = true;
            Index(0);
            return Value(iDepth + 1);
        case TagUserdata:
            if (!Bytes())
                return false;
            Index(0);
            return Value(iDepth + 1);
        default:
            return false;
        }
    }

    // The metatable, then pairs up to a nil where a key would start. The table's sizes are those its keys
    // call for, those read so far where the blob stops reading inside it.
    bool Table(int iDepth)
    {
        Index(0);
        const size_t table = mScan.mTables.size();
        const size_t keys = mKeys.size();
        if (mSizeTables)
            mScan.mTables.push_back(TLuaTableSize{});
        bool read = Value(iDepth + 1);
        while (read && mPosition < mSize && mData[mPosition] != TagNil)
        {
            const uint32_t keyAt = mPosition;
            read = Value(iDepth + 1);
            if (read && mSizeTables)
                mKeys.push_back(KeyAt(keyAt));
            read = read && Value(iDepth + 1);
        }
        read = read && Skip(1);
        if (mSizeTables)
        {
            TLuaTableSize size = {};
            const bool fits = mFillBudget.Take(mKeys.data() + keys, mKeys.size() - keys, size);
            mScan.mTables[table] = fits ? size : kTableTooCostly;
            if (fits && LuaTableFillsGrouped(size))
                NoteFillOrder(table, keys, size);
            mKeys.resize(keys);
        }
        return read;
    }

    // The order the loader sets the pairs of table number iTable in, whose keys are those from iFirst on, where
    // it is not the order they come in.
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
            if (index < mIndexed.size() && mIndexed[index] != 0)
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
    bool Closures(int iDepth)
    {
        uint32_t count = 0;
        uint32_t cells = 0;
        uint32_t place = 0;
        const size_t group = mScan.mGroups.size();
        if (mSizeTables)
            mScan.mGroups.push_back({mPosition, 0, 0});
        if (!U32(count) || !U32(cells) || !U32(place) || count == 0 || place >= count)
            return false;
        std::vector<TPersistBlobScan::TMember> members;
        for (uint32_t member = 0; member < count; ++member)
        {
            uint8_t upvalues = 0;
            uint32_t code = 0;
            if (!Code(iDepth, code))
                return false;
            const uint32_t cellsAt = mPosition;
            if (!Byte(upvalues) || !Skip(4 * upvalues))
                return false;
            if (mSizeTables)
                members.push_back({code, cellsAt});
        }
        if (mSizeTables)
        {
            mScan.mGroups[group].mFirstMember = static_cast<uint32_t>(mScan.mMembers.size());
            mScan.mGroups[group].mMemberCount = count;
            mScan.mMembers.insert(mScan.mMembers.end(), members.begin(), members.end());
        }
        if (mSizeTables)
            mIndexed.resize(mIndexed.size() + count, 0);
        return Values(cells, iDepth + 1) && Values(count, iDepth + 1);
    }

    const uint8_t* mData;
    uint32_t mSize;
    bool mSizeTables;
    TPersistBlobScan& mScan;
    uint32_t mPosition = 0;
    uint32_t mVersion = 0;
    // For each index, where the string's length lies in the blob; 0 for a value of another kind.
    std::vector<uint32_t> mIndexed;
    // The keys of the tables the scan is in, from the outermost.
    std::vector<TLuaTableKey> mKeys;
    // What the load may still spend on inserting keys, as the saver judged it.
    CLuaTableFillBudget mFillBudget;
    std::vector<uint32_t> mOrder;
    uint32_t mCodes = 0; // the codes read in full
};
} // namespace

void ScanPersistBlob(const uint8_t* iData, uint32_t iSize, bool iSizeTables, TPersistBlobScan& oScan)
{
    oScan = TPersistBlobScan();
    if (iData)
        CBlobScan(iData, iSize, iSizeTables, oScan).Run();
}

bool PersistBlobHoldsCode(const uint8_t* iData, uint32_t iSize)
{
    TPersistBlobScan scan;
    ScanPersistBlob(iData, iSize, false, scan);
    return scan.mWhole && scan.mMade;
}

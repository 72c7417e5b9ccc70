#include "scripting/LuaPersist.h"

#include "scripting/LuaPersistFormat.h"

#include <cstring>

// The scan of a saved state (PersistBlobHoldsCode, LuaPersist.h): the structure of a blob of the format
// LuaPersistFormat.h describes, walked without a Lua state and without making any value.

namespace
{
class CBlobScan
{
public:
    CBlobScan(const uint8_t* iData, uint32_t iSize) : mData(iData), mSize(iSize) {}

    // Whether the whole blob reads as one table and holds a value made on load.
    bool HoldsCode()
    {
        uint32_t version = 0;
        if (!Skip(sizeof(kPersistMagic)) || std::memcmp(mData, kPersistMagic, sizeof(kPersistMagic)) != 0 ||
            !U32(version) || version < kPersistFirstVersion || version > kPersistVersion)
            return false;
        mVersion = version;
        return mPosition < mSize && mData[mPosition] == TagTable && Value(0) && mPosition == mSize && mMade;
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
    // A u32 length and that many bytes.
    bool Bytes()
    {
        uint32_t length = 0;
        return U32(length) && Skip(length);
    }
    // A function's code: its source name as a value, then its bytecode; or the number of a code before.
    bool Code(int iDepth)
    {
        uint32_t number = 0;
        if (mVersion >= 3 && mPosition < mSize && mData[mPosition] == TagCodeReference)
            return Skip(1) && U32(number) && number < mCodes;
        if (!Value(iDepth + 1) || !Bytes())
            return false;
        ++mCodes;
        return true;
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
        case TagPermanent:
            return Bytes();
        case TagTable:
            return Table(iDepth);
        case TagFunction:
        {
            uint8_t upvalues = 0;
            return Code(iDepth) && Byte(upvalues) && Values(upvalues, iDepth + 1) && Value(iDepth + 1);
        }
        case TagThread:
        {
            uint8_t kind = 0;
            return Byte(kind) && (kind == 0 || (kind == 1 && Value(iDepth + 1)));
        }
        case TagClosures:
            return Closures(iDepth);
        case TagMade:
            mMade = true;
            return Value(iDepth + 1);
        case TagUserdata:
            return Bytes() && Value(iDepth + 1);
        default:
            return false;
        }
    }

    // The metatable, then pairs up to a nil where a key would start.
    bool Table(int iDepth)
    {
        if (!Value(iDepth + 1))
            return false;
        while (mPosition < mSize && mData[mPosition] != TagNil)
        {
            if (!Value(iDepth + 1) || !Value(iDepth + 1))
                return false;
        }
        return Skip(1);
    }

    // The functions' code and cells, each cell's value, each function's environment.
    bool Closures(int iDepth)
    {
        uint32_t count = 0;
        uint32_t cells = 0;
        uint32_t place = 0;
        if (!U32(count) || !U32(cells) || !U32(place) || count == 0 || place >= count)
            return false;
        for (uint32_t member = 0; member < count; ++member)
        {
            uint8_t upvalues = 0;
            if (!Code(iDepth) || !Byte(upvalues) || !Skip(4 * upvalues))
                return false;
        }
        return Values(cells, iDepth + 1) && Values(count, iDepth + 1);
    }

    const uint8_t* mData;
    uint32_t mSize;
    uint32_t mPosition = 0;
    uint32_t mVersion = 0;
    uint32_t mCodes = 0; // the codes read in full
    bool mMade = false;
};
} // namespace

bool PersistBlobHoldsCode(const uint8_t* iData, uint32_t iSize)
{
    return iData && CBlobScan(iData, iSize).HoldsCode();
}

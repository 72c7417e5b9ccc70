/*
 * Walks a compiled Lua chunk to record where its parts lie, and uses those offsets to rebuild the
 * chunk without debug data. The reader keeps one position that moves forward through a function,
 * recursing for nested ones, so the order of the reads is the file format itself. Once a read
 * fails, the position goes to the end and later reads give zero, which ends the loops and the
 * recursion. Stripping reads the layout first, then copies ranges from the original text.
 */
#include "tests/support/LuaChunkLayout.h"

#include "scripting/LuaChunk.h"

#include <gtest/gtest.h>
#include <lua.h>

#include <cstring>

namespace
{
// Reads a chunk front to back; past its end it reads zeros and remembers the failure.
class CLayoutReader
{
public:
    explicit CLayoutReader(const std::string& iChunk) : mChunk(iChunk) {}

    TChunkFunction Read()
    {
        mGood = mChunk.size() >= kChunkHeaderSize;
        mAt = mGood ? kChunkHeaderSize : mChunk.size();
        TChunkFunction top = Function();
        EXPECT_TRUE(mGood && mAt == mChunk.size()) << "not a whole chunk";
        return top;
    }

private:
    void Skip(size_t iLength)
    {
        // mAt never passes the size, so the subtraction cannot wrap; comparing this way also
        // avoids overflow from a huge length.
        mGood = mGood && iLength <= mChunk.size() - mAt;
        mAt = mGood ? mAt + iLength : mChunk.size();
    }
    template <typename T> T Read()
    {
        T value{};
        if (mGood && sizeof(T) <= mChunk.size() - mAt)
            std::memcpy(&value, mChunk.data() + mAt, sizeof(T));
        Skip(sizeof(T));
        return value;
    }
    // A string is its length followed by that many bytes.
    void String() { Skip(Read<size_t>()); }
    TChunkFunction Function()
    {
        TChunkFunction function;
        function.mSourceAt = mAt;
        String();
        Skip(2 * sizeof(int32_t));
        function.mCountsAt = mAt;
        Skip(4);
        function.mCodeSize = Read<uint32_t>();
        function.mCodeAt = mAt;
        Skip(4 * size_t(function.mCodeSize));
        function.mConstantsAt = mAt;
        // A damaged, huge count does not run on: the first read past the end clears mGood.
        for (uint32_t count = Read<uint32_t>(); mGood && count > 0; --count)
        {
            // Types not listed, such as nil, have no bytes after the type.
            const uint8_t type = Read<uint8_t>();
            if (type == LUA_TBOOLEAN)
                Skip(1);
            else if (type == LUA_TNUMBER)
                Skip(sizeof(lua_Number));
            else if (type == LUA_TSTRING)
                String();
        }
        function.mNestedAt = mAt;
        for (uint32_t count = Read<uint32_t>(); mGood && count > 0; --count)
            function.mNested.push_back(Function());
        function.mLinesAt = mAt;
        Skip(sizeof(int32_t) * size_t(Read<uint32_t>()));
        for (uint32_t count = Read<uint32_t>(); mGood && count > 0; --count)
        {
            function.mLocalNamesAt.push_back(mAt);
            String();
            Skip(2 * sizeof(int32_t));
        }
        function.mUpvalueNamesAt = mAt;
        for (uint32_t count = Read<uint32_t>(); mGood && count > 0; --count)
        {
            function.mUpvalueNameAt.push_back(mAt);
            String();
        }
        function.mEnd = mAt;
        return function;
    }

    const std::string& mChunk;
    size_t mAt = 0;
    bool mGood = true;
};

void AppendStripped(const std::string& iChunk, const TChunkFunction& iFunction, std::string& oStripped)
{
    size_t source = 0;
    std::memcpy(&source, iChunk.data() + iFunction.mSourceAt, sizeof(source));
    // A zero length stands for the dropped source name.
    oStripped.append(sizeof(size_t), '\0');
    // With an 8-byte size_t, a function at 12 whose source takes 8 bytes has its line numbers at
    // 12 + 8 + 8 = 28.
    const size_t linesDefined = iFunction.mSourceAt + sizeof(size_t) + source;
    // The lines it was defined on, the counts, the code, the constants, the count of nested functions.
    oStripped += iChunk.substr(linesDefined, iFunction.mNestedAt + 4 - linesDefined);
    // The nested count was copied above, so the functions must follow directly, in their original
    // order.
    for (const TChunkFunction& nested : iFunction.mNested)
        AppendStripped(iChunk, nested, oStripped);
    // Three zero counts: no line entries, no local names, no upvalue names.
    oStripped.append(3 * sizeof(int32_t), '\0');
}
} // namespace

TChunkFunction ChunkLayout(const std::string& iChunk)
{
    return CLayoutReader(iChunk).Read();
}

std::string StripChunk(const std::string& iChunk)
{
    const TChunkFunction top = ChunkLayout(iChunk);
    std::string stripped = iChunk.substr(0, kChunkHeaderSize);
    AppendStripped(iChunk, top, stripped);
    return stripped;
}

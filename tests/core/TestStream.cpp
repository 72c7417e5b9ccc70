/*
 * Checks the byte layout, position and failure behaviour of memory streams, of streams bound to a
 * caller's buffer and of file streams. A typical test sets up known bytes, moves with Seek, reads
 * or writes, and then compares the result, the position and the content. The position is the state
 * that ties the calls together: a write leaves it after the bytes written, so a test seeks back to
 * 0 before it reads them. Content, ToText and Widen turn stream bytes and paths into values that
 * can be compared or passed on. File tests work in a temporary folder held by their fixture, and
 * one test supplies its own storage to count growth and release.
 */
#include "core/FileStream.h"
#include "core/MemoryStream.h"
#include "core/Stream.h"
#include "tests/support/CpuTime.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/TempDir.h"

#include "tests/support/LargestAllocation.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
using TBytes = std::vector<uint8_t>;

TBytes Content(const CMemoryStream& iStream)
{
    // An open stream of size 0 can have a null data pointer, so that case gives an empty vector.
    // The bytes are copied, so the result stays valid when the stream grows or goes away.
    const uint8_t* data = iStream.GetData();
    return data ? TBytes(data, data + iStream.GetSize()) : TBytes();
}

std::string ToText(const TBytes& iBytes)
{
    // Built from a range, so zero bytes stay in the text; a C string constructor would stop at the
    // first one.
    return std::string(iBytes.begin(), iBytes.end());
}

// Temporary paths are ASCII, so widening byte by byte gives the same path.
std::wstring Widen(const std::string& iText)
{
    // Where char is signed, a byte above 0x7F would widen to a wrong value, which is why the
    // non-ASCII path test spells its name out in wide units.
    return std::wstring(iText.begin(), iText.end());
}

} // namespace

// ---- binary forms ----

TEST(StreamForm, ValuesAndStringsHaveTheirExactBytes)
{
    struct TCase
    {
        const char* mName;
        // The lambdas capture nothing, so they convert to this plain function pointer.
        bool (*mWrite)(CStream&);
        TBytes mBytes;
    };
    // Text starts with a four-byte count, lowest byte first. The count is in bytes for narrow
    // text, so "ab" plus a two-byte character gives 4, and in units for wide text. A wide unit
    // takes two bytes in the stream, whatever the size of wchar_t.
    const TCase cases[] = {
        {"empty text", [](CStream& s) { return s.WriteString(""); }, {0, 0, 0, 0}},
        {"text", [](CStream& s) { return s.WriteString("ab\xC3\xA9"); }, {4, 0, 0, 0, 'a', 'b', 0xC3, 0xA9}},
        {"wide text", [](CStream& s) { return s.WriteWString(L"\u00e9"); }, {1, 0, 0, 0, 0xE9, 0}},
        {"wide pair",
         [](CStream& s) {
             // Given as two units, because a literal of this character would be a single element
             // where wchar_t has 32 bits. The count is 2, and 0xD83D is stored as 3D D8.
             return s.WriteWString(std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)});
         },
         {2, 0, 0, 0, 0x3D, 0xD8, 0x00, 0xDE}},
        {"empty wide text", [](CStream& s) { return s.WriteWString(L""); }, {0, 0, 0, 0}},
        {"int32", [](CStream& s) { return s.WriteValue<int32_t>(-2); }, {0xFE, 0xFF, 0xFF, 0xFF}},
        {"uint32", [](CStream& s) { return s.WriteValue<uint32_t>(0x01020304u); }, {4, 3, 2, 1}},
        {"float", [](CStream& s) { return s.WriteValue(1.0f); }, {0, 0, 0x80, 0x3F}},
        {"double", [](CStream& s) { return s.WriteValue(-2.0); }, {0, 0, 0, 0, 0, 0, 0, 0xC0}},
        {"true", [](CStream& s) { return s.WriteValue(true); }, {1}},
        {"false", [](CStream& s) { return s.WriteValue(false); }, {0}},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.mName);
        CMemoryStream stream(nullptr, 0, 16);
        EXPECT_TRUE(c.mWrite(stream));
        EXPECT_EQ(c.mBytes, Content(stream));
        EXPECT_EQ(c.mBytes.size(), stream.GetPosition());
    }
}

TEST(StreamForm, StringsReadBackAndCutAtTheFirstNul)
{
    // The count tells how many bytes are stored, and the text ends at the first zero among them.
    struct TCase
    {
        TBytes mBytes;
        std::string mText;
    };
    const TCase cases[] = {
        {{0, 0, 0, 0}, ""},
        {{4, 0, 0, 0, 'a', 'b', 0, 'c'}, "ab"},
        {{3, 0, 0, 0, 0, 'x', 'y'}, ""},
        {{3, 0, 0, 0, 'x', 'y', 'z', 'w'}, "xyz"},
    };
    for (const TCase& c : cases)
    {
        CMemoryStream stream(c.mBytes.data(), static_cast<uint32_t>(c.mBytes.size()), 16);
        // The old value shows that a read replaces the text, which matters most for the cases that
        // expect an empty result.
        std::string text = "old";
        EXPECT_TRUE(stream.ReadString(text));
        EXPECT_EQ(c.mText, text);
        // The first byte alone can stand for the count because the counts here are below 256. With
        // {4, 0, 0, 0, 'a', 'b', 0, 'c'} the text is "ab" but the position is 8, so the next value
        // is read from the right place.
        EXPECT_EQ(4 + c.mBytes[0], stream.GetPosition()) << "count and every stored byte are consumed";
    }

    // Three units take 4 + 3 * 2 = 10 bytes. The second unit is zero, so 'B' is consumed but does
    // not reach the text.
    const TBytes wide = {3, 0, 0, 0, 'A', 0, 0, 0, 'B', 0};
    CMemoryStream stream(wide.data(), static_cast<uint32_t>(wide.size()), 16);
    std::wstring text = L"old";
    EXPECT_TRUE(stream.ReadWString(text));
    EXPECT_EQ(L"A", text);
    EXPECT_EQ(10u, stream.GetPosition());
}

TEST(StreamForm, WideTextRoundTripsUnitByUnit)
{
    // 0xFFFF is the largest value two bytes can hold and must come back without sign extension.
    // The surrogate pair has to stay two units.
    const std::wstring text{L'a', wchar_t(0xE9), wchar_t(0xD83D), wchar_t(0xDE00), wchar_t(0xFFFF)};
    CMemoryStream stream;
    ASSERT_TRUE(stream.WriteWString(text));
    // A second string shows that the wide read stops exactly at its end: 4 + 5 * 2 = 14 bytes,
    // where the next count begins.
    ASSERT_TRUE(stream.WriteString("after"));
    stream.Seek(0, CStream::SeekSet);
    std::wstring wide;
    std::string narrow;
    EXPECT_TRUE(stream.ReadWString(wide));
    EXPECT_TRUE(stream.ReadString(narrow));
    EXPECT_EQ(text, wide);
    EXPECT_EQ("after", narrow);
    EXPECT_EQ(0u, stream.GetRemaining());
}

TEST(StreamForm, BoolReadsAnyNonZeroByteAsTrue)
{
    const TBytes bytes = {2, 0};
    CMemoryStream stream(bytes.data(), 2, 16);
    // Both start with the opposite of what is expected, so a read that stored nothing would be
    // noticed.
    bool first = false, second = true;
    EXPECT_TRUE(stream.ReadValue(first));
    EXPECT_TRUE(stream.ReadValue(second));
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    // Both bytes are used up, so a third read has to fail.
    EXPECT_FALSE(stream.ReadValue(first));
}

TEST(StreamForm, DamagedCountsFailBeforeAnyLargeAllocation)
{
    struct TCase
    {
        const char* mName;
        bool mWide;
        uint32_t mCount;
        uint32_t mBytesAfter;
    };
    // The count must be checked against the bytes that remain before a buffer is made for it.
    // 0x80000000 wide units need 2^32 bytes, which wraps to 0 in 32 bits, so a check on the
    // wrapped product would let it pass. The near misses test the exact limit: 7 bytes wanted with
    // 6 left, and 3 units, or 6 bytes, with 5 left.
    const TCase cases[] = {
        {"huge count on a 10-byte stream", false, 0x7FFFFFFF, 6},
        {"negative count", false, 0xFFFFFFFF, 6},
        {"most negative count", false, 0x80000000, 6},
        {"one byte too many", false, 7, 6},
        {"huge wide count", true, 0x7FFFFFFF, 6},
        {"wide count whose byte size overflows", true, 0x80000000, 6},
        {"wide count one unit too many", true, 3, 5},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.mName);
        TBytes bytes(4 + c.mBytesAfter, 'x');
        // Copied in the machine's byte order, so this matches the stream's form on a little-endian
        // machine.
        std::memcpy(bytes.data(), &c.mCount, 4);
        CMemoryStream stream(bytes.data(), static_cast<uint32_t>(bytes.size()), 16);
        // Created after the input and the stream, so their buffers are allocated before it exists.
        CLargestAllocation largest;
        bool read;
        if (c.mWide)
        {
            std::wstring text = L"kept";
            read = stream.ReadWString(text);
            EXPECT_EQ(L"kept", text);
        }
        else
        {
            std::string text = "kept";
            read = stream.ReadString(text);
            EXPECT_EQ("kept", text);
        }
        EXPECT_FALSE(read);
        // A caller that wants to try again after a failed string read has to seek back by itself.
        EXPECT_EQ(4u, stream.GetPosition()) << "the count stays consumed";
        // Where the largest allocation is not known, the other checks still hold and only this
        // bound is left out.
        if (largest.IsKnown())
        {
            EXPECT_LT(largest.Get(), 4096u);
        }
    }
}

TEST(StreamForm, WriteOfATextThatDoesNotFitFails)
{
    // Six bytes hold the count and two more, one too few for "abc". A failed string write is
    // therefore not undone as a whole.
    uint8_t buffer[6] = {};
    CBindableMemoryStream stream(buffer, sizeof(buffer));
    EXPECT_FALSE(stream.WriteString("abc"));
    EXPECT_EQ(4u, stream.GetPosition()) << "the count was written, the text was not";
    CBindableMemoryStream wide(buffer, sizeof(buffer));
    EXPECT_FALSE(wide.WriteWString(L"ab"));
    // The failed write may have moved past its count, so the position is reset first. One unit
    // then needs 4 + 2 = 6 bytes and fits exactly.
    wide.Seek(0, CStream::SeekSet);
    EXPECT_TRUE(wide.WriteWString(L"a"));
    EXPECT_EQ((TBytes{1, 0, 0, 0, 'a', 0}), TBytes(buffer, buffer + 6));
}

// ---- memory stream ----

TEST(MemoryStream, ConstructorCopiesOrZeroFillsAndIsOpenEvenWhenEmpty)
{
    const char text[] = "hello";
    // Size 5 leaves out the terminator of the array. The first buffer is exactly as long as the
    // content; the growth step of 16 counts only when the stream grows.
    CMemoryStream copy(text, 5, 16);
    EXPECT_TRUE(copy.IsOpen());
    EXPECT_EQ("hello", ToText(Content(copy)));
    EXPECT_NE(static_cast<const void*>(text), copy.GetData());
    EXPECT_EQ(5u, copy.GetCapacity());

    CMemoryStream zeros(nullptr, 3, 16);
    EXPECT_EQ(TBytes(3, 0), Content(zeros));

    CMemoryStream empty(nullptr, 0, 16);
    EXPECT_TRUE(empty.IsOpen());
    EXPECT_EQ(0u, empty.GetSize());
    // An open stream can have no buffer at all, so a null data pointer does not mean that it is
    // closed.
    EXPECT_EQ(nullptr, empty.GetData());
    uint8_t byte = 0;
    EXPECT_FALSE(empty.Read(&byte, 1));
    // Reading nothing succeeds at the end of an open stream. On a closed file stream even this
    // fails.
    EXPECT_TRUE(empty.Read(&byte, 0));
}

TEST(MemoryStream, WritesGrowByAtLeastTheGrowthStep)
{
    CMemoryStream stream(nullptr, 0, 1024);
    EXPECT_TRUE(stream.WriteValue<int32_t>(7));
    // Four bytes are needed, but the step is larger, so it decides the new capacity.
    EXPECT_EQ(1024u, stream.GetCapacity());
    EXPECT_EQ(4u, stream.GetSize());

    TBytes big(3000, 'b');
    EXPECT_TRUE(stream.Write(big.data(), 3000));
    // The content needs 4 + 3000 = 3004 bytes, while one more step would give only 2048.
    EXPECT_EQ(3004u, stream.GetCapacity()) << "a long write grows by what it needs";
    EXPECT_EQ(3004u, stream.GetSize());

    // With a step of 0 the need alone sets the capacity, so the stream still grows.
    CMemoryStream exact(nullptr, 0, 0);
    EXPECT_TRUE(exact.Write("abc", 3));
    EXPECT_EQ(3u, exact.GetCapacity());
    EXPECT_EQ("abc", ToText(Content(exact)));
}

TEST(MemoryStream, ManySmallWritesGrowTheBufferAFewTimes)
{
    CMemoryStream stream(nullptr, 0, 64);
    const TBytes piece(64, 'p');
    int growths = 0;
    uint32_t capacity = 0;
    for (int i = 0; i < 4096; ++i)
    {
        ASSERT_TRUE(stream.Write(piece.data(), static_cast<uint32_t>(piece.size())));
        // A growth is seen from outside as a changed capacity, so this counts reallocations
        // without looking into the stream.
        growths += stream.GetCapacity() != capacity ? 1 : 0;
        capacity = stream.GetCapacity();
    }
    EXPECT_EQ(4096u * 64u, stream.GetSize());
    // Growing by half the capacity: about log 1.5 of 4096 times, not once per step.
    EXPECT_LE(growths, 30);
    // The faster growth must not waste memory without limit: at most half of the buffer may be
    // unused here.
    EXPECT_LE(stream.GetCapacity(), 2 * stream.GetSize());
}

TEST(MemoryStream, OneLargeStreamCostsWhatSmallStreamsOfTheSameBytesCost)
{
    const TBytes piece(64, 'p');
    // The processor time of writing 2 MiB in 64-byte pieces into streams of iBytes each.
    auto cost = [&piece](uint32_t iBytes)
    {
        return FastestRun(
            [&]
            {
                // The total is the same for both sizes: eight streams of 256 KiB or one of 2 MiB.
                // A difference in time then comes from how the buffers grow.
                for (uint32_t streams = 0; streams < (2u << 20) / iBytes; ++streams)
                {
                    CMemoryStream stream(nullptr, 0, 4096);
                    for (uint32_t written = 0; written < iBytes; written += 64)
                        stream.Write(piece.data(), 64);
                    // The writes in the loop are not checked one by one; a failed one would show
                    // up in this size.
                    EXPECT_EQ(iBytes, stream.GetSize());
                }
            });
    };
    const double small = cost(256u << 10);
    const double large = cost(2u << 20);
    // Copying the whole buffer at each growth step would make the large stream cost about 8 times as much.
    EXPECT_LT(large, 3 * small) << small << " s for streams of 256 KiB, " << large << " s for one of 2 MiB";
}

TEST(MemoryStream, TruncateShortensTheContentAndKeepsTheBuffer)
{
    CMemoryStream stream("abcdefgh", 8, 16);
    const uint32_t capacity = stream.GetCapacity();
    // The position is 8, beyond the new end, so Truncate has to pull it back to 3. Without that
    // the next write would leave a gap.
    stream.Seek(0, CStream::SeekEnd);
    stream.Truncate(3);
    EXPECT_EQ("abc", ToText(Content(stream)));
    EXPECT_EQ(3u, stream.GetPosition()) << "the position moves back into the content";
    EXPECT_EQ(capacity, stream.GetCapacity());
    EXPECT_TRUE(stream.Write("XY", 2));
    EXPECT_EQ("abcXY", ToText(Content(stream)));

    // Position 1 lies inside the content, so a Truncate that changes nothing must leave it there
    // too.
    stream.Seek(1, CStream::SeekSet);
    stream.Truncate(10);
    EXPECT_EQ("abcXY", ToText(Content(stream))) << "a longer size changes nothing";
    EXPECT_EQ(1u, stream.GetPosition());
    stream.Truncate(0);
    // Cutting to 0 empties the stream but does not close it.
    EXPECT_TRUE(stream.IsOpen());
    EXPECT_EQ(0u, stream.GetSize());
    EXPECT_EQ(0u, stream.GetPosition());
}

TEST(MemoryStream, OverwritingInsideKeepsTheSizeAndWritingPastExtendsIt)
{
    CMemoryStream stream("abcdef", 6, 4);
    stream.Seek(2, CStream::SeekSet);
    EXPECT_TRUE(stream.Write("XY", 2));
    EXPECT_EQ("abXYef", ToText(Content(stream)));
    EXPECT_EQ(6u, stream.GetSize());
    // An offset from the end counts backwards, so 1 means position 5. Three bytes from there end
    // at 8, beyond the capacity of 6, which grows by the step of 4 to 10.
    stream.Seek(1, CStream::SeekEnd);
    EXPECT_TRUE(stream.Write("123", 3));
    EXPECT_EQ("abXYe123", ToText(Content(stream)));
    EXPECT_EQ(8u, stream.GetPosition());
    EXPECT_EQ(10u, stream.GetCapacity());
}

TEST(MemoryStream, SeekClampsIntoTheContent)
{
    struct TCase
    {
        uint32_t mFrom;
        int32_t mOffset;
        int32_t mOrigin;
        uint32_t mExpected;
    };
    // From the end the target is the size minus the offset: 10 - 3 = 7, while -3 gives 13 and is
    // cut to 10. The INT32_MAX and INT32_MIN rows leave the 32-bit range, so the sum must be done
    // in a wider type or checked first. An origin of 7 leaves the position at 4.
    const TCase cases[] = {
        {0, 3, CStream::SeekEnd, 7},          {5, -20, CStream::SeekCur, 0},
        {0, 50, CStream::SeekSet, 10},        {5, 2, CStream::SeekCur, 7},
        {5, -3, CStream::SeekEnd, 10},        {5, 11, CStream::SeekEnd, 0},
        {5, -1, CStream::SeekSet, 0},         {9, INT32_MAX, CStream::SeekCur, 10},
        {9, INT32_MIN, CStream::SeekEnd, 10}, {4, 0, 7, 4},
    };
    for (const TCase& c : cases)
    {
        CMemoryStream stream(nullptr, 10, 16);
        // The first seek stays within the ten bytes, so it only sets the starting point for the
        // one under test.
        stream.Seek(static_cast<int32_t>(c.mFrom), CStream::SeekSet);
        stream.Seek(c.mOffset, c.mOrigin);
        EXPECT_EQ(c.mExpected, stream.GetPosition())
            << "from " << c.mFrom << " offset " << c.mOffset << " origin " << c.mOrigin;
    }
}

TEST(MemoryStream, FailedReadLeavesBufferAndPositionAlone)
{
    CMemoryStream stream("abcdef", 6, 16);
    stream.Seek(4, CStream::SeekSet);
    char buffer[4] = {'-', '-', '-', '-'};
    // Two bytes are left, so a read of three fails as a whole and delivers no part.
    EXPECT_FALSE(stream.Read(buffer, 3));
    // In 32 bits 4 + UINT32_MAX wraps to 3, which looks like a valid end. The length has to be
    // compared with what remains instead.
    EXPECT_FALSE(stream.Read(buffer, UINT32_MAX));
    EXPECT_EQ(std::string(4, '-'), std::string(buffer, 4));
    EXPECT_EQ(4u, stream.GetPosition());
    EXPECT_TRUE(stream.Read(buffer, 2));
    EXPECT_EQ("ef", std::string(buffer, 2));
}

TEST(MemoryStream, CapacityBeyondFourGigabytesFailsWithoutClosing)
{
    // Adding this growth step to the capacity of 8 overflows 32 bits, so the write fails although
    // only one more byte is needed. The content is kept, unlike when the storage itself refuses to
    // grow, which closes the stream.
    CMemoryStream stream("12345678", 8, UINT32_MAX);
    stream.Seek(0, CStream::SeekEnd);
    EXPECT_FALSE(stream.Write("x", 1));
    EXPECT_TRUE(stream.IsOpen());
    EXPECT_EQ("12345678", ToText(Content(stream)));
    EXPECT_EQ(8u, stream.GetPosition());
    stream.Seek(0, CStream::SeekSet);
    // Two bytes at the start fit into the present buffer, so no growth is tried.
    EXPECT_TRUE(stream.Write("ab", 2)) << "writes that fit still work";
}

TEST(MemoryStream, AssignReplacesTheContent)
{
    CMemoryStream stream("abc", 3, 16);
    // Moves away from 0 so that the reset by Assign can be seen.
    stream.Seek(2, CStream::SeekSet);
    EXPECT_TRUE(stream.Assign("wxyz", 4));
    EXPECT_EQ("wxyz", ToText(Content(stream)));
    EXPECT_EQ(0u, stream.GetPosition());
    EXPECT_EQ(16u, stream.GetGrowthStep());
    // A null source with a size gives zero bytes, as in the constructor, and the growth step stays
    // the one set at construction.
    EXPECT_TRUE(stream.Assign(nullptr, 2));
    EXPECT_EQ(TBytes(2, 0), Content(stream));
    EXPECT_TRUE(stream.Assign(nullptr, 0));
    EXPECT_TRUE(stream.IsOpen());
    EXPECT_EQ(0u, stream.GetSize());
}

TEST(MemoryStream, CopyTakesTheWholeSourceOnlyFromItsStart)
{
    CMemoryStream source("abcdef", 6, 16);
    CMemoryStream whole(source, 32);
    EXPECT_TRUE(whole.IsOpen());
    EXPECT_EQ("abcdef", ToText(Content(whole)));
    EXPECT_EQ(0u, whole.GetPosition());
    EXPECT_EQ(32u, whole.GetGrowthStep());
    // The copy reads through the source and leaves it at its end. A second copy needs a seek to 0
    // first.
    EXPECT_EQ(6u, source.GetPosition());

    source.Seek(1, CStream::SeekSet);
    CMemoryStream partial(source, 32);
    // Not even the remaining five bytes are copied: a source away from its start gives a closed
    // stream.
    EXPECT_FALSE(partial.IsOpen());
    EXPECT_EQ(0u, partial.GetSize());
    EXPECT_EQ(nullptr, partial.GetData());
    EXPECT_EQ(1u, source.GetPosition()) << "nothing was read from the source";

    // A closed source also stands at position 0, so the position alone cannot decide whether a
    // copy is possible.
    CBindableMemoryStream closed(nullptr, 0);
    CMemoryStream fromClosed(closed, 32);
    EXPECT_FALSE(fromClosed.IsOpen());
    EXPECT_FALSE(fromClosed.Write("a", 1));
}

// ---- bound memory stream ----

TEST(BindableMemoryStream, NullBufferOrSizeZeroIsClosed)
{
    // Nonzero bytes make a stray write visible in the check after the loop.
    uint8_t buffer[4] = {1, 2, 3, 4};
    CBindableMemoryStream nullBuffer(nullptr, 4);
    CBindableMemoryStream sizeZero(buffer, 0);
    for (CBindableMemoryStream* stream : {&nullBuffer, &sizeZero})
    {
        EXPECT_FALSE(stream->IsOpen());
        uint8_t byte = 0;
        EXPECT_FALSE(stream->Read(&byte, 1));
        EXPECT_FALSE(stream->Write(&byte, 1));
        // Even empty text needs its four count bytes, so it cannot be written here.
        EXPECT_FALSE(stream->WriteString(""));
        stream->Seek(2, CStream::SeekSet);
        EXPECT_EQ(0u, stream->GetPosition());
    }
    EXPECT_EQ(1, buffer[0]);
}

TEST(BindableMemoryStream, WritesStayInsideTheCallersBuffer)
{
    uint8_t buffer[6] = {'a', 'b', 'c', 'd', 'e', 'f'};
    {
        // The inner scope ends the stream before the buffer is checked, so the destructor is
        // tested as well.
        CBindableMemoryStream stream(buffer, sizeof(buffer));
        EXPECT_TRUE(stream.IsOpen());
        EXPECT_EQ(buffer, stream.GetData());
        // The capacity is 0 although six bytes can be written. For a bound stream the size, not
        // the capacity, gives the limit.
        EXPECT_EQ(0u, stream.GetCapacity());
        EXPECT_EQ(64u, stream.GetGrowthStep());
        stream.Seek(4, CStream::SeekSet);
        // Two bytes are left, so three are refused whole and the position stays; the next write of
        // two fits exactly.
        EXPECT_FALSE(stream.Write("XYZ", 3));
        EXPECT_EQ(4u, stream.GetPosition());
        EXPECT_TRUE(stream.Write("XY", 2));
        EXPECT_EQ(6u, stream.GetSize());
        char read[2];
        stream.Seek(2, CStream::SeekEnd);
        EXPECT_TRUE(stream.Read(read, 2));
        EXPECT_EQ("XY", std::string(read, 2));
    }
    // The destructor left the stack buffer alone (a free would trip the sanitizer).
    EXPECT_EQ("abcdXY", std::string(buffer, buffer + 6));
}

namespace
{
// Memory of a test's own, which counts what it is asked and can be made to fail.
class CCountingStorage : public IMemoryStreamStorage
{
public:
    // The stream must pass the capacity it was last granted. A refusal returns null and leaves
    // both the old block and mCapacity as they were, so a later Release still gets matching
    // values. For the first block iData is null, and realloc then acts like malloc.
    uint8_t* Resize(uint8_t* iData, uint32_t iCapacity, uint32_t iNewCapacity) override
    {
        ++mResizes;
        if (mFail)
            return nullptr;
        EXPECT_EQ(mCapacity, iCapacity);
        mCapacity = iNewCapacity;
        return static_cast<uint8_t*>(std::realloc(iData, iNewCapacity));
    }
    void Release(uint8_t* iData, uint32_t iCapacity) override
    {
        EXPECT_EQ(mCapacity, iCapacity);
        ++mReleases;
        std::free(iData);
    }

    int mResizes = 0;
    int mReleases = 0;
    // The last capacity granted, against which both calls check what the stream passes.
    uint32_t mCapacity = 0;
    bool mFail = false;
};
} // namespace

// A stream may keep its bytes in memory the caller gives (a file another process maps): it grows and gives
// them back through it alone, by the same rules.
TEST(MemoryStream, AStreamOverGivenMemoryGrowsAndReleasesThroughIt)
{
    // Declared outside the block because the stream calls it from its destructor and must not
    // outlive it.
    CCountingStorage storage;
    {
        CMemoryStream stream(storage, 1024);
        EXPECT_TRUE(stream.IsOpen());
        for (int i = 0; i < 1000; ++i)
            ASSERT_TRUE(stream.WriteValue(i));
        EXPECT_EQ(4000u, stream.GetSize());
        EXPECT_EQ(storage.mCapacity, stream.GetCapacity());
        // With a step of 1024 the capacity can go 1024, 2048, 3072 and then at least 4096, which
        // covers 4000 bytes in four calls.
        EXPECT_LE(storage.mResizes, 4);
        int value = 0;
        stream.Seek(4 * 999, CStream::SeekSet);
        ASSERT_TRUE(stream.ReadValue(value));
        EXPECT_EQ(999, value);
    }
    EXPECT_EQ(1, storage.mReleases);
    // Memory that cannot grow closes the stream, as the heap's does.
    CCountingStorage failing;
    CMemoryStream stream(failing, 16);
    // Set once the stream exists, so it is the write that meets the refusal.
    failing.mFail = true;
    EXPECT_FALSE(stream.WriteValue(1));
    EXPECT_FALSE(stream.IsOpen());
}

TEST(BindableMemoryStream, RebindingFollowsTheConstructorRules)
{
    uint8_t first[2] = {1, 2};
    uint8_t second[3] = {7, 8, 9};
    CBindableMemoryStream stream(first, 2);
    // Moves off 0 to show that Bind starts again at the beginning.
    stream.Seek(1, CStream::SeekSet);
    EXPECT_TRUE(stream.Bind(second, 3));
    EXPECT_EQ(0u, stream.GetPosition());
    EXPECT_EQ(3u, stream.GetSize());
    CMemoryStream& base = stream;
    // An owning stream would make three zero bytes from this call. A bound one has no buffer of
    // its own, so null closes it, and a later Assign with a real buffer opens it again.
    EXPECT_FALSE(base.Assign(nullptr, 3)) << "assigning through the base rebinds";
    EXPECT_FALSE(stream.IsOpen());
    EXPECT_TRUE(base.Assign(first, 2));
    uint8_t byte = 0;
    EXPECT_TRUE(stream.Read(&byte, 1));
    EXPECT_EQ(1, byte);
}

// ---- file stream ----

class FileStreamTest : public testing::Test
{
protected:
    // Returns the wide path a file stream takes. The name must be ASCII because of Widen.
    std::wstring MakeFile(const std::string& iName, const std::string& iContent)
    {
        return Widen(mDir.WriteFile(iName, iContent));
    }

    // The test framework builds a new fixture for each test, so no test sees another's files.
    CTempDir mDir;
};

TEST_F(FileStreamTest, OpensReadsAndSeeks)
{
    CFileStream stream(MakeFile("data.bin", "0123456789"));
    ASSERT_TRUE(stream.IsOpen());
    EXPECT_EQ(10u, stream.GetSize());
    EXPECT_EQ(0u, stream.GetPosition());

    char buffer[8] = {};
    EXPECT_TRUE(stream.Read(buffer, 4));
    EXPECT_EQ("0123", std::string(buffer, 4));
    EXPECT_EQ(4u, stream.GetPosition());

    stream.Seek(3, CStream::SeekEnd);
    EXPECT_EQ(7u, stream.GetPosition());
    EXPECT_TRUE(stream.Read(buffer, 3));
    EXPECT_EQ("789", std::string(buffer, 3));
    EXPECT_FALSE(stream.Read(buffer, 1)) << "at the end";
    EXPECT_EQ(10u, stream.GetPosition());

    stream.Seek(-6, CStream::SeekCur);
    EXPECT_EQ(4u, stream.GetPosition());
    // 4 - 20 lies before the start. A memory stream would clamp this to 0, while a file stream
    // ignores the seek.
    stream.Seek(-20, CStream::SeekCur);
    EXPECT_EQ(4u, stream.GetPosition()) << "a seek before the start keeps the old position";
    EXPECT_TRUE(stream.Read(buffer, 1));
    EXPECT_EQ('4', buffer[0]);

    // A file stream may stand past its end, again unlike a memory stream. The remaining size must
    // then be 0 and not 10 - 50 wrapped to a huge number, or the next read would pass its check.
    stream.Seek(50, CStream::SeekSet);
    EXPECT_EQ(50u, stream.GetPosition());
    EXPECT_EQ(0u, stream.GetRemaining());
    EXPECT_FALSE(stream.Read(buffer, 1));
    stream.Seek(1, CStream::SeekSet);
    EXPECT_TRUE(stream.Read(buffer, 2));
    EXPECT_EQ("12", std::string(buffer, 2));
}

TEST_F(FileStreamTest, ReadsTooLongFailWithoutMoving)
{
    CFileStream stream(MakeFile("data.bin", "abcdef"));
    stream.Seek(2, CStream::SeekSet);
    char buffer[8] = {'-', '-', '-', '-', '-', '-', '-', '-'};
    // Four bytes are left from position 2. UINT32_MAX tests the wrapped sum again, as 2 +
    // UINT32_MAX gives 1.
    EXPECT_FALSE(stream.Read(buffer, 5));
    EXPECT_FALSE(stream.Read(buffer, UINT32_MAX));
    EXPECT_EQ(std::string(8, '-'), std::string(buffer, 8));
    EXPECT_EQ(2u, stream.GetPosition());
    EXPECT_TRUE(stream.Read(buffer, 4));
    EXPECT_EQ("cdef", std::string(buffer, 4));
}

TEST_F(FileStreamTest, FileThatShrankFailsTheReadAndKeepsThePosition)
{
    std::wstring path = MakeFile("shrink.bin", "0123456789");
    CFileStream stream(path);
    ASSERT_TRUE(stream.IsOpen());
    char buffer[8];
    ASSERT_TRUE(stream.Read(buffer, 4));
    // The stream still believes in 10 bytes, so a read of 6 from position 4 passes the size check
    // and then finds only 2. Such a short read must fail and put the descriptor back, or the next
    // read would start at 6.
    std::filesystem::resize_file(std::filesystem::path(mDir.GetPath() + "shrink.bin"), 6);
    EXPECT_EQ(10u, stream.GetSize()) << "the size is the one taken at open";
    EXPECT_FALSE(stream.Read(buffer, 6));
    EXPECT_EQ(4u, stream.GetPosition());
    EXPECT_TRUE(stream.Read(buffer, 2)) << "the descriptor went back to the old position";
    EXPECT_EQ("45", std::string(buffer, 2));
}

TEST_F(FileStreamTest, NonAsciiPathsOpen)
{
    const std::string name = "\xC3\xA9t\xF0\x9F\x98\x80.bin";
    mDir.WriteFile(name, "xyz");
    // The same name in UTF-16 units, where the last character is a surrogate pair. The stream has
    // to join the pair before it encodes the path, or it would look for another file.
    std::wstring path =
        Widen(mDir.GetPath()) + std::wstring{wchar_t(0xE9), L't', wchar_t(0xD83D), wchar_t(0xDE00)} + L".bin";
    CFileStream stream(path);
    EXPECT_TRUE(stream.IsOpen());
    EXPECT_EQ(3u, stream.GetSize());
}

TEST_F(FileStreamTest, MissingFilesFoldersAndEmptyPathsStayClosed)
{
    mDir.WriteFile("sub/file.txt", "x");
    // The last path has a zero inside, and the part before it names a file that exists. Passed on
    // as a C string it would open that file, so it must be refused.
    const std::wstring paths[] = {
        Widen(mDir.GetPath()) + L"missing.bin",
        Widen(mDir.GetPath()) + L"sub",
        Widen(mDir.GetPath()),
        L"",
        Widen(mDir.GetPath()) + L"sub/file.txt" + std::wstring(1, L'\0') + L"x",
    };
    for (const std::wstring& path : paths)
    {
        CFileStream stream(path);
        EXPECT_FALSE(stream.IsOpen());
        EXPECT_EQ(0u, stream.GetSize());
        char byte;
        EXPECT_FALSE(stream.Read(&byte, 0));
        stream.Seek(1, CStream::SeekSet);
        EXPECT_EQ(0u, stream.GetPosition());
    }
}

TEST_F(FileStreamTest, WritingPanicsAndFails)
{
    // Created before the write so that it is there when the message comes.
    CMessageRecorder recorder;
    CFileStream stream(MakeFile("data.bin", "abc"));
    EXPECT_FALSE(stream.Write("x", 1));
    auto messages = recorder.GetMessages();
    ASSERT_EQ(1u, messages.size());
    EXPECT_EQ("Function not implemented", messages[0].mText);
    // The caption is compared whole, so the file name and the number in it must match the panic
    // call exactly.
    EXPECT_EQ("Panic. File: FileStream line: 60", messages[0].mCaption);
    EXPECT_EQ(0u, stream.GetPosition());
}

TEST_F(FileStreamTest, StringsAndCopiesComeFromTheFile)
{
    CMemoryStream written;
    ASSERT_TRUE(written.WriteString("name"));
    ASSERT_TRUE(written.WriteWString(L"wide"));
    // ToText keeps the zero bytes of the counts, so the file holds exactly what the memory stream
    // wrote.
    std::wstring path = MakeFile("strings.bin", ToText(Content(written)));

    CFileStream stream(path);
    CMemoryStream copy(stream, 1024);
    EXPECT_TRUE(copy.IsOpen());
    EXPECT_EQ(Content(written), Content(copy));
    EXPECT_EQ(1024u, copy.GetGrowthStep());

    // Making the copy read the file to its end, so the strings need a seek back first.
    stream.Seek(0, CStream::SeekSet);
    std::string text;
    std::wstring wide;
    EXPECT_TRUE(stream.ReadString(text));
    EXPECT_TRUE(stream.ReadWString(wide));
    EXPECT_EQ("name", text);
    EXPECT_EQ(L"wide", wide);

    CFileStream readFrom(path);
    char byte;
    ASSERT_TRUE(readFrom.Read(&byte, 1));
    CMemoryStream late(readFrom, 1024);
    EXPECT_FALSE(late.IsOpen()) << "a source that was already read from cannot be copied whole";
    EXPECT_EQ(0u, late.GetSize());

    CFileStream empty(MakeFile("empty.bin", ""));
    // An empty file is open, while a bound memory stream of size 0 is closed.
    EXPECT_TRUE(empty.IsOpen());
    CMemoryStream emptyCopy(empty, 16);
    EXPECT_TRUE(emptyCopy.IsOpen());
    EXPECT_EQ(0u, emptyCopy.GetSize());
}

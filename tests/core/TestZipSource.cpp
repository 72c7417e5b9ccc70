/*
 * Exercises CZipSource against small archives built in memory, damaged on purpose, or written by
 * Python's zipfile. Bytes usually come from BuildZipArchive, may be altered in place with
 * PatchLe32, and pass through the fixture's Load, which writes them to a temporary file and opens
 * a source over it. Tests first check IsValid and GetRefusal, which cover the end record and
 * central directory, then look up, list and open entries, since a damaged local header shows up on
 * Open. Patches rely on the little-endian field offsets of the ZIP format, so the expectations
 * hold only while the builder's header layout stays as it is.
 */
#include "core/MemoryStream.h"
#include "core/NameHash.h"
#include "core/ZipSource.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZipWriter.h"

#include "tests/support/LargestAllocation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Turns each byte into one wide character, which is right for ASCII only. A multi-byte UTF-8 name
// would come out as several wrong characters, so tests with such names use wide literals instead.
std::wstring Widen(const std::string& iText)
{
    return std::wstring(iText.begin(), iText.end());
}

// Cuts each wide character down to a char, so characters outside ASCII are not preserved. The
// tests use the result for trace labels, not for comparisons.
std::string Narrow(const std::wstring& iText)
{
    return std::string(iText.begin(), iText.end());
}

std::string Content(const CMemoryStream& iStream)
{
    // An empty stream may have no buffer; the null check makes that an empty string instead of
    // building one from a null pointer.
    const uint8_t* data = iStream.GetData();
    return data ? std::string(data, data + iStream.GetSize()) : std::string();
}

// An end record as a comment may hold one: its directory lies nowhere, its own comment is empty.
std::string FakeEndRecord()
{
    // The fields in order are the signature, two zero disk numbers, the entry counts (one on this
    // disk, one in total), a directory size of 46, which is the fixed part of one central header,
    // the directory's offset and a zero comment length. That makes 22 bytes, the size of a
    // complete end record.
    std::string record;
    PutLe32(record, 0x06054b50);
    PutLe32(record, 0);
    PutLe16(record, 1);
    PutLe16(record, 1);
    PutLe32(record, 46);
    PutLe32(record, 0x7FFFFFF0);
    PutLe16(record, 0);
    return record;
}

// Runs a Python script (double quotes only: it goes through the shell's single quotes) with the arguments;
// whether it succeeded.
bool RunPython(const std::string& iScript, const std::string& iArguments)
{
    // The script stands inside single quotes, so the shell passes its line breaks and double
    // quotes through untouched. The arguments are appended as they are, so callers must put their
    // own quotes around a path.
    const std::string command = "python3 -c '" + iScript + "' " + iArguments;
    return std::system(command.c_str()) == 0;
}

class ZipSourceTest : public ::testing::Test
{
protected:
    // Writes the bytes as an archive and opens a source over it.
    std::unique_ptr<CZipSource> Load(const std::string& iBytes)
    {
        // The file name is the same on each call, so a test should finish with one source before
        // loading the next archive.
        std::string path = mTemp.WriteFile("Assets.zip", iBytes);
        mArchivePath = Widen(path);
        return std::make_unique<CZipSource>(mArchivePath);
    }
    std::unique_ptr<CZipSource> Load(const std::vector<TZipEntry>& iEntries, const std::string& iComment = "")
    {
        return Load(BuildZipArchive(iEntries, iComment).mBytes);
    }

    CTempDir mTemp;
    // Path of the archive loaded last, kept so that a test can predict what GetFullPath returns.
    std::wstring mArchivePath;
};
} // namespace

// ---- reading the central directory ----

TEST_F(ZipSourceTest, StoredEntriesOpenWithTheirBytes)
{
    // The length is given explicitly because the first byte is zero: one NUL, three more binary
    // bytes and " zip" make 8. Without it the string would be empty.
    std::string binary("\0\x01\xfe\xff zip", 8);
    auto zip = Load({{"readme.txt", "hello"}, {"data/bin/blob.dat", binary}, {"data/empty.txt", ""}});
    ASSERT_TRUE(zip->IsValid());
    EXPECT_EQ("", zip->GetRefusal());
    EXPECT_EQ(L"", zip->GetFirstCompressedEntry());
    EXPECT_EQ(CSource::KindZip, zip->GetKind());
    EXPECT_EQ(mArchivePath + L"/data/empty.txt", zip->GetFullPath(L"data/empty.txt"));

    // Open hands over a raw pointer that the caller must delete, hence the unique_ptr around each
    // result.
    std::unique_ptr<CMemoryStream> readme(zip->Open(L"readme.txt"));
    ASSERT_TRUE(readme);
    EXPECT_EQ("hello", Content(*readme));
    EXPECT_EQ(0u, readme->GetPosition());
    EXPECT_EQ(0u, readme->GetGrowthStep());

    std::unique_ptr<CMemoryStream> blob(zip->Open(L"data/bin/blob.dat"));
    ASSERT_TRUE(blob);
    EXPECT_EQ(binary, Content(*blob));

    std::unique_ptr<CMemoryStream> empty(zip->Open(L"data/empty.txt"));
    ASSERT_TRUE(empty);
    // An entry of zero bytes gives an open stream of size 0, which callers can tell apart from the
    // null returned for a path that is not found.
    EXPECT_TRUE(empty->IsOpen());
    EXPECT_EQ(0u, empty->GetSize());

    // Lookups are exact.
    for (const wchar_t* path : {L"README.txt", L"/readme.txt", L"data\\empty.txt", L"data", L"missing", L""})
    {
        SCOPED_TRACE(Narrow(path));
        // The paths differ from real entries by case, a leading slash or a backslash, or they name
        // a folder, nothing at all or an absent file. None of them may be normalised into a match.
        EXPECT_FALSE(zip->FileExists(path));
        EXPECT_EQ(nullptr, zip->Open(path));
    }
    EXPECT_TRUE(zip->FileExists(L"readme.txt"));
    EXPECT_TRUE(zip->FileExists(L"data/bin/blob.dat"));
}

TEST_F(ZipSourceTest, EndRecordIsFoundBehindAnyCommentUpToTheLimit)
{
    struct TCase
    {
        const char* mName;
        std::string mComment;
        bool mValid;
    };
    // One more than the end record's signature changes just its lowest byte, which is stored
    // first. The other three bytes still match, so a search that compares only part of the
    // signature would stop here.
    std::string signatureInComment;
    PutLe32(signatureInComment, 0x06054b50 + 1);
    // The end record takes 22 bytes and its 16-bit comment length allows 65535 more, so the search
    // must cover the last 65557 bytes. With 65536 bytes of comment the record starts one byte
    // before that range. The fake record that ends the comment is the hardest case: its zero
    // comment length fits the end of the file exactly, and only its directory offset gives it
    // away.
    const TCase cases[] = {
        {"no comment", "", true},
        {"100-byte comment", std::string(100, 'c'), true},
        {"near-signature bytes in comment", signatureInComment + std::string(30, 'c'), true},
        {"longest comment, record at the first byte of the tail", std::string(65535, 'c'), true},
        {"comment one byte too long", std::string(65536, 'c'), false},
        {"an end record in the comment", FakeEndRecord() + std::string(30, 'c'), true},
        {"an end record ending the comment", std::string(30, 'c') + FakeEndRecord(), true},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.mName);
        auto zip = Load({{"a/b.txt", "bee"}}, c.mComment);
        EXPECT_EQ(c.mValid, zip->IsValid());
        // Open is also called on the source that is not valid, where it must return null.
        std::unique_ptr<CMemoryStream> b(zip->Open(L"a/b.txt"));
        EXPECT_EQ(c.mValid, b != nullptr);
        if (b)
        {
            EXPECT_EQ("bee", Content(*b));
        }
    }
}

TEST_F(ZipSourceTest, BytesAfterTheCommentLeaveTheNearestEndRecord)
{
    const std::string archive = BuildZipArchive({{"a/b.txt", "bee"}}, "comment").mBytes;
    // Here no genuine record's comment reaches the last byte of the file, so an exact fit cannot
    // be demanded. In the second case the fake record is nearer to the end than the real one, yet
    // the entry must still be found, so a record whose directory lies outside the file has to be
    // passed over.
    for (const std::string& after : {std::string("junk"), FakeEndRecord() + "junk"})
    {
        auto zip = Load(archive + after);
        ASSERT_TRUE(zip->IsValid());
        std::unique_ptr<CMemoryStream> b(zip->Open(L"a/b.txt"));
        ASSERT_TRUE(b);
        EXPECT_EQ("bee", Content(*b));
    }
}

TEST_F(ZipSourceTest, BareEndRecordIsAnEmptyValidArchive)
{
    auto zip = Load(BuildZipArchive({}).mBytes);
    // With no entries and no comment, the archive is the 22-byte end record alone, the shortest
    // file that can be valid.
    ASSERT_EQ(22u, BuildZipArchive({}).mBytes.size());
    EXPECT_TRUE(zip->IsValid());
    // Even the top level counts as a folder only when an entry lies directly in it, so here it is
    // unknown. ListFiles therefore returns false and leaves the caller's list as it was.
    EXPECT_FALSE(zip->DirExists(L""));
    EXPECT_FALSE(zip->FileExists(L"a"));
    std::vector<std::wstring> names = {L"kept"};
    EXPECT_FALSE(zip->ListFiles(L"", L"*.*", names));
    EXPECT_EQ(std::vector<std::wstring>({L"kept"}), names);
}

TEST_F(ZipSourceTest, NamesUpTo1023BytesAreAccepted)
{
    // "dir/" is 4 bytes and 1019 more make 1023, the longest name accepted.
    std::string longest = "dir/" + std::string(1019, 'n');
    auto zip = Load({{"first.txt", "1"}, {longest, "long"}});
    ASSERT_TRUE(zip->IsValid());
    std::unique_ptr<CMemoryStream> entry(zip->Open(Widen(longest)));
    ASSERT_TRUE(entry);
    EXPECT_EQ("long", Content(*entry));

    // One more byte makes 1024. The whole archive is refused, not just the entry, so first.txt
    // cannot be found either, and GetFullPath returns the path without the archive's name in
    // front.
    auto tooLong = Load({{"first.txt", "1"}, {longest + "n", "long"}});
    EXPECT_FALSE(tooLong->IsValid());
    EXPECT_FALSE(tooLong->FileExists(L"first.txt"));
    EXPECT_EQ(L"x", tooLong->GetFullPath(L"x"));
}

TEST_F(ZipSourceTest, NonAsciiNamesAreIndexedAsUtf16)
{
    // The names are stored as UTF-8: c3 bc is U+00FC and e2 82 ac is U+20AC. Lookups and listings
    // must use the decoded characters, not one wide character per byte.
    auto zip = Load({{"m\xc3\xbcsic/\xe2\x82\xac.ogg", "euro"}});
    ASSERT_TRUE(zip->IsValid());
    EXPECT_TRUE(zip->DirExists(L"m\u00fcsic"));
    EXPECT_TRUE(zip->FileExists(L"m\u00fcsic/\u20ac.ogg"));
    std::vector<std::wstring> names;
    EXPECT_TRUE(zip->ListFiles(L"m\u00fcsic", L"*.ogg", names));
    EXPECT_EQ(std::vector<std::wstring>({L"\u20ac.ogg"}), names);
}

TEST_F(ZipSourceTest, DamagedOrForeignArchivesAreNotValid)
{
    std::vector<TZipEntry> entries = {{"a.txt", "aaa"}, {"b.txt", "bbb"}};
    TZipArchive good = BuildZipArchive(entries);
    // The archive has no comment, so its end record is exactly the last 22 bytes. The directory's
    // offset is stored 16 bytes into that record.
    const size_t endRecord = good.mBytes.size() - 22;

    std::string centralPastEnd = good.mBytes;
    PatchLe32(centralPastEnd, endRecord + 16, static_cast<uint32_t>(good.mBytes.size() + 1));
    // Together with the previous patch this fixes the boundary: an offset equal to the file size
    // is accepted, one byte more is refused.
    std::string centralAtEnd = good.mBytes;
    PatchLe32(centralAtEnd, endRecord + 16, static_cast<uint32_t>(good.mBytes.size()));
    // The second header is the damaged one, so the reader must check the signature of later
    // headers too, not just the first.
    std::string badCentral = good.mBytes;
    PatchLe32(badCentral, ZipCentralHeaderOffset(good, entries, 1), 0x12345678);
    std::string longName = good.mBytes;
    // Bytes 28 and 29 of a central header hold the name length, low byte first, so 00 04 reads as
    // 0x0400, which is 1024, one above the limit.
    longName[good.mCentralOffset + 28] = 0x00;
    longName[good.mCentralOffset + 29] = 0x04; // 1024

    struct TCase
    {
        const char* mName;
        std::string mBytes;
        const char* mRefusal; // "" for a valid archive
    };
    const char* const noEnd = "no end-of-central-directory record (not a ZIP archive, or cut short)";
    // The 21-byte case is one byte short of an end record and gets the "too short" text. The
    // truncated files are longer than 22 bytes, so they pass that check and fail in the search
    // instead; cutting at endRecord + 10 keeps the signature but not the complete record.
    const TCase cases[] = {
        {"intact", good.mBytes, ""},
        {"empty file", "", "the file is too short for a ZIP archive"},
        {"21 bytes", good.mBytes.substr(good.mBytes.size() - 21), "the file is too short for a ZIP archive"},
        {"no end record", std::string(500, 'z'), noEnd},
        {"truncated before the end record", good.mBytes.substr(0, endRecord + 10), noEnd},
        {"truncated in the middle", good.mBytes.substr(0, good.mCentralOffset + 20), noEnd},
        {"central directory beyond the end", centralPastEnd,
         "the central directory lies beyond the end of the file"},
        {"central directory exactly at the end", centralAtEnd, ""},
        {"foreign signature in the central directory", badCentral, "the central directory is damaged"},
        {"name length 1024", longName, "an entry's name is longer than 1023 bytes"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.mName);
        auto zip = Load(c.mBytes);
        EXPECT_EQ(*c.mRefusal == '\0', zip->IsValid());
        EXPECT_EQ(c.mRefusal, zip->GetRefusal());
    }
    // Nothing at the path is no archive, not a refused one.
    CZipSource missing(Widen(mTemp.GetPath() + "missing.zip"));
    EXPECT_FALSE(missing.IsValid());
    EXPECT_EQ("", missing.GetRefusal());
    CZipSource folder(Widen(mTemp.GetPath()));
    EXPECT_FALSE(folder.IsValid());
    EXPECT_EQ("it is a folder", folder.GetRefusal());
}

TEST_F(ZipSourceTest, Zip64RecordsRefuseTheArchiveWithTheReason)
{
    std::vector<TZipEntry> entries = {{"a.txt", "aaa"}, {"b.txt", "bbb"}};
    const TZipArchive good = BuildZipArchive(entries);
    const size_t endRecord = good.mBytes.size() - 22;
    // A Zip64 end record and its locator before the end record, whose fields then say 0xFFFFFFFF.
    std::string zip64End = good.mBytes.substr(0, endRecord);
    // The Zip64 end record is 4 + 52 = 56 bytes and the locator 4 + 16 = 20, both zero after their
    // signatures. They come after the central directory, so the offsets in the ordinary records
    // stay right and the first case must be refused because of the added records alone.
    PutLe32(zip64End, 0x06064b50);
    zip64End += std::string(52, '\0');
    PutLe32(zip64End, 0x07064b50);
    zip64End += std::string(16, '\0');
    zip64End += good.mBytes.substr(endRecord);
    std::string zip64Offset = zip64End;
    // Counts back 22 bytes from the end to the end record, then 16 forward to the directory's
    // offset.
    PatchLe32(zip64Offset, zip64Offset.size() - 22 + 16, 0xFFFFFFFF);
    struct TCase
    {
        const char* mName;
        std::string mBytes;
        size_t mCentralField; // of the second entry's central header, patched to 0xFFFFFFFF; 0 for none
    };
    const TCase cases[] = {
        {"a locator before the end record", zip64End, 0},
        {"the directory's offset in the Zip64 end record", zip64Offset, 0},
        {"a compressed size in the Zip64 field", good.mBytes, 20},
        {"a size in the Zip64 field", good.mBytes, 24},
        {"a local header's offset in the Zip64 field", good.mBytes, 42},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.mName);
        std::string bytes = c.mBytes;
        // Zero can stand for "none" because offset 0 of a central header is its signature, which
        // this test does not patch. Offsets 20, 24 and 42 are the compressed size, the size and
        // the local header's offset.
        if (c.mCentralField)
            PatchLe32(bytes, ZipCentralHeaderOffset(good, entries, 1) + c.mCentralField, 0xFFFFFFFF);
        auto zip = Load(bytes);
        EXPECT_FALSE(zip->IsValid());
        EXPECT_EQ("Zip64 records are not supported", zip->GetRefusal());
        EXPECT_EQ(nullptr, zip->Open(L"a.txt"));
    }
}

// ---- opening entries ----

TEST_F(ZipSourceTest, EntriesThatCannotBeReadGiveNull)
{
    // The 8 is the ZIP method number for deflate; the other two entries are stored.
    std::vector<TZipEntry> entries = {
        {"stored.txt", "plain"}, {"deflated.txt", "\x4b\x04\x00", 8}, {"last.txt", "end"}};
    TZipArchive good = BuildZipArchive(entries);

    // Only the local header's signature is changed, so the archive still loads as valid and the
    // damage shows when that entry is opened.
    std::string badLocal = good.mBytes;
    PatchLe32(badLocal, good.mLocalOffsets[0], 0x04034b51);
    // Offset 42 of the central header is the local header's position. Set to the file size, it
    // leaves not one byte to read there.
    std::string localPastEnd = good.mBytes;
    PatchLe32(localPastEnd, ZipCentralHeaderOffset(good, entries, 0) + 42,
              static_cast<uint32_t>(good.mBytes.size()));
    // The data of last.txt starts 42 bytes after its local header: 30 fixed bytes, 8 for the name
    // and 4 more. Taking these from the bytes left in the file gives the largest size that fits,
    // and adding 1 asks for one byte too many.
    std::string sizeOneTooLarge = good.mBytes;
    PatchLe32(sizeOneTooLarge, good.mLocalOffsets[2] + 22,
              static_cast<uint32_t>(good.mBytes.size() - good.mLocalOffsets[2] - 30 - 8 - 4 + 1));
    // The largest size that still fits. Opening the entry then returns its data followed by the
    // central directory and the end record, which shows that the size at offset 22 of the local
    // header decides how much is read.
    std::string sizeExactlyToTheEnd = good.mBytes;
    PatchLe32(sizeExactlyToTheEnd, good.mLocalOffsets[2] + 22,
              static_cast<uint32_t>(good.mBytes.size() - good.mLocalOffsets[2] - 30 - 8 - 4));

    auto intact = Load(good.mBytes);
    ASSERT_TRUE(intact->IsValid());
    EXPECT_TRUE(intact->FileExists(L"deflated.txt"));
    EXPECT_EQ(nullptr, intact->Open(L"deflated.txt"));
    EXPECT_EQ(L"deflated.txt", intact->GetFirstCompressedEntry());
    EXPECT_EQ(L"", Load({{"gfx/", "", 8}, {"gfx/a.png", "a"}})->GetFirstCompressedEntry())
        << "a folder entry holds nothing to read";

    // One damaged local header must not affect the other entries.
    auto corrupt = Load(badLocal);
    ASSERT_TRUE(corrupt->IsValid());
    EXPECT_EQ(nullptr, corrupt->Open(L"stored.txt"));
    std::unique_ptr<CMemoryStream> other(corrupt->Open(L"last.txt"));
    ASSERT_TRUE(other);
    EXPECT_EQ("end", Content(*other));

    auto pastEnd = Load(localPastEnd);
    ASSERT_TRUE(pastEnd->IsValid());
    EXPECT_EQ(nullptr, pastEnd->Open(L"stored.txt"));

    auto tooLarge = Load(sizeOneTooLarge);
    ASSERT_TRUE(tooLarge->IsValid());
    EXPECT_EQ(nullptr, tooLarge->Open(L"last.txt"));

    auto toTheEnd = Load(sizeExactlyToTheEnd);
    std::unique_ptr<CMemoryStream> rest(toTheEnd->Open(L"last.txt"));
    ASSERT_TRUE(rest);
    EXPECT_EQ(good.mBytes.substr(good.mLocalOffsets[2] + 42), Content(*rest));
}

TEST_F(ZipSourceTest, HugeLocalSizeFailsBeforeAnyLargeAllocation)
{
    std::vector<TZipEntry> entries = {{"big.bin", "small"}};
    TZipArchive archive = BuildZipArchive(entries);
    // 0xFFFFFFFF in the local header sends the reader to the central sizes, which are then the huge ones.
    for (uint32_t size : {0xFFFFFFFFu, 0xFFFFFFFEu, 0x80000000u, 0x7FFFFFFFu, 0x10000000u})
    {
        // The sizes include values around the signed 32-bit limit, where careless arithmetic would
        // go negative or wrap, and 0x10000000, which is an ordinary positive number but still far
        // larger than the file.
        SCOPED_TRACE(size);
        std::string bytes = archive.mBytes;
        PatchLe32(bytes, archive.mLocalOffsets[0] + 22, size);
        if (size == 0xFFFFFFFFu)
        {
            // Both central sizes are set to the same value, because unequal sizes on a stored
            // entry would already be refused for that reason. 0xFFFFFFFF is avoided here since it
            // would make the whole archive be refused as Zip64.
            PatchLe32(bytes, archive.mCentralOffset + 20, 0x7FFFFFF0u);
            PatchLe32(bytes, archive.mCentralOffset + 24, 0x7FFFFFF0u);
        }
        auto zip = Load(bytes);
        ASSERT_TRUE(zip->IsValid());
        CLargestAllocation largest;
        EXPECT_EQ(nullptr, zip->Open(L"big.bin"));
        // The memory bound is checked only where a measurement is available; the null result is
        // required either way. 65536 bytes is far below the smallest claimed size, 268435456.
        if (largest.IsKnown())
        {
            EXPECT_LT(largest.Get(), 65536u);
        }
    }
}

TEST_F(ZipSourceTest, DataDescriptorAndZip64LocalEntriesUseTheCentralSizes)
{
    // The last member marks the first entry as streamed: its sizes follow the data in a
    // descriptor, so the reader has to take them from the central directory.
    std::vector<TZipEntry> entries = {{"streamed.txt", "written as a stream", 0, true},
                                      {"after.txt", "after"}};
    TZipArchive archive = BuildZipArchive(entries);
    // A writer that forces Zip64 leaves 0xFFFFFFFF in the local sizes (the real ones in a Zip64 field
    // there) and may give the real sizes in the central directory.
    std::string zip64Local = archive.mBytes;
    // Offsets 18 and 22 of a local header are the compressed size and the size. The patches keep
    // the file's length, so the positions computed for the plain archive still hold.
    PatchLe32(zip64Local, archive.mLocalOffsets[1] + 18, 0xFFFFFFFF);
    PatchLe32(zip64Local, archive.mLocalOffsets[1] + 22, 0xFFFFFFFF);
    for (const std::string& bytes : {archive.mBytes, zip64Local})
    {
        auto zip = Load(bytes);
        ASSERT_TRUE(zip->IsValid());
        std::unique_ptr<CMemoryStream> streamed(zip->Open(L"streamed.txt"));
        ASSERT_TRUE(streamed);
        EXPECT_EQ("written as a stream", Content(*streamed));
        std::unique_ptr<CMemoryStream> after(zip->Open(L"after.txt"));
        ASSERT_TRUE(after);
        EXPECT_EQ("after", Content(*after));
    }

    // A stored entry must have equal sizes; a central header that disagrees is damage.
    std::string unequal = archive.mBytes;
    // The compressed size becomes 3 while the size stays 19, the length of "written as a stream".
    // The second check does the same to after.txt, 3 against 5, in the copy whose local sizes send
    // the reader to the central ones.
    PatchLe32(unequal, ZipCentralHeaderOffset(archive, entries, 0) + 20, 3);
    EXPECT_EQ(nullptr, Load(unequal)->Open(L"streamed.txt"));
    PatchLe32(zip64Local, ZipCentralHeaderOffset(archive, entries, 1) + 20, 3);
    EXPECT_EQ(nullptr, Load(zip64Local)->Open(L"after.txt"));
}

TEST_F(ZipSourceTest, LaterDuplicateWinsTheLookupAndBothAreListed)
{
    auto zip = Load({{"dup.txt", "first"}, {"other.txt", "o"}, {"dup.txt", "second"}});
    ASSERT_TRUE(zip->IsValid());
    std::unique_ptr<CMemoryStream> dup(zip->Open(L"dup.txt"));
    ASSERT_TRUE(dup);
    EXPECT_EQ("second", Content(*dup));
    // The listing follows the order of the central directory and keeps repeated names, although
    // Open can reach only the later one.
    std::vector<std::wstring> names;
    EXPECT_TRUE(zip->ListFiles(L"", L"*.*", names));
    EXPECT_EQ(std::vector<std::wstring>({L"dup.txt", L"other.txt", L"dup.txt"}), names);
}

TEST_F(ZipSourceTest, PathsLeavingTheTopLevelAreRefused)
{
    // The archive really contains ../x.txt and a/./b.txt, so a failed lookup cannot be put down to
    // a missing name. They do not make the archive invalid either.
    auto zip = Load({{"../x.txt", "x"}, {"a/./b.txt", "b"}, {"a/c.txt", "c"}});
    ASSERT_TRUE(zip->IsValid());
    for (const std::wstring& path : {std::wstring(L"../x.txt"), std::wstring(L"a/./b.txt"),
                                     std::wstring(L"a/c.txt\0z", 9), std::wstring(L"/a/c.txt")})
    {
        // The third path is built with length 9 to keep its embedded NUL: 7 characters of a/c.txt,
        // the NUL and a z. Code that stopped at the NUL would wrongly match the existing entry.
        SCOPED_TRACE(Narrow(path));
        EXPECT_FALSE(zip->FileExists(path));
        EXPECT_EQ(nullptr, zip->Open(path));
    }
    std::vector<std::wstring> names = {L"kept"};
    EXPECT_FALSE(zip->DirExists(L".."));
    EXPECT_FALSE(zip->ListFiles(L"a/.", L"*.*", names));
    EXPECT_EQ(std::vector<std::wstring>({L"kept"}), names);
    EXPECT_TRUE(zip->FileExists(L"a/c.txt"));
}

TEST_F(ZipSourceTest, OffsetsBeyond2GiBAreReached)
{
    // A sparse lead-in puts the entries and the central directory above the reach of one 32-bit seek.
    const uint64_t start = 0x80000000ull + 4096;
    // The third argument shifts the recorded offsets by the lead-in, so they are right once the
    // bytes are written at that position. It is 2147487744, just above the largest signed 32-bit
    // value.
    TZipArchive archive = BuildZipArchive({{"far/away.txt", "far"}}, "comment", start);
    std::string path = mTemp.GetPath() + "Sparse.zip";
    {
        // Seeking past the end before writing leaves a gap that reads as zeros. The inner scope
        // closes and flushes the stream before the source opens the file.
        std::ofstream out(path, std::ios::binary);
        out.seekp(static_cast<std::streamoff>(start));
        out.write(archive.mBytes.data(), static_cast<std::streamsize>(archive.mBytes.size()));
        ASSERT_TRUE(out.good());
    }
    CZipSource zip(Widen(path));
    ASSERT_TRUE(zip.IsValid());
    std::unique_ptr<CMemoryStream> far(zip.Open(L"far/away.txt"));
    ASSERT_TRUE(far);
    EXPECT_EQ("far", Content(*far));
}

// ---- folders and listings ----

TEST_F(ZipSourceTest, FoldersAreKnownOnlyByTheEntriesDirectlyInThem)
{
    auto implicit = Load({{"a/b/c.txt", "c"}});
    ASSERT_TRUE(implicit->IsValid());
    // The only entry lies in a/b, so a and the top level are unknown even though the path passes
    // through them. A trailing slash makes no difference to a lookup, but case does.
    EXPECT_FALSE(implicit->DirExists(L"a"));
    EXPECT_FALSE(implicit->DirExists(L""));
    EXPECT_TRUE(implicit->DirExists(L"a/b"));
    EXPECT_TRUE(implicit->DirExists(L"a/b/"));
    EXPECT_FALSE(implicit->DirExists(L"A/b"));

    auto explicitFolder = Load({{"a/", ""}, {"a/b/c.txt", "c"}});
    ASSERT_TRUE(explicitFolder->IsValid());
    EXPECT_TRUE(explicitFolder->DirExists(L"a"));
    EXPECT_TRUE(explicitFolder->DirExists(L"a/"));
    // The folder entry makes the folder known but is not one of its files.
    std::vector<std::wstring> names = {L"stale"};
    // A known folder returns true and replaces the list, even when nothing in it matches, so the
    // stale name must go.
    EXPECT_TRUE(explicitFolder->ListFiles(L"a", L"*.*", names));
    EXPECT_TRUE(names.empty());
    // As a file lookup, the folder entry is found under its full name with the slash.
    EXPECT_TRUE(explicitFolder->FileExists(L"a/"));
}

TEST_F(ZipSourceTest, TheFolderEveryEntryLiesUnderIsKnown)
{
    // An archive made by packing a folder itself, rather than what is inside it, has every entry under it.
    const struct
    {
        const char* mLabel;
        std::vector<TZipEntry> mEntries;
        // Expected result, with its trailing slash, or empty when the entries share no top folder.
        // It is the first path component only: a single Assets/Animations/Animations.xml gives
        // Assets/, not Assets/Animations/.
        const wchar_t* mFolder;
    } cases[] = {
        {"packed folder",
         {{"Assets/", ""}, {"Assets/Animations/Animations.xml", "x"}, {"Assets/a.txt", "a"}},
         L"Assets/"},
        {"files only", {{"Assets/Animations/Animations.xml", "x"}}, L"Assets/"},
        {"inside the folder", {{"Animations/Animations.xml", "x"}, {"Cursors/Cursors.xml", "c"}}, L""},
        {"one at the top", {{"Assets/Animations/Animations.xml", "x"}, {"readme.txt", "r"}}, L""},
        {"two folders", {{"Assets/a.txt", "a"}, {"Other/b.txt", "b"}}, L""},
        {"a name that only starts alike", {{"Assets/a.txt", "a"}, {"AssetsMore/b.txt", "b"}}, L""},
        {"no entries", {}, L""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mLabel);
        auto zip = Load(c.mEntries);
        ASSERT_TRUE(zip->IsValid());
        EXPECT_EQ(c.mFolder, zip->GetCommonFolder());
    }
}

TEST_F(ZipSourceTest, ListFilesSplitsTheMaskAtItsLastDot)
{
    // The names cover two spellings that differ by case, a name without a dot, names with two
    // dots, a file in a subfolder and one at the top. Those last two must not appear in a listing
    // of gfx.
    auto zip = Load({{"gfx/a.png", ""},
                     {"gfx/a.PNG", ""},
                     {"gfx/b.png", ""},
                     {"gfx/readme", ""},
                     {"gfx/a.txt.bak", ""},
                     {"gfx/c.d.png", ""},
                     {"gfx/sub/deep.png", ""},
                     {"top.png", ""}});
    ASSERT_TRUE(zip->IsValid());
    struct TCase
    {
        const wchar_t* mMask;
        std::vector<std::wstring> mNames;
    };
    // The parts before and after the last dot are matched separately. So a.* finds a.png but not
    // a.txt.bak, whose first part is a.txt, while a.txt.* finds it. A star also accepts a missing
    // extension, which is why *.* and readme.* include readme, yet *. matches nothing. A question
    // mark is an ordinary character, and results keep the archive's order.
    const TCase cases[] = {
        {L"*.*", {L"a.png", L"a.PNG", L"b.png", L"readme", L"a.txt.bak", L"c.d.png"}},
        {L"*", {L"a.png", L"a.PNG", L"b.png", L"readme", L"a.txt.bak", L"c.d.png"}},
        {L"*.png", {L"a.png", L"b.png", L"c.d.png"}},
        {L"*.PNG", {L"a.PNG"}},
        {L"a.*", {L"a.png", L"a.PNG"}},
        {L"a.txt.*", {L"a.txt.bak"}},
        {L"readme.*", {L"readme"}},
        {L"readme", {L"readme"}},
        {L"b.png", {L"b.png"}},
        {L"B.png", {}},
        {L"?.png", {}},
        {L"*.bak", {L"a.txt.bak"}},
        {L"*.", {}},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(Narrow(c.mMask));
        std::vector<std::wstring> names = {L"stale"};
        EXPECT_TRUE(zip->ListFiles(L"gfx", c.mMask, names));
        EXPECT_EQ(c.mNames, names);
        names = {L"stale"};
        EXPECT_TRUE(zip->ListFiles(L"gfx/", c.mMask, names));
        EXPECT_EQ(c.mNames, names);
    }
    std::vector<std::wstring> names = {L"kept"};
    EXPECT_TRUE(zip->ListFiles(L"", L"*.*", names));
    EXPECT_EQ(std::vector<std::wstring>({L"top.png"}), names);
    names = {L"kept"};
    // An unknown folder returns false and leaves the list alone, unlike a known folder without
    // matches.
    EXPECT_FALSE(zip->ListFiles(L"missing", L"*.*", names));
    EXPECT_FALSE(zip->ListFiles(L"GFX", L"*.*", names));
    EXPECT_EQ(std::vector<std::wstring>({L"kept"}), names);
}

TEST_F(ZipSourceTest, WritingOperationsPanicAndLeaveTheArchiveAlone)
{
    TZipArchive archive = BuildZipArchive({{"dir/a.txt", "a"}});
    auto zip = Load(archive.mBytes);
    ASSERT_TRUE(zip->IsValid());
    CMemoryStream content("x", 1);
    std::vector<std::wstring> names = {L"kept"};
    struct TCase
    {
        const char* mText;
        // Compared with the line number each message reports, so moving the reporting statements
        // in the source under test means updating these values.
        int mLine;
        // The lambdas capture the source, the content and the list by reference, so those must be
        // declared before the table and outlive it.
        std::function<bool()> mCall;
    };
    const TCase cases[] = {
        {"Cannot save file info archive", 143, [&] { return zip->SaveFile(L"dir", L"b.txt", &content); }},
        {"Cannot delete file from archive", 149, [&] { return zip->DeleteFile(L"dir/a.txt"); }},
        {"Function not implemented", 161, [&] { return zip->ListDirs(L"", names); }},
        {"Cannot create dir in archive", 167, [&] { return zip->CreateDir(L"", L"new"); }},
        {"Cannot delete dir from archive", 172, [&] { return zip->DeleteDir(L"dir"); }},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.mText);
        // A new recorder for each case keeps the expected count at one. The call must also return
        // false after reporting.
        CMessageRecorder recorder;
        EXPECT_FALSE(c.mCall());
        std::vector<TMessage> messages = recorder.GetMessages();
        ASSERT_EQ(1u, messages.size());
        EXPECT_EQ(c.mText, messages[0].mText);
        EXPECT_EQ("ZipSource", messages[0].mFile);
        EXPECT_EQ(c.mLine, messages[0].mLine);
    }
    EXPECT_EQ(std::vector<std::wstring>({L"kept"}), names);
    // Reads the file back and compares it byte for byte, so a change that the source's own answers
    // would not reveal is caught too.
    std::ifstream in(mTemp.GetPath() + "Assets.zip", std::ios::binary);
    EXPECT_EQ(archive.mBytes, std::string(std::istreambuf_iterator<char>(in), {}));
    EXPECT_TRUE(zip->FileExists(L"dir/a.txt"));
}

// ---- an archive from a standard writer ----

TEST_F(ZipSourceTest, ArchiveFromAStandardWriterReadsTheSame)
{
    // Written entry by entry, plainly or with Zip64 fields forced into each local header (the central
    // directory then still gives the sizes).
    const std::string script = "import sys, zipfile\n"
                               "forced = sys.argv[2] == \"forced\"\n"
                               "z = zipfile.ZipFile(sys.argv[1], \"w\", zipfile.ZIP_STORED)\n"
                               "def put(name, data, method=zipfile.ZIP_STORED):\n"
                               "    info = zipfile.ZipInfo(name)\n"
                               "    info.compress_type = method\n"
                               "    with z.open(info, \"w\", force_zip64=forced) as f:\n"
                               "        f.write(data)\n"
                               "put(\"readme.txt\", b\"hello from a standard writer\")\n"
                               "put(\"gfx/\", b\"\")\n"
                               "put(\"gfx/logo.png\", bytes(range(256)) * 4)\n"
                               "put(\"gfx/empty.png\", b\"\")\n"
                               "put(\"gfx/anim/frame1.png\", b\"f1\")\n"
                               "put(\"\\u00e9t\\u00e9.txt\", b\"summer\")\n"
                               "put(\"packed.txt\", b\"x\" * 1000, zipfile.ZIP_DEFLATED)\n"
                               "z.comment = b\"written by zipfile\"\n"
                               "z.close()\n";
    // Run with -c, Python sees the path as argv[1] and the mode as argv[2]. The accented name is
    // written with a doubled backslash, so Python decodes the escape and the command line stays
    // ASCII.
    for (const char* mode : {"plain", "forced"})
    {
        SCOPED_TRACE(mode);
        const std::string path = mTemp.GetPath() + mode + ".zip";
        ASSERT_TRUE(RunPython(script, "'" + path + "' " + mode));
        CZipSource zip(Widen(path));
        ASSERT_TRUE(zip.IsValid()) << zip.GetRefusal();
        struct TCase
        {
            const wchar_t* mPath;
            std::string mContent;
        };
        // Rebuilds what the script wrote for logo.png: byte values 0 to 255 four times over, 1024
        // bytes, so zero bytes and values above 127 are covered.
        std::string logo;
        for (int i = 0; i < 4; ++i)
            for (int b = 0; b < 256; ++b)
                logo.push_back(static_cast<char>(b));
        const TCase cases[] = {
            {L"readme.txt", "hello from a standard writer"},
            {L"gfx/logo.png", logo},
            {L"gfx/empty.png", ""},
            {L"gfx/anim/frame1.png", "f1"},
            {L"\u00e9t\u00e9.txt", "summer"},
        };
        for (const TCase& c : cases)
        {
            SCOPED_TRACE(Narrow(c.mPath));
            EXPECT_TRUE(zip.FileExists(c.mPath));
            std::unique_ptr<CMemoryStream> entry(zip.Open(c.mPath));
            ASSERT_TRUE(entry);
            EXPECT_EQ(c.mContent, Content(*entry));
        }
        // A deflated entry is still indexed and listed; it just cannot be opened, and
        // GetFirstCompressedEntry gives its name.
        EXPECT_TRUE(zip.FileExists(L"packed.txt"));
        EXPECT_EQ(nullptr, zip.Open(L"packed.txt"));
        EXPECT_EQ(L"packed.txt", zip.GetFirstCompressedEntry());

        EXPECT_TRUE(zip.DirExists(L""));
        EXPECT_TRUE(zip.DirExists(L"gfx"));
        EXPECT_TRUE(zip.DirExists(L"gfx/anim/"));
        EXPECT_FALSE(zip.DirExists(L"missing"));
        std::vector<std::wstring> names;
        // Neither the gfx/ entry itself nor frame1.png, which lies one folder deeper, belongs in
        // this result.
        EXPECT_TRUE(zip.ListFiles(L"gfx", L"*.png", names));
        EXPECT_EQ(std::vector<std::wstring>({L"logo.png", L"empty.png"}), names);
        // The list still holds the gfx names, so this also checks that a successful call replaces
        // the contents instead of appending.
        EXPECT_TRUE(zip.ListFiles(L"", L"*.txt", names));
        EXPECT_EQ(std::vector<std::wstring>({L"readme.txt", L"\u00e9t\u00e9.txt", L"packed.txt"}), names);
        {
            CMessageRecorder recorder;
            EXPECT_FALSE(zip.ListDirs(L"", names));
            EXPECT_EQ(1u, recorder.GetCount());
        }
    }
}

TEST_F(ZipSourceTest, ArchiveWithZip64EndRecordsFromAStandardWriterIsRefusedWithTheReason)
{
    // A low Zip64 limit makes the writer put the sizes into Zip64 fields and add the Zip64 end record, as
    // it would past 4 GiB.
    const std::string path = mTemp.GetPath() + "zip64.zip";
    // The text is 28 bytes, above the lowered limit of 16, so a tiny file is enough to get Zip64
    // records. The limit is set before the archive is created so that the writer uses it
    // throughout.
    ASSERT_TRUE(RunPython("import sys, zipfile\n"
                          "zipfile.ZIP64_LIMIT = 16\n"
                          "with zipfile.ZipFile(sys.argv[1], \"w\", zipfile.ZIP_STORED) as z:\n"
                          "    z.writestr(\"readme.txt\", b\"hello from a standard writer\")\n",
                          "'" + path + "'"));
    CZipSource zip(Widen(path));
    EXPECT_FALSE(zip.IsValid());
    EXPECT_EQ("Zip64 records are not supported", zip.GetRefusal());
    // A refused archive offers none of its entries, even though readme.txt was written to it in
    // full.
    EXPECT_FALSE(zip.FileExists(L"readme.txt"));
}

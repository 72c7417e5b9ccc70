/*
 * Reads a ZIP archive's central directory from its end, keeps a record for each entry and answers
 * lookups from hash tables. The constructor calls ReadCentralDirectory, which has ReadEntries find
 * the directory through FindCentralDirectory and hand each header to IndexEntry. mFiles and
 * mFolders own the records; the two hash maps and the folders' file lists hold plain pointers to
 * them, so all of these are filled and dropped together. Open goes back to the archive for the
 * entry's bytes and moves the shared stream with SeekTo. The calls that would change the archive
 * end in a panic.
 */
#include "core/ZipSource.h"

#include "core/FileStream.h"
#include "core/MemoryStream.h"
#include "core/NameHash.h"
#include "core/Panic.h"
#include "core/PathValidator.h"
#include "core/StringUtils.h"
#include "platform/os/FileSystem.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
// Read32 takes the low byte first, so the archive bytes 50 4B 05 06 compare equal to this value.
const uint32_t EndRecordSignature = 0x06054b50;
const uint32_t CentralHeaderSignature = 0x02014b50;
const uint32_t LocalHeaderSignature = 0x04034b50;
const uint32_t Zip64LocatorSignature = 0x07064b50;
const int64_t Zip64LocatorSize = 20;
const uint32_t Zip64Marker = 0xFFFFFFFF; // a size or offset that lies in the Zip64 extra field instead
const char* const kZip64Refusal = "Zip64 records are not supported";
const uint16_t DataDescriptorFlag = 0x0008; // sizes follow the data; the central header has them too

uint16_t Read16(const uint8_t* iBytes)
{
    return static_cast<uint16_t>(iBytes[0] | (iBytes[1] << 8));
}

// Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 does not fit a
// signed int. Reading byte by byte also works at any address, which a field such as the one at
// header offset 42 needs.
uint32_t Read32(const uint8_t* iBytes)
{
    return static_cast<uint32_t>(iBytes[0]) | (static_cast<uint32_t>(iBytes[1]) << 8) |
           (static_cast<uint32_t>(iBytes[2]) << 16) | (static_cast<uint32_t>(iBytes[3]) << 24);
}

std::wstring WithoutTrailingSlash(const std::wstring& iPath)
{
    return !iPath.empty() && iPath.back() == L'/' ? iPath.substr(0, iPath.size() - 1) : iPath;
}
} // namespace

CZipSource::CZipSource(const std::wstring& iArchivePath)
{
    mKind = KindZip;
    mArchive.reset(new (std::nothrow) CFileStream(iArchivePath));
    // A failed allocation and a file that did not open are handled alike; what lies at the path
    // then picks the message.
    if (!mArchive || !mArchive->IsOpen())
    {
        const EPathKind kind = GetPathKind(WideToUtf8(iArchivePath));
        mRefusal = kind == PathKindNone     ? ""
                   : kind == PathKindFolder ? "it is a folder"
                                            : "the file cannot be read";
        return;
    }
    if (ReadCentralDirectory())
    {
        mArchivePath = NormalizePath(iArchivePath, true);
        mValid = true;
    }
}

CZipSource::~CZipSource() = default;

// The steps are not checked one by one; comparing the position at the end detects a seek that
// failed. For an offset of 3221225472 the loop moves 2147483647 and then 1073741825. An offset
// equal to the archive's size is accepted, one beyond it is not.
bool CZipSource::SeekTo(uint64_t iOffset)
{
    if (!mArchive || iOffset > mArchive->GetSize())
        return false;
    // Seek takes a signed 32-bit offset: reach the upper half of a 4 GiB file in steps.
    mArchive->Seek(0, CStream::SeekSet);
    uint64_t left = iOffset;
    while (left > 0)
    {
        uint32_t step = static_cast<uint32_t>(std::min<uint64_t>(left, INT32_MAX));
        mArchive->Seek(static_cast<int32_t>(step), CStream::SeekCur);
        left -= step;
    }
    return mArchive->GetPosition() == iOffset;
}

// The maps and folder lists point into records that mFiles and mFolders own, so none of them may
// outlive the others. Clearing mFiles alone would leave dangling pointers behind.
void CZipSource::DropIndexes()
{
    mFileIndex.clear();
    mFolderIndex.clear();
    mFolders.clear();
    mFiles.clear();
    mFirstCompressed.clear();
    mCommonFolder.clear();
}

bool CZipSource::ReadCentralDirectory()
{
    DropIndexes();
    // A damaged archive answers nothing, not the entries read before the damage.
    mRefusal = ReadEntries();
    if (mRefusal.empty())
        return true;
    DropIndexes();
    return false;
}

std::string CZipSource::FindCentralDirectory(uint64_t& oOffset)
{
    const uint64_t size = mArchive->GetSize();
    // The record's 22 bytes and a comment of at most 65535 make 65557, so an end record that
    // closes the archive must start within this tail.
    const uint32_t tail = static_cast<uint32_t>(std::min<uint64_t>(size, EndRecordSize + MaxCommentSize));
    if (tail < EndRecordSize)
        return "the file is too short for a ZIP archive";
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[tail]);
    if (!block)
        return "out of memory";
    if (!SeekTo(size - tail) || !mArchive->Read(block.get(), tail))
        return "the file cannot be read";
    // The comment may hold the signature too. The real record is the one nearest the end whose comment ends
    // where the archive ends and whose directory lies before it; failing that, a record that has one of
    // the two (the comment first), then the record nearest the end.
    const uint64_t blockStart = size - tail;
    // Only a strictly higher score replaces the candidate, and the scan runs backwards, so among
    // equals the record nearest the end stays. A score of 3 has both properties and ends the scan.
    int64_t found = -1;
    int bestScore = -1;
    for (int64_t at = tail - EndRecordSize; at >= 0 && bestScore < 3; --at)
    {
        const uint8_t* record = block.get() + at;
        if (Read32(record) != EndRecordSignature)
            continue;
        const bool commentFits = uint64_t(at) + EndRecordSize + Read16(record + 20) == tail;
        // Summed in 64 bits: two large 32-bit fields would otherwise wrap round and make the
        // directory seem to lie before the record.
        const uint64_t directoryEnd = uint64_t(Read32(record + 16)) + Read32(record + 12);
        const int score = (commentFits ? 2 : 0) + (directoryEnd <= blockStart + uint64_t(at) ? 1 : 0);
        if (score > bestScore)
        {
            bestScore = score;
            found = at;
        }
    }
    if (found < 0)
        return "no end-of-central-directory record (not a ZIP archive, or cut short)";
    // The step back to the locator is taken only when at least 20 bytes precede the record, which
    // keeps it inside the block.
    const uint8_t* record = block.get() + found;
    // Zip64 keeps the directory's place in a record of its own, located just before this one, and marks
    // the fields here as 0xFFFFFFFF.
    const bool locator =
        found >= Zip64LocatorSize && Read32(record - Zip64LocatorSize) == Zip64LocatorSignature;
    if (locator || Read32(record + 16) == Zip64Marker || Read32(record + 12) == Zip64Marker)
        return kZip64Refusal;
    // The seek also leaves the stream at the first directory header, where ReadEntries starts
    // reading without a seek of its own.
    oOffset = Read32(record + 16);
    if (oOffset > size || !SeekTo(oOffset))
        return "the central directory lies beyond the end of the file";
    return std::string();
}

std::string CZipSource::ReadEntries()
{
    if (!mArchive || !mArchive->IsOpen())
        return "the file cannot be read";
    uint64_t directory = 0;
    const std::string notFound = FindCentralDirectory(directory);
    if (!notFound.empty())
        return notFound;

    const uint64_t size = mArchive->GetSize();
    for (;;)
    {
        // The normal end of the loop when the end record has a short comment: 22 bytes and no
        // comment are fewer than 46. With a comment of 24 bytes or more a full header can still be
        // read, and the end record's signature stops the loop instead. An archive without entries
        // ends here or there on the first pass and is valid.
        if (mArchive->GetRemaining() < CentralHeaderSize)
            return std::string();
        std::unique_ptr<TFileRecord> record(new (std::nothrow) TFileRecord);
        if (!record)
            return "out of memory";
        if (!mArchive->Read(record->mCentralHeader, CentralHeaderSize))
            return "the central directory cannot be read";
        const uint8_t* header = record->mCentralHeader;
        uint32_t signature = Read32(header);
        if (signature == EndRecordSignature)
            return std::string();
        if (signature != CentralHeaderSignature)
            return "the central directory is damaged";
        // Zip64 moves a size or the offset that does not fit (or all of them, when forced) into its field.
        if (Read32(header + 20) == Zip64Marker || Read32(header + 24) == Zip64Marker ||
            Read32(header + 42) == Zip64Marker)
            return kZip64Refusal;
        uint32_t nameLength = Read16(header + 28);
        // Guards the fixed buffer below, which 1023 bytes and the terminating zero fill exactly.
        if (nameLength > MaxNameLength)
            return "an entry's name is longer than 1023 bytes";
        char name[MaxNameLength + 1];
        if (!mArchive->Read(name, nameLength))
            return "the central directory is cut short";
        name[nameLength] = '\0';
        // The stream now stands just behind the name, so adding the lengths of the extra field and
        // the comment gives the next header's offset.
        const uint64_t next = uint64_t(mArchive->GetPosition()) + Read16(header + 30) + Read16(header + 32);
        if (!IndexEntry(std::move(record), name))
            return "out of memory";
        // Extra field and comment running past the end: nothing can follow this entry.
        if (next > size || !SeekTo(next))
            return std::string();
    }
}

// For "Assets/b/c.png" the top is "Assets/", the folder "Assets/b" and the name "c.png". A folder
// entry "Assets/b/" gives the same folder and an empty name, so even an empty folder gets a
// record. Neither creates one for "Assets", which holds nothing directly.
bool CZipSource::IndexEntry(std::unique_ptr<TFileRecord> iRecord, const std::string& iPath)
{
    std::wstring path = Utf8ToWide(iPath);
    // A folder entry holds nothing to read, whatever its method.
    const bool folderEntry = !path.empty() && path.back() == L'/';
    if (mFirstCompressed.empty() && !folderEntry && Read16(iRecord->mCentralHeader + 10) != 0)
        mFirstCompressed = path;
    const size_t firstSlash = path.find(L'/');
    const std::wstring top =
        firstSlash == std::wstring::npos ? std::wstring() : path.substr(0, firstSlash + 1);
    // mFiles is empty only for the first entry, so this must run before the push below. Once
    // cleared, the common folder stays empty: "Assets/a.png" sets "Assets/", "readme.txt" clears
    // it, and a further "Assets/b.png" differs from the empty text and clears it again.
    if (mFiles.empty())
        mCommonFolder = top;
    else if (top != mCommonFolder)
        mCommonFolder.clear();
    size_t slash = path.rfind(L'/');
    std::wstring folder = slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
    iRecord->mName = slash == std::wstring::npos ? path : path.substr(slash + 1);
    const TFileRecord* file = iRecord.get();
    mFiles.push_back(std::move(iRecord));
    // When a path occurs twice, the later entry replaces the earlier one here, and Open finds the
    // later.
    mFileIndex[CNameHash(path)] = file;

    uint32_t folderKey = CNameHash(folder);
    auto known = mFolderIndex.find(folderKey);
    TFolderRecord* folderRecord = nullptr;
    if (known != mFolderIndex.end())
    {
        folderRecord = known->second;
    }
    else
    {
        std::unique_ptr<TFolderRecord> created(new (std::nothrow) TFolderRecord);
        // The file is already indexed at this point; ReadCentralDirectory undoes that by dropping
        // everything after a failure.
        if (!created)
            return false;
        folderRecord = created.get();
        mFolders.push_back(std::move(created));
        mFolderIndex[folderKey] = folderRecord;
    }
    folderRecord->mFiles.push_back(file);
    return true;
}

// The archive path already ends in "/", so plain joining is enough. For an archive that was
// refused it is empty and the result is iPath alone.
std::wstring CZipSource::GetFullPath(const std::wstring& iPath)
{
    return mArchivePath + iPath;
}

CMemoryStream* CZipSource::Open(const std::wstring& iPath)
{
    if (!IsSafeRelativePath(iPath, false))
        return nullptr;
    auto found = mFileIndex.find(CNameHash(iPath));
    if (found == mFileIndex.end())
        return nullptr;
    const uint8_t* central = found->second->mCentralHeader;
    const uint64_t offset = Read32(central + 42);
    uint8_t local[LocalHeaderSize];
    if (!SeekTo(offset) || !mArchive->Read(local, LocalHeaderSize) || Read32(local) != LocalHeaderSignature)
        return nullptr;
    if (Read16(local + 8) != 0)
        return nullptr; // compressed: the engine has no decompressor
    uint32_t length = Read32(local + 22);
    if ((Read16(local + 6) & DataDescriptorFlag) || length == Zip64Marker)
    {
        // The local sizes are zero, or lie in a Zip64 field; the central header holds the real ones, equal
        // for a stored entry.
        length = Read32(central + 24);
        if (Read32(central + 20) != length)
            return nullptr;
    }
    // The lengths come from the local header because its extra field may differ in size from the
    // central one. With the header at 1000, a 12-byte name and no extra field, the data starts at
    // 1000 + 30 + 12 = 1042.
    const uint64_t data = offset + LocalHeaderSize + Read16(local + 26) + Read16(local + 28);
    // Check against the archive before allocating anything sized by the entry.
    if (data + length > mArchive->GetSize() || !SeekTo(data))
        return nullptr;
    CMemoryStream* content = new (std::nothrow) CMemoryStream(nullptr, length, 0);
    if (!content)
        return nullptr;
    // An empty entry needs no read and still gives a stream. The stream belongs to this method
    // until it is returned, so the failure path has to delete it.
    if (!content->IsOpen() || (length != 0 && !mArchive->Read(content->GetData(), length)))
    {
        delete content;
        return nullptr;
    }
    return content;
}

// Asks only the index, so a compressed entry exists here although Open returns null for it.
bool CZipSource::FileExists(const std::wstring& iPath)
{
    return IsSafeRelativePath(iPath, false) && mFileIndex.count(CNameHash(iPath)) != 0;
}

// "Assets/b/" and "Assets/b" lead to the same key, because IndexEntry hashes folders without the
// last "/".
bool CZipSource::DirExists(const std::wstring& iPath)
{
    return IsSafeRelativePath(iPath, true) && mFolderIndex.count(CNameHash(WithoutTrailingSlash(iPath))) != 0;
}

bool CZipSource::ListFiles(const std::wstring& iFolder, const std::wstring& iMask,
                           std::vector<std::wstring>& oNames)
{
    if (!IsSafeRelativePath(iFolder, true))
        return false;
    auto found = mFolderIndex.find(CNameHash(WithoutTrailingSlash(iFolder)));
    if (found == mFolderIndex.end())
        return false;
    oNames.clear();
    // A mask without a point serves as both parts: "*" then means any name and any extension,
    // while "readme" has neither wildcard and must equal the whole file name.
    size_t dot = iMask.rfind(L'.');
    const std::wstring namePart = dot == std::wstring::npos ? iMask : iMask.substr(0, dot);
    const std::wstring extensionPart = dot == std::wstring::npos ? iMask : iMask.substr(dot + 1);
    const bool anyName = namePart == L"*";
    const bool anyExtension = extensionPart == L"*";
    for (const TFileRecord* file : found->second->mFiles)
    {
        const std::wstring& name = file->mName;
        if (name.empty())
            continue; // an explicit folder entry, not a file
        // "a.b.png" splits into "a.b" and "png", so "a.b.*" takes it and "a.*" does not. Without a
        // point the whole name is the name part: "readme.*" takes "readme", but "*.png" does not
        // take a file called "png".
        size_t nameDot = name.rfind(L'.');
        bool match;
        if (anyName && anyExtension)
            match = true;
        else if (!anyName && !anyExtension)
            match = name == iMask;
        else if (!anyName)
            match = name.substr(0, nameDot) == namePart;
        else
            match = nameDot != std::wstring::npos && name.substr(nameDot + 1) == extensionPart;
        if (match)
            oNames.push_back(name);
    }
    return true;
}

// Should Panic return, false tells the caller that nothing was stored.
bool CZipSource::SaveFile(const std::wstring& iFolder, const std::wstring& iName, CMemoryStream* iContent)
{
    Panic("ZipSource", 143, "Cannot save file info archive");
    return false;
}

bool CZipSource::DeleteFile(const std::wstring& iPath)
{
    Panic("ZipSource", 149, "Cannot delete file from archive");
    return false;
}

// The folder index keeps hashes of paths and the folder records hold no names, so there is no list
// of folder names to answer from.
bool CZipSource::ListDirs(const std::wstring& iFolder, std::vector<std::wstring>& oNames)
{
    Panic("ZipSource", 161, "Function not implemented");
    return false;
}

bool CZipSource::CreateDir(const std::wstring& iParent, const std::wstring& iName)
{
    Panic("ZipSource", 167, "Cannot create dir in archive");
    return false;
}

bool CZipSource::DeleteDir(const std::wstring& iPath)
{
    Panic("ZipSource", 172, "Cannot delete dir from archive");
    return false;
}

#pragma once

#include "core/Source.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CFileStream;

// The read-only source over a ZIP archive whose entries are all stored (no compression). The central
// directory is read once, on construction; every Open seeks and reads through one file stream, so a source
// must not be used by two threads at once. Lookups are exact and case-sensitive, relative to the archive's
// top level. Neither compression nor Zip64 records are read: an archive with Zip64 records is not valid
// (GetRefusal says so), and a compressed entry cannot be opened (GetFirstCompressedEntry names the first).
class CZipSource : public CSource
{
public:
    // Opens and indexes the archive; valid when its central directory could be read.
    explicit CZipSource(const std::wstring& iArchivePath);
    ~CZipSource() override;
    CZipSource(const CZipSource&) = delete;
    CZipSource& operator=(const CZipSource&) = delete;

    // Archive path + "/" + path.
    std::wstring GetFullPath(const std::wstring& iPath) override;
    // A new memory stream (growth step 0) holding the stored entry's bytes, owned by the caller; null for an
    // unknown, compressed, damaged or cut-short entry. Where the local header gives no size (a data
    // descriptor follows, or 0xFFFFFFFF with a Zip64 field beside it) the central directory's is read.
    CMemoryStream* Open(const std::wstring& iPath) override;
    bool FileExists(const std::wstring& iPath) override;
    // Whether entries lie directly in the folder (with or without a trailing "/"); "" is the top level.
    bool DirExists(const std::wstring& iPath) override;
    // The names of the files lying directly in iFolder that match iMask, split at its last ".": "*.*" (or
    // "*") every file, "name.*" by name, "*.ext" by extension, otherwise the exact name. Case-sensitive, in
    // archive order; explicit folder entries are left out. False, oNames untouched, for an unknown folder.
    bool ListFiles(const std::wstring& iFolder, const std::wstring& iMask,
                   std::vector<std::wstring>& oNames) override;
    // The archive is never changed: each of these shows its panic and fails.
    bool SaveFile(const std::wstring& iFolder, const std::wstring& iName, CMemoryStream* iContent) override;
    bool DeleteFile(const std::wstring& iPath) override;
    bool ListDirs(const std::wstring& iFolder, std::vector<std::wstring>& oNames) override;
    bool CreateDir(const std::wstring& iParent, const std::wstring& iName) override;
    bool DeleteDir(const std::wstring& iPath) override;

    // Why the archive is not valid, for messages ("Zip64 records are not supported"); empty when it is
    // valid and when nothing is at the path.
    const std::string& GetRefusal() const { return mRefusal; }
    // The path of the first file entry of the central directory that is compressed; empty when none is.
    const std::wstring& GetFirstCompressedEntry() const { return mFirstCompressed; }
    // The top-level folder every entry lies under, with its "/" ("Assets/" for an archive made by packing
    // that folder itself); empty when an entry lies at the top level or entries lie in different folders.
    const std::wstring& GetCommonFolder() const { return mCommonFolder; }

    enum
    {
        CentralHeaderSize = 46,
        LocalHeaderSize = 30,
        EndRecordSize = 22,
        MaxCommentSize = 65535,
        MaxNameLength = 1023 // bytes of UTF-8
    };

private:
    struct TFileRecord
    {
        std::wstring mName;                        // the part of the path after its last "/"
        uint8_t mCentralHeader[CentralHeaderSize]; // copy of the entry's central-directory header
    };
    struct TFolderRecord
    {
        std::vector<const TFileRecord*> mFiles; // files lying directly in the folder, in archive order
    };

    // Drops the indexes, then reads the archive's central directory into them; false, with the indexes
    // empty and the refusal set, for a damaged or foreign archive.
    bool ReadCentralDirectory();
    // The reading itself; may leave part of the entries indexed when it fails, and then answers why.
    std::string ReadEntries();
    // The offset of the central directory from the end record; empty, with the reason, when it cannot be
    // found.
    std::string FindCentralDirectory(uint64_t& oOffset);
    // Indexes one entry whose 46-byte header is read; false when no memory is left.
    bool IndexEntry(std::unique_ptr<TFileRecord> iRecord, const std::string& iPath);
    void DropIndexes();
    // Moves the archive stream to an absolute offset, which may exceed what one 32-bit seek can reach.
    bool SeekTo(uint64_t iOffset);

    std::unique_ptr<CFileStream> mArchive;
    std::wstring mArchivePath; // normalised with a trailing "/"; set only when the archive was read
    std::string mRefusal;
    std::wstring mFirstCompressed;
    std::wstring mCommonFolder;
    std::vector<std::unique_ptr<TFileRecord>> mFiles;
    std::vector<std::unique_ptr<TFolderRecord>> mFolders;
    std::unordered_map<uint32_t, const TFileRecord*> mFileIndex; // CNameHash of the full path
    std::unordered_map<uint32_t, TFolderRecord*> mFolderIndex;   // CNameHash of the folder path, no "/"
};

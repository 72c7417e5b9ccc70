#pragma once

#include <cstddef>
#include <cstdint>

// A file in memory, shared with another process through its descriptor: one process writes it, appending or
// through a mapping that grows with it, and the other maps what it holds once the first is done with it.
class CMemoryFile
{
public:
    // A new, empty file; GetDescriptor is -1 when none could be made.
    CMemoryFile();
    // Takes the file of iDescriptor (one this process was given), which it closes when it goes.
    explicit CMemoryFile(int iDescriptor);
    ~CMemoryFile();
    CMemoryFile(const CMemoryFile&) = delete;
    CMemoryFile& operator=(const CMemoryFile&) = delete;

    int GetDescriptor() const { return mFile; }

    // Appends the bytes at the file's offset; false when the file is missing or a write fails.
    bool Append(const void* iData, size_t iSize);

    // Makes the file iSize bytes, its content kept, and maps it writable and shared: the mapping, or null
    // when it cannot be (the mapping before stays valid).
    uint8_t* Resize(size_t iSize);
    // Cuts the file to its first iSize bytes (no more than it has), which the mapping keeps.
    bool Truncate(size_t iSize);

    // Maps the whole file read-only when it holds no more than iMaxSize bytes; false otherwise. Whatever it
    // holds is the reader's to check: the file comes from another process.
    bool MapReadOnly(size_t iMaxSize);
    // The mapping (Resize or MapReadOnly); null while there is none.
    const uint8_t* GetData() const { return mData; }
    size_t GetSize() const { return mSize; }

private:
    void Unmap();

    int mFile = -1;
    uint8_t* mData = nullptr;
    size_t mSize = 0;   // bytes of the file the mapping shows
    size_t mMapped = 0; // bytes mapped
};

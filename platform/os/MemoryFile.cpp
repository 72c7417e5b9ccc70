/*
 * Wraps a memfd or a received descriptor together with at most one mapping of it. A writer fills
 * it through Append or through the mapping from Resize, and a reader calls MapReadOnly on its own
 * object. The destructor unmaps and closes.
 */
#include "platform/os/MemoryFile.h"

#include "platform/os/CrashReport.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

CMemoryFile::CMemoryFile() : mFile(memfd_create("vellomire", MFD_CLOEXEC))
{
}

CMemoryFile::CMemoryFile(int iDescriptor) : mFile(iDescriptor)
{
}

CMemoryFile::~CMemoryFile()
{
    Unmap();
    if (mFile >= 0)
        close(mFile);
}

void CMemoryFile::Unmap()
{
    if (mData)
        munmap(mData, mMapped);
    mData = nullptr;
    mSize = 0;
    mMapped = 0;
}

bool CMemoryFile::Append(const void* iData, size_t iSize)
{
    return mFile >= 0 && WriteAll(mFile, iData, iSize);
}

uint8_t* CMemoryFile::Resize(size_t iSize)
{
    if (mFile < 0 || iSize == 0 || ftruncate(mFile, static_cast<off_t>(iSize)) != 0)
        return nullptr;
    // The mapping may move as it grows, so pointers from an earlier Resize are invalid after a
    // successful call.
    void* mapped = mData ? mremap(mData, mMapped, iSize, MREMAP_MAYMOVE)
                         : mmap(nullptr, iSize, PROT_READ | PROT_WRITE, MAP_SHARED, mFile, 0);
    if (mapped == MAP_FAILED)
    {
        // The file is larger than the mapping now: the mapping before still shows what it held.
        ftruncate(mFile, static_cast<off_t>(mSize));
        return nullptr;
    }
    mData = static_cast<uint8_t*>(mapped);
    mSize = iSize;
    mMapped = iSize;
    return mData;
}

bool CMemoryFile::Truncate(size_t iSize)
{
    if (mFile < 0 || iSize > mSize || ftruncate(mFile, static_cast<off_t>(iSize)) != 0)
        return false;
    // mMapped keeps the full length, which a later mremap or munmap needs: cutting 8192 bytes to
    // 100 leaves mSize 100 and mMapped 8192.
    mSize = iSize;
    return true;
}

bool CMemoryFile::MapReadOnly(size_t iMaxSize)
{
    // The old mapping goes first, so it is lost even when this call fails.
    Unmap();
    struct stat status = {};
    if (mFile < 0 || fstat(mFile, &status) != 0 || status.st_size < 0 ||
        static_cast<uint64_t>(status.st_size) > iMaxSize)
        return false;
    // mmap rejects a zero length, so an empty file succeeds with GetData still null.
    if (status.st_size == 0)
        return true;
    const size_t size = static_cast<size_t>(status.st_size);
    void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, mFile, 0);
    if (mapped == MAP_FAILED)
        return false;
    mData = static_cast<uint8_t*>(mapped);
    mSize = size;
    mMapped = size;
    return true;
}

/*
 * Implements a byte stream over a growable buffer, and a variant bound to a buffer of the
 * caller's. The owning stream grows through Write, Grow and Resize and gives its memory back
 * through Reset; Resize and Reset both choose between mStorage and the heap, so they must stay
 * paired. The bound variant keeps its capacity at 0 and overrides Assign and Write, so that those
 * calls never reach the allocating code.
 */
#include "core/MemoryStream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

CMemoryStream::CMemoryStream(const void* iData, uint32_t iSize, uint32_t iGrowthStep)
    : mGrowthStep(iGrowthStep)
{
    CMemoryStream::Assign(iData, iSize);
}

CMemoryStream::CMemoryStream(CStream& iSource, uint32_t iGrowthStep) : mGrowthStep(iGrowthStep)
{
    if (!iSource.IsOpen())
        return;
    uint32_t size = iSource.GetSize();
    // The read below needs the whole size to remain; refuse before allocating when it cannot.
    if (iSource.GetRemaining() < size)
        return;
    uint8_t* data = nullptr;
    // malloc(0) may return null, which would look like a failure, so an empty source skips it.
    if (size != 0)
    {
        data = static_cast<uint8_t*>(std::malloc(size));
        if (!data)
            return;
    }
    if (!iSource.Read(data, size))
    {
        std::free(data);
        return;
    }
    // Set only after the read succeeded; until then the stream keeps its closed, empty defaults.
    mData = data;
    mCapacity = size;
    mSize = size;
    mPosition = 0;
    mOpen = true;
}

CMemoryStream::CMemoryStream(IMemoryStreamStorage& iStorage, uint32_t iGrowthStep)
    : mGrowthStep(iGrowthStep), mStorage(&iStorage)
{
    mOpen = true;
}

CMemoryStream::~CMemoryStream()
{
    CMemoryStream::Reset();
}

// The growth step and the storage are kept, so Assign can fill the stream again.
void CMemoryStream::Reset()
{
    if (mStorage && mData)
        mStorage->Release(mData, mCapacity);
    else
        std::free(mData);
    mData = nullptr;
    mCapacity = 0;
    mSize = 0;
    mPosition = 0;
    mOpen = false;
}

bool CMemoryStream::Assign(const void* iData, uint32_t iSize)
{
    // Frees the old buffer before anything is copied, so iData must not point into it. It also
    // leaves mData null, which makes Resize allocate afresh.
    Reset();
    if (iSize != 0)
    {
        mData = Resize(iSize);
        if (!mData)
            return false;
        if (iData)
            std::memcpy(mData, iData, iSize);
        else
            std::memset(mData, 0, iSize);
    }
    mCapacity = iSize;
    mSize = iSize;
    mOpen = true;
    return true;
}

void CMemoryStream::Seek(int32_t iOffset, int32_t iOrigin)
{
    if (!mOpen)
        return;
    // Computed in 64 bits so that neither sum nor difference wraps before the clamp. SeekEnd
    // counts backwards: size 100 and offset 10 give 90.
    int64_t target;
    if (iOrigin == SeekSet)
        target = iOffset;
    else if (iOrigin == SeekCur)
        target = static_cast<int64_t>(mPosition) + iOffset;
    else if (iOrigin == SeekEnd)
        target = static_cast<int64_t>(mSize) - iOffset;
    else
        return;
    mPosition = static_cast<uint32_t>(std::clamp<int64_t>(target, 0, mSize));
}

bool CMemoryStream::Read(void* oBuffer, uint32_t iLength)
{
    if (!mOpen || iLength > GetRemaining())
        return false;
    // An empty stream may have no buffer, and memcpy must not be given null even for zero bytes.
    if (iLength != 0)
        std::memcpy(oBuffer, mData + mPosition, iLength);
    mPosition += iLength;
    return true;
}

bool CMemoryStream::Write(const void* iData, uint32_t iLength)
{
    if (!mOpen)
        return false;
    // The position never passes the size, and the size never passes the capacity.
    if (mCapacity - mPosition < iLength && !Grow(iLength - (mCapacity - mPosition)))
        return false;
    if (iLength != 0)
        std::memcpy(mData + mPosition, iData, iLength);
    mPosition += iLength;
    // Overwriting bytes in the middle leaves the size alone.
    mSize = std::max(mSize, mPosition);
    return true;
}

void CMemoryStream::Truncate(uint32_t iSize)
{
    mSize = std::min(mSize, iSize);
    // Uses the size already shortened above, so the order matters.
    mPosition = std::min(mPosition, mSize);
}

// Writing 100 bytes at position 1000 of a 1024-byte buffer misses 76; with a growth step of 1024
// the capacity becomes 2048. From a capacity of 4096, half of it, 2048, is added instead.
bool CMemoryStream::Grow(uint32_t iMissing)
{
    const uint32_t least = std::max(iMissing, mGrowthStep);
    if (least > UINT32_MAX - mCapacity)
        return false;
    // Half the capacity again at least, so that many writes cost what they write: realloc moves a large
    // buffer's pages without copying them, and a small one is copied a bounded number of times over.
    const uint32_t increase = std::max(least, std::min(mCapacity / 2, UINT32_MAX - mCapacity));
    uint8_t* data = Resize(mCapacity + increase);
    if (!data)
    {
        // The content is lost here, unlike in the overflow case above, which leaves the stream
        // intact.
        Reset();
        return false;
    }
    mData = data;
    mCapacity += increase;
    return true;
}

uint8_t* CMemoryStream::Resize(uint32_t iCapacity)
{
    return mStorage ? mStorage->Resize(mData, mCapacity, iCapacity)
                    : static_cast<uint8_t*>(std::realloc(mData, iCapacity));
}

// The base starts with size 0 and so allocates nothing that Bind would lose.
CBindableMemoryStream::CBindableMemoryStream(void* iData, uint32_t iSize) : CMemoryStream(nullptr, 0, 64)
{
    Bind(iData, iSize);
}

// Runs before the base destructor, whose Reset would otherwise free the pointer.
CBindableMemoryStream::~CBindableMemoryStream()
{
    // The buffer is the caller's.
    mData = nullptr;
}

// Just drops the earlier pointer, which still belongs to whoever supplied it.
bool CBindableMemoryStream::Bind(void* iData, uint32_t iSize)
{
    mOpen = iData != nullptr && iSize != 0;
    mData = mOpen ? static_cast<uint8_t*>(iData) : nullptr;
    mSize = mOpen ? iSize : 0;
    mPosition = 0;
    mCapacity = 0;
    return mOpen;
}

bool CBindableMemoryStream::Assign(const void* iData, uint32_t iSize)
{
    return Bind(const_cast<void*>(iData), iSize);
}

bool CBindableMemoryStream::Write(const void* iData, uint32_t iLength)
{
    if (!mOpen || iLength > GetRemaining())
        return false;
    if (iLength != 0)
        std::memcpy(mData + mPosition, iData, iLength);
    mPosition += iLength;
    return true;
}

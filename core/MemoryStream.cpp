#include "core/MemoryStream.h"

#include <algorithm>
#include <cstring>
#include <new>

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
    if (size != 0)
    {
        data = new (std::nothrow) uint8_t[size];
        if (!data)
            return;
    }
    if (!iSource.Read(data, size))
    {
        delete[] data;
        return;
    }
    mData = data;
    mCapacity = size;
    mSize = size;
    mPosition = 0;
    mOpen = true;
}

CMemoryStream::~CMemoryStream()
{
    delete[] mData;
}

void CMemoryStream::Reset()
{
    delete[] mData;
    mData = nullptr;
    mCapacity = 0;
    mSize = 0;
    mPosition = 0;
    mOpen = false;
}

bool CMemoryStream::Assign(const void* iData, uint32_t iSize)
{
    Reset();
    if (iSize != 0)
    {
        mData = new (std::nothrow) uint8_t[iSize];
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
    uint32_t room = mCapacity - mPosition;
    if (room < iLength)
    {
        uint32_t increase = std::max(iLength - room, mGrowthStep);
        if (increase > UINT32_MAX - mCapacity)
            return false;
        uint32_t capacity = mCapacity + increase;
        uint8_t* data = new (std::nothrow) uint8_t[capacity];
        if (!data)
        {
            Reset();
            return false;
        }
        if (mSize != 0)
            std::memcpy(data, mData, mSize);
        delete[] mData;
        mData = data;
        mCapacity = capacity;
    }
    if (iLength != 0)
        std::memcpy(mData + mPosition, iData, iLength);
    mPosition += iLength;
    mSize = std::max(mSize, mPosition);
    return true;
}

CBindableMemoryStream::CBindableMemoryStream(void* iData, uint32_t iSize) : CMemoryStream(nullptr, 0, 64)
{
    Bind(iData, iSize);
}

CBindableMemoryStream::~CBindableMemoryStream()
{
    // The buffer is the caller's.
    mData = nullptr;
}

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

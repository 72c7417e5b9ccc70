/*
 * Does the work common to all readers: locking, clamping and parting from the source, while SeekTo
 * and ReadData supply the format's share. Seek and Read lock the source, then the reader, and only
 * then trust the source pointer. The source's notifications end in Forget, which empties the
 * reader and closes its decoder.
 */
#include "audio/SoundDataSourceReader.h"

#include <algorithm>

CSoundDataSourceReader::CSoundDataSourceReader(CSoundDataSource* iSource) : mSource(iSource)
{
    if (!iSource)
        return;
    mSize = iSource->GetPcmLength();
    iSource->AddListener(this);
}

CSoundDataSourceReader::~CSoundDataSourceReader()
{
    Detach();
}

void CSoundDataSourceReader::OnDataLoaded(CSoundDataSource* iSource)
{
    Forget(false);
}

void CSoundDataSourceReader::OnDataDestroyed(CSoundDataSource* iSource)
{
    Forget(true);
}

void CSoundDataSourceReader::Forget(bool iForgetSource)
{
    CCriticalSectionLock lock(mLock);
    mSize = 0;
    mPosition = 0;
    Close();
    // After a new load the pointer stays, so that Detach can still leave the listeners; after a
    // destruction it is nulled and Detach skips that call.
    if (iForgetSource)
        mSource = nullptr;
}

bool CSoundDataSourceReader::Seek(int32_t iOffset, int32_t iOrigin)
{
    CSoundDataSource* source = mSource.load();
    if (!source)
        return false;
    // The source outlives this call: it is destroyed only after the voice reading it let go of it.
    CCriticalSectionLock sourceLock(source->mLock);
    CCriticalSectionLock lock(mLock);
    // The pointer was read before the locks were held, and OnDataDestroyed may have cleared it in
    // between.
    if (mSource.load() != source)
        return false;
    // 64 bits hold a position near 4 GiB plus an offset. With a size of 1000, SeekEnd and 200 give
    // 800, while SeekEnd and -50 give 1050, clamped to 1000.
    int64_t target = iOffset;
    if (iOrigin == SeekCur)
        target = static_cast<int64_t>(mPosition) + iOffset;
    else if (iOrigin == SeekEnd)
        target = static_cast<int64_t>(mSize) - iOffset;
    target = std::max<int64_t>(0, std::min<int64_t>(target, mSize));
    return SeekTo(static_cast<uint32_t>(target));
}

uint32_t CSoundDataSourceReader::Read(void* oBuffer, uint32_t iCount)
{
    CSoundDataSource* source = mSource.load();
    if (!source || !oBuffer)
        return 0;
    CCriticalSectionLock sourceLock(source->mLock);
    CCriticalSectionLock lock(mLock);
    if (mSource.load() != source)
        return 0;
    return ReadData(oBuffer, iCount);
}

bool CSoundDataSourceReader::SeekSeconds(float iSeconds)
{
    CSoundDataSource* source = mSource.load();
    if (!source)
        return false;
    return Seek(source->SecondsToBytes(iSeconds), SeekSet);
}

uint32_t CSoundDataSourceReader::GetSize()
{
    CCriticalSectionLock lock(mLock);
    return mSize;
}

uint32_t CSoundDataSourceReader::GetPosition()
{
    CCriticalSectionLock lock(mLock);
    return mPosition;
}

void CSoundDataSourceReader::Detach()
{
    if (mClosed)
        return;
    mClosed = true;
    // The source's lock is taken before the reader's, never inside it.
    if (CSoundDataSource* source = mSource.load())
        source->RemoveListener(this);
    CCriticalSectionLock lock(mLock);
    mSource = nullptr;
    Close();
}
